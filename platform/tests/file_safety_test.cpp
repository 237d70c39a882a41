// Whole-file replacement: what writers that die or run at the same time
// leave beside the file.
#include "olvo/file_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace filesafety = olvo::filesafety;

namespace {

class FileSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/olvo-safety-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_target = m_dir + "/registry.json";
  }
  void TearDown() override {
    filesafety::SetWriteInterruptionForTesting(nullptr);
    fs::remove_all(m_dir);
  }

  // The names in the folder other than the target.
  std::set<std::string> Others() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.path() != m_target) names.insert(entry.path().filename().string());
    }
    return names;
  }

  static std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(filesafety::ReadWholeFile(path, bytes));
    return bytes;
  }

  // Waits for a child with a generous limit; kills it when it overstays.
  static int WaitForChild(pid_t child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }

  // The pid of a process that has ended.
  static pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  std::string m_dir;
  std::string m_target;
};

TEST_F(FileSafetyTest, KilledWritersLeaveNoTemporariesAfterTheNextWrite) {
  constexpr int kWriters = 5;
  ASSERT_TRUE(filesafety::WriteFileAtomically(m_target, "first"));
  // Writers that all hold their temporary at once, then are killed there:
  // with their data written, before the rename.
  int reached[2];
  ASSERT_EQ(pipe(reached), 0);
  std::vector<pid_t> writers;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      filesafety::SetWriteInterruptionForTesting([&] {
        char byte = 1;
        (void)!write(reached[1], &byte, 1);
        for (;;) pause();
      });
      filesafety::WriteFileAtomically(m_target, "killed");
      _exit(0);
    }
    writers.push_back(child);
  }
  close(reached[1]);
  for (int i = 0; i < kWriters; ++i) {
    pollfd wait{reached[0], POLLIN, 0};
    char byte = 0;
    EXPECT_TRUE(poll(&wait, 1, 60000) == 1 && read(reached[0], &byte, 1) == 1) << "a writer never got so far";
  }
  close(reached[0]);
  for (pid_t child : writers) {
    kill(child, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(WaitForChild(child)));
  }
  ASSERT_EQ(Others().size(), static_cast<size_t>(kWriters)) << "each killed writer left its temporary";
  EXPECT_EQ(Read(m_target), "first");

  ASSERT_TRUE(filesafety::WriteFileAtomically(m_target, "next"));
  EXPECT_EQ(Others(), std::set<std::string>());
  EXPECT_EQ(Read(m_target), "next");
}

// A writer stopped between writing its temporary and renaming it, in
// another process or on another thread of this one: a second write goes
// through, and the first one still completes afterwards.
TEST_F(FileSafetyTest, LiveWritersTemporarySurvivesAnotherWrite) {
  ASSERT_TRUE(filesafety::WriteFileAtomically(m_target, "first"));

  // Another process, held in its write by a pipe.
  {
    int reached[2];
    int release[2];
    ASSERT_EQ(pipe(reached), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(reached[0]);
      close(release[1]);
      filesafety::SetWriteInterruptionForTesting([&] {
        char byte = 1;
        (void)!write(reached[1], &byte, 1);
        (void)!read(release[0], &byte, 1);  // until the parent closes its end
      });
      _exit(filesafety::WriteFileAtomically(m_target, "held") ? 0 : 1);
    }
    close(reached[1]);
    close(release[0]);
    pollfd wait{reached[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 60000), 1) << "the writer never reached its temporary";
    ASSERT_EQ(Others().size(), 1u);

    EXPECT_TRUE(filesafety::WriteFileAtomically(m_target, "between"));
    EXPECT_EQ(Others().size(), 1u) << "the live writer's temporary was removed";
    EXPECT_EQ(Read(m_target), "between");

    close(release[1]);
    const int status = WaitForChild(child);
    close(reached[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the held writer could not finish";
    EXPECT_EQ(Read(m_target), "held");
    EXPECT_EQ(Others(), std::set<std::string>());
  }

  // Another thread of this process: same pid, own lock.
  {
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::thread::id> held;
    filesafety::SetWriteInterruptionForTesting([&] {
      if (std::this_thread::get_id() != held.load()) return;
      reached.set_value();
      released.wait();
    });
    std::promise<bool> result;
    std::thread writer([&] {
      held.store(std::this_thread::get_id());
      result.set_value(filesafety::WriteFileAtomically(m_target, "thread"));
    });
    auto done = result.get_future();
    if (reached.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      release.set_value();
      writer.join();
      FAIL() << "the writer thread never reached its temporary";
    }
    ASSERT_EQ(Others().size(), 1u);
    EXPECT_TRUE(filesafety::WriteFileAtomically(m_target, "between"));
    EXPECT_EQ(Others().size(), 1u) << "the live writer's temporary was removed";
    release.set_value();
    EXPECT_TRUE(done.get());
    EXPECT_EQ(Read(m_target), "thread");
    writer.join();
    EXPECT_EQ(Others(), std::set<std::string>());
  }
}

// What counts as a stale temporary of `registry.json`, beside files that
// only look like one.
TEST_F(FileSafetyTest, OnlyStaleTemporariesOfTheSameFileAreRemoved) {
  const std::string dead = std::to_string(DeadPid());
  const std::string self = std::to_string(getpid());
  struct Case {
    std::string name;
    bool old;  // last written an hour ago
    bool locked;
    bool removed;
  };
  const Case cases[] = {
      {"registry.json.tmp-" + dead + "-aB3dE9", false, false, true},   // a killed writer
      {"registry.json.tmp-" + dead + "-aB3dE8", true, true, false},    // someone holds it
      {"registry.json.tmp-" + self + "-aB3dE9", false, false, false},  // a writer starting up
      {"registry.json.tmp-" + self + "-aB3dE7", true, false, true},    // its pid was reused
      {"registry.json.tmp-Xy12Zq", false, false, false},               // an earlier build's, maybe live
      {"registry.json.tmp-Xy12Zp", true, false, true},                 // an earlier build's, killed
      {"other.json.tmp-" + dead + "-aB3dE9", true, false, false},      // another file's
      {"registry.json.tmp-notes.txt", true, false, false},
      {"registry.json.tmp-" + dead + "-aB3dE", true, false, false},
      {"registry.json.lock", true, false, false},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string path = m_dir + "/" + c.name;
    std::ofstream(path) << "partial";
    if (c.old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    if (c.locked) {
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      locks.push_back(fd);
    }
  }
  ASSERT_TRUE(filesafety::WriteFileAtomically(m_target, "new"));
  const std::set<std::string> left = Others();
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name) == 0, c.removed) << c.name;
  EXPECT_EQ(Read(m_target), "new");
  for (int fd : locks) close(fd);
}

}  // namespace
