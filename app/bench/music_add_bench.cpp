// Adding music to the simulated pair, timed as a user sees it, against the
// plain copy a user could make instead: ten files of 20 MB added through
// the dock (from the click on the add button, the test driver answering
// the open-files dialog, to the transfer popup's end), and the same files
// copied by `cp` to two folders beside the volumes at once (one `cp` per
// folder), each volume then flushed with `sync -f`. The two alternate in
// the same run, round by round; the figure is the median of the rounds'
// ratios, our time over the peer's (goal: at most 1.5).
//
// The copy alone runs from the popup on the screen to its going, which is
// when the program has reported every file on both earbuds, each flushed
// to its volume: it is set against the same peer. Also reported: the share
// of the copy's wall time that the program's user-interface thread spent
// on a CPU (goal: under 5 %), taken up to the last file landed (read from
// the file system, so that the measurement costs the thread nothing).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FloorWindow.h"
#include "MusicRoadSteps.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10;
constexpr size_t kFileBytes = size_t{20} << 20;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Runs the commands at once and waits for them all; true when each one
// exited with 0.
bool MusicBenchRunAll(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> started;
  bool ok = true;
  for (const auto& argv : commands) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      ok = false;
      continue;
    }
    started.push_back(pid);
  }
  for (pid_t pid : started) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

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
  std::vector<double> ratios, copyRatios, programMs, copyMs, uiShares, lastCopy;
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
    const auto addThroughProgram = [&]() -> double {
      const auto t0 = Clock::now();
      if (!road.AddThroughDialog(picked) || !road.WaitForPopup()) return -1;
      // The copy: from the popup on the screen to the last file landed.
      const long long cpu0 = floorwindow::ThreadCpuNs(program, program);
      const auto c0 = Clock::now();
      while (!copied()) {
        if (Clock::now() - c0 > std::chrono::seconds(120)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const long long cpu1 = floorwindow::ThreadCpuNs(program, program);
      const double landedSeconds = std::chrono::duration<double>(Clock::now() - c0).count();
      if (cpu0 >= 0 && cpu1 >= cpu0 && landedSeconds > 0) {
        uiShares.push_back(100.0 * static_cast<double>(cpu1 - cpu0) / (landedSeconds * 1e9));
      }
      // The popup goes once every file is reported durable on both
      // earbuds: the copy's end. The main window's dim layer then fades
      // out before the next click can land.
      if (!road.Session().WaitFor(musicroad::MusicRoad::kPopupPanel,
                                  [](const guitest::WidgetState& w) { return !w.found; }, musicroad::kRoadWaitMs)) {
        return -1;
      }
      lastCopy.assign(1, std::chrono::duration<double>(Clock::now() - c0).count());
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      return road.WaitForPopupEnd() ? seconds : -1;
    };
    const auto copyWithCp = [&]() -> double {
      std::vector<std::string> targets;
      for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
        targets.push_back(bud->VolumeDir() + "-cp" + std::to_string(round));
        std::filesystem::create_directories(targets.back());
      }
      std::vector<std::vector<std::string>> copies, flushes;
      for (const std::string& target : targets) {
        copies.push_back({"cp"});
        copies.back().insert(copies.back().end(), picked.begin(), picked.end());
        copies.back().push_back(target);
        flushes.push_back({"sync", "-f", target});
      }
      const auto t0 = Clock::now();
      if (!MusicBenchRunAll(copies) || !MusicBenchRunAll(flushes)) return -1;
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      for (const std::string& target : targets) std::filesystem::remove_all(target);
      return seconds;
    };
    double p = 0, c = 0;
    if (round % 2 == 0) {
      p = addThroughProgram();
      c = copyWithCp();
    } else {
      c = copyWithCp();
      p = addThroughProgram();
    }
    if (p <= 0 || c <= 0) {
      state.SkipWithError(p <= 0 ? "the add did not end" : "cp or sync -f failed");
      return;
    }
    if (road.CompareVolumes(picked) != "") {
      state.SkipWithError("the added files differ from their sources");
      return;
    }
    state.SetIterationTime(p);
    programMs.push_back(p * 1000);
    copyMs.push_back(c * 1000);
    ratios.push_back(p / c);
    if (!lastCopy.empty()) copyRatios.push_back(lastCopy[0] / c);
    // The earbuds' volumes would fill up otherwise.
    for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
      for (const std::string& f : picked) std::filesystem::remove(road.CopyOn(*bud, f));
    }
    ++round;
  }
  state.counters["program_ms_median"] = Median(programMs);
  state.counters["cp_sync_f_ms_median"] = Median(copyMs);
  state.counters["ratio_median"] = Median(ratios);
  // The copy alone (popup shown to every file reported durable) against
  // the same peer.
  state.counters["copy_ratio_median"] = Median(copyRatios);
  state.counters["ui_busy_pct_median"] = Median(uiShares);
}
BENCHMARK(AddTenFilesAgainstCpAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
