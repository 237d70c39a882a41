#include "SafeExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tarnic::detail {
namespace {

bool IsInside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // trailing separator of the root
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> EntryNameParts(const std::string& entryName) {
  // A NUL byte would cut the name short at the system call, so the file
  // would land under another name than the archive gives.
  if (entryName.empty() || entryName.find('\0') != std::string::npos) return std::nullopt;
  if (entryName.front() == '/' || entryName.front() == '\\') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= entryName.size()) {
    size_t end = entryName.find_first_of("/\\", start);
    if (end == std::string::npos) end = entryName.size();
    std::string part = entryName.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    // A Windows drive prefix ("C:") is absolute too.
    if (parts.empty() && part.size() == 2 && part[1] == ':') return std::nullopt;
    parts.push_back(std::move(part));
  }
  return parts;
}

std::optional<fs::path> SafeEntryPath(const fs::path& destination, const std::string& entryName) {
  auto parts = EntryNameParts(entryName);
  if (!parts) return std::nullopt;
  fs::path relative;
  for (const auto& part : *parts) relative /= part;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(destination, ec);
  if (ec) return std::nullopt;
  if (relative.empty()) return root;  // "./": the destination itself
  fs::path full = root / relative;
  // Every part of the path that already exists must resolve inside the root:
  // a link planted by an earlier entry (or already there) is refused.
  fs::path resolved = fs::weakly_canonical(full.parent_path(), ec);
  if (ec || !IsInside(root, resolved)) return std::nullopt;
  return full;
}

bool CreateFoldersInside(const fs::path& destination, const fs::path& folder) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(destination, ec);
  if (ec) return false;
  fs::path target = fs::weakly_canonical(folder, ec);
  if (ec || !IsInside(root, target)) return false;
  fs::path at = root;
  fs::path rest = target.lexically_relative(root);
  for (const auto& part : rest) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st;
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;  // a file or a link where a folder should be
      continue;
    }
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int CreateOutputNoFollow(const fs::path& path) {
  // An existing file (or link) is replaced by a new file rather than
  // truncated and rewritten: a link is never followed, and the file system
  // does not have to flush the old data first.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

FILE* OpenOutputNoFollow(const fs::path& path) {
  int fd = CreateOutputNoFollow(path);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

namespace {

// Why opening `name` below `parent` as a folder failed: a link or a file
// there is refused, anything else is the system's failure.
DestinationFolder::Outcome WhyNotAFolder(int parent, const char* name, int error) {
  struct stat st;
  if ((error == ENOTDIR || error == ELOOP) && ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(st.st_mode)) {
    return DestinationFolder::Outcome::Refused;
  }
  return DestinationFolder::Outcome::Failed;
}

// The folder `name` below `parent`, made when missing, opened without
// following a link; -1 with errno set.
int OpenOrMakeFolder(int parent, const char* name) {
  // O_PATH: the descriptor only anchors the next lookup, so the folder
  // need not be readable, only searchable (as a path lookup would need).
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name, kFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name, kFlags);
}

}  // namespace

DestinationFolder::DestinationFolder(const fs::path& path)
    : m_root(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DestinationFolder::~DestinationFolder() {
  if (m_last >= 0) ::close(m_last);
  if (m_root >= 0) ::close(m_root);
}

int DestinationFolder::OpenFolder(const std::vector<std::string>& parts, size_t count, Outcome& outcome) {
  outcome = Outcome::Done;
  if (count == 0) return m_root;
  // From the last entry's folder when it lies on the way, else from the root.
  size_t done = 0;
  int at = m_root;
  if (m_last >= 0 && m_lastParts.size() <= count &&
      std::equal(m_lastParts.begin(), m_lastParts.end(), parts.begin())) {
    if (m_lastParts.size() == count) return m_last;
    done = m_lastParts.size();
    at = m_last;
  }
  for (; done < count; ++done) {
    const int next = OpenOrMakeFolder(at, parts[done].c_str());
    const int error = errno;
    if (next < 0) outcome = WhyNotAFolder(at, parts[done].c_str(), error);
    // Only the root and the folder reached stay open.
    if (at != m_root) {
      if (at == m_last) m_last = -1;
      ::close(at);
    }
    if (next < 0) {
      if (m_last >= 0) ::close(m_last);
      m_last = -1;
      m_lastParts.clear();
      errno = error;
      return -1;
    }
    at = next;
  }
  if (m_last >= 0) ::close(m_last);
  m_last = at;
  m_lastParts.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  return at;
}

DestinationFolder::Outcome DestinationFolder::MakeFolder(const std::vector<std::string>& parts) {
  Outcome outcome;
  OpenFolder(parts, parts.size(), outcome);
  return outcome;
}

int DestinationFolder::CreateFile(const std::vector<std::string>& parts, Outcome& outcome) {
  if (parts.empty()) {
    outcome = Outcome::Failed;
    errno = EISDIR;
    return -1;
  }
  const int folder = OpenFolder(parts, parts.size() - 1, outcome);
  if (folder < 0) return -1;
  const char* name = parts.back().c_str();
  // A new file rather than the old one truncated and rewritten: a link is
  // never followed, and the file system need not flush the old data first.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder, name, kFlags, 0644);
  if (fd < 0 && errno == EEXIST && ::unlinkat(folder, name, 0) == 0) fd = ::openat(folder, name, kFlags, 0644);
  if (fd < 0) outcome = Outcome::Failed;
  return fd;
}

}  // namespace tarnic::detail
