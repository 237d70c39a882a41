#include "devicecontroller/internal/VolumeIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tarnic/Log.h"

namespace volumeio {

namespace {

constexpr size_t kChunk = 1 << 20;

bool IsBadComponent(const std::string& part) { return part == "." || part == ".."; }

// Whether copy_file_range cannot serve this pair at all, as opposed to a
// real failure of the copy.
bool NoCopyRange(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF; }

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

}  // namespace

void Fd::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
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
      if (IsBadComponent(part)) return false;
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return true;
}

Fd OpenFolder(int rootFd, const std::vector<std::string>& parts, size_t count, bool create,
              const std::function<void(size_t)>& onCreated) {
  Fd current(::dup(rootFd));
  if (!current.Valid()) return Fd();
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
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

CopyEnd CopyData(int src, int dst, UINT64 total, const CopyHooks& hooks, int& error) {
  error = 0;
  posix_fadvise(src, 0, 0, POSIX_FADV_SEQUENTIAL);
  UINT64 done = 0;
  bool useRange = true;
  std::vector<char> buffer;
  for (;;) {
    if (hooks.cancelled && hooks.cancelled()) return CopyEnd::kCancelled;
    if (hooks.targetGone && hooks.targetGone()) {
      error = ENODEV;
      return CopyEnd::kFailed;
    }
    ssize_t n = -1;
    if (useRange) {
      // In-kernel copy where the file systems allow it; no data passes
      // through this process.
      n = ::copy_file_range(src, nullptr, dst, nullptr, kChunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && NoCopyRange(errno) && done == 0) {
        useRange = false;
        continue;
      }
      if (n < 0) {
        error = errno;
        return CopyEnd::kFailed;
      }
    } else {
      if (buffer.empty()) buffer.resize(kChunk);
      n = ::read(src, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        return CopyEnd::kFailed;
      }
      if (n > 0 && !WriteAll(dst, buffer.data(), static_cast<size_t>(n), error)) return CopyEnd::kFailed;
    }
    if (n == 0) break;
    done += static_cast<UINT64>(n);
    if (hooks.progress) hooks.progress(done, total > done ? total : done);
  }
  if (done == 0 && hooks.progress) hooks.progress(0, 0);
  return CopyEnd::kDone;
}

std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  // Short and fixed in shape, so it fits any name length the volume allows.
  return ".olvo-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
}

int UnlinkWithRetries(int dirFd, const std::string& name, int retries, DWORD pauseMs) {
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
