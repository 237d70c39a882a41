// The start-up update check must not hold up the start: from starting the
// process to the first picture of the main window while the check waits on
// a version service that answers after 5 s, against a start with the check
// off, alternating in the same run (goal: median ratio at most 1.05).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <memory>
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
  // The version service answers the program list after 5 s.
  std::unique_ptr<tarnic_test::LocalWebService> service;
  try {
    service = tarnic_test::LocalWebService::StartWith({"--program-delay", "5"});
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::wstring base = service->WBase();
  std::vector<double> with, without, ratios;
  for (auto _ : state) {
    // Alternating, so both sides see the same machine.
    const double on = TimeToFirstPaint(true, base);
    const double off = TimeToFirstPaint(false, base);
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
