// Tar extraction as a whole program against GNU tar doing the same work,
// in the same run: `archive_tool extract ARCHIVE DEST` against
// `tar -b 2048 -m --no-same-owner --no-same-permissions -xf ARCHIVE -C DEST`
// (1 MiB reads; neither side sets times, owners or modes), start to exit.
//
// Two archives, made by GNU tar from trees of random bytes: 500 files of
// 4 to 256 KiB in 20 folders two deep, and 4 files of 25 MiB. Each run
// unpacks into a new empty folder (made and removed outside the timing),
// on the file system of $TMPDIR, with the archive in the page cache. Every
// round runs both, the first one changing from round to round; the ratio
// is taken within a round (ours over GNU tar's, the goal is at most 1.0)
// and its median printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "olvo/testing/Files.h"
#include "olvo/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::mt19937_64& rng, size_t size) {
  std::string bytes(size, '\0');
  for (size_t at = 0; at < size; at += 8) {
    const uint64_t word = rng();
    bytes.replace(at, std::min<size_t>(8, size - at), reinterpret_cast<const char*>(&word),
                  std::min<size_t>(8, size - at));
  }
  return bytes;
}

struct Archive {
  olvotest::TempFolder folder{"olvo-extract-bench"};
  std::string path;
};

// An archive of `files` files spread over `folders` folders, each of a
// size from `smallest` to `largest` bytes.
Archive& MakeArchive(Archive& archive, int files, int folders, size_t smallest, size_t largest) {
  std::mt19937_64 rng(500);
  const std::string tree = archive.folder / "tree";
  for (int i = 0; i < files; ++i) {
    const size_t size = smallest + (largest > smallest ? rng() % (largest - smallest + 1) : 0);
    const std::string folder = folders > 1 ? "part" + std::to_string(i % folders) + "/data/" : "";
    if (!olvotest::WriteFile(tree + "/" + folder + "file" + std::to_string(i) + ".bin", RandomBytes(rng, size))) {
      return archive;
    }
  }
  const std::string file = archive.folder / "package.tar";
  const std::string command = "tar -C '" + tree + "' -cf '" + file + "' .";
  if (std::system(command.c_str()) == 0) archive.path = file;
  olvotest::RemoveTree(tree);
  return archive;
}

void Extract(benchmark::State& state, Archive& archive) {
  if (archive.path.empty()) {
    state.SkipWithError("cannot make the archive");
    return;
  }
  const std::string tool = tarnic_bench::BuiltProgram("archive_tool");
  const std::string out = archive.folder / "out";
  // Each side into a new empty folder; the removal is not timed.
  auto side = [&](std::vector<std::string> argv) {
    return [&, argv] {
      olvotest::RemoveTree(out);
      fs::create_directory(out);
      return tarnic_bench::ProgramSeconds(argv);
    };
  };
  const std::vector<std::function<double()>> sides = {
      side({tool, "extract", archive.path, out}),
      side({"tar", "-b", "2048", "-m", "--no-same-owner", "--no-same-permissions", "-xf", archive.path, "-C", out}),
  };
  std::vector<std::vector<double>> times;
  if (!tarnic_bench::TimeInTurn(state, sides, 0, times)) return;
  olvotest::RemoveTree(out);
  state.counters["ours_ms"] = tarnic_bench::Median(times[0]) * 1e3;
  state.counters["gnu_tar_ms"] = tarnic_bench::Median(times[1]) * 1e3;
  state.counters["ours_vs_gnu_tar"] = tarnic_bench::MedianRatio(times[0], times[1]);  // goal <= 1.0
}

void BM_Extract500SmallFiles(benchmark::State& state) {
  static Archive archive;
  if (archive.path.empty()) MakeArchive(archive, 500, 20, 4 << 10, 256 << 10);
  Extract(state, archive);
}
BENCHMARK(BM_Extract500SmallFiles)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Extract4LargeFiles(benchmark::State& state) {
  static Archive archive;
  if (archive.path.empty()) MakeArchive(archive, 4, 1, 25 << 20, 25 << 20);
  Extract(state, archive);
}
BENCHMARK(BM_Extract4LargeFiles)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
