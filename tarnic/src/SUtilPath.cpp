// SUtil: paths, folders and files.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FolderInternal.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

using tarnic::folderdetail::MakeDirectories;
using tarnic::folderdetail::WithoutTrailingSlashes;

constexpr mode_t kProductFolderMode = 0700;

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The entries of a folder other than "." and "..", in the order the
// system lists them.
std::vector<std::string> ListFolder(int dirFd) {
  std::vector<std::string> names;
  int fd = ::dup(dirFd);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

int OpenFolder(int at, const std::string& path) {
  return ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks `folder` depth first. Folders are entered when `recurse` says so,
// never through a symbolic link and never twice (a bind mount can make a
// loop as well). Files, and links to files, go to `onFile`.
template <class OnFile>
void Walk(const std::string& folder, bool recurse, std::set<std::pair<dev_t, ino_t>>& seen, OnFile& onFile) {
  int fd = OpenFolder(AT_FDCWD, folder);
  if (fd < 0) return;
  struct stat self {};
  if (::fstat(fd, &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second) {
    ::close(fd);
    return;
  }
  for (const std::string& name : ListFolder(fd)) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = Join(folder, name);
    if (S_ISDIR(st.st_mode)) {
      if (recurse) Walk(path, recurse, seen, onFile);
    } else if (S_ISLNK(st.st_mode)) {
      // A link counts as the file it leads to; links to folders and
      // dangling links are left out.
      if (::fstatat(fd, name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode)) onFile(path);
    } else {
      onFile(path);
    }
  }
  ::close(fd);
}

template <class OnFile>
void WalkFolder(const CString& folder, bool recurse, OnFile onFile) {
  std::set<std::pair<dev_t, ino_t>> seen;
  Walk(WithoutTrailingSlashes(folder.ToUtf8()), recurse, seen, onFile);
}

bool MatchesAll(const std::string& filter) { return filter == "*.*" || filter == "*"; }

// Removes the entries of the open folder that are not folders, and returns
// the names of the sub-folders on `device` (those on another file system,
// and links, are never entered).
std::vector<std::string> RemoveFilesListFolders(int dirFd, dev_t device) {
  std::vector<std::string> folders;
  for (std::string& name : ListFolder(dirFd)) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(dirFd, name.c_str(), 0);
    } else if (st.st_dev == device) {
      folders.push_back(std::move(name));
    }
  }
  return folders;
}

bool SameFolder(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the folder `name` below the open folder `top` with all it holds,
// however deep, with at most two descriptors open besides `top`: an archive
// can leave a tree far deeper than the process may open files. Each level's
// descriptor is closed on the way down, and the way up goes through "..",
// which must be the very folder passed on the way down: a folder moved away
// meanwhile stops the removal rather than lead it outside the tree. Links
// are removed, never followed; folders on another file system stay, and so
// do the folders holding them.
void RemoveTree(int top, const std::string& name, dev_t device) {
  struct Level {
    std::string name;
    struct stat id;
    std::vector<std::string> folders;  // not entered yet
  };
  struct stat topId {};
  if (::fstat(top, &topId) != 0) return;
  std::vector<Level> path;  // the folders from below `top` to the current one
  std::set<std::pair<dev_t, ino_t>> onPath{{topId.st_dev, topId.st_ino}};
  int current = top;
  auto enter = [&](const std::string& folderName) {
    const int next = OpenFolder(current, folderName);
    if (next < 0) return;
    struct stat id {};
    // A folder already on the path (a bind mount looping back) is not
    // entered again.
    if (::fstat(next, &id) != 0 || id.st_dev != device || !onPath.insert({id.st_dev, id.st_ino}).second) {
      ::close(next);
      return;
    }
    if (current != top) ::close(current);
    current = next;
    path.push_back({folderName, id, RemoveFilesListFolders(current, device)});
  };
  enter(name);
  while (!path.empty()) {
    Level& level = path.back();
    if (!level.folders.empty()) {
      const std::string next = std::move(level.folders.back());
      level.folders.pop_back();
      enter(next);
      continue;
    }
    // Everything below is gone: up one level, and this folder with it.
    const struct stat& parentId = path.size() >= 2 ? path[path.size() - 2].id : topId;
    int up = top;
    if (path.size() >= 2) {
      up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat id {};
      if (up >= 0 && (::fstat(up, &id) != 0 || !SameFolder(id, parentId))) {
        ::close(up);
        up = -1;
      }
    }
    ::close(current);
    current = up;
    if (up < 0) return;
    struct stat id {};
    if (::fstatat(up, level.name.c_str(), &id, AT_SYMLINK_NOFOLLOW) == 0 && SameFolder(id, level.id)) {
      ::unlinkat(up, level.name.c_str(), AT_REMOVEDIR);
    }
    onPath.erase({level.id.st_dev, level.id.st_ino});
    path.pop_back();
  }
  if (current != top) ::close(current);
}

// Deletes the entries of the open folder that match `filter` (all of them
// when it is null), whole sub-trees included. Links are removed, never
// followed; sub-folders on another file system are left alone. Returns
// whether any entry matched.
bool DeleteEntries(int dirFd, const std::string* filter, dev_t device) {
  bool found = false;
  for (const std::string& name : ListFolder(dirFd)) {
    if (filter && ::fnmatch(filter->c_str(), name.c_str(), 0) != 0) continue;
    found = true;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(dirFd, name.c_str(), 0);
    } else if (st.st_dev == device) {
      RemoveTree(dirFd, name, device);
    }
  }
  return found;
}

