#include "devicecontroller/internal/VolumeIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>
#include <thread>

#include "devicecontroller/VolumeNames.h"
#include "tarnic/Log.h"

namespace volumeio {

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxNameUnits = 255;  // UTF-16 units of a FAT or exFAT long name

const char kTemporaryPrefix[] = ".olvo-";
const char kTemporarySuffix[] = ".part";

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the file system of the folder `dirFd` finds a name whatever its
// case by itself, as the kernel's FAT and exFAT drivers do.
bool FoldsCaseItself(int dirFd) {
  constexpr decltype(statfs::f_type) kFat = 0x4d44;        // MSDOS_SUPER_MAGIC, vfat and msdos
  constexpr decltype(statfs::f_type) kExfat = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
  struct statfs volume {};
  return ::fstatfs(dirFd, &volume) == 0 && (volume.f_type == kFat || volume.f_type == kExfat);
}

// Whether two ASCII names are equal but for the case of their letters,
// whatever the process's locale.
bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Whether an in-kernel copy cannot serve this pair at all, as opposed to a
// real failure of the copy.
bool NoKernelCopy(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF; }

bool WriteAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Starts the write-out of each chunk as it is written and keeps the bytes
// not yet written out below a bound.
class WriteBehind {
 public:
  WriteBehind(int fd, UINT64 window) : m_fd(fd), m_window(window) {}

  void Written(UINT64 offset, UINT64 length) {
    if (m_window == 0 || m_off) return;
    if (::sync_file_range(m_fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE) != 0) {
      // Not offered here (a pipe, some FUSE drivers): the final flush does
      // all the work, as it would without this. A write error shows there.
      m_off = errno != EIO;
      return;
    }
    const UINT64 end = offset + length;
    if (end <= m_window) return;
    const UINT64 upTo = end - m_window;
    if (upTo <= m_waited) return;
    ::sync_file_range(m_fd, static_cast<off64_t>(m_waited), static_cast<off64_t>(upTo - m_waited),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    m_waited = upTo;
  }

 private:
  const int m_fd;
  const UINT64 m_window;
  UINT64 m_waited = 0;  // bytes from the start whose write-out has ended
  bool m_off = false;
};

}  // namespace

void Fd::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool IsEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // NUL and the other control characters, and the separator.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/'; });
}

bool SplitBelowRoot(const std::string& root, const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return false;
  if (path.compare(0, base.size(), base) != 0) return false;
  std::string rest = path.substr(base.size());
  if (!rest.empty() && rest[0] != '/' && base != "/") return false;
  size_t pos = 0;
  while (pos <= rest.size()) {
    const size_t slash = rest.find('/', pos);
    const std::string part = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty()) {
      if (!IsEntryName(part)) return false;
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return true;
}

namespace {

// The form of a name that the volume compares (volumenames::Folded); plain
// ASCII names, the common case, without the wide round trip.
std::string FoldedName(const std::string& name) {
  if (!IsAscii(name)) return volumenames::Folded(CString::FromUtf8(name)).ToUtf8();
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// The first part of every look-up: `name` itself when the folder holds
// exactly that name or the look-up fails otherwise (the caller's to meet),
// empty when the file system folds case itself and found nothing; nullopt
// when the folder's names must be compared.
std::optional<std::string> FindExactName(int dirFd, const std::string& name) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  if (errno != ENOENT) return name;
  // A FAT or exFAT volume has looked the name up whatever its case already.
  if (FoldsCaseItself(dirFd)) return std::string();
  return std::nullopt;
}

// Calls `each` with every name in the folder but "." and "..". False when
// the folder cannot be read.
bool ReadNames(int dirFd, const std::function<void(const char*)>& each) {
  // A descriptor of its own: a duplicate would move the reading position
  // that `dirFd` shares with it.
  const int ownFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = ownFd >= 0 ? fdopendir(ownFd) : nullptr;
  if (dir == nullptr) {
    if (ownFd >= 0) ::close(ownFd);
    return false;
  }
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name);
  }
  closedir(dir);
  return true;
}

