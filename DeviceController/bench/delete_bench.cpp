// A delete resumed after a cut against an uncut delete of the same files, on
// a volume folder: the resume owes N names of which a tenth went before the
// cut (every tenth, among the others), the uncut delete only the names
// left. Both delete the same files from the same folder; the resume only
// also meets the names gone. Each side runs on a fresh service (as a start
// of the program has one), its folder made anew and flushed before any
// timing, and hands its names over in batches of 256 with the next batch
// right behind, as the file services hand a large delete over. The sides
// take turns at going first; the ratio is taken within each round (the
// resume's time over the uncut delete's) and its median printed. Goal: at
// most 1.5.
//
//   devicedelete_bench [--benchmark_filter=...]
// OLVO_BENCH_ROUNDS sets the rounds of each size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchVolume.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "olvo/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using devicebench::BenchVolume;
using devicebench::EndCounter;
using devicebench::kDeviceID;

constexpr size_t kBatch = 256;

int Rounds(int fallback) {
  const char* value = std::getenv("OLVO_BENCH_ROUNDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string Track(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "track%05d.mp3", i);
  return name;
}

bool Gone(int i) { return i % 10 == 3; }

// The volume's music folder with the N tracks but those gone, flushed.
bool MakeMusic(const std::string& volume, int n) {
  const std::string music = volume + "/Music";
  std::error_code ec;
  fs::remove_all(music, ec);
  fs::create_directories(music);
  for (int i = 0; i < n; ++i) {
    if (Gone(i)) continue;
    const int fd = ::open((music + "/" + Track(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "ID3", 3) != 3) return false;
    ::close(fd);
  }
  const int root = ::open(volume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = root >= 0 && ::syncfs(root) == 0;
  if (root >= 0) ::close(root);
  return synced;
}

// Deletes `paths` on a fresh service of the volume; its seconds, or a
// negative figure when a batch failed or a file stayed.
double TimedDelete(const std::string& volume, const std::vector<CString>& paths) {
  BenchVolume earbud(volume);
  const size_t batches = (paths.size() + kBatch - 1) / kBatch;
  EndCounter ends(static_cast<int>(batches));
  const auto start = std::chrono::steady_clock::now();
  for (size_t from = 0; from < paths.size(); from += kBatch) {
    const size_t to = std::min(paths.size(), from + kBatch);
    std::vector<CString> batch(paths.begin() + static_cast<std::ptrdiff_t>(from),
                               paths.begin() + static_cast<std::ptrdiff_t>(to));
    earbud.Queue(CDeviceJobFactory::CreateDeleteJob(kDeviceID, std::move(batch), 0, &ends, 0, to < paths.size()));
  }
  const bool fine = ends.WaitForEnds();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return fine && fs::is_empty(volume + "/Music") ? seconds : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_ResumedDeleteAgainstUncut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  olvotest::TempFolder volume{"olvo-deletebench"};
  std::vector<CString> owed, left;
  for (int i = 0; i < n; ++i) {
    const CString path = CString::FromUtf8(volume.Path() + "/Music/" + Track(i));
    owed.push_back(path);
    if (!Gone(i)) left.push_back(path);
  }
  std::vector<double> resumes, uncuts, ratios;
  int round = 0;
  for (auto _ : state) {
    double resume = 0, uncut = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool resuming = (turn + round) % 2 == 0;
      if (!MakeMusic(volume.Path(), n)) {
        state.SkipWithError("the music folder could not be made");
        return;
      }
      const double seconds = TimedDelete(volume.Path(), resuming ? owed : left);
      if (seconds < 0) {
        state.SkipWithError("a delete failed or left files");
        return;
      }
      (resuming ? resume : uncut) = seconds;
    }
    ++round;
    state.SetIterationTime(resume);
    resumes.push_back(resume);
    uncuts.push_back(uncut);
    ratios.push_back(resume / uncut);
  }
  const double ratio = Median(ratios);
  state.counters["resume_ms"] = 1000 * Median(resumes);
  state.counters["uncut_ms"] = 1000 * Median(uncuts);
  state.counters["ratio"] = ratio;
  std::printf("resume of %d names, a tenth gone, against the uncut delete of the %zu left: %.3f s against %.3f s, "
              "ratio %.2f (median of %zu rounds; range %.2f-%.2f; goal at most 1.5)\n",
              n, left.size(), Median(resumes), Median(uncuts), ratio, ratios.size(),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}
BENCHMARK(BM_ResumedDeleteAgainstUncut)
    ->Arg(1000)
    ->Iterations(Rounds(15))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResumedDeleteAgainstUncut)
    ->Arg(30000)
    ->Iterations(Rounds(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
