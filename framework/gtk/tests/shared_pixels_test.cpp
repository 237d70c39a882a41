// The window's shared pixels never outlive the processes: a program killed
// at any step of making them (and after) leaves no memory behind once the
// server has let the connection go. A System V segment marked for removal
// only after the server's answers stayed until reboot when the program died
// waiting for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SharedPixels.h"
#include "framework/gtk/testing/GuiHarness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kReportFd = 3;  // where the child writes the steps it reached

void Report(const char* step) {
  const std::string line = std::string(step) + "\n";
  (void)!write(kReportFd, line.data(), line.size());
}

int g_dieAt = -1;
int g_steps = 0;

void DieAtItsStep(const char* name) {
  Report(name);
  if (g_steps++ == g_dieAt) raise(SIGKILL);
}

// The child's part: run only in a process of its own, started by the test
// below with the step to die at in its environment (disabled, so that a
// plain run neither runs nor lists it as skipped).
TEST(SharedPixelsChild, DISABLED_DiesAtItsStep) {
  const char* dieAt = std::getenv("OLVO_PIXELS_DIE_AT");
  if (dieAt == nullptr) GTEST_SKIP() << "runs as the child of SharedPixelsTest.AKillAtAnyStepLeavesNothingBehind";
  g_dieAt = std::atoi(dieAt);
  gtkhost::SharedPixels::SetTestHooks(&DieAtItsStep, std::getenv("OLVO_PIXELS_SYSTEM_V") != nullptr);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  auto pixels = gtkhost::SharedPixels::Create(connection, screen->root, 1000, 600);
  Report(pixels ? "created" : "refused");
  // Killed while the server holds the memory too.
  raise(SIGKILL);
}

// The shared memory that stands now: each System V segment's id with the
// number of the process that made it, and each mapping of one of our
// memory files as "<process>: <line of its maps>".
struct SharedMemory {
  std::map<std::string, std::string> segments;
  std::set<std::string> mappedFiles;
};

SharedMemory SharedNow() {
  SharedMemory now;
  std::ifstream segments("/proc/sysvipc/shm");
  std::string line;
  std::getline(segments, line);  // the column titles
  while (std::getline(segments, line)) {
    std::istringstream fields(line);
    std::string key, id, perms, size, creator;
    fields >> key >> id >> perms >> size >> creator;
    now.segments.emplace(id, creator);
  }
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream maps(it->path() / "maps");
    while (std::getline(maps, line)) {
      if (line.find("memfd:olvo-pixels-") != std::string::npos) now.mappedFiles.insert(it->path().string() + ": " + line);
    }
  }
  return now;
}

struct ChildRun {
  pid_t pid = -1;
  // What was shared before the child started. Process numbers come round
  // again: a segment left by a dead process that bore the child's number
  // is not the child's.
  SharedMemory before;
  std::vector<std::string> steps;  // as the child reported them
  bool killed = false;
};

ChildRun RunChild(int dieAt, bool systemV) {
  ChildRun run;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
  // The child's own test output would only bury this test's.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("OLVO_PIXELS_DIE_AT=" + std::to_string(dieAt));
  if (systemV) env.push_back("OLVO_PIXELS_SYSTEM_V=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  run.before = SharedNow();
  std::string filter = "--gtest_filter=SharedPixelsChild.DISABLED_DiesAtItsStep";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  const int spawned = posix_spawn(&run.pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  if (spawned != 0) {
    run.pid = -1;
    close(report[0]);
    return run;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  waitpid(run.pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.steps.push_back(line);
  return run;
}

// What is left of the memory the child shared: a System V segment it
// made, or its memory file still mapped by any process (the server). Empty
// when nothing is.
std::string Leftover(const ChildRun& run) {
  const SharedMemory now = SharedNow();
  for (const auto& [id, creator] : now.segments) {
    if (creator == std::to_string(run.pid) && !run.before.segments.contains(id)) return "the System V segment " + id;
  }
  const std::string file = "memfd:olvo-pixels-" + std::to_string(run.pid) + " ";
  for (const std::string& mapping : now.mappedFiles) {
    if ((mapping + " ").find(file) != std::string::npos && !run.before.mappedFiles.contains(mapping)) {
      return "its memory file, mapped by " + mapping.substr(0, mapping.find(": "));
    }
  }
  return "";
}

// Waits (generously) for the server to let the dead child's connection go.
std::string LeftoverAfterServerLetGo(const ChildRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string left = Leftover(run);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = Leftover(run);
  }
  return left;
}

TEST(SharedPixelsTest, AKillAtAnyStepLeavesNothingBehind) {
  std::string error;
  ASSERT_TRUE(guitest::StartDisplay(&error)) << error;
  // By descriptor as the server takes it, and as a System V segment as
  // with a server that does not.
  for (const bool systemV : {false, true}) {
    const std::string first = systemV ? "segment mapped" : "file mapped";
    for (int dieAt = 0;; ++dieAt) {
      SCOPED_TRACE((systemV ? "System V, killed at step " : "by descriptor, killed at step ") +
                   std::to_string(dieAt));
      const ChildRun run = RunChild(dieAt, systemV);
      ASSERT_GT(run.pid, 0);
      ASSERT_TRUE(run.killed);
      ASSERT_FALSE(run.steps.empty());
      EXPECT_EQ(run.steps.front(), first);
      EXPECT_EQ(LeftoverAfterServerLetGo(run), "") << "killed after: " << run.steps.back();
      if (run.steps.back() == "created" || run.steps.back() == "refused" || dieAt > 10) {
        EXPECT_EQ(run.steps.back(), "created");
        break;
      }
    }
  }
}

}  // namespace
