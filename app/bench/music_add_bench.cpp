// Adding music to the simulated pair, timed as a user sees it, against the
// plain copies a user could make instead, all in the same run, round by
// round, which side goes first changing from round to round. Each side
// starts after a machine-wide `sync`, so that none flushes what another
// wrote.
//
// Ours (the whole program): ten files of 20 MiB added through the dock,
// from the click on the add button (the test driver answers the open-files
// dialog at once) to the transfer popup's going, which is when the program
// has reported every file durable on both earbuds and its close delay of
// 200 ms has run.
//
// The peers:
//   each file flushed       one process copying each file in turn to both
//                           folders at once (a thread each) and making the
//                           two copies and their folders durable with fsync
//                           before the next file: what the program
//                           promises, each file durable before it is
//                           reported (the goal: at most 1.0);
//   cp + sync -f            `cp` of all files to both folders at once, then
//                           `sync -f` of each volume: one flush at the end.
// The figures are medians of the rounds' ratios, our time over the peer's,
// with their min and max printed.
//
// Also reported: the share of the add's wall time (the click to the popup
// gone and the main window's dim layer faded, its opening and closing
// included) that the program's user-interface thread spent on a CPU, and
// the load average.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FloorPeers.h"
#include "FloorWindow.h"
#include "MusicRoadSteps.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10;
constexpr size_t kFileBytes = size_t{20} << 20;

double Median(std::vector<double> v) { return floorpeers::SpreadOf(std::move(v)).median; }

