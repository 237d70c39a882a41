#include "app/MusicRoads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/DriveSpace.h"
#include "olvo/file_safety.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace musicroads {

bool PairConnected(SDeviceHost* host, const std::vector<CString>& pair) {
  if (host == nullptr || pair.empty()) return false;
  const std::vector<CString> ids = host->GetDeviceIDList();
  IDeviceLink* link = host->GetDeviceLink();
  for (const CString& id : pair) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
    if (link != nullptr && link->GetDeviceInfo(id) == nullptr) return false;
  }
  return true;
}

namespace {

namespace fs = std::filesystem;

// The path with every symbolic link resolved; a path that does not resolve
// (gone, unreadable) is taken as written, made absolute and normal.
fs::path Resolved(const CString& path) {
  const fs::path p(path.ToUtf8());
  std::error_code error;
  fs::path real = fs::canonical(p, error);
  if (!error) return real;
  real = fs::absolute(p, error);
  return (error ? p : real).lexically_normal();
}

bool Inside(const fs::path& file, const fs::path& root) {
  // Compared element by element: "/media/NUVIK2" is not inside "/media/NUVIK".
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // the trailing separator of "/media/NUVIK/"
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

}  // namespace

bool LiesOnVolume(const CString& path, const std::vector<CString>& volumeRoots) {
  const fs::path file = Resolved(path);
  return std::any_of(volumeRoots.begin(), volumeRoots.end(), [&](const CString& root) {
    return !root.IsEmpty() && Inside(file, Resolved(root));
  });
}

bool AnyLiesOnVolume(const std::vector<CString>& paths, const std::vector<CString>& volumeRoots) {
  return std::any_of(paths.begin(), paths.end(), [&](const CString& p) { return LiesOnVolume(p, volumeRoots); });
}

UINT64 SmallestFreeSpace(const std::vector<CString>& volumeRoots) {
  UINT64 smallest = kNoEarbudFreeSpace;
  for (const CString& root : volumeRoots) {
    UINT64 freeBytes = 0;
    UINT64 totalBytes = 0;
    if (root.IsEmpty() || GetDriveFreeSpace(root, freeBytes, totalBytes) != 0) {
      TLOG(1, L"the free space of %s cannot be read: it counts as none", root);
      freeBytes = 0;
    }
    smallest = std::min(smallest, freeBytes);
  }
  return smallest;
}

CString NotAvailableText() {
  CString line = AfxGetStrRes(L"MSG_NotAvailableRAZ");
  line.Replace(L"ZVQ", AfxGetNameRes(L"MNU_PCToolName"));
  return AfxGetStrRes(L"MSG_InvalidDrive") + L" " + line;
}

std::vector<CString> DeletedKeys(const std::vector<CString>& deleteList, const std::vector<CString>& deviceIDs,
                                 const std::function<std::optional<int>(const CString&, const CString&)>& resultOf,
                                 bool failuresFinal) {
  std::vector<CString> deleted;
  if (deviceIDs.empty()) return deleted;  // no earbud reported a delete
  for (const CString& key : deleteList) {
    bool everywhere = true;
    for (const CString& id : deviceIDs) {
      const std::optional<int> error = resultOf(id, key);
      if (!error) {
        TLOG(1, L"%s was not deleted on %s: no result came", key, id);
        everywhere = false;
        break;
      }
      if (*error != kDeviceJobSuccess && *error != kDeviceJobPathMissing &&
          (!failuresFinal || *error == kDeviceJobCancelled)) {
        TLOG(1, L"%s was not deleted on %s: error %d", key, id, *error);
        everywhere = false;
        break;
      }
      TLOG(1, L"%s deleted %s", id, key);
    }
    if (everywhere) deleted.push_back(key);
  }
  return deleted;
}

std::string PendingDeletePath() { return olvo::filesafety::UserFolder() + "/PendingDelete.txt"; }

bool StorePendingDelete(const PendingDelete& pending) {
  const std::string path = PendingDeletePath();
  if (pending.keys.empty()) {
    if (::unlink(path.c_str()) == 0) return true;
    const int error = errno;
    if (error == ENOENT) return true;
    TLOG(3, L"the pending delete record %S cannot be removed (errno %d)", path, error);
    return false;
  }
  std::string text;
  const auto line = [&text](const CString& value) {
    const std::string utf8 = value.ToUtf8();
    // Neither an earbud id nor a path on its volume holds a line break;
    // one that did would change what the record says.
    if (utf8.empty() || utf8.find_first_of("\r\n") != std::string::npos) return false;
    text += utf8 + "\n";
    return true;
  };
  bool valid = !pending.pair.empty();
  for (const CString& id : pending.pair) valid = valid && line(id);
  text += "\n";
  for (const CString& key : pending.keys) valid = valid && line(key);
  if (!valid || !olvo::filesafety::WriteFileAtomically(path, text)) {
    TLOG(3, L"the pending delete of %d files cannot be kept in %S", static_cast<int>(pending.keys.size()), path);
    return false;
  }
  return true;
}

std::optional<PendingDelete> LoadPendingDelete() {
  const std::string path = PendingDeletePath();
  std::string text;
  if (!olvo::filesafety::ReadWholeFile(path, text)) return std::nullopt;
  PendingDelete pending;
  bool keys = false;
  bool valid = !text.empty() && text.back() == '\n';
  std::string_view rest(text);
  while (valid && !rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view value = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (value.empty()) {
      valid = !keys;  // the one empty line parts the ids from the keys
      keys = true;
    } else {
      (keys ? pending.keys : pending.pair).push_back(CString::FromUtf8(value));
    }
  }
  if (!valid || pending.pair.empty() || pending.keys.empty()) {
    const std::string aside = olvo::filesafety::SetFileAside(path);
    TLOG(3, L"the pending delete record %S is damaged; set aside as %S", path, aside);
    return std::nullopt;
  }
  return pending;
}

}  // namespace musicroads
