/*
 * Answers the questions asked around copying to and deleting from a pair of earbuds: whether both
 * are connected, whether a path lies on their volumes, how much space is left and which files are
 * really gone. The rules lean to the cautious side: the fuller earbud sets the limit, and a file
 * counts as deleted only if each listed device gives an accepted result.
 */
#include "app/MusicRoads.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/DriveSpace.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace musicroads {

bool PairConnected(SDeviceHost* host, const std::vector<CString>& pair) {
  if (host == nullptr || pair.empty()) return false;
  const std::vector<CString> ids = host->GetDeviceIDList();
  IDeviceLink* link = host->GetDeviceLink();
  for (const CString& id : pair) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return false;
    // A listed id is not enough: where there is a link, it must also have information on the
    // device.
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
    // A file path that ends before the root does is not inside it; the end is tested first, as it
    // must not be dereferenced.
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

}  // namespace

bool LiesOnVolume(const CString& path, const std::vector<CString>& volumeRoots) {
  const fs::path file = Resolved(path);
  return std::any_of(volumeRoots.begin(), volumeRoots.end(), [&](const CString& root) {
    // An empty root is passed over, because Inside finds nothing to compare in a path without
    // elements and answers true.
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
    // An unreadable or empty root counts as 0 bytes, which makes the whole result 0. Without roots
    // the result stays kNoEarbudFreeSpace.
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

// Keeps the keys that are gone from all the listed devices. A success on one and a missing path on
// the other count as deleted.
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
      // With failuresFinal set, other errors are accepted too, but a cancelled job still keeps the
      // key out.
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

}  // namespace musicroads
