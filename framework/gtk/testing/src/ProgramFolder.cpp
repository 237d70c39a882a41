/*
 * Sets up a throwaway copy of a program for whole runs, finds the processes running from it, and
 * checks what they show on the screen. Processes are found by reading /proc, since those started
 * by the program under test are not children the test can simply wait for. The waits poll: they
 * look first and check the clock afterwards, so even a timeout of 0 gets one look. The picture
 * functions read the harness's default display, which must be open in GDK before they are called.
 */
#include "framework/gtk/testing/ProgramFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace guitest {

namespace fs = std::filesystem;

ProgramFolder::ProgramFolder(const std::string& program) {
  std::string pattern = "/tmp/olvo-program-XXXXXX";
  // mkdtemp writes the final name into the string itself. m_path stays empty on failure, which
  // tells the destructor that there is nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) {
    m_error = "cannot make a folder";
    return;
  }
  m_path = pattern;
  std::error_code ec;
  const fs::path source(program);
  m_program = (fs::path(m_path) / source.filename()).string();
  fs::copy_file(source, m_program, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(source.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Searching for ".so" anywhere also takes versioned names such as "libx.so.1". Links to a
    // library count as regular files here and are copied as files of their own.
    if (!ec && entry.is_regular_file() && name.find(".so") != std::string::npos) {
      fs::copy_file(entry.path(), fs::path(m_path) / name, ec);
    }
    // Stops at the first library that cannot be copied, so that `ec` keeps its reason for the
    // message below.
    if (ec) break;
  }
  if (!ec && fs::exists(source.parent_path() / "res")) {
    fs::create_directory_symlink(source.parent_path() / "res", fs::path(m_path) / "res", ec);
  }
  if (ec) m_error = "cannot copy " + program + ": " + ec.message();
}

ProgramFolder::~ProgramFolder() {
  if (m_path.empty()) return;
  std::error_code ec;
  // Removes the "res" link but not the pictures it leads to, because remove_all does not follow
  // links. Errors are ignored, as a destructor has nobody to tell.
  fs::remove_all(m_path, ec);
}

bool ProgramFolder::AddScript(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(m_path) / name;
  {
    // The inner block closes the file before the script can be started; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, ec);
  return !ec;
}

namespace {

// The kernel separates arguments by zero bytes, so an argument with spaces stays whole. The list
// is empty for a process that is gone or has no command line.
std::vector<std::string> CommandLineOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> args;
  for (std::string arg; std::getline(text, arg, '\0');) args.push_back(arg);
  return args;
}

// Whether process `pid` runs a file that `matches`: its program, or a
// script named on its command line.
bool RunsFile(const std::string& pid, const std::function<bool(const std::string&)>& matches) {
  std::error_code ec;
  // For a script this link names its interpreter, so the arguments below have to be searched as
  // well. It cannot be read for some processes, such as those of other users, which is no reason
  // to stop.
  const fs::path exe = fs::read_symlink("/proc/" + pid + "/exe", ec);
  if (!ec && matches(exe.string())) return true;
  for (const std::string& arg : CommandLineOf(pid)) {
    if (matches(arg)) return true;
  }
  return false;
}

// A process for which `take` holds, or "".
std::string FindProcess(const std::function<bool(const std::string&)>& take) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Entries of /proc with only digits in their name are processes; the others, such as
    // "meminfo", are passed over.
    if (pid.find_first_not_of("0123456789") == std::string::npos && take(pid)) return pid;
  }
  return "";
}

}  // namespace

bool WaitForNoProcessIn(const std::string& folder, int timeoutMs) {
  // The added slash keeps "/tmp/a" from matching "/tmp/ab/tool". Position 0 limits the search to
  // the start of the path.
  const auto inFolder = [&folder](const std::string& file) { return file.rfind(folder + "/", 0) == 0; };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (FindProcess([&](const std::string& pid) { return RunsFile(pid, inFolder); }).empty()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

RunningProgram WaitForProgram(const std::string& program, int timeoutMs, const std::vector<pid_t>& except) {
  // Compared as plain text, so `program` must be the full path with links resolved to match the
  // executable.
  const auto isProgram = [&program](const std::string& file) { return file == program; };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string pid = FindProcess([&](const std::string& p) {
      // The excluded ids are checked first, which spares reading their files.
      return std::find(except.begin(), except.end(), std::stoi(p)) == except.end() && RunsFile(p, isProgram);
    });
    // A process in the middle of its start may show no command line yet.
    if (!pid.empty()) {
      // The command line is read anew here; if the process has ended meanwhile, it is empty and
      // the search goes on.
      RunningProgram found{std::stoi(pid), CommandLineOf(pid)};
      if (!found.args.empty()) return found;
    }
    if (std::chrono::steady_clock::now() > end) return {};
    // Often: a program of the test may run briefly.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ShotSize SaveProgramWindow(ProgramSession& session, const std::string& name) {
  // "ok\t<root> x y w h visible\t..."
  std::stringstream reply(session.Request("windows"));
  std::string field;
  std::getline(reply, field, '\t');
  if (field != "ok") return {};
  while (std::getline(reply, field, '\t')) {
    std::stringstream window(field);
    std::vector<std::string> parts;
    for (std::string part; window >> part;) parts.push_back(part);
    if (parts.size() < 5 || parts.back() != "1") continue;
    // The numbers are counted from the end, so the first part may contain spaces: in "main 10 20
    // 800 600 1" there are 6 parts, and x is part 6 - 5 = 1, which is 10.
    const size_t n = parts.size();
    const int x = std::stoi(parts[n - 5]);
    const int y = std::stoi(parts[n - 4]);
    const int w = std::stoi(parts[n - 3]);
    const int h = std::stoi(parts[n - 2]);
    GdkPixbuf* shot = GrabScreen(x, y, w, h);
    if (shot == nullptr) return {};
    ShotSize size;
    // The size stays 0 x 0 when the file could not be written, even though the grab worked.
    if (!SavePng(shot, name).empty()) size = {gdk_pixbuf_get_width(shot), gdk_pixbuf_get_height(shot)};
    g_object_unref(shot);
    return size;
  }
  return {};
}

int ScreenPixel(int x, int y) {
  GdkPixbuf* shot = GrabScreen(x, y, 1, 1);
  if (shot == nullptr) return -1;
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  // Bytes 0x12, 0x34 and 0x56 become 0x123456.
  const int rgb = (p[0] << 16) | (p[1] << 8) | p[2];
  g_object_unref(shot);
  return rgb;
}

// An unreadable pixel gives -1, which differs from any colour, so polling simply goes on until the
// time is up.
bool WaitForScreenPixel(int x, int y, int rgb, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ScreenPixel(x, y) != rgb) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace guitest
