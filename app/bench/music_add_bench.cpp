// Adding music to the simulated pair, timed as a user sees it, against the
// plain copy a user could make instead: ten files of 20 MB added through
// the dock (from the click on the add button, the test driver answering
// the open-files dialog, to the transfer popup's end), and `cp` of the same
// files to two folders beside the volumes followed by `sync`. The two
// alternate in the same run, round by round; the figure is the median of
// the rounds' ratios (goal: at most 1.5). Also reported: the share of the
// copy's wall time that the program's user-interface thread spent on a CPU
// (goal: under 5 %). The copy alone, from the popup on the screen to the
// last file landed, is set against cp and sync too.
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

// Nanoseconds the thread has run on a CPU (the scheduler's own count).
long long MusicBenchCpuNs(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

int MusicBenchRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
      const long long cpu0 = MusicBenchCpuNs(program, program);
      const auto c0 = Clock::now();
      while (!copied()) {
        if (Clock::now() - c0 > std::chrono::seconds(120)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const long long cpu1 = MusicBenchCpuNs(program, program);
      const double copySeconds = std::chrono::duration<double>(Clock::now() - c0).count();
      lastCopy.assign(1, copySeconds);
      if (cpu0 >= 0 && cpu1 >= cpu0 && copySeconds > 0) {
        uiShares.push_back(100.0 * static_cast<double>(cpu1 - cpu0) / (copySeconds * 1e9));
      }
      // Timed to the popup's going; the main window's dim layer then fades
      // out before the next click can land.
      if (!road.Session().WaitFor(musicroad::MusicRoad::kPopupPanel,
                                  [](const guitest::WidgetState& w) { return !w.found; }, musicroad::kRoadWaitMs)) {
        return -1;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      return road.WaitForPopupEnd() ? seconds : -1;
    };
    const auto copyWithCp = [&]() -> double {
      std::vector<std::string> targets;
      for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
        targets.push_back(bud->VolumeDir() + "-cp" + std::to_string(round));
        std::filesystem::create_directories(targets.back());
      }
      const auto t0 = Clock::now();
      for (const std::string& target : targets) {
        std::vector<std::string> cp = {"cp"};
        cp.insert(cp.end(), picked.begin(), picked.end());
        cp.push_back(target);
        if (MusicBenchRun(cp) != 0) return -1;
      }
      if (MusicBenchRun({"sync"}) != 0) return -1;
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
      state.SkipWithError(p <= 0 ? "the add did not end" : "cp or sync failed");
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
  state.counters["cp_sync_ms_median"] = Median(copyMs);
  state.counters["ratio_median"] = Median(ratios);
  // The copy alone (popup shown to the last file landed) against cp + sync.
  state.counters["copy_ratio_median"] = Median(copyRatios);
  state.counters["ui_busy_pct_median"] = Median(uiShares);
}
BENCHMARK(AddTenFilesAgainstCpAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