// A folder whose loss would wipe out far more than a product's own files:
// a file-system root (the root folder or any mount point) or the home folder.
bool IsProtectedFolder(const std::string& folder, const struct stat& st) {
  struct stat parent {};
  if (::stat(Join(folder, "..").c_str(), &parent) != 0) return true;
  if (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino) return true;
  struct stat home {};
  std::string homeFolder = tarnic::folderdetail::HomeFolder();
  return ::stat(homeFolder.c_str(), &home) == 0 && home.st_dev == st.st_dev && home.st_ino == st.st_ino;
}

// Whether a relative name has a ".." component.
bool ClimbsOut(const CString& name) {
  int pos = 0;
  for (;;) {
    CString part = name.Tokenize(L"/", pos);
    if (pos < 0) return false;
    if (part == L"..") return true;
  }
}

CString ProductFolder(int csidl, const wchar_t* below) {
  CString base = EnvironVar::GetSpecialFolder(csidl, 1);
  if (base.IsEmpty()) return CString();
  CString folder = base + below;
  MakeDirectories(folder.ToUtf8(), kProductFolderMode);
  return folder;
}

const wchar_t* const kAudioExtensions = L".mp3;.imy;.mid;.amr;.wav;.aac;.wma;.m4a;.ogg;.3ga;.flac;.asf;.mp4";
const wchar_t* const kPictureExtensions = L".bmp;.wbmp;.gif;.jpg;.jpeg;.png;.tif;.tiff";
const wchar_t* const kVideoExtensions =
    L".mpg;.mpeg;.avi;.divx;.svi;.wmv;.asf;.pyv;.mp4;.m4v;.3gp;.rm;.rmvb;.mov;.mkv;.skm;.k3g;.flv;.swf;";

bool ListHasExtension(const wchar_t* list, const CString& extension) {
  CString all(list);
  int pos = 0;
  for (;;) {
    CString item = all.Tokenize(L";", pos);
    if (pos < 0) return false;
    if (item == extension) return true;
  }
}

// "caption|first|" followed by each "description|pattern|" pair, every
// pair after the first led by `indent`.
CString BuildFilter(const CString& caption, const wchar_t* first, const CString& indent,
                    std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> pairs) {
  CString filter = caption + L"|" + first + L"|";
  for (const auto& [description, pattern] : pairs) filter += indent + description + L"|" + pattern + L"|";
  return filter;
}

}  // namespace

// ---- The product's folders ----

CString SUtil::GetUserFolder() { return ProductFolder(CSIDL_APPDATA, L"/Pellarin/Olvo Nuvik"); }

CString SUtil::GetUserTempFolder() { return ProductFolder(CSIDL_COMMON_APPDATA, L"/Pellarin/OlvoNuvik/TempFiles"); }

CString SUtil::GetUserTempFolder(CString subFolder) {
  if (subFolder.IsEmpty()) return GetUserTempFolder();
  if (ClimbsOut(subFolder)) return CString();
  subFolder.TrimLeft(L'/');
  return ProductFolder(CSIDL_COMMON_APPDATA, (L"/Pellarin/OlvoNuvik/TempFiles/" + subFolder).GetString());
}

CString SUtil::GetUserTempFolder_Hopline() {
  CString base = EnvironVar::GetSpecialFolder(CSIDL_APPDATA, 1);
  return base.IsEmpty() ? CString() : base + L"/Pellarin/Hopline";
}

void SUtil::CreateUserTempFolder() { GetUserTempFolder(); }

