/*
 * Turns a download address into a checked package name, derives the local paths from it, and tests
 * and unpacks the downloaded archive. PackageName has to come first: PathsOf cuts four characters
 * off the name and relies on the .tar ending checked there. Unpack hands back the sorted top-level
 * entries of the folder, or nullopt.
 */
#include "app/FirmwarePackage.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace firmwarepackage {

std::optional<CString> PackageName(const CString& url) {
  std::wstring text(url.GetString(), static_cast<size_t>(url.GetLength()));
  // Query and fragment go before the last slash is sought, as they may hold slashes:
  // "a/fw.tar?p=x/y" gives "fw.tar".
  text = text.substr(0, text.find_first_of(L"?#"));
  const size_t slash = text.find_last_of(L'/');
  const std::wstring name = slash == std::wstring::npos ? text : text.substr(slash + 1);
  const std::wstring suffix = L".tar";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  // The length 4 is given so that the null character counts as one of the refused characters.
  if (name == L"." || name == L".." || name.find_first_of(std::wstring(L"/\\%\0", 4)) != std::wstring::npos ||
      name.find(L"..") != std::wstring::npos) {
    return std::nullopt;
  }
  return CString(name.c_str());
}

PackagePaths PathsOf(const CString& folder, const CString& name) {
  PackagePaths paths;
  paths.package = folder + L"/" + name;
  paths.download = paths.package + L".temp";
  // "fw.tar" unpacks into "fw" beside the package.
  paths.unpack = folder + L"/" + name.Left(name.GetLength() - 4);
  return paths;
}

bool ChecksumMatches(const CString& packagePath) {
  unsigned char checksum = 0;
  if (!SUtil::OlvoNuvikCheckSUM(packagePath, checksum)) return false;
  return SUtil::CompareCheckSUM(packagePath, checksum) != FALSE;
}

std::optional<std::vector<CString>> Unpack(const CString& packagePath, const CString& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root(folder.ToUtf8());
  fs::create_directories(root, error);
  std::string archive = packagePath.ToUtf8();
  std::string destination = folder.ToUtf8();
  if (!SUtil::TarlibExtract4(archive, destination)) {
    TLOG(3, L"firmwarepackage::Unpack the archive %s was refused", packagePath);
    return std::nullopt;
  }
  std::vector<CString> entries;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(CString::FromUtf8(it->path().string()));
  }
  std::sort(entries.begin(), entries.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
  // An error midway through the listing also ends here, so a partial list is not returned.
  if (error || entries.empty()) {
    TLOG(3, L"firmwarepackage::Unpack the archive %s holds no entry", packagePath);
    return std::nullopt;
  }
  return entries;
}

}  // namespace firmwarepackage
