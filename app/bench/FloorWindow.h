#pragma once
// What the program's start and memory are set against in the same run: a
// minimal GTK 3 window drawing a text (gtk_floor_window), started on the
// harness's display; what /proc tells of a process's memory and of a
// thread's processor time; and peer commands run side by side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace floorwindow {

// The floor window (the program at `path`) from its start to its first
// drawn picture; ended when the object goes. Like the program, it opens
// the display without probing GL (GDK_GL=disable): the floor of a GTK 3
// window that draws with cairo.
class FloorWindow {
 public:
  explicit FloorWindow(std::string path) : m_path(std::move(path)) {}
  ~FloorWindow() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }
  FloorWindow(const FloorWindow&) = delete;
  FloorWindow& operator=(const FloorWindow&) = delete;

  // Starts the window and waits (up to `timeoutMs`) for its first picture;
  // the seconds from the start to it, or -1.
  double StartAndWaitForPaint(int timeoutMs = 20000) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const char* argv[] = {m_path.c_str(), nullptr};
    std::vector<std::string> env = {"GDK_GL=disable"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("GDK_GL=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_out = fds[0];
    if (rc != 0) {
      m_pid = -1;
      return -1;
    }
    std::string line;
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    while (line.find("painted\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{m_out, POLLIN, 0};
      char buffer[64];
      ssize_t n = 0;
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
          (n = ::read(m_out, buffer, sizeof buffer)) <= 0) {
        return -1;
      }
      line.append(buffer, static_cast<size_t>(n));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  pid_t Pid() const { return m_pid; }

 private:
  std::string m_path;
  pid_t m_pid = -1;
  int m_out = -1;
};

// Runs the commands (argument lists, looked up on PATH) at once and waits
// for them all; true when each one exited with 0.
inline bool RunAll(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> started;
  bool ok = true;
  for (const auto& argv : commands) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      ok = false;
      continue;
    }
    started.push_back(pid);
  }
  for (pid_t pid : started) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// Nanoseconds the thread `tid` of `pid` has run on a processor (the
// scheduler's own count), or -1.
inline long long ThreadCpuNs(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

// A "Vm..." or other figure of /proc/<pid>/status in KiB, or -1.
inline long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// KiB of the process's resident memory that comes from files whose path
// holds `part` (a library), summed over its mappings; 0 when none is mapped.
inline long MappedResidentKiB(pid_t pid, const std::string& part) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool counting = false;
  long kib = 0;
  while (std::getline(in, line)) {
    // A mapping's first line starts with its address range "start-end ".
    const size_t dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      counting = line.find(part) != std::string::npos;
    } else if (counting && line.rfind("Rss:", 0) == 0) {
      kib += std::atol(line.c_str() + 4);
    }
  }
  return kib;
}

}  // namespace floorwindow
