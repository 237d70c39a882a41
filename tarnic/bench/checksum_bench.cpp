// The firmware checksum of a 1 GiB package held in the page cache, against
// `cat FILE > /dev/null` and against a plain loop of 128 KiB reads (what cat
// does, without its process start), in the same run.
//
// Each iteration runs the three in turn, the order rotating from one
// iteration to the next, so a machine whose speed drifts slows each side
// alike. The manual time is the checksum's; the counters give the median of
// each side and the medians of the pair-by-pair ratios (the goal is at most
// 1.3 times cat).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnic/SUtil.h"

extern char** environ;

namespace {

constexpr uint64_t kPackageBytes = uint64_t{1} << 30;

using tarnic_bench::Median;
using tarnic_bench::Seconds;

// A package of pseudo-random bytes in a scratch folder, gone at exit.
struct Package {
  Package() {
    if (folder.path.empty()) return;
    const std::string file = folder.path + "/package.tar";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<uint64_t> piece((1 << 20) / sizeof(uint64_t));
    std::mt19937_64 rng(24);
    bool ok = true;
    for (uint64_t done = 0; ok && done < kPackageBytes; done += 1 << 20) {
      for (auto& word : piece) word = rng();
      ok = ::write(fd, piece.data(), 1 << 20) == 1 << 20;
    }
    if (::close(fd) == 0 && ok) path = file;
  }
  tarnic_bench::ScratchFolder folder{"olvo-checksum-bench"};
  std::string path;
};

// Seconds for `cat path > /dev/null`, or -1.
double CatSeconds(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Seconds for reading the file through in 128 KiB pieces, or -1.
double ReadLoopSeconds(const std::string& path) {
  static std::vector<char> buffer(128 << 10);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uint64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
  ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return total == kPackageBytes ? s : -1;
}

// Seconds for the checksum, or -1.
double ChecksumSeconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  unsigned char checksum = 0;
  const bool ok = SUtil::OlvoNuvikCheckSUM(CString::FromUtf8(path), checksum);
  benchmark::DoNotOptimize(checksum);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return ok ? s : -1;
}

void BM_ChecksumVsCat(benchmark::State& state) {
  static Package package;
  if (package.path.empty()) {
    state.SkipWithError("cannot write the package");
    return;
  }
  // Into the page cache, and every side set up once.
  CatSeconds(package.path);
  ChecksumSeconds(package.path);
  ReadLoopSeconds(package.path);

  using Side = double (*)(const std::string&);
  const Side sides[] = {ChecksumSeconds, CatSeconds, ReadLoopSeconds};
  std::vector<double> times[3];
  std::vector<double> vsCat;
  std::vector<double> vsReadLoop;
  size_t turn = 0;
  for (auto _ : state) {
    double seconds[3];
    for (size_t i = 0; i < 3; ++i) {
      const size_t side = (turn + i) % 3;
      seconds[side] = sides[side](package.path);
      if (seconds[side] <= 0) {
        state.SkipWithError("a side failed");
        return;
      }
    }
    ++turn;
    state.SetIterationTime(seconds[0]);
    for (size_t side = 0; side < 3; ++side) times[side].push_back(seconds[side]);
    vsCat.push_back(seconds[0] / seconds[1]);
    vsReadLoop.push_back(seconds[0] / seconds[2]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(kPackageBytes) * state.iterations());
  state.counters["checksum_ms"] = Median(times[0]) * 1e3;
  state.counters["cat_ms"] = Median(times[1]) * 1e3;
  state.counters["read_loop_ms"] = Median(times[2]) * 1e3;
  state.counters["ratio_vs_cat"] = Median(vsCat);  // goal <= 1.3
  state.counters["ratio_vs_read_loop"] = Median(vsReadLoop);
}
BENCHMARK(BM_ChecksumVsCat)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
