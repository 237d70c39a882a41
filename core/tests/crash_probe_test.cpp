// The crash handler in a process that really crashes: crash_probe installs
// it and faults; fake_faultpost stands in for the crash-report sender.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_fields.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/BugReport.h"

#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
#define OLVO_CRASH_UNDER_SANITIZER 1
#endif

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> ShmNamesWith(const std::string& stem) {
  std::vector<std::string> names;
  // Every name starts with the empty stem: that would be every other
  // process's shared memory.
  if (stem.empty()) return names;
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0) names.push_back(name);
  }
  return names;
}

struct Outcome {
  bool exited = false;  // within the test's limit
  int status = 0;
  pid_t pid = 0;
  std::string err;  // the probe's stderr
};

// The process id of a child that has ended.
pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Makes the object `name` in /dev/shm look last written `age` ago.
void Age(const std::string& name, std::chrono::seconds age) {
  timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - age.count();
  ASSERT_EQ(utimensat(AT_FDCWD, ("/dev/shm/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

// Writes a small object under `name` in /dev/shm, last written `age` ago.
void Plant(const std::string& name, std::chrono::seconds age = std::chrono::seconds(0)) {
  const std::string path = "/dev/shm/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, "planted", 7), 7);
  close(fd);
  if (age.count() > 0) Age(name, age);
}

// Waits for `path` to exist, at most `limit`.
bool Appears(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class CrashProbe : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef OLVO_CRASH_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's own fault handlers compete with the crash handler";
#endif
    m_folder.emplace("olvo-crash");
    m_root = m_folder->Path();
    m_dumps = m_root / "cache" / "OlvoNuvikDumpFiles";
    m_out = m_root / "out";
    ClearSenderOut();
    static int counter = 0;
    m_stem = "OlvoProbe_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    m_env = {"OLVO_PROBE_DUMP_DIR=" + m_dumps.string(), "OLVO_PROBE_SENDER=" + std::string(OLVO_FAKE_FAULTPOST),
             "OLVO_PROBE_STEM=" + m_stem, "OLVO_FAKE_OUT=" + m_out.string(), "HOME=" + m_root.string(),
             "XDG_CACHE_HOME=" + (m_root / "cache").string(), "XDG_CONFIG_HOME=" + (m_root / "config").string()};
  }
  // Also runs after a skip in SetUp, before the stem was made.
  void TearDown() override {
    if (m_stem.empty()) return;
    for (const std::string& name : ShmNamesWith(m_stem)) unlink(("/dev/shm/" + name).c_str());
  }

  // Starts the probe, its stderr to a file.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OLVO_CRASH_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : m_env) e.push_back(s.data());
    e.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int err = open(ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      execve(a[0], a.data(), e.data());
      _exit(126);
    }
    return pid;
  }

  // Runs the probe and waits for it, at most `limitSeconds`.
  Outcome Run(const std::vector<std::string>& args, int limitSeconds = 60) { return Wait(Start(args), limitSeconds); }

  // Waits for the probe started as `pid`, at most `limitSeconds`; kills it
  // after that.
  Outcome Wait(pid_t pid, int limitSeconds = 60) {
    Outcome outcome;
    outcome.pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &outcome.status, WNOHANG) == pid) {
        outcome.exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!outcome.exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    outcome.err = ReadFile(ErrFile());
    return outcome;
  }

  fs::path ErrFile() const { return m_root / "stderr"; }

  // A fresh folder for what the stand-in sender writes.
  void ClearSenderOut() {
    fs::remove_all(m_out);
    fs::create_directories(m_out);
  }

  // The one dump file, private in a private folder.
  fs::path OneDump() {
    struct stat st;
    EXPECT_EQ(stat(m_dumps.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dumps)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    EXPECT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("v", 0), 0u) << name;
    EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".dmp") << name;
    return files[0];
  }

  std::string DumpInfo(const fs::path& dump) {
    std::string out;
    if (FILE* p = popen((std::string(OLVO_DUMPINFO) + " '" + dump.string() + "'").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      EXPECT_EQ(pclose(p), 0) << "the reader refused the dump";
    }
    return out;
  }

  // The sender's arguments for the probe's `n`th hand-off: the name holds
  // this user, the probe's process and 16 random hexadecimal digits.
  bool HandedOff(const Outcome& outcome, int n) {
    const std::string args = ReadFile(m_out / "args");
    const std::regex expected("/a " + m_stem + "_" + std::to_string(geteuid()) + "_" + std::to_string(outcome.pid) +
                              "_[0-9a-f]{16}_" + std::to_string(n));
    const bool matches = std::regex_match(args, expected);
    EXPECT_TRUE(matches) << args;
    return matches;
  }

  std::optional<olvotest::TempFolder> m_folder;  // made unless the case is skipped
  fs::path m_root, m_dumps, m_out;
  std::string m_stem;
  std::vector<std::string> m_env;
};

