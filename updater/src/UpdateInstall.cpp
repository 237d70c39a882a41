#include "updater/UpdateInstall.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "olvo/utf.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"

namespace olvo::updater {
namespace {

CString Wide(const std::string& text) { return CString::FromUtf8(text); }

// The diagnostic line for a failed check, on the standard error stream.
void PrintDiagnostic(SignatureStatus status, const std::string& path) {
  switch (status) {
    case SignatureStatus::NoTrailer:
      std::fprintf(stderr, "The file \"%s\" is not signed.\n", path.c_str());
      break;
    case SignatureStatus::Mismatch:
    case SignatureStatus::UnknownKey:
      std::fprintf(stderr, "The signature is present, but not trusted.\n");
      break;
    case SignatureStatus::ReadError:
      std::fprintf(stderr, "An unknown error occurred trying to verify the signature of the \"%s\" file.\n",
                   path.c_str());
      break;
    case SignatureStatus::Verified:
      break;
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

UpdaterArguments ParseUpdaterArguments(const CString& commandLine) {
  UpdaterArguments args;
  args.version = SUtil::GetArgvValue(commandLine.GetString(), L"/v");
  args.url = SUtil::GetArgvValue(commandLine.GetString(), L"/u");
  return args;
}

std::string InstallerFileName(const std::string& url) {
  std::string rest = url.substr(0, url.find_first_of("?#"));
  std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    // The host is not a file name: without a path there is none.
    std::size_t pathStart = rest.find('/', scheme + 3);
    if (pathStart == std::string::npos) return {};
    rest = rest.substr(pathStart);
  }
  std::string name = rest.substr(rest.find_last_of('/') == std::string::npos ? 0 : rest.find_last_of('/') + 1);
  const size_t longestSuffix = std::strlen(kTemporarySuffix) + std::strlen(SWebApi::kPartialSuffix);
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX - longestSuffix) return {};
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '\\') return {};
  }
  // The name passes through wide text on its way to the file: each bad
  // byte would come back as a three-byte U+FFFD, so the file would be
  // written under another name, three times as long (81 bad bytes became
  // 243, and the download failed).
  if (!olvo::IsValidUtf8(name)) return {};
  return name;
}

const char* InstallOutcomeName(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::Started: return "started";
    case InstallOutcome::OldFileNotRemoved: return "old file not removed";
    case InstallOutcome::NotVerified: return "not verified";
    case InstallOutcome::NotMoved: return "not moved";
    case InstallOutcome::NotStarted: return "not started";
  }
  return "?";
}

InstallResult InstallVerified(const std::string& tempPath, const std::string& finalPath, const TrustedKeys& keys,
                              const ProgramStarter& start) {
  InstallResult result;
  auto fail = [&](InstallOutcome outcome, int error, const wchar_t* format, const std::string& path) {
    result.outcome = outcome;
    result.error = error;
    TLOG(3, format, L"SUpdatePanel::ChangePhase", error, Wide(path).GetString());
    return result;
  };
  struct stat info {};
  if (::lstat(finalPath.c_str(), &info) == 0 && ::unlink(finalPath.c_str()) != 0) {
    return fail(InstallOutcome::OldFileNotRemoved, errno, L"[%s] DeleteFile fail - (%d)%s", finalPath);
  }
  Fd file{TrustedKeys::OpenRegularFile(tempPath)};
  result.signature = file.fd < 0 ? SignatureStatus::ReadError : keys.VerifyFd(file.fd);
  const int openError = file.fd < 0 ? errno : 0;
  if (result.signature == SignatureStatus::Verified) {
    TLOG(1, L"The file %s is signed and the signature was verified.", Wide(tempPath).GetString());
  } else {
    PrintDiagnostic(result.signature, tempPath);
    TLOG(1, L"The file %s is not signed. error code = %d", Wide(tempPath).GetString(),
         static_cast<int>(result.signature));
    return fail(InstallOutcome::NotVerified, openError, L"[%s] Sign verify fail - (%d)%s", tempPath);
  }
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    return fail(InstallOutcome::NotMoved, errno, L"[%s] MoveFile fail - (%d)%s", tempPath);
  }
  // The file now at the final path must be the one that was checked.
  struct stat checked {};
  struct stat moved {};
  if (::fstat(file.fd, &checked) != 0 || ::lstat(finalPath.c_str(), &moved) != 0 || checked.st_dev != moved.st_dev ||
      checked.st_ino != moved.st_ino) {
    ::unlink(finalPath.c_str());
    return fail(InstallOutcome::NotMoved, EXDEV, L"[%s] MoveFile fail - (%d)%s", tempPath);
  }
  if (::fchmod(file.fd, 0700) != 0) {
    return fail(InstallOutcome::NotStarted, errno, L"[%s] chmod fail - (%d)%s", finalPath);
  }
  TLOG(1, L"[%s] ShellExecute = %s", L"SUpdatePanel::ChangePhase", Wide(finalPath).GetString());
  if (!start(finalPath, {kInstallerArgument})) {
    return fail(InstallOutcome::NotStarted, 0, L"[%s] start fail - (%d)%s", finalPath);
  }
  return result;
}

}  // namespace olvo::updater
