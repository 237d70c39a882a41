#include "devicecontroller/DriveSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "olvo/mutex.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

// One spelling per root: "/v" and "/v/" name the same volume.
std::string RootKey(const CString& drive) {
  std::string key = drive.ToUtf8();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

struct AnsweredFigures {
  olvo::Mutex lock;
  std::map<std::string, DriveSpaceFigures> byRoot OLVO_GUARDED_BY(lock);
};

AnsweredFigures& Answered() {
  static AnsweredFigures figures;
  return figures;
}

}  // namespace

void SetDriveSpaceFigures(const CString& drive, const DriveSpaceFigures& figures) {
  AnsweredFigures& a = Answered();
  olvo::MutexLock hold(a.lock);
  a.byRoot[RootKey(drive)] = figures;
}

void ClearDriveSpaceFigures(const CString& drive) {
  AnsweredFigures& a = Answered();
  olvo::MutexLock hold(a.lock);
  a.byRoot.erase(RootKey(drive));
}

int GetDriveFreeSpace(CString drive, UINT64& freeBytes, UINT64& totalBytes) {
  if (drive.IsEmpty()) return 1;
  // Opening the root proves the volume answers; the sizes are read through
  // the same descriptor, so they belong to the file system that was opened.
  const int fd = ::open(drive.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct statvfs st {};
  const int rc = fstatvfs(fd, &st);
  ::close(fd);
  if (rc != 0) return 1;
  freeBytes = static_cast<UINT64>(st.f_bavail) * st.f_frsize;
  totalBytes = static_cast<UINT64>(st.f_blocks) * st.f_frsize;
  AnsweredFigures& a = Answered();
  olvo::MutexLock hold(a.lock);
  auto it = a.byRoot.find(RootKey(drive));
  if (it != a.byRoot.end()) {
    if (it->second.freeBytes) freeBytes = *it->second.freeBytes;
    if (it->second.totalBytes) totalBytes = *it->second.totalBytes;
  }
  return 0;
}

CString GetCommonAppDataFolder(CString subFolder, BOOL useSubFolder) {
  CString path = EnvironVar::GetSpecialFolder(CSIDL_COMMON_APPDATA, 0) + L"/Pellarin/OlvoNuvik";
  if (useSubFolder && !subFolder.IsEmpty()) {
    // The name often comes from a download address: it must stay one
    // folder inside the product's.
    if (subFolder.FindOneOf(L"/\\") >= 0 || subFolder == L"." || subFolder == L"..") {
      TLOG(3, L"refused data folder name \"%s\"", subFolder);
      return CString();
    }
    path += L"/" + subFolder;
  }
  if (!EnsureFolderExists(path)) TLOG(3, L"cannot create %s", path);
  return path;
}

int EnsureFolderExists(CString path) {
  if (path.IsEmpty()) return 0;
  struct stat st {};
  if (::stat(path.ToUtf8().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 1;
  return SUtil::CreateDirectoryRecursive(path) ? 1 : 0;
}
