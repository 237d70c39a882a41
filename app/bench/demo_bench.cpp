// The demo of scripts/run.sh on this build, timed as its user sees it, under
// the harness's Xvfb: from the demo command to the music view with both
// simulated earbuds ready (goal: under 5 s).
// The program keeps the product's waits (the device link's pauses between
// identification commands included), not the tests' shortened ones.
//   FirstRun: fresh demo folders each time (tracks and firmware made anew);
//   Again:    the same folders each time, as a user starting it again.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// One demo from its command to its music view; the time in `view`
// (seconds). The demo ends as Ctrl+C ends it.
bool DemoBenchRun(const std::string& demoFolder, double* view, std::string* error) {
  guitest::ProgramSession s;
  const std::string folder = demoFolder.empty() ? s.Folder() + "/demo" : demoFolder;
  const auto t0 = Clock::now();
  if (!s.Start("/bin/bash", {OLVO_DEMO_SCRIPT, OLVO_DEMO_BUILD_DIR}, error,
               {{"OLVO_DEMO_DIR", folder}, {"OLVO_TEST_FAST_TIMINGS", "0"}})) {
    return false;
  }
  const auto shown = [](const guitest::WidgetState& w) { return w.found && w.visible; };
  if (!s.WaitForDriver(30000) || !s.WaitFor("Music View", shown, 30000)) {
    *error = "the demo did not reach the music view: " + s.ErrorOutput();
    return false;
  }
  *view = std::chrono::duration<double>(Clock::now() - t0).count();
  s.Kill(SIGINT);
  if (s.WaitForExit(15000) != 130) {
    *error = "the demo did not end on Ctrl+C";
    return false;
  }
  return true;
}

void DemoToMusicView(benchmark::State& state, bool again) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The folders kept from one run to the next, made by a first run that
  // is not timed.
  static guitest::ProgramSession keeper;
  static bool made = false;
  const std::string kept = again ? keeper.Folder() + "/demo" : "";
  double view = 0;
  if (again && !made) {
    if (!DemoBenchRun(kept, &view, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    made = true;
  }
  for (auto _ : state) {
    if (!DemoBenchRun(kept, &view, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(view);
  }
}
BENCHMARK_CAPTURE(DemoToMusicView, FirstRun, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(DemoToMusicView, Again, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(false);

}  // namespace
