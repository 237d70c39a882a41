/*
 * Hands fixed-size _BUGREPORT records from one process to another as files under /dev/shm. A
 * writer gets a stem from MakeProcessMapStem, numbers it through MakeBugReportMapName and stores
 * the record with CreateBugReportMap; the reader calls LoadBugReport, which also removes the name.
 * ReclaimLeftoverMaps parses the uid and pid back out of such names to sweep up blocks whose
 * writer has died, so the name layout is shared by both functions. Names become paths through
 * ShmPath, which refuses anything but a single path component.
 */
#include "tarnic/BugReportMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "tarnic/Log.h"

namespace bugreport {
namespace {

constexpr char kShmFolder[] = "/dev/shm/";
// sizeof already counts the terminator of the folder string, so a name of NAME_MAX characters
// still fits with its own.
constexpr size_t kPathSize = sizeof kShmFolder + NAME_MAX;
constexpr int kRandomBytes = 8;

// "/dev/shm/<name>" into `path`; false when the name is not plain.
bool ShmPath(const char* name, char (&path)[kPathSize]) {
  // This check also bounds the length to NAME_MAX, which is what keeps the copies below inside
  // `path`.
  if (!IsPlainMapName(name)) return false;
  const size_t folder = sizeof kShmFolder - 1;
  const size_t length = strlen(name);
  memcpy(path, kShmFolder, folder);
  memcpy(path + folder, name, length + 1);
  return true;
}

// Writes all of `data` at offset 0, resuming after signals.
int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, p + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would make no progress and loop forever, so it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Reads the decimal number at `text`; the position after it, or nullptr
// when there is none or it does not fit.
const char* ReadNumber(const char* text, unsigned long long& value) {
  if (*text < '0' || *text > '9') return nullptr;
  value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Tested before the multiplication: at or below this limit, value * 10 + 9 still fits. The
    // handful of values just under ULLONG_MAX are refused as well.
    if (value > (ULLONG_MAX - 9) / 10) return nullptr;
    value = value * 10 + static_cast<unsigned>(*text - '0');
  }
  return text;
}

// Random bytes from the kernel; false when it has none to give.
bool RandomBytes(unsigned char (&out)[kRandomBytes]) {
  size_t done = 0;
  while (done < sizeof out) {
    const ssize_t n = getrandom(out + done, sizeof out - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Builds "<stem>_<euid>_<pid>_<16 hex digits>", for example "rep_1000_4242_" followed by the
// digits. Returns false, with `out` untouched, for an empty stem, missing random bytes or a result
// longer than kMaxStem; it is never truncated.
bool MakeProcessMapStem(const char* stem, char (&out)[kMapNameSize]) {
  if (stem == nullptr || *stem == '\0') return false;
  unsigned char random[kRandomBytes];
  if (!RandomBytes(random)) return false;
  std::string name = std::string(stem) + "_" + std::to_string(geteuid()) + "_" + std::to_string(getpid()) + "_";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  if (name.size() > kMaxStem) return false;
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

int ReclaimLeftoverMaps(const char* stem, int minAgeSeconds) {
  if (stem == nullptr || *stem == '\0') return 0;
  // The closing underscore keeps user 100 from matching the blocks of user 1000.
  const std::string mine = std::string(stem) + "_" + std::to_string(geteuid()) + "_";
  DIR* folder = opendir(kShmFolder);
  if (folder == nullptr) return 0;
  const time_t now = time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (strncmp(name, mine.c_str(), mine.size()) != 0) continue;
    // "<pid>_<random>_<n>"
    unsigned long long pid = 0;
    const char* rest = ReadNumber(name + mine.size(), pid);
    // A pid of 0 would make kill address the caller's process group, and one above INT_MAX would
    // not survive the cast to pid_t.
    if (rest == nullptr || *rest != '_' || pid == 0 || pid > static_cast<unsigned long long>(INT_MAX)) continue;
    const auto writer = static_cast<pid_t>(pid);
    // Signal 0 only probes for existence. Just ESRCH shows that the writer is gone; EPERM, for
    // instance, means it is alive under another user.
    if (writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
    char path[kPathSize];
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test instead of
    // being followed.
    if (!ShmPath(name, path) || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    // A recent block stays even though its writer is dead, since a sender may still be about to
    // load it.
    if (now - st.st_mtime < minAgeSeconds) continue;
    if (unlink(path) == 0) {
      ++removed;
      _Log(1, L"ReclaimLeftoverMaps", __LINE__, L"removed the crash hand-off %s left by process %d",
           CString::FromUtf8(name), static_cast<int>(writer));
    }
  }
  closedir(folder);
  return removed;
}

// Appends "_<number>" to the stem. The atomic increment gives concurrent callers different
// numbers, and relaxed order suffices because no other data depends on it.
bool MapNameCounter::Next(const char* stem, char (&out)[kMapNameSize]) {
  const size_t length = stem ? strnlen(stem, kMaxStem + 1) : 0;
  if (length == 0 || length > kMaxStem) return false;
  unsigned number = static_cast<unsigned>(m_next.fetch_add(1, std::memory_order_relaxed));
  char digits[12];
  size_t count = 0;
  // Digits come out lowest first, so 42 is stored as '2', '4' and copied back in reverse below.
  // The do-while makes 0 yield one digit.
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  memcpy(out, stem, length);
  size_t at = length;
  out[at++] = '_';
  while (count > 0) out[at++] = digits[--count];
  out[at] = '\0';
  return true;
}

bool IsPlainMapName(const char* name) {
  if (!name || name[0] == '\0') return false;
  // Looking one character past NAME_MAX tells a name that just fits from one that is too long,
  // without scanning further.
  const size_t length = strnlen(name, NAME_MAX + 1);
  if (length > NAME_MAX) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return memchr(name, '/', length) == nullptr;
}

// Returns 0 or an errno value; a name that is not plain gives EINVAL.
int CreateBugReportMap(const char* name, const _BUGREPORT& record) {
  char path[kPathSize];
  if (!ShmPath(name, path)) return EINVAL;
  // O_EXCL makes an existing name fail with EEXIST, so a block not yet collected is not
  // overwritten.
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  if (ftruncate(fd, sizeof record) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, &record, sizeof record);
  close(fd);
  // A half-written object is worth nothing to the sender.
  if (error != 0) unlink(path);
  return error;
}

int RemoveBugReportMap(const char* name) {
  char path[kPathSize];
  if (!ShmPath(name, path)) return EINVAL;
  return unlink(path) == 0 ? 0 : errno;
}

// Because of lstat, a dangling symbolic link counts as existing too.
bool BugReportMapExists(const char* name) {
  char path[kPathSize];
  struct stat st;
  return ShmPath(name, path) && lstat(path, &st) == 0;
}

}  // namespace bugreport

namespace {
bugreport::MapNameCounter g_mapNames;
}  // namespace

bool MakeBugReportMapName(char (&out)[bugreport::kMapNameSize], const char* stem) {
  return g_mapNames.Next(stem, out);
}

// FALSE leaves the record zeroed. TRUE means that a block of this user was opened; if it was too
// short or could not be read in full, the record is zeroed in that case too.
BOOL LoadBugReport(const CString& name, _BUGREPORT& record) {
  memset(&record, 0, sizeof record);
  const std::string narrow = name.ToUtf8();
  char path[bugreport::kPathSize];
  // A size that differs from strlen reveals an embedded null, which would otherwise silently
  // shorten the name.
  if (narrow.size() != strlen(narrow.c_str()) || !bugreport::ShmPath(narrow.c_str(), path)) {
    _Log(3, L"LoadBugReport", __LINE__, L"Error: not a block name: %s", name.GetString());
    return FALSE;
  }
  // Non-blocking, so that a planted FIFO cannot hold the sender.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    _Log(3, L"LoadBugReport", __LINE__, L"Error: open %s failed (%d)", name.GetString(), errno);
    return FALSE;
  }
  struct stat st;
  // fstat examines the object already opened, so the answer cannot change if the name is pointed
  // elsewhere meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    _Log(3, L"LoadBugReport", __LINE__, L"Error: %s is not a block of this user", name.GetString());
    close(fd);
    return FALSE;
  }
  if (st.st_size >= static_cast<off_t>(sizeof record)) {
    size_t done = 0;
    auto* bytes = reinterpret_cast<char*>(&record);
    while (done < sizeof record) {
      const ssize_t n = pread(fd, bytes + done, sizeof record - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != sizeof record) memset(&record, 0, sizeof record);
  }
  // The name goes only while it still means the object read.
  struct stat now;
  if (lstat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) unlink(path);
  close(fd);
  return TRUE;
}
