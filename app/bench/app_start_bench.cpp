// The program's start and its window menu, timed from outside as a user
// sees them, under the harness's Xvfb: from starting the process to the
// first picture of the main window handed to the desktop (the program
// notes the moment on the monotonic clock the benchmark reads too),
// against a minimal GTK 3 window of the same size drawing a text started
// the same way (its moment: its draw handler's word on a pipe), in turn in
// the same run (goal: our time at most twice the floor's, median of the
// pair-by-pair ratios). Beside it, the first answer the program gives after
// that picture: its user-interface thread first finishes what follows the
// picture (the icons, the version, the next frame). And from the click on
// "More" to the first drawn picture of the menu (goal: under 50 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "FloorWindow.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool PollProbe(guitest::ProgramSession& s, const char* probe, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    const std::string v = s.Probe(probe);
    if (!v.empty() && v[0] != '<' && v != "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Polls the driver socket until it answers (the driver starts right after
// the window is shown, before the first paint).
void StartToFirstPaint(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> oursMs, answerMs, floorMs, ratios, answerRatios;
  bool oursFirst = true;
  for (auto _ : state) {
    double seconds[2] = {-1, -1};  // ours, the floor's
    double answered = -1;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == oursFirst) {
        guitest::ProgramSession s;
        const auto t0 = Clock::now();
        if (s.Start(OLVO_NUVIK_PROGRAM, {}, &error) && s.WaitForDriver(20000) && PollProbe(s, "painted", 20000)) {
          answered = std::chrono::duration<double>(Clock::now() - t0).count();
          // The steady clock is the monotonic clock the program's note is on.
          const long long shownUs = std::atoll(s.Probe("first-picture-us").c_str());
          const long long startUs =
              std::chrono::duration_cast<std::chrono::microseconds>(t0.time_since_epoch()).count();
          if (shownUs > startUs) seconds[0] = static_cast<double>(shownUs - startUs) / 1e6;
        }
      } else {
        floorwindow::FloorWindow window(OLVO_GTK_FLOOR_WINDOW);
        seconds[1] = window.StartAndWaitForPaint();
      }
    }
    oursFirst = !oursFirst;
    if (seconds[0] <= 0 || seconds[1] <= 0) {
      state.SkipWithError(seconds[0] <= 0 ? "the program did not paint its window" : "the floor window did not paint");
      return;
    }
    state.SetIterationTime(seconds[0]);
    oursMs.push_back(seconds[0] * 1e3);
    answerMs.push_back(answered * 1e3);
    floorMs.push_back(seconds[1] * 1e3);
    ratios.push_back(seconds[0] / seconds[1]);
    answerRatios.push_back(answered / seconds[1]);
  }
  state.counters["ours_ms"] = Median(oursMs);
  state.counters["gtk_floor_ms"] = Median(floorMs);
  state.counters["ours_vs_floor"] = Median(ratios);  // goal <= 2
  state.counters["answer_ms"] = Median(answerMs);
  state.counters["answer_vs_floor"] = Median(answerRatios);
}
BENCHMARK(StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

void MoreClickToDrawnMenu(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  guitest::ProgramSession s;
  guitest::XInput input;
  if (!s.Start(OLVO_NUVIK_PROGRAM, {}, &error) || !s.WaitForDriver(20000) || !PollProbe(s, "painted", 20000)) {
    state.SkipWithError("the program did not start");
    return;
  }
  const guitest::WidgetState more = s.Find("MenuButton_");
  const guitest::WidgetState content = s.Find("ContentArea");
  const int mx = static_cast<int>(more.rect.left + more.rect.Width() / 2);
  const int my = static_cast<int>(more.rect.top + more.rect.Height() / 2);
  const int cx = static_cast<int>(content.rect.left + content.rect.Width() / 2);
  const int cy = static_cast<int>(content.rect.top + content.rect.Height() / 2);
  for (auto _ : state) {
    // The pointer rests on the button first (its hover fade is over), and
    // the click is apart in time from the last one: never a double click.
    input.MoveTo(mx, my);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto t0 = Clock::now();
    input.Click(mx, my);
    if (!PollProbe(s, "menu-painted", 10000)) {
      state.SkipWithError("the menu was not drawn");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    input.Click(cx, cy);
    s.WaitForProbe("menu", "closed", 10000);
    state.ResumeTiming();
  }
}
BENCHMARK(MoreClickToDrawnMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