BOOL SUtil::UserFolderExist() {
  CString folder = GetUserFolder();
  struct stat st {};
  return !folder.IsEmpty() && ::stat(folder.ToUtf8().c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

// ---- Cutting paths ----

CString SUtil::GetFolderPath(const CString& path) {
  CString copy = path;
  copy.Trim();
  int slash = copy.ReverseFind(L'/');
  return slash < 0 ? CString() : copy.Left(slash);
}

CString SUtil::GetFilename(CString path, int withExtension) {
  CString name = path.Mid(path.ReverseFind(L'/') + 1);
  if (withExtension == 1 || name.IsEmpty()) return name;
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? name : name.Left(dot);
}

CString SUtil::GetFileExtension(const CString& name) {
  // Only the last component counts: a dotted folder ("~/.cache/song")
  // gives no extension to the file below it.
  CString last = GetFilename(name, 1);
  int dot = last.ReverseFind(L'.');
  return dot < 0 ? CString() : last.Mid(dot);
}

CString SUtil::MakePcFullPath(CString path) {
  constexpr int kMax = 256;
  if (path.GetLength() <= kMax) return path;
  CString extension = GetFileExtension(path);
  if (extension.GetLength() >= kMax) return path.Left(kMax);
  return path.Left(kMax - extension.GetLength()) + extension;
}

CString SUtil::GetVaildFileName(CString name) {
  for (const wchar_t* p = L"\\/:*?\"<>|"; *p; ++p) name.Replace(*p, L'_');
  return name;
}

BOOL SUtil::IsWindowsReservedFile(CString name) {
  static const wchar_t* const kReserved[] = {
      L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8",
      L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"CLOCK$",
  };
  CString stem = GetFilename(name, 0);
  for (const wchar_t* reserved : kReserved) {
    if (stem.CompareNoCase(reserved) == 0) return TRUE;
  }
  return FALSE;
}

void SUtil::ExtractPath(CString& path) { path = path.Left(path.ReverseFind(L'/') + 1); }

// ---- Files ----

BOOL SUtil::FileExist(CString path) {
  if (path.GetLength() > 1 && path.GetAt(path.GetLength() - 1) == L'/') path.Delete(path.GetLength() - 1);
  struct stat st {};
  return !path.IsEmpty() && ::stat(path.ToUtf8().c_str(), &st) == 0 ? TRUE : FALSE;
}

BOOL SUtil::CreateUserFile(CString path) {
  int fd = ::open(path.ToUtf8().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FALSE;
  ::close(fd);
  return TRUE;
}

UINT64 SUtil::GetFileSizeFromPath(CString path) {
  // Non-blocking, so that a named pipe cannot hold the caller.
  int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  UINT64 size = 0;
  if (::fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      size = static_cast<UINT64>(st.st_size);
    } else {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
  }
  int err = errno;
  ::close(fd);
  errno = err;
  return size;
}

BOOL SUtil::IsFileReleased(const CString& path) {
  // Files here are never locked against readers, so there is nothing to
  // wait for: a file is either readable with content or it is not.
  errno = 0;
  if (GetFileSizeFromPath(path) > 0) {
    TLOG(1, L"file released: %s", path);
    return TRUE;
  }
  int err = errno;
  TLOG(1, L"file size == 0 KB, LastError: %d", err);
  return FALSE;
}

// ---- Folders ----

BOOL SUtil::CreateDirectoryRecursive(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return FALSE;
  return MakeDirectories(CString(path).ToUtf8(), 0777) == 0 ? TRUE : FALSE;
}

BOOL SUtil::DeleteAllFolder(CString pattern) {
  if (pattern.IsEmpty()) return FALSE;
  // "folder/*.*" names the folder and what to delete in it; a plain folder
  // stands for all of it.
  CString folderPart = pattern;
  std::string filter = "*.*";
  CString last = GetFilename(pattern, 1);
  if (last.FindOneOf(L"*?") >= 0) {
    ExtractPath(folderPart);
    filter = last.ToUtf8();
  }
  std::string folder = WithoutTrailingSlashes(folderPart.ToUtf8());
  if (folder.empty()) return FALSE;

  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
  if (IsProtectedFolder(folder, st)) {
    TLOG(3, L"refused to delete %s: a file-system root or the home folder", CString::FromUtf8(folder));
    return FALSE;
  }
  int fd = OpenFolder(AT_FDCWD, folder);
  if (fd < 0) return FALSE;
  bool found = DeleteEntries(fd, MatchesAll(filter) ? nullptr : &filter, st.st_dev);
  ::close(fd);
  // A search for everything always finds the folder itself.
  if (!found && !MatchesAll(filter)) return FALSE;
  return ::rmdir(folder.c_str()) == 0 ? TRUE : FALSE;
}

void SUtil::FileSearchInFolder(const wchar_t* folder, std::vector<CString>& files) {
  if (folder == nullptr) return;
  WalkFolder(folder, true, [&](const std::string& path) { files.push_back(CString::FromUtf8(path)); });
}

void SUtil::GetMultimediaFiles(CString folder, std::vector<CString>& files, int recurse, EMediaType type) {
  WalkFolder(folder, recurse == 1, [&](const std::string& path) {
    CString file = CString::FromUtf8(path);
    if (type == MEDIA_TYPE_NONE || GetMultimediaType(file) == type) files.push_back(file);
  });
}

// ---- Media kinds ----

EMediaType SUtil::GetMultimediaType(CString name) {
  CString extension = GetFileExtension(name);
  // A bare "." is no extension either.
  if (extension.GetLength() < 2) return MEDIA_TYPE_NONE;
  extension.MakeLower();
  if (ListHasExtension(kAudioExtensions, extension)) return MEDIA_TYPE_AUDIO;
  if (ListHasExtension(kPictureExtensions, extension)) return MEDIA_TYPE_IMAGE;
  if (ListHasExtension(kVideoExtensions, extension)) return MEDIA_TYPE_VIDEO;
  return MEDIA_TYPE_NONE;
}

CString SUtil::GetMultimediaFileFilter(CString caption, EMediaType type) {
  switch (type) {
    case MEDIA_TYPE_ALBUM:
      return caption + L"|*.scc;*.ssf;|Tamsel Files (*.scc;*.ssf)|*.scc;*.ssf|";
    case MEDIA_TYPE_AUDIO:
      return BuildFilter(caption, L"*.mp3;*.wav;*.asf;*.aac;*.wma;*.m4a;*.mp4", CString(L'\t', 8),
                         {{L"MP3 Files (*.mp3)", L"*.mp3"},
                          {L"WAV Files (*.wav)", L"*.wav"},
                          {L"ASF Files (*.asf)", L"*.asf"},
                          {L"AAC Files (*.aac)", L"*.aac"},
                          {L"WMA Files (*.wma)", L"*.wma"},
                          {L"M4A Files (*.m4a)", L"*.m4a"},
                          {L"MP4 Files (*.mp4)", L"*.mp4"}});
    case MEDIA_TYPE_VIDEO:
      return BuildFilter(caption,
                         L"*.mpg;*.mpeg;*.avi;*.divx;*.svi;*.wmv;*.asf;*.pyv;*.mp4;"
                         L"\t\t\t\t\t\t\t\t   "
                         L"*.m4v;*.3gp;*.rm;*.rmvb;*.mov;*.mkv;*.skm;*.k3g;*.flv",
                         CString(L'\t', 9),
                         {{L"Mpeg Files (*.mpg;*.mpeg)", L"*.mpg;*.mpeg"},
                          {L"AVI Files (*.avi)", L"*.avi"},
                          {L"DIVX Files(*.divx)", L"*.divx"},
                          {L"SVI Files (*.svi)", L"*.svi"},
                          {L"WMV Files (*.wmv)", L"*.wmv"},
                          {L"ASF Files (*.asf)", L"*.asf"},
                          {L"MP4 Files (*.mp4;*.m4v)", L"*.mp4;*.m4v"},
                          {L"3GP Files (*.3gp)", L"*.3gp"},
                          {L"Real Media Files (*.rm;*.rmvb)", L"*.rm;*.rmvb"},
                          {L"MOV Files (*.mov)", L"*.mov"},
                          {L"MKV Files (*.mkv)", L"*.mkv"},
                          {L"SKM Files (*.skm)", L"*.skm"},
                          {L"K3G Files (*.k3g)", L"*.k3g"},
                          {L"FLV Files (*.flv)", L"*.flv"}});
    case MEDIA_TYPE_IMAGE:
      return BuildFilter(caption, L"*.bmp;*.wbmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff", CString(L'\t', 8),
                         {{L"JPG Files (*.jpg,*jpeg)", L"*.jpg;*.jpeg"},
                          {L"Bitmap Files (*.bmp)", L"*.bmp"},
                          {L"Wireless Bitmap Files (*.wbmp)", L"*.wbmp"},
                          {L"GIF Files (*.gif)", L"*.gif"},
                          {L"PNG Files (*.png)", L"*.png"},
                          {L"TIFF Files (*.tiff,*.tif)", L"*.tiff;*.tif"}}) +
             L"|";
    default:
      return CString();
  }
}
