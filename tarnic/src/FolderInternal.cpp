#include "FolderInternal.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace tarnic::folderdetail {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return WithoutTrailingSlashes(home);
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir == '/') {
    return WithoutTrailingSlashes(found->pw_dir);
  }
  return "/";
}

std::string XdgBaseFolder(const char* variable, const char* underHome) {
  if (const char* value = std::getenv(variable); value && *value == '/') return WithoutTrailingSlashes(value);
  std::string home = HomeFolder();
  return (home == "/" ? std::string() : home) + "/" + underHome;
}

namespace {

// Parses the value of one user-dirs.dirs line: a quoted path that starts
// with "$HOME" or "/", with backslash escapes. Empty when it is neither.
std::string ParseUserDirValue(const std::string& raw, const std::string& home) {
  std::string v = raw;
  if (v.size() >= 2 && v.front() == '"') {
    size_t end = v.find_last_of('"');
    v = end > 0 ? v.substr(1, end - 1) : v.substr(1);
  }
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  if (out.rfind("$HOME", 0) == 0) {
    std::string rest = out.substr(5);
    if (!rest.empty() && rest.front() != '/') return {};
    return WithoutTrailingSlashes(home == "/" ? (rest.empty() ? home : rest) : home + rest);
  }
  if (!out.empty() && out.front() == '/') return WithoutTrailingSlashes(out);
  return {};
}

}  // namespace

std::string XdgUserFolder(const char* name, const char* defaultName) {
  std::string home = HomeFolder();
  std::string wanted = std::string("XDG_") + name + "_DIR";
  std::ifstream in(XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t eq = line.find('=', start);
    if (eq == std::string::npos || line.compare(start, eq - start, wanted) != 0) continue;
    std::string value = ParseUserDirValue(line.substr(eq + 1), home);
    if (!value.empty()) found = value;  // the last assignment wins, as in a shell
  }
  if (!found.empty()) return found;
  return (home == "/" ? std::string() : home) + "/" + defaultName;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int MakeDirectories(const std::string& path, mode_t mode) {
  std::string p = WithoutTrailingSlashes(path);
  if (p.empty()) return ENOENT;
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (::mkdir(p.c_str(), mode) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Create the parent first, then try again; a path with no separator has
  // no parent to create and the walk upward ends there.
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return err;
  std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  if (parent == p) return err;
  if (int rc = MakeDirectories(parent, mode); rc != 0) return rc;
  if (::mkdir(p.c_str(), mode) == 0) return 0;
  err = errno;
  if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

}  // namespace tarnic::folderdetail
