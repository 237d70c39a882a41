// The start-up update check must not hold up the start: from starting the
// process to the first picture of the main window while the check waits on
// a version service that answers after 5 s, against a start with the check
// off, alternating in the same run (goal: median ratio at most 1.05).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The local web service answering the program list after `delay` seconds.
class SlowVersionService {
 public:
  explicit SlowVersionService(const char* delay) {
    int out[2];
    if (pipe(out) != 0) return;
    int in[2];
    if (pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"python3", OLVO_WEB_SERVICE_SCRIPT, "--program-delay", delay, nullptr};
    if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    m_port = std::atoi(line.c_str());
  }
  ~SlowVersionService() {
    if (m_stdin >= 0) close(m_stdin);  // the service stops at the end of its input
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  std::wstring Base() const { return L"http://127.0.0.1:" + std::to_wstring(m_port); }
  bool Ready() const { return m_port > 0; }

 private:
  pid_t m_pid = 0;
  int m_stdin = -1;
  int m_port = 0;
};

bool PollPainted(guitest::ProgramSession& s, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    const std::string v = s.Probe("painted");
    if (!v.empty() && v[0] != '<' && v != "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Seconds from the start to the first painted window; negative on failure.
double TimeToFirstPaint(bool check, const std::wstring& service) {
  guitest::ProgramSession s;
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  s.Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(check ? 1 : 0));
  s.Store().SetValue(key, L"VersionListServerURL", olvo::RegValue::Text(service));
  std::string error;
  const auto t0 = Clock::now();
  if (!s.Start(OLVO_NUVIK_PROGRAM, {}, &error) || !s.WaitForDriver(20000) || !PollPainted(s, 20000)) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void StartWhileTheCheckWaits(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  SlowVersionService service("5");
  if (!service.Ready()) {
    state.SkipWithError("the web service did not start");
    return;
  }
  std::vector<double> with, without, ratios;
  for (auto _ : state) {
    // Alternating, so both sides see the same machine.
    const double on = TimeToFirstPaint(true, service.Base());
    const double off = TimeToFirstPaint(false, service.Base());
    if (on < 0 || off < 0) {
      state.SkipWithError("the program did not paint its window");
      return;
    }
    with.push_back(on);
    without.push_back(off);
    ratios.push_back(on / off);
    state.SetIterationTime(on);
  }
  state.counters["with_check_ms"] = Median(with) * 1000;
  state.counters["check_off_ms"] = Median(without) * 1000;
  state.counters["median_ratio"] = Median(ratios);
}
BENCHMARK(StartWhileTheCheckWaits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
