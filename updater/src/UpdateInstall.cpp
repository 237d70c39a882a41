/*
 * Reads the updater's command line, waits for the program that started it to end, derives a plain
 * file name from an address, and puts a downloaded installer in place. ProgramEnd takes hold of
 * its process on construction and prefers a pidfd to /proc, so both its instant check and its
 * timed wait have two branches. InstallVerified runs its steps in a fixed order: remove the old
 * file, check the signature, rename, compare, make executable, start. One descriptor stays open
 * from the check to the start, which ties the later steps to the file that was checked.
 */
#include "updater/UpdateInstall.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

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

// Closes the descriptor on each of InstallVerified's return paths; a negative value marks a failed
// open and is left alone.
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
  // Only a command line that begins with it: elsewhere "/p" may be part of
  // the address.
  const std::wstring_view line(commandLine.GetString());
  // Searching backwards from position 0 can match only at index 0, so this is a prefix test and
  // does not scan the line.
  if (line.rfind(L"/p ", 0) == 0) {
    const std::string digits = SUtil::GetArgvValue(commandLine.GetString(), L"/p").ToUtf8();
    // Nine digits at most keep the value at 999999999 or below, so std::stol can neither overflow
    // nor throw. "12x", "-5" and an empty value leave the program unset instead of failing the
    // whole line.
    const bool plain = !digits.empty() && digits.size() <= 9 &&
                       digits.find_first_not_of("0123456789") == std::string::npos;
    if (plain) args.program = std::stol(digits);
  }
  return args;
}

// Numbers up to 1 mean that there is no program to wait for. They are stored as 0, which HasEnded
// reports as ended.
ProgramEnd::ProgramEnd(long pid) : m_pid(pid > 1 ? pid : 0) {
  if (m_pid == 0) return;
  // A pidfd refers to the process itself and not to its number, so a later process that is given
  // the same number is not mistaken for it.
  m_fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(m_pid), 0));
  if (m_fd >= 0) return;
  if (errno == ESRCH) m_pid = 0;  // gone already
  // Otherwise (a kernel without pidfds) /proc tells.
}

ProgramEnd::~ProgramEnd() {
  if (m_fd >= 0) ::close(m_fd);
}

bool ProgramEnd::HasEnded() const {
  if (m_pid == 0) return true;
  if (m_fd >= 0) {
    pollfd p{m_fd, POLLIN, 0};
    // A timeout of 0 makes poll return at once, so this check does not block.
    return ::poll(&p, 1, 0) != 0;  // readable once it has ended (an error counts as ended)
  }
  // An ended program its parent has not reaped yet is a zombie: ended.
  std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The line reads "number (name) state ...", and the name may itself hold blanks and parentheses,
  // so the last ")" is the one that ends it. In "4242 (a) b) S 1" the state S stands two
  // characters after that one. A missing or cut line counts as ended.
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// Each round asks first whether the program has ended, then whether to cancel, then whether time
// is up. A program that is already gone therefore gives Ended even with a timeout of 0 or a cancel
// request pending.
ProgramEnd::Wait ProgramEnd::WaitForEnd(int timeoutMs, const std::function<bool()>& cancelled) const {
  constexpr int kSliceMs = 100;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (HasEnded()) return Wait::Ended;
    if (cancelled && cancelled()) return Wait::Cancelled;
    // The wait is cut into slices of at most 100 ms so that `cancelled` is asked again soon. A
    // timeout of 250 ms gives two full slices and a last one of about 50 ms.
    int slice = kSliceMs;
    if (timeoutMs != kNoTimeLimit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::TimedOut;
      slice = static_cast<int>(std::min<long long>(left.count(), kSliceMs));
    }
    // With a pidfd the poll wakes as soon as the program ends. Without one, the end is noticed
    // only after the current slice.
    if (m_fd >= 0) {
      pollfd p{m_fd, POLLIN, 0};
      (void)::poll(&p, 1, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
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
  // The name must leave room for both suffixes, since the file system's limit applies to the
  // longest name written during the download.
  const size_t longestSuffix = std::strlen(kTemporarySuffix) + std::strlen(SWebApi::kPartialSuffix);
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX - longestSuffix) return {};
  // The bytes are taken as unsigned: as signed values, those of UTF-8 letters would be negative
  // and fall under the 0x20 test.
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
  // With lstat a link at the final path is removed itself, not its target. When nothing is found
  // there, the unlink is skipped.
  if (::lstat(finalPath.c_str(), &info) == 0 && ::unlink(finalPath.c_str()) != 0) {
    return fail(InstallOutcome::OldFileNotRemoved, errno, L"[%s] DeleteFile fail - (%d)%s", finalPath);
  }
  Fd file{TrustedKeys::OpenRegularFile(tempPath)};
  result.signature = file.fd < 0 ? SignatureStatus::ReadError : keys.VerifyFd(file.fd);
  // errno still belongs to the failed open here, before the logging below can change it. A file
  // that was opened but failed the check reports 0.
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
  // Device and inode together identify a file. They differ when something else took the temporary
  // name between the check and the rename, and what was moved is then deleted, not started.
  if (::fstat(file.fd, &checked) != 0 || ::lstat(finalPath.c_str(), &moved) != 0 || checked.st_dev != moved.st_dev ||
      checked.st_ino != moved.st_ino) {
    ::unlink(finalPath.c_str());
    // No system call needs to have failed to get here, so a fixed code is reported in place of
    // errno.
    return fail(InstallOutcome::NotMoved, EXDEV, L"[%s] MoveFile fail - (%d)%s", tempPath);
  }
  // The mode is set through the descriptor, so it reaches the checked file whatever its path is.
  // The execute bit comes only after the signature has passed.
  if (::fchmod(file.fd, 0700) != 0) {
    return fail(InstallOutcome::NotStarted, errno, L"[%s] chmod fail - (%d)%s", finalPath);
  }
  TLOG(1, L"[%s] ShellExecute = %s", L"SUpdatePanel::ChangePhase", Wide(finalPath).GetString());
  if (!start(finalPath, {kInstallerArgument})) {
    return fail(InstallOutcome::NotStarted, 0, L"[%s] start fail - (%d)%s", finalPath);
  }
  // The outcome is not assigned on this path: success relies on InstallResult starting out as
  // Started.
  return result;
}

}  // namespace olvo::updater
