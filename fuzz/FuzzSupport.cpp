#include "FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "olvo/debug_output.h"

namespace fs = std::filesystem;

namespace olvo_fuzz {

namespace {
void RemoveSandbox();
}  // namespace

void Fail(const char* condition, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "\n==== broken invariant: %s\n     at %s:%d\n     %s\n", condition, file, line, detail.c_str());
  std::fflush(stderr);
  RemoveSandbox();
  std::abort();
}

std::string ByteReader::Bytes(size_t count) {
  const size_t n = count < Left() ? count : Left();
  std::string out(reinterpret_cast<const char*>(m_data + m_at), n);
  m_at += n;
  return out;
}

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Walks the working folder: a folder's entries are read whole before the
// walk goes into any of them, and each folder is entered by its own name
// and left by "..", so one descriptor is open at a time and no lookup
// grows with the depth; names are built on the way down (`prefix` is the
// folder's own, "" or "a/b/"). An archive can leave trees thousands of
// folders deep.
// Names in `skip` are passed over.
void WalkHere(const std::string& prefix, Tree& tree, const std::vector<std::string>& skip = {}) {
  std::vector<std::string> entries;
  if (DIR* dir = ::opendir(".")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        entries.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  for (const std::string& entry : entries) {
    if (std::find(skip.begin(), skip.end(), entry) != skip.end()) continue;
    const std::string name = prefix + entry;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      tree[name] = "l:" + fs::read_symlink(entry, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      tree[name] = "d";
      if (::chdir(entry.c_str()) != 0) continue;
      WalkHere(name + "/", tree);
      FUZZ_CHECK(::chdir("..") == 0, "cannot walk back up from " + name);
    } else if (S_ISREG(st.st_mode)) {
      tree[name] = "f:" + ReadFile(entry);
    } else {
      tree[name] = "?";
    }
  }
}

bool Below(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Dropped log lines: the capture keeps them in memory until ResetOut.
std::unique_ptr<olvo::DebugOutputCapture>& Capture() {
  static std::unique_ptr<olvo::DebugOutputCapture> capture;
  return capture;
}

// The sandbox's folder once it exists (never freed: exit handlers use it).
std::string* g_sandboxRoot = nullptr;

void RemoveSandbox() {
  if (!g_sandboxRoot) return;
  std::error_code ec;
  fs::remove_all(*g_sandboxRoot, ec);
}

}  // namespace

std::optional<std::string> EntryPath(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (out.empty() && part.size() == 2 && part[1] == ':') return std::nullopt;
    out += (out.empty() ? "" : "/") + part;
  }
  return out;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

namespace {

// ReadTree, leaving out the entries of `folder` named in `skip`.
Tree ReadTreeBut(const std::string& folder, const std::vector<std::string>& skip) {
  Tree tree;
  const int back = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(back >= 0, "cannot open the working folder");
  if (::chdir(folder.c_str()) == 0) WalkHere("", tree, skip);
  FUZZ_CHECK(::fchdir(back) == 0, "cannot return to the working folder");
  ::close(back);
  return tree;
}

}  // namespace

Tree ReadTree(const std::string& folder) { return ReadTreeBut(folder, {}); }

void AddLeadingFolders(Tree& tree, const std::string& path) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    tree.emplace(path.substr(0, slash), "d");
  }
}

Sandbox& Sandbox::Get() {
  // Never destroyed: the exit handler that removes the folder needs it.
  static Sandbox* sandbox = new Sandbox;
  return *sandbox;
}

Sandbox::Sandbox() {
  // OLVO_FUZZ_TMP when set (scripts/fuzz.sh removes it afterwards, also
  // the folders of runs that ended without cleaning up); else memory-backed
  // when the machine has it, as targets write on every input.
  std::string base = "/dev/shm";
  if (const char* chosen = std::getenv("OLVO_FUZZ_TMP"); chosen && *chosen) {
    base = chosen;
  } else if (::access(base.c_str(), W_OK) != 0) {
    base = fs::temp_directory_path().string();
  }
  std::string pattern = base + "/olvo-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot create a sandbox below " + base);
  m_root = pattern;
  g_sandboxRoot = new std::string(m_root);
  for (const char* folder : {"env/home", "env/config", "env/cache", "env/data", "work/in", "work/out", "work/side"}) {
    fs::create_directories(m_root + "/" + folder);
  }
  WriteFile(m_root + "/work/canary.txt", "left alone\n");
  WriteFile(m_root + "/work/side/canary.txt", "left alone too\n");
  ::setenv("HOME", (m_root + "/env/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (m_root + "/env/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (m_root + "/env/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (m_root + "/env/data").c_str(), 1);
  Tree work = ReadTree(m_root + "/work");
  for (const auto& [name, what] : work) {
    if (!Below(name, "in") && !Below(name, "out")) m_outside[name] = what;
  }
  Capture() = std::make_unique<olvo::DebugOutputCapture>();
  std::atexit(&RemoveSandbox);
}

std::string Sandbox::PutInput(const std::string& name, std::string_view bytes) {
  const std::string path = In() + "/" + name;
  WriteFile(path, bytes);
  return path;
}

void Sandbox::ResetOut() {
  std::error_code ec;
  fs::remove_all(Out(), ec);
  fs::create_directories(Out(), ec);
  FUZZ_CHECK(!ec, "cannot empty " + Out());
  if (Capture()) Capture()->Clear();
}

void Sandbox::CheckNothingOutside() {
  const Tree outside = ReadTreeBut(m_root + "/work", {"in", "out"});
  for (const auto& [name, what] : outside) {
    FUZZ_CHECK(m_outside.count(name) && m_outside.at(name) == what, "written outside the destination: work/" + name);
  }
  FUZZ_CHECK(outside.size() == m_outside.size(), "something beside the destination was removed");
  Tree top;
  for (const auto& entry : fs::directory_iterator(m_root)) top[entry.path().filename().string()] = "";
  FUZZ_CHECK(top.size() == 2 && top.count("env") && top.count("work"), "written beside the sandbox's folders");
}

Tree Sandbox::CheckOnlyPlainFiles() {
  Tree out = ReadTree(Out());
  for (const auto& [name, what] : out) {
    FUZZ_CHECK(what == "d" || what.rfind("f:", 0) == 0, "the destination holds something other than files: " + name);
  }
  return out;
}

}  // namespace olvo_fuzz