TEST_F(CrashProbe, EachFaultLeavesADumpAndAReport) {
  const struct {
    const char* mode;
    int signal;
    const char* code;
  } cases[] = {
      {"null", SIGSEGV, "0xc0000005"},      {"abort", SIGABRT, "0x40000015"},
      {"divide", SIGFPE, "0xc0000094"},     {"overflow", SIGSEGV, "0xc00000fd"},
      {"exception", SIGABRT, "0xe06d7363"}, {"thread", SIGSEGV, "0xc0000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(m_dumps);
    ClearSenderOut();
    const Outcome outcome = Run({c.mode});
    ASSERT_TRUE(outcome.exited);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.err;
    EXPECT_EQ(WTERMSIG(outcome.status), c.signal) << outcome.err;
    EXPECT_NE(outcome.err.find("Exception code : "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("(signal " + std::to_string(c.signal) + ")"), std::string::npos) << outcome.err;

    const fs::path dump = OneDump();
    const std::string info = DumpInfo(dump);
    EXPECT_NE(info.find(std::string("exception code: ") + c.code), std::string::npos) << info;
    EXPECT_NE(info.find("section: stack"), std::string::npos);
    EXPECT_NE(info.find("module: "), std::string::npos);
    EXPECT_NE(info.find("trace: "), std::string::npos);

    HandedOff(outcome, 1);
    const std::string bytes = ReadFile(m_out / "record");
    ASSERT_EQ(bytes.size(), sizeof(_BUGREPORT));
    _BUGREPORT record;
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_STREQ(record.ExceptionType, c.code);
    EXPECT_STREQ(record.Application, "OlvoNuvik");
    EXPECT_STREQ(record.modelName, "OlvoNuvik");
    EXPECT_EQ(std::strlen(record.MAC), 32u);
    EXPECT_EQ(AsciiOfField(record.DumpPath, 260), dump.string());
    EXPECT_FALSE(AsciiOfField(record.LastCallStack, 512).empty());
    EXPECT_EQ(AsciiOfField(record.StackTrace, 4000).rfind(AsciiOfField(record.LastCallStack, 512), 0), 0u);
    const std::string prefix = std::string("pcsw#") + c.code + "#Unknowned#OlvoNuvik#";
    const std::string report = record.ReportFile, dumpFile = record.DumpFile;
    EXPECT_EQ(report.rfind(prefix, 0), 0u) << report;
    EXPECT_EQ(report.substr(report.size() - 4), ".txt");
    EXPECT_EQ(dumpFile.substr(0, dumpFile.size() - 4), report.substr(0, report.size() - 4));
    // "...#<version>#<32 hex digits>#<14 digits>.txt"
    const size_t stamp = report.rfind('#');
    const size_t hash = report.rfind('#', stamp - 1);
    EXPECT_EQ(stamp - hash - 1, 32u) << report;
    EXPECT_EQ(report.size() - stamp - 1, 14u + 4u) << report;
    EXPECT_TRUE(ShmNamesWith(m_stem).empty());
  }
}

TEST_F(CrashProbe, FullDumpMakesNoReport) {
  const Outcome outcome = Run({"null", "fulldump"});
  ASSERT_TRUE(outcome.exited);
  ASSERT_TRUE(WIFSIGNALED(outcome.status));
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  const std::string info = DumpInfo(OneDump());
  EXPECT_NE(info.find("dump type: 2"), std::string::npos);
  EXPECT_EQ(info.find("memory: 0 ranges"), std::string::npos) << "a full dump holds the private memory";
  EXPECT_FALSE(fs::exists(m_out / "args")) << "no sender for a full dump";
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

TEST_F(CrashProbe, NameKeptBySenderIsRemovedAfterTheWait) {
  m_env.push_back("OLVO_FAKE_MODE=keep");
  m_env.push_back("OLVO_PROBE_WAIT_MS=300");
  const Outcome outcome = Run({"null"});
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  EXPECT_TRUE(fs::exists(m_out / "record"));
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

// A sender that a busy machine starts late still finds the record: the
// crashed process keeps the hand-off, with its product wait, until the
// sender has taken it.
TEST_F(CrashProbe, ASenderStartingLateStillGetsTheReport) {
  m_env.push_back("OLVO_FAKE_DELAY_MS=3000");
  const Outcome outcome = Run({"null"});
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV) << outcome.err;
  HandedOff(outcome, 1);
  const std::string bytes = ReadFile(m_out / "record");
  ASSERT_EQ(bytes.size(), sizeof(_BUGREPORT)) << "the sender found no record";
  _BUGREPORT record;
  std::memcpy(&record, bytes.data(), sizeof record);
  EXPECT_STREQ(record.ExceptionType, "0xc0000005");
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

// A crashed process killed while it waits (a user ending the frozen
// program) leaves the hand-off for a sender that may still come. When none
// does, a start of the program soon after leaves it alone, and one after
// the time a sender could need reclaims it.
TEST_F(CrashProbe, AHandOffNoSenderTookIsReclaimedOnceOld) {
  const std::vector<std::string> env = m_env;
  m_env.push_back("OLVO_FAKE_DELAY_MS=600000");
  const pid_t probe = Start({"null"});
  const bool started = Appears(m_out / "pid", std::chrono::seconds(60));
  kill(probe, SIGKILL);
  const Outcome killed = Wait(probe);
  ASSERT_TRUE(started) << "the sender did not start: " << killed.err;
  // The sender that never reads; no longer the probe's to reap.
  kill(static_cast<pid_t>(std::stol(ReadFile(m_out / "pid"))), SIGKILL);
  const std::vector<std::string> left = ShmNamesWith(m_stem);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::file_size("/dev/shm/" + left[0]), sizeof(_BUGREPORT));

  m_env = env;
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "an old hand-off" : "a new hand-off");
    if (old) Age(left[0], std::chrono::seconds(600));
    ClearSenderOut();
    const Outcome next = Run({"null"});
    ASSERT_TRUE(next.exited);
    EXPECT_EQ(WTERMSIG(next.status), SIGSEGV) << next.err;
    HandedOff(next, 1);
    EXPECT_EQ(fs::exists("/dev/shm/" + left[0]), !old);
  }
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

TEST_F(CrashProbe, SenderThatCannotStartEndsTheWaitAtOnce) {
  // A wait of a minute: the probe ending well within it shows the handler
  // saw the sender fail.
  m_env.push_back("OLVO_PROBE_WAIT_MS=60000");
  m_env[1] = "OLVO_PROBE_SENDER=" + (m_root / "no-such-sender").string();
  const Outcome outcome = Run({"null"}, 30);
  ASSERT_TRUE(outcome.exited) << "the handler waited for a sender that never started";
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  OneDump();
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

// /dev/shm is every user's: objects planted under every name a process
// numbering from 1 would try, by another user or left by earlier crashes,
// must not cost the report.
TEST_F(CrashProbe, PlantedNamesAreNotInTheWay) {
  std::vector<std::string> planted;
  for (int n = 1; n <= 8; ++n) planted.push_back(m_stem + "_" + std::to_string(n));
  planted.push_back(m_stem + "_" + std::to_string(geteuid() + 1) + "_1_0123456789abcdef_1");
  for (const std::string& name : planted) Plant(name);
  const Outcome outcome = Run({"null"});
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  HandedOff(outcome, 1);
  EXPECT_EQ(ReadFile(m_out / "record").size(), sizeof(_BUGREPORT));
  for (const std::string& name : planted) {
    EXPECT_EQ(ReadFile("/dev/shm/" + name), "planted") << "the handler touched an object it did not create";
  }
}

// An object this user's earlier process left behind goes once its writer
// is gone and a sender had time to read it; nothing else is touched.
TEST_F(CrashProbe, LeftoversOfEndedWritersAreReclaimed) {
  const std::string mine = m_stem + "_" + std::to_string(geteuid()) + "_";
  const std::string ended = std::to_string(EndedProcessId());
  const std::string running = std::to_string(getpid());
  const auto old = std::chrono::seconds(600);
  struct Leftover {
    std::string name;
    std::chrono::seconds age;
    bool reclaimed;
  };
  const std::vector<Leftover> leftovers = {
      {mine + ended + "_0123456789abcdef_1", old, true},
      {mine + ended + "_fedcba9876543210_3", old, true},
      // Its sender may be about to read it.
      {mine + ended + "_00000000000000aa_1", std::chrono::seconds(0), false},
      // Its writer still runs.
      {mine + running + "_00000000000000bb_1", old, false},
      // Another user's name, and names of another shape.
      {m_stem + "_" + std::to_string(geteuid() + 1) + "_" + ended + "_00000000000000cc_1", old, false},
      {m_stem + "_1", old, false},
      {mine + "x" + ended + "_00000000000000dd_1", old, false},
  };
  for (const Leftover& l : leftovers) Plant(l.name, l.age);
  const Outcome outcome = Run({"null"});
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  HandedOff(outcome, 1);
  for (const Leftover& l : leftovers) {
    EXPECT_EQ(fs::exists("/dev/shm/" + l.name), !l.reclaimed) << l.name;
  }
}

TEST_F(CrashProbe, DumpFolderSwappedForALinkGetsNothing) {
  const Outcome outcome = Run({"swapfolder"});
  ASSERT_TRUE(outcome.exited);
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.err;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  EXPECT_NE(outcome.err.find("CreateFile failed"), std::string::npos) << outcome.err;
  const fs::path moved = m_dumps.string() + ".moved";
  EXPECT_TRUE(fs::is_empty(moved));
  EXPECT_FALSE(fs::exists(m_out / "args"));
  EXPECT_TRUE(ShmNamesWith(m_stem).empty());
}

}  // namespace
