// The program's resident memory, idle with both simulated earbuds up, 25
// tracks on each and the music view listing them (goal: at most 90 MiB),
// beside the floor: a minimal GTK 3 window of the same size drawing a text,
// measured the same way in the same run. Also printed: how much of the
// program's memory is the software renderer's code (libLLVM, loaded with
// the system's GL driver; the goal is none). Under Xvfb the GL driver is
// loaded by the first client of a fresh server only, so this figure shows
// the driver's share only when the program is that client; on a desktop
// whose server offers GLX, every GTK program that probes GL loads it.
//
// Idle: the table lists the tracks, the view's animations are over, and the
// user-interface thread has used under 1 % of a processor for half a second
// (or 10 s have passed). Each iteration starts the program afresh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "FloorWindow.h"
#include "MusicRoadSteps.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Waits until the program's main thread has been nearly idle for half a
// second, for at most 10 s.
void WaitUntilIdle(pid_t pid) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const long long before = floorwindow::ThreadCpuNs(pid, pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long after = floorwindow::ThreadCpuNs(pid, pid);
    if (before >= 0 && after >= before && after - before < 5'000'000) return;
  }
}

// A WAV file of about 100 KB, its tone set by `pitch`.
std::string Track(olvotest::TempFolder& folder, int pitch) {
  const std::string path = folder.Path() + "/t" + std::to_string(pitch) + ".wav";
  return musicroad::WriteTone(path, 100 << 10, pitch) ? musicroad::ReadAll(path) : std::string();
}

void IdleWithTwentyFiveTracks(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  olvotest::TempFolder sources("idle-memory-bench");
  std::vector<std::pair<std::string, std::string>> tracks;
  for (int i = 0; i < 25; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %02d.wav", i + 1);
    tracks.emplace_back(name, Track(sources, 200 + 20 * i));
  }
  std::vector<double> oursMiB, floorMiB, llvmMiB, floorLlvmMiB;
  for (auto _ : state) {
    guitest::XInput input;
    musicroad::MusicRoad road(input);
    if (!road.Start(tracks, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    road.Session().WaitForProbe("frame-animating", "0", musicroad::kRoadWaitMs);
    const pid_t program = road.Session().Pid();
    WaitUntilIdle(program);
    const long rss = floorwindow::StatusKiB(program, "VmRSS");
    const long llvmKiB = floorwindow::MappedResidentKiB(program, "libLLVM");

    floorwindow::FloorWindow window(OLVO_GTK_FLOOR_WINDOW);
    if (window.StartAndWaitForPaint() <= 0) {
      state.SkipWithError("the floor window did not paint");
      return;
    }
    WaitUntilIdle(window.Pid());
    const long floorRss = floorwindow::StatusKiB(window.Pid(), "VmRSS");
    const long floorLlvmKiB = floorwindow::MappedResidentKiB(window.Pid(), "libLLVM");
    if (rss <= 0 || floorRss <= 0) {
      state.SkipWithError("cannot read the resident memory");
      return;
    }
    state.SetIterationTime(1);
    oursMiB.push_back(static_cast<double>(rss) / 1024);
    floorMiB.push_back(static_cast<double>(floorRss) / 1024);
    llvmMiB.push_back(static_cast<double>(llvmKiB) / 1024);
    floorLlvmMiB.push_back(static_cast<double>(floorLlvmKiB) / 1024);
  }
  state.counters["ours_MiB"] = Median(oursMiB);  // goal <= 90
  state.counters["gtk_floor_MiB"] = Median(floorMiB);
  state.counters["ours_vs_floor"] = Median(oursMiB) / Median(floorMiB);
  state.counters["libLLVM_MiB"] = Median(llvmMiB);  // goal 0
  state.counters["gtk_floor_libLLVM_MiB"] = Median(floorLlvmMiB);
}
BENCHMARK(IdleWithTwentyFiveTracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
