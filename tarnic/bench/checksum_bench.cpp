// The firmware checksum of a 1 GiB package held in the page cache, each
// side against its peer in the same run:
//   whole programs   `archive_tool checksum FILE` against `cat FILE`
//                    (output to /dev/null), start to exit;
//   in this process  the checksum call against a plain loop of 128 KiB
//                    reads (what cat does, without its process).
//
// Each iteration runs the four in turn, the first one rotating from one
// iteration to the next, so a machine whose speed drifts slows each side
// alike. The manual time is the in-process checksum's; the counters give
// each side's median and the medians of the pair-by-pair ratios, ours over
// the peer's (the goal is at most 1.05 for the whole programs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/SUtil.h"

namespace {

constexpr uint64_t kPackageBytes = uint64_t{1} << 30;

using tarnic_bench::Median;
using tarnic_bench::Seconds;

// A package of pseudo-random bytes in a scratch folder, gone at exit.
struct Package {
  Package() {
    const std::string file = folder / "package.tar";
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
  olvotest::TempFolder folder{"olvo-checksum-bench"};
  std::string path;
};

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

// Seconds for the checksum in this process, or -1.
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
  const std::string tool = tarnic_bench::BuiltProgram("archive_tool");
  const std::string& path = package.path;
  enum { kTool, kCat, kInProcess, kReadLoop, kSides };
  const std::vector<std::function<double()>> sides = {
      [&] { return tarnic_bench::ProgramSeconds({tool, "checksum", path}); },
      [&] { return tarnic_bench::ProgramSeconds({"cat", path}); },
      [&] { return ChecksumSeconds(path); },
      [&] { return ReadLoopSeconds(path); },
  };
  // The first, uncounted round brings the package into the page cache.
  std::vector<std::vector<double>> times;
  if (!tarnic_bench::TimeInTurn(state, sides, kInProcess, times)) return;
  state.SetBytesProcessed(static_cast<int64_t>(kPackageBytes) * state.iterations());
  state.counters["tool_ms"] = Median(times[kTool]) * 1e3;
  state.counters["cat_ms"] = Median(times[kCat]) * 1e3;
  state.counters["tool_vs_cat"] = tarnic_bench::MedianRatio(times[kTool], times[kCat]);  // goal <= 1.05
  state.counters["in_process_ms"] = Median(times[kInProcess]) * 1e3;
  state.counters["read_loop_ms"] = Median(times[kReadLoop]) * 1e3;
  state.counters["in_process_vs_read_loop"] = tarnic_bench::MedianRatio(times[kInProcess], times[kReadLoop]);
}
BENCHMARK(BM_ChecksumVsCat)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
