#pragma once
// What the paired benchmarks share: wall-clock seconds, medians, and whole
// programs timed from start to exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace tarnic_bench {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A program built beside this benchmark (archive_tool), by its full path.
inline std::string BuiltProgram(const std::string& name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Seconds from starting `argv` (looked up on PATH) to its exit, its output
// thrown away, or -1 when it could not start or did not exit with 0.
inline double ProgramSeconds(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Runs each side of a comparison once to set it up and warm the caches
// (not counted), then once in each iteration of `state`, the first side
// changing from one iteration to the next so that a machine whose speed
// drifts slows each side alike. Each side returns its seconds (0 or less:
// it failed). The iteration's manual time is side `timed`'s. Fills each
// side's times in order; false, with the state's error set, when a side
// failed.
inline bool TimeInTurn(benchmark::State& state, const std::vector<std::function<double()>>& sides, size_t timed,
                       std::vector<std::vector<double>>& times) {
  times.assign(sides.size(), {});
  const auto round = [&](size_t first, bool counted) {
    std::vector<double> seconds(sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
      const size_t side = (first + i) % sides.size();
      seconds[side] = sides[side]();
      if (seconds[side] <= 0) return false;
    }
    if (counted) {
      state.SetIterationTime(seconds[timed]);
      for (size_t side = 0; side < sides.size(); ++side) times[side].push_back(seconds[side]);
    }
    return true;
  };
  if (!round(0, false)) {
    state.SkipWithError("a side failed in its first run");
    return false;
  }
  size_t turn = 0;
  for (auto _ : state) {
    if (!round(turn++, true)) {
      state.SkipWithError("a side failed");
      return false;
    }
  }
  return true;
}

// The median of the round-by-round ratios a / b.
inline double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

}  // namespace tarnic_bench
