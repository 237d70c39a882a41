// The crash handler end to end: from the fault to the process's exit, with
// a sender that takes the record and removes the name at once; and the size
// of a normal dump.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times a probe program from its fault to its end. Each run starts the probe in a child process
// with its folders and sender named in the environment, then waits for it. The probe's mark file
// gives the fault's time, which is subtracted from the time read after waitpid, so both must come
// from the same monotonic clock.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void BM_FaultToExit(benchmark::State& state) {
  char pattern[] = "/tmp/olvo-crash-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = pattern;
  const fs::path dumps = root / "dumps", out = root / "out", mark = root / "mark";
  int run = 0;
  double dumpBytes = 0;
  for (auto _ : state) {
    // Cleared before each run, so the size read below belongs to this run's dump.
    fs::remove_all(dumps);
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> env = {"OLVO_PROBE_DUMP_DIR=" + dumps.string(),
                                    "OLVO_PROBE_SENDER=" + std::string(OLVO_FAKE_FAULTPOST),
                                    "OLVO_PROBE_STEM=OlvoBench_" + std::to_string(getpid()) + "_" + std::to_string(++run),
                                    "OLVO_FAKE_OUT=" + out.string(), "OLVO_PROBE_MARK=" + mark.string(),
                                    "HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "config").string()};
    // These pointers lead into the strings of env, which must stay alive and unchanged until the
    // child has called execve.
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    char probe[] = OLVO_CRASH_PROBE;
    char mode[] = "null";
    char* argv[] = {probe, mode, nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execve(probe, argv, e.data());
      // Reached only if execve fails. The child then exits normally instead of by a signal, and
      // the check below reports it.
      _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int64_t exited = MonotonicNs();
    int64_t fault = 0;
    std::ifstream(mark) >> fault;
    if (!WIFSIGNALED(status) || fault == 0) {
      state.SkipWithError("the probe did not crash as expected");
      break;
    }
    // Nanoseconds to seconds: 2,500,000 becomes 0.0025, shown as 2.5 ms.
    state.SetIterationTime(static_cast<double>(exited - fault) / 1e9);
    for (const auto& entry : fs::directory_iterator(dumps)) dumpBytes = static_cast<double>(entry.file_size());
  }
  state.counters["dump_bytes"] = dumpBytes;
  fs::remove_all(root);
}
BENCHMARK(BM_FaultToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
