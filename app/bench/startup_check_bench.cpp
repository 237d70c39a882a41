// The start-up update check must not hold up the start: from starting the
// process to the first picture of the main window while the check waits on
// a version service that answers after 5 s, against a start with the check
// off, alternating in the same run (goal: median ratio at most 1.05).
//
// On a shared machine the wall time swings with the load far more than the
// check could move it, so the user-interface thread's own share is counted
// beside it (from the kernel's scheduler statistics at the first picture):
// its time on a processor, its time waiting for one, and the rest, the time
// it slept (a lock, a file, a thread it waited for). What the check costs
// the first picture shows in the first and the last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PollPainted(guitest::ProgramSession& s, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    const std::string v = s.Probe("painted");
    if (!v.empty() && v[0] != '<' && v != "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct StartTimes {
  double wallMs = -1;     // negative: the program did not paint
  double uiCpuMs = 0;     // the user-interface thread on a processor
  double uiQueuedMs = 0;  // ready, waiting for a processor
  double uiSleptMs = 0;   // neither: blocked
};

// The main thread's scheduler statistics: time on a processor and time
// waiting for one, in nanoseconds.
bool ReadSchedStat(pid_t pid, double* cpuMs, double* queuedMs) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  unsigned long long cpu = 0, queued = 0;
  if (!(in >> cpu >> queued)) return false;
  *cpuMs = static_cast<double>(cpu) / 1e6;
  *queuedMs = static_cast<double>(queued) / 1e6;
  return true;
}

StartTimes TimeToFirstPaint(bool check, const std::wstring& service) {
  StartTimes t;
  guitest::ProgramSession s;
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  s.Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(check ? 1 : 0));
  s.Store().SetValue(key, L"VersionListServerURL", olvo::RegValue::Text(service));
  std::string error;
  const auto t0 = Clock::now();
  if (!s.Start(OLVO_NUVIK_PROGRAM, {}, &error) || !s.WaitForDriver(20000, 1) || !PollPainted(s, 20000)) return t;
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!ReadSchedStat(s.Pid(), &t.uiCpuMs, &t.uiQueuedMs)) return t;
  t.wallMs = wall;
  t.uiSleptMs = wall - t.uiCpuMs - t.uiQueuedMs;
  return t;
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
  // The version service answers the program list after 5 s.
  std::unique_ptr<tarnic_test::LocalWebService> service;
  try {
    service = tarnic_test::LocalWebService::StartWith({"--program-delay", "5"});
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::wstring base = service->WBase();
  std::vector<StartTimes> with, without;
  std::vector<double> ratios;
  bool checkFirst = true;
  for (auto _ : state) {
    // Alternating, so both sides see the same machine, and which goes first
    // alternates too.
    StartTimes on, off;
    if (checkFirst) {
      on = TimeToFirstPaint(true, base);
      off = TimeToFirstPaint(false, base);
    } else {
      off = TimeToFirstPaint(false, base);
      on = TimeToFirstPaint(true, base);
    }
    checkFirst = !checkFirst;
    if (on.wallMs < 0 || off.wallMs < 0) {
      state.SkipWithError("the program did not paint its window");
      return;
    }
    with.push_back(on);
    without.push_back(off);
    ratios.push_back(on.wallMs / off.wallMs);
    state.SetIterationTime(on.wallMs / 1000);
  }
  auto median = [](const std::vector<StartTimes>& v, double StartTimes::*field) {
    std::vector<double> values;
    for (const StartTimes& t : v) values.push_back(t.*field);
    return Median(values);
  };
  state.counters["with_check_ms"] = median(with, &StartTimes::wallMs);
  state.counters["check_off_ms"] = median(without, &StartTimes::wallMs);
  state.counters["median_ratio"] = Median(ratios);
  state.counters["ui_cpu_with_ms"] = median(with, &StartTimes::uiCpuMs);
  state.counters["ui_cpu_off_ms"] = median(without, &StartTimes::uiCpuMs);
  state.counters["ui_queued_with_ms"] = median(with, &StartTimes::uiQueuedMs);
  state.counters["ui_queued_off_ms"] = median(without, &StartTimes::uiQueuedMs);
  state.counters["ui_slept_with_ms"] = median(with, &StartTimes::uiSleptMs);
  state.counters["ui_slept_off_ms"] = median(without, &StartTimes::uiSleptMs);
}
BENCHMARK(StartWhileTheCheckWaits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