// Keeps `entry` in `found` when it comes before it in byte order.
void KeepFirst(std::string& found, const char* entry) {
  if (found.empty() || std::strcmp(entry, found.c_str()) < 0) found = entry;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::string FindName(int dirFd, const std::string& name) {
  if (!IsEntryName(name)) return std::string();
  if (std::optional<std::string> exact = FindExactName(dirFd, name)) return std::move(*exact);
  const bool asciiName = IsAscii(name);
  const CString wanted = volumenames::Folded(CString::FromUtf8(name));
  std::string found;
  ReadNames(dirFd, [&](const char* entry) {
    // Two plain ASCII names are compared in place.
    const bool same = asciiName && IsAscii(entry) ? SameAsciiName(entry, name)
                                                  : volumenames::Folded(CString::FromUtf8(entry)) == wanted;
    if (same) KeepFirst(found, entry);
  });
  return found;
}

namespace {

// The first in byte order of the names `names` holds in the volume's form
// `folded`; empty for none.
std::string FirstOfForm(const std::unordered_multimap<std::string, std::string>& names, const std::string& folded) {
  std::string first;
  const auto [from, to] = names.equal_range(folded);
  for (auto it = from; it != to; ++it) KeepFirst(first, it->second.c_str());
  return first;
}

}  // namespace

std::string FolderNames::Find(int dirFd, const std::string& name) {
  if (!IsEntryName(name)) return std::string();
  struct stat exact {};
  if (fstatat(dirFd, name.c_str(), &exact, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return name;
  const std::string wanted = FoldedName(name);
  // The folder's times are taken, and its names read, under the lock that
  // the holder's own changes run under: taken while one of them ran, they
  // would be neither those before it nor those after it, and what was read
  // would be thrown away at the next change, again and again while a
  // transfer renames its copies into the folder.
  olvo::MutexLock lock(m_lock);
  struct stat now {};
  if (fstat(dirFd, &now) != 0) return FindName(dirFd, name);
  const Key key{now.st_dev, now.st_ino};
  const auto held = m_folders.find(key);
  if (held != m_folders.end() && SameTime(held->second.modified, now.st_mtim) &&
      SameTime(held->second.changed, now.st_ctim)) {
    if (held->second.foldsCase) return std::string();
    std::string found = FirstOfForm(held->second.names, wanted);
    if (found.empty()) return found;
    // An entry removed within the same tick of the file system's clock as
    // a change already seen leaves the folder's times as they were (tmpfs
    // mostly does so for an unlink): the name held must still be there.
    struct stat entry {};
    if (fstatat(dirFd, found.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return found;
    m_folders.erase(held);
  }
  Folder folder;
  folder.modified = now.st_mtim;
  folder.changed = now.st_ctim;
  // A FAT or exFAT volume has looked the name up whatever its case already.
  folder.foldsCase = FoldsCaseItself(dirFd);
  if (!folder.foldsCase) {
    const bool read = ReadNames(dirFd, [&](const char* entry) {
      if (!IsTemporaryName(entry)) folder.names.emplace(FoldedName(entry), entry);
    });
    if (!read) return std::string();
  }
  std::string found = FirstOfForm(folder.names, wanted);
  // A holder copies into few folders at a time; the oldest is not worth
  // knowing which.
  if (m_folders.size() >= 16 && m_folders.count(key) == 0) m_folders.clear();
  m_folders[key] = std::move(folder);
  return found;
}

int FolderNames::Own(int dirFd, const std::function<int()>& change, const std::string& added,
                     const std::string& removed) {
  olvo::MutexLock lock(m_lock);
  // Nothing read, nothing to keep current: the change alone.
  if (m_folders.empty()) return change();
  struct stat before {};
  const bool seen = fstat(dirFd, &before) == 0;
  const int result = change();
  // The file system stamps a change from the system's clock (or a coarser
  // one behind it): the holder's own change left the folder's times at
  // this at the latest. Later times are another writer's, made between the
  // change and the look below, and what that writer did is not known.
  timespec ended {};
  ::clock_gettime(CLOCK_REALTIME, &ended);
  if (m_afterChange) m_afterChange();
  struct stat after {};
  if (!seen || fstat(dirFd, &after) != 0) return result;
  const auto held = m_folders.find(Key{before.st_dev, before.st_ino});
  if (held == m_folders.end()) return result;
  Folder& folder = held->second;
  if (!SameTime(folder.modified, before.st_mtim) || !SameTime(folder.changed, before.st_ctim) ||
      Later(after.st_mtim, ended) || Later(after.st_ctim, ended)) {
    m_folders.erase(held);
    return result;
  }
  if (result != 0) {
    // A change that failed (a name missing or taken) made none: the names
    // read stay, unless the times moved all the same.
    if (!SameTime(after.st_mtim, before.st_mtim) || !SameTime(after.st_ctim, before.st_ctim)) m_folders.erase(held);
    return result;
  }
  if (!added.empty() && !IsTemporaryName(added)) {
    const std::string folded = FoldedName(added);
    const auto [from, to] = folder.names.equal_range(folded);
    if (std::none_of(from, to, [&](const auto& entry) { return entry.second == added; })) {
      folder.names.emplace(folded, added);
    }
  }
  if (!removed.empty()) {
    const auto [from, to] = folder.names.equal_range(FoldedName(removed));
    const auto it = std::find_if(from, to, [&](const auto& entry) { return entry.second == removed; });
    if (it != to) folder.names.erase(it);
  }
  folder.modified = after.st_mtim;
  folder.changed = after.st_ctim;
  return result;
}

void FolderNames::Forget() {
  olvo::MutexLock lock(m_lock);
  m_folders.clear();
}

Fd OpenFolder(int rootFd, std::vector<std::string>& parts, size_t count, bool create,
              const std::function<void(size_t)>& onCreated) {
  Fd current(::dup(rootFd));
  if (!current.Valid()) return Fd();
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (!IsEntryName(parts[i])) {
      errno = EINVAL;
      return Fd();
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (const std::string held = FindName(current.Get(), parts[i]); !held.empty()) parts[i] = held;
    int fd = ::openat(current.Get(), parts[i].c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.Get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return Fd();
      if (onCreated) onCreated(i + 1);
      fd = ::openat(current.Get(), parts[i].c_str(), flags);
    }
    if (fd < 0) return Fd();
    current = Fd(fd);
  }
  return current;
}

bool HasFatNames(const std::string& fsType) {
  // A FUSE driver names itself "fuse.<type>" or "fuseblk.<type>" when it
  // gives a subtype; a bare "fuseblk" serves a block device, which on an
  // earbud holds FAT or exFAT.
  std::string type = fsType;
  for (const char* fuse : {"fuseblk.", "fuse."}) {
    if (type.rfind(fuse, 0) == 0) type = type.substr(std::char_traits<char>::length(fuse));
  }
  // The FUSE drivers of FAT and exFAT name themselves "fusefat" and
  // "exfat-fuse".
  return type == "vfat" || type == "msdos" || type == "fat" || type == "exfat" || type == "fuseblk" ||
         type == "fusefat" || type == "exfat-fuse";
}

bool HasJournal(dev_t device, const std::string& blockDevices, const std::string& journals) {
  const std::string link = blockDevices + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string_view path(target, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  const std::string prefix = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)) + "-";
  const Fd folder(::open(journals.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return false;
  bool found = false;
  ReadNames(folder.Get(), [&](const char* entry) { found = found || std::string_view(entry).starts_with(prefix); });
  return found;
}

const wchar_t* NameProblem(const CString& name, bool fatNames) {
  if (name.IsEmpty() || name == L"." || name == L"..") return L"not a file name";
  size_t units = 0;
  for (const wchar_t c : name.str()) {
    if (c == L'/') return L"it holds '/'";
    if (c == L'\0') return L"it holds a NUL character";
    if (static_cast<uint32_t>(c) < 0x20) return L"it holds a control character";
    units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    if (!fatNames) continue;
    if (std::wcschr(L"\"*:<>?\\|", c)) return L"it holds one of \" * : < > ? \\ |";
  }
  if (!fatNames) return name.ToUtf8().size() > kMaxNameBytes ? L"it is too long" : nullptr;
  if (units > kMaxNameUnits) return L"it is too long";
  const wchar_t last = name[name.GetLength() - 1];
  if (last == L'.' || last == L' ') return L"it ends in a dot or a space";
  return nullptr;
}

CopyEnd CopyData(int src, int dst, UINT64 total, const CopyHooks& hooks, UINT64& copied, int& error) {
  error = 0;
  copied = 0;
  // Read-ahead matters only beyond the first chunk.
  if (total > kChunk) posix_fadvise(src, 0, 0, POSIX_FADV_SEQUENTIAL);
  // In the kernel where the file systems allow it: copy_file_range within
  // one file system, sendfile between two; no data passes through this
  // process. Reading and writing is the last resort.
  enum class Method { kCopyRange, kSendfile, kReadWrite } method = Method::kCopyRange;
  WriteBehind writeBehind(dst, hooks.writeBehind);
  std::vector<char> buffer;
  for (;;) {
    if (hooks.cancelled && hooks.cancelled()) return CopyEnd::kCancelled;
    // Asked only while data is due: the read that finds the end writes
    // nothing, and whoever gives the copy its name checks again.
    if (copied < total && hooks.targetGone && hooks.targetGone()) {
      error = ENODEV;
      return CopyEnd::kFailed;
    }
    ssize_t n = -1;
    if (method == Method::kCopyRange) {
      n = ::copy_file_range(src, nullptr, dst, nullptr, kChunk, 0);
    } else if (method == Method::kSendfile) {
      n = ::sendfile(dst, src, nullptr, kChunk);
    } else {
      if (buffer.empty()) buffer.resize(kChunk);
      n = ::read(src, buffer.data(), buffer.size());
      if (n > 0 && !WriteAll(dst, buffer.data(), static_cast<size_t>(n), error)) return CopyEnd::kFailed;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && method != Method::kReadWrite && NoKernelCopy(errno) && copied == 0) {
      method = method == Method::kCopyRange ? Method::kSendfile : Method::kReadWrite;
      continue;
    }
    if (n < 0) {
      error = errno;
      return CopyEnd::kFailed;
    }
    if (n == 0) break;
    writeBehind.Written(copied, static_cast<UINT64>(n));
    copied += static_cast<UINT64>(n);
    if (hooks.progress && copied < total) hooks.progress(copied, total);
  }
  return CopyEnd::kDone;
}

int WaitForData(int fd) {
  for (;;) {
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                        SYNC_FILE_RANGE_WAIT_AFTER) == 0) {
      return 0;
    }
    if (errno == EINTR) continue;
    // A write error of the file itself; anything else means no range
    // write-out here.
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT) return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
  }
}

std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  static const std::string prefix = kTemporaryPrefix + std::to_string(::getpid()) + "-";
  // Short and fixed in shape, so it fits any name length the volume allows.
  return prefix + std::to_string(++counter) + kTemporarySuffix;
}

bool IsTemporaryName(const std::string& name) {
  const size_t prefix = std::char_traits<char>::length(kTemporaryPrefix);
  const size_t suffix = std::char_traits<char>::length(kTemporarySuffix);
  if (name.size() < prefix + suffix + 3 || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
    return false;
  }
  const size_t end = name.size() - suffix;
  const size_t dash = name.find('-', prefix);
  return dash != std::string::npos && dash < end && AllDigits(name, prefix, dash) && AllDigits(name, dash + 1, end);
}

Fd CreateTemporary(int folderFd, std::string& name, int& error) {
  name = TemporaryName();
  Fd file(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.Valid()) {
    error = errno;
    return file;
  }
  error = 0;
  // Held until the copy closes the file, whether it lands or is removed.
  // A volume that cannot lock leaves the file unprotected from a cleaner in
  // another process only; this process cleans only on its job thread.
  flock(file.Get(), LOCK_EX | LOCK_NB);
  return file;
}

namespace {

// The process id a temporary's name carries; 0 when it holds none that a
// process can have.
pid_t TemporaryOwner(const std::string& name) {
  const size_t from = std::char_traits<char>::length(kTemporaryPrefix);
  const size_t dash = name.find('-', from);
  // Too long for any process's id (Linux gives seven digits at most).
  if (dash == std::string::npos || dash == from || dash - from > 9) return 0;
  return static_cast<pid_t>(std::stol(name.substr(from, dash - from)));
}

// The first line of a small file of /proc; empty when it cannot be read.
std::string ReadProcLine(const std::string& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[256];
  const ssize_t n = file.Valid() ? ::read(file.Get(), text, sizeof text) : -1;
  if (n <= 0) return std::string();
  const std::string_view line(text, static_cast<size_t>(n));
  return std::string(line.substr(0, line.find('\n')));
}

// Whether process `pid` is another running instance of this very program.
// An id that another program took over after ours ended (a start of the
// machine hands out low ids anew) is not.
bool RunsThisProgram(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  const std::string process = "/proc/" + std::to_string(pid);
  struct stat theirs {}, ours {};
  if (::stat((process + "/exe").c_str(), &theirs) == 0) {
    return ::stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
  }
  // No such process (nor a zombie's program), or a kernel thread.
  if (errno == ENOENT) return false;
  // Another user's process, whose program cannot be looked at: its name can.
  const std::string name = ReadProcLine(process + "/comm");
  return !name.empty() && name == ReadProcLine("/proc/self/comm");
}

}  // namespace

int RemoveStaleTemporaries(int folderFd) {
  // Read through a descriptor of its own: `folderFd` may serve many copies,
  // and one read to its end before would leave nothing to read here.
  std::vector<std::string> names;
  ReadNames(folderFd, [&](const char* entry) {
    if (IsTemporaryName(entry)) names.emplace_back(entry);
  });
  return RemoveStaleTemporaries(folderFd, names);
}

int RemoveStaleTemporaries(int folderFd, const std::vector<std::string>& names) {
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name) || RunsThisProgram(TemporaryOwner(name))) continue;
    Fd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {}, named {};
    if (!file.Valid() || fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // A copy in progress holds its lock; one that vanished holds nothing.
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

int RenameInFolder(int dirFd, const std::string& from, const std::string& to, bool replace) {
  if (!IsEntryName(from) || !IsEntryName(to)) return EINVAL;
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return 0;
  if (replace || errno != EINVAL) return errno;
  // A file system without the no-replace flag.
  struct stat st {};
  if (fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

int UnlinkWithRetries(int dirFd, const std::string& name, int retries, DWORD pauseMs) {
  if (!IsEntryName(name)) return EINVAL;
  if (::unlinkat(dirFd, name.c_str(), 0) == 0) return 0;
  int err = errno;
  for (int i = 0; err == EBUSY && i < retries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    TLOG(1, L"error delete retry time : %.1f", i * 0.5);
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) return 0;
    err = errno;
  }
  return err;
}

}  // namespace volumeio
