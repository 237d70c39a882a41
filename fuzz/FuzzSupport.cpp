#include "FuzzSupport.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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

void Walk(const fs::path& root, const fs::path& folder, Tree& tree) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = path.lexically_relative(root).string();
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      tree[name] = "l:" + fs::read_symlink(path, ec).string();
    } else if (fs::is_directory(status)) {
      tree[name] = "d";
      Walk(root, path, tree);
    } else if (fs::is_regular_file(status)) {
      tree[name] = "f:" + ReadFile(path);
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

Tree ReadTree(const std::string& folder) {
  Tree tree;
  Walk(folder, folder, tree);
  return tree;
}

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
  Tree outside;
  for (const auto& [name, what] : ReadTree(m_root + "/work")) {
    if (!Below(name, "in") && !Below(name, "out")) outside[name] = what;
  }
  for (const auto& [name, what] : outside) {
    FUZZ_CHECK(m_outside.count(name) && m_outside.at(name) == what, "written outside the destination: work/" + name);
  }
  FUZZ_CHECK(outside.size() == m_outside.size(), "something beside the destination was removed");
  Tree top;
  for (const auto& entry : fs::directory_iterator(m_root)) top[entry.path().filename().string()] = "";
  FUZZ_CHECK(top.size() == 2 && top.count("env") && top.count("work"), "written beside the sandbox's folders");
}

void Sandbox::CheckOnlyPlainFiles() {
  for (const auto& [name, what] : ReadTree(Out())) {
    FUZZ_CHECK(what == "d" || what.rfind("f:", 0) == 0, "the destination holds something other than files: " + name);
  }
}

}  // namespace olvo_fuzz
