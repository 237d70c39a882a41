// The volume file service against the system's own tools, in the same run:
// copying 50 files of 8 MB onto a volume folder (through a temporary name,
// flushed before it counts as done) against cp followed by sync, and a
// whole-volume listing of 10,000 files, with and without media reading,
// against find.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/IJobDevice.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCopyFiles = 50;
constexpr size_t kCopyBytes = 8u << 20;
constexpr int kListFiles = 10000;

struct Folder {
  explicit Folder(const char* tag) {
    std::string tmpl = std::string("/var/tmp/olvo-volbench-") + tag + "-XXXXXX";
    path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

class BenchEarbud : public IJobDevice {
 public:
  explicit BenchEarbud(std::string root) : m_root(CString::FromUtf8(root)) {}
  CString GetDeviceID() const override { return L"USB\\VID_1A2B&PID_3C4D\\BENCH"; }
  CString GetVolumeRoot() const override { return m_root; }
  IVolumeFileService* GetUMSFileService() override { return nullptr; }
  const DeviceLinkTimings& GetTimings() const override { return DeviceLinkTimings::Defaults(); }

 private:
  CString m_root;
};

// 50 files of random bytes, made once.
const Folder& CopySources() {
  static Folder sources("pc");
  static bool made = false;
  if (!made) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(kCopyBytes / sizeof(uint64_t));
    for (int i = 0; i < kCopyFiles; ++i) {
      for (auto& w : block) w = random();
      std::ofstream(sources.path + "/track" + std::to_string(i) + ".dat", std::ios::binary)
          .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kCopyBytes));
    }
    made = true;
  }
  return sources;
}

void ReportThroughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopyFiles * static_cast<int64_t>(kCopyBytes));
}

void BM_CopyToVolume(benchmark::State& state) {
  const Folder& sources = CopySources();
  Folder volume("volume");
  BenchEarbud earbud(volume.path);
  CUMSFileService service(&earbud);
  const CString target = CString::FromUtf8(volume.path + "/Music");
  for (auto _ : state) {
    for (int i = 0; i < kCopyFiles; ++i) {
      const CString source = CString::FromUtf8(sources.path + "/track" + std::to_string(i) + ".dat");
      if (service.TransferFile(1, nullptr, 0, source, target, L"") != kUmsSuccess) {
        state.SkipWithError("copy failed");
        return;
      }
    }
  }
  ReportThroughput(state);
}
BENCHMARK(BM_CopyToVolume)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpThenSync(benchmark::State& state) {
  const Folder& sources = CopySources();
  Folder volume("cp");
  fs::create_directories(volume.path + "/Music");
  const std::string command = "cp " + sources.path + "/*.dat " + volume.path + "/Music/ && sync -f " + volume.path;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
  }
  ReportThroughput(state);
}
BENCHMARK(BM_CpThenSync)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A volume with 10,000 files in 100 folders: music files that the listing
// reads the tags of, or files of no media kind.
const Folder& ListingVolume(bool music) {
  static Folder plain("plain"), songs("music");
  static bool madePlain = false, madeSongs = false;
  const Folder& folder = music ? songs : plain;
  bool& made = music ? madeSongs : madePlain;
  if (!made) {
    const fixtures::Bytes song = fixtures::MakeMp3("Blue Hour", "Zoe Tarn", 225);
    for (int i = 0; i < kListFiles; ++i) {
      const std::string dir = folder.path + "/Music/Album" + std::to_string(i / 100);
      if (i % 100 == 0) fs::create_directories(dir);
      const std::string file = dir + "/file" + std::to_string(i) + (music ? ".mp3" : ".dat");
      if (music) fixtures::WriteFile(file, song);
      else std::ofstream(file) << "x";
    }
    made = true;
  }
  return folder;
}

void BM_ListVolume(benchmark::State& state) {
  const Folder& volume = ListingVolume(state.range(0) != 0);
  BenchEarbud earbud(volume.path);
  for (auto _ : state) {
    CUMSFileService service(&earbud);  // starts from empty stores
    if (service.ListFile(CString::FromUtf8(volume.path), 1, nullptr, 1) != kUmsSuccess) {
      state.SkipWithError("listing failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kListFiles);
}
BENCHMARK(BM_ListVolume)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindVolume(benchmark::State& state) {
  const Folder& volume = ListingVolume(state.range(0) != 0);
  const std::string command = "find " + volume.path + " -type f > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kListFiles);
}
BENCHMARK(BM_FindVolume)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