void AddTenFilesAgainstCpAndSync(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  guitest::XInput input;
  musicroad::MusicRoad road(input);
  if (!road.Start({{"first.wav", "RIFF first"}}, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  olvotest::TempFolder pc("music-add-bench");
  std::vector<std::string> sources;
  for (int i = 0; i < kFiles; ++i) {
    sources.push_back(pc.Path() + "/source/track" + std::to_string(i) + ".wav");
    if (!musicroad::WriteTone(sources.back(), kFileBytes, 200 + 50 * i)) {
      state.SkipWithError("cannot write the sources");
      return;
    }
  }
  const pid_t program = road.Session().Pid();
  std::vector<double> ratios, batchRatios, landedRatios, programMs, perFileMs, batchMs, uiShares;
  int round = 0;
  for (auto _ : state) {
    // Each round adds new names (links to the same data), so no name asks.
    std::vector<std::string> picked;
    const std::string folder = pc.Path() + "/round" + std::to_string(round);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
      picked.push_back(folder + "/r" + std::to_string(round) + "-" + std::to_string(i) + ".wav");
      std::filesystem::create_hard_link(sources[static_cast<size_t>(i)], picked.back());
    }
    // All copies whole under their names on both volumes (read from the
    // file system: asking the program would cost its thread time).
    const auto copied = [&] {
      for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
        for (const std::string& f : picked) {
          std::error_code ec;
          if (std::filesystem::file_size(road.CopyOn(*bud, f), ec) != kFileBytes || ec) return false;
        }
      }
      return true;
    };
    double landed = -1;
    const auto addThroughProgram = [&]() -> double {
      const long long cpu0 = floorwindow::ThreadCpuNs(program, program);
      const auto t0 = Clock::now();
      if (!road.AddThroughDialog(picked) || !road.WaitForPopup()) return -1;
      while (!copied()) {
        if (Clock::now() - t0 > std::chrono::seconds(120)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      landed = std::chrono::duration<double>(Clock::now() - t0).count();
      // The popup goes once every file is reported durable on both
      // earbuds and its close delay has run.
      if (!road.Session().WaitFor(musicroad::MusicRoad::kPopupPanel,
                                  [](const guitest::WidgetState& w) { return !w.found; }, musicroad::kRoadWaitMs)) {
        return -1;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      // The user-interface thread's share up to the main window taking
      // input again: the popup's opening and closing are its main work.
      if (!road.WaitForPopupEnd()) return -1;
      const long long cpu1 = floorwindow::ThreadCpuNs(program, program);
      const double window = std::chrono::duration<double>(Clock::now() - t0).count();
      if (cpu0 >= 0 && cpu1 >= cpu0 && window > 0) {
        uiShares.push_back(100.0 * static_cast<double>(cpu1 - cpu0) / (window * 1e9));
      }
      return seconds;
    };
    std::vector<std::string> targets;
    for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
      targets.push_back(bud->VolumeDir() + "-cp" + std::to_string(round));
    }
    const auto freshTargets = [&] {
      for (const std::string& target : targets) {
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
      }
      ::sync();
    };
    // Each file to both folders at once, then the two copies and their
    // folders flushed before the next file.
    const auto copyEachFlushed = [&]() -> double {
      const auto t0 = Clock::now();
      for (const std::string& file : picked) {
        bool ok[2] = {false, false};
        std::thread second([&] { ok[1] = floorpeers::CopyFlushed(file, targets[1], true); });
        ok[0] = floorpeers::CopyFlushed(file, targets[0], true);
        second.join();
        if (!ok[0] || !ok[1]) return -1;
      }
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const auto copyThenSyncF = [&]() -> double {
      std::vector<std::vector<std::string>> copies, flushes;
      for (const std::string& target : targets) {
        copies.push_back({"cp"});
        copies.back().insert(copies.back().end(), picked.begin(), picked.end());
        copies.back().push_back(target);
        flushes.push_back({"sync", "-f", target});
      }
      const auto t0 = Clock::now();
      if (!floorwindow::RunAll(copies) || !floorwindow::RunAll(flushes)) return -1;
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double p = 0, e = 0, b = 0;
    for (int k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0:
          ::sync();
          p = addThroughProgram();
          break;
        case 1:
          freshTargets();
          e = copyEachFlushed();
          break;
        default:
          freshTargets();
          b = copyThenSyncF();
          break;
      }
    }
    for (const std::string& target : targets) std::filesystem::remove_all(target);
    if (p <= 0 || e <= 0 || b <= 0) {
      state.SkipWithError(p <= 0 ? "the add did not end" : "cp or sync failed");
      return;
    }
    if (road.CompareVolumes(picked) != "") {
      state.SkipWithError("the added files differ from their sources");
      return;
    }
    state.SetIterationTime(p);
    programMs.push_back(p * 1000);
    perFileMs.push_back(e * 1000);
    batchMs.push_back(b * 1000);
    ratios.push_back(p / e);
    batchRatios.push_back(p / b);
    if (landed > 0) landedRatios.push_back(landed / e);
    // The earbuds' volumes would fill up otherwise.
    for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
      for (const std::string& f : picked) std::filesystem::remove(road.CopyOn(*bud, f));
    }
    ++round;
  }
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  state.counters["program_ms"] = Median(programMs);
  state.counters["each_flushed_ms"] = Median(perFileMs);
  state.counters["cp_sync_f_ms"] = Median(batchMs);
  // The goal: at most 1.0 against each file flushed before the next.
  state.counters["ratio_vs_each_flushed"] = Median(ratios);
  state.counters["ratio_vs_cp_sync_f"] = Median(batchRatios);
  // The click to the last copy under its name on both volumes, before
  // the program has reported them: against the same fair peer.
  state.counters["landed_vs_each_flushed"] = Median(landedRatios);
  state.counters["ui_busy_pct"] = Median(uiShares);
  state.counters["load_avg_1min"] = load;
  std::printf("add 10 x 20 MiB, %zu rounds (min / median / max): ours %s ms, each flushed %s ms, ratio %s; "
              "load %s\n",
              ratios.size(), floorpeers::Spelled(floorpeers::SpreadOf(programMs)).c_str(),
              floorpeers::Spelled(floorpeers::SpreadOf(perFileMs)).c_str(),
              floorpeers::Spelled(floorpeers::SpreadOf(ratios)).c_str(), floorpeers::LoadAverage().c_str());
}
BENCHMARK(AddTenFilesAgainstCpAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
