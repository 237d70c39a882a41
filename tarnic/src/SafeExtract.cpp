#include "SafeExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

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

std::optional<fs::path> SafeEntryPath(const fs::path& destination, const std::string& entryName) {
  // A NUL byte would cut the name short at the system call, so the file
  // would land under another name than the archive gives.
  if (entryName.empty() || entryName.find('\0') != std::string::npos) return std::nullopt;
  std::string name = entryName;
  for (auto& ch : name) {
    if (ch == '\\') ch = '/';
  }
  if (name.front() == '/') return std::nullopt;
  fs::path relative;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    // A Windows drive prefix ("C:") is absolute too.
    if (relative.empty() && part.size() == 2 && part[1] == ':') return std::nullopt;
    relative /= part;
  }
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

}  // namespace tarnic::detail
