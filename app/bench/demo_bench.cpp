// The demo of scripts/run.sh on this build, timed as its user sees it, under
// the harness's Xvfb: from the demo command to the music view listing the
// main earbud's tracks, with both simulated earbuds ready (goal: under 5 s).
// The tracks are counted on the main earbud's volume, which the demo's
// "earbuds.txt" names; the table's row count is asked of the program.
// The program keeps the product's waits (the device link's pauses between
// identification commands included), not the tests' shortened ones.
//   FirstRun: fresh demo folders each time (tracks and firmware made anew);
//   Again:    the same folders each time, as a user starting it again.
// Beside each run's time, where it went: `window_s` from the command to the
// program's window answering (the script's start, the web service telling
// its port, the settings, the program's own start), `view_s` to the music
// view showing (the earbuds identified, with the product's pauses), and the
// listing after that. A slow run on a busy machine shows in which part.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// The number of tracks on the main earbud's volume, as the demo in
// `demoFolder` announced it; -1 until it has.
int MainEarbudTracks(const std::string& demoFolder) {
  std::ifstream in(demoFolder + "/earbuds.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t volume = line.find(" volume ");
    if (line.find(", MAIN)") == std::string::npos || volume == std::string::npos) continue;
    std::error_code ec;
    int tracks = 0;
    for (const auto& e : std::filesystem::directory_iterator(line.substr(volume + 8) + "/Music", ec)) {
      if (e.path().extension() == ".mp3") ++tracks;
    }
    return ec ? -1 : tracks;
  }
  return -1;
}

struct DemoTimes {
  double window = 0;  // the window's test driver answers
  double view = 0;    // the music view shows
  double listed = 0;  // the view lists the main earbud's tracks
};

// One demo from its command to its music view listing the main earbud's
// tracks (seconds from the command). The demo ends as Ctrl+C ends it.
bool DemoBenchRun(const std::string& demoFolder, DemoTimes* times, std::string* error) {
  guitest::ProgramSession s;
  const std::string folder = demoFolder.empty() ? s.Folder() + "/demo" : demoFolder;
  const auto t0 = Clock::now();
  if (!s.Start("/bin/bash", {OLVO_DEMO_SCRIPT, OLVO_DEMO_BUILD_DIR}, error,
               {{"OLVO_DEMO_DIR", folder}, {"OLVO_TEST_FAST_TIMINGS", "0"}})) {
    return false;
  }
  const auto since = [&t0] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  const auto shown = [](const guitest::WidgetState& w) { return w.found && w.visible; };
  const bool window = s.WaitForDriver(30000);
  times->window = since();
  if (!window || !s.WaitFor("Music View", shown, 30000)) {
    *error = "the demo did not reach the music view: " + s.ErrorOutput();
    return false;
  }
  times->view = since();
  // The earbuds are announced by then: the view shows once they are up.
  const int tracks = MainEarbudTracks(folder);
  std::string rows;
  const auto listed = [&] {
    rows = s.Probe("music-rows");
    return std::atoi(rows.c_str()) >= tracks;
  };
  for (const auto end = Clock::now() + std::chrono::seconds(30); tracks <= 0 || !listed();) {
    if (tracks <= 0 || Clock::now() > end || !s.IsRunning()) {
      *error = "the music view did not list the main earbud's " + std::to_string(tracks) + " tracks (rows: " + rows +
               ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  times->listed = since();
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
  DemoTimes times;
  if (again && !made) {
    if (!DemoBenchRun(kept, &times, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    made = true;
  }
  for (auto _ : state) {
    if (!DemoBenchRun(kept, &times, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(times.listed);
  }
  state.counters["window_s"] = times.window;
  state.counters["view_s"] = times.view;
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
