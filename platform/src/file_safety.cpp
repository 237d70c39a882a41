#include "olvo/file_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace olvo::filesafety {
namespace {

std::function<void()>& InterruptionHook() {
  static std::function<void()> hook;
  return hook;
}

void SyncFolder(const std::filesystem::path& dir) {
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// A writer's temporary is "<target>.tmp-<pid>-XXXXXX", locked (flock) by
// the writer from just after its creation until its data is flushed.
// Earlier builds named it "<target>.tmp-XXXXXX" and held no lock.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kRandomPart = 6;  // mkstemp's XXXXXX
// Older than this, an unlocked temporary is stale whatever its name says:
// a live writer holds its lock within an instant of creating the file, so
// this only reclaims temporaries of dead writers whose pid was reused, and
// those of earlier builds.
constexpr time_t kStaleSeconds = 600;

bool IsRandomPart(std::string_view text) {
  if (text.size() != kRandomPart) return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c)) return false;
  }
  return true;
}

// The writer's pid for a temporary of ours, 0 for an unlocked one of an
// earlier build, -1 for a name that is neither.
long TemporaryWriter(std::string_view suffix) {
  if (!IsRandomPart(suffix.substr(suffix.size() >= kRandomPart ? suffix.size() - kRandomPart : 0))) return -1;
  if (suffix.size() == kRandomPart) return 0;
  const std::string_view pid = suffix.substr(0, suffix.size() - kRandomPart);
  if (pid.size() < 2 || pid.size() > 11 || pid.back() != '-') return -1;
  long value = 0;
  for (char c : pid.substr(0, pid.size() - 1)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : -1;
}

bool ProcessIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporaries that killed writers left beside `target`. One is
// removed only when nobody holds its lock and its writer is gone (or it is
// too old to be a live writer's); so a live writer's temporary, in this
// process or another, is never touched.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const std::string prefix = target.filename().string() + std::string(kTempInfix);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* listing = ::fdopendir(dirFd);
  if (listing == nullptr) {
    ::close(dirFd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.starts_with(prefix) && TemporaryWriter(name.substr(prefix.size())) >= 0) {
      candidates.emplace_back(name);
    }
  }
  for (const std::string& name : candidates) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    const long writer = TemporaryWriter(std::string_view(name).substr(prefix.size()));
    // The lock says no writer holds it now; the pid (or the age) rules out
    // a writer that has just created it and not yet locked it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ((writer > 0 && ProcessIsGone(writer)) || std::time(nullptr) - held.st_mtime > kStaleSeconds) &&
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);

  RemoveStaleTemporaries(target);
  std::string tmp = path + std::string(kTempInfix) + std::to_string(::getpid()) + "-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Held while the data is written and flushed, so that another writer's
  // clean-up never takes this temporary for a dead writer's (the pid in the
  // name covers the instants before the lock and after the close).
  bool ok = ::flock(fd, LOCK_EX) == 0;
  ::fchmod(fd, 0600);
  ok = ok && WriteAll(fd, bytes);
  if (ok && InterruptionHook()) InterruptionHook()();
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(dir);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  bytes = std::move(buffer).str();
  return true;
}

BoundedRead ReadBoundedRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why) {
  const auto refuse = [why](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return BoundedRead::kRefused;
  };
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return BoundedRead::kMissing;
    if (error == ELOOP) return refuse("a symbolic link");
    return refuse(std::string("cannot be opened: ") + std::strerror(error));
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return refuse(std::to_string(st.st_size) + " bytes, more than " + std::to_string(maxBytes));
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  // One byte past the bound tells a file that grew while it was read.
  for (;;) {
    if (have == bytes.size()) {
      if (have > maxBytes) return refuse("grew past " + std::to_string(maxBytes) + " bytes while read");
      bytes.resize(std::min(maxBytes + 1, std::max<size_t>(have * 2, 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > maxBytes) return refuse("grew past " + std::to_string(maxBytes) + " bytes while read");
  bytes.resize(have);
  return BoundedRead::kRead;
}

std::string SetFileAside(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = path + ".corrupt-" + stamp;
  // Two damaged files within one second keep both.
  std::string aside = base;
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(aside, ec) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
  if (std::rename(path.c_str(), aside.c_str()) != 0) return {};
  SyncFolder(std::filesystem::path(path).parent_path());
  return aside;
}

std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return "/tmp";
}

std::string UserFolder() { return ConfigHome() + "/Pellarin/Olvo Nuvik"; }

void SetWriteInterruptionForTesting(std::function<void()> hook) { InterruptionHook() = std::move(hook); }

}  // namespace olvo::filesafety
