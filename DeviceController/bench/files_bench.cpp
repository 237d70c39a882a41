// Media properties read per second over 1,000 copies of a tagged music
// file, and the insertion of 10,000 records into a file store with one
// observer (until the observer has been told of every one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/FileStore.h"
#include "olvo/testing/TempFolder.h"

namespace {

// Both benchmarks build their input outside the timed work and report an error instead of a figure
// when a result is wrong. The first writes its folder once and rereads the same files on every
// iteration. The second needs new records and a new store each time, because the insertion moves
// the records away.
constexpr int kCopies = 1000;

struct FixtureFolder {
  FixtureFolder() {
    const fixtures::Bytes song = fixtures::MakeMp3("Blue Hour", "Zoe Tarn", 225);
    for (int i = 0; i < kCopies; ++i) {
      const std::string file = path + "/song" + std::to_string(i) + ".mp3";
      fixtures::WriteFile(file, song);
      files.push_back(CString::FromUtf8(file));
    }
  }
  // Members initialise in this order: the folder must exist before its path is taken, and both
  // before the constructor's body writes the songs.
  olvotest::TempFolder temp{"olvo-filesbench"};
  const std::string path = temp.Path();
  std::vector<CString> files;
};

void BM_FillMusicMediaInfo(benchmark::State& state) {
  FixtureFolder folder;
  int64_t bad = 0;
  for (auto _ : state) {
    for (const CString& file : folder.files) {
      // A new record for each file, so no media properties carry over from the previous one.
      DeviceFileInfo record;
      record.fullPath = file;
      record.mediaKind = kMediaKindMusic;
      FillMediaInfo(&record);
      // The fixture's 225 seconds are 3 * 60 + 45, hence 03:45.
      if (record.media->playLength != L"03:45") ++bad;
    }
  }
  if (bad) state.SkipWithError("a fixture was misread");
  state.SetItemsProcessed(state.iterations() * kCopies);
}
// Wall time, so that waiting on file reads counts in the rate too.
BENCHMARK(BM_FillMusicMediaInfo)->Unit(benchmark::kMillisecond)->UseRealTime();

class CountingObserver : public FileStoreEventDelegate {
 public:
  void OnFileStoreEvent(int, const std::shared_ptr<FileStoreItem>& item) override {
    if (item) count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int> count{0};
};

void BM_StoreInsert10k(benchmark::State& state) {
  constexpr int kRecords = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<DeviceFileInfo>> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      auto r = std::make_unique<DeviceFileInfo>();
      // A hundred records to a folder: record 250 goes to Album2.
      r->relativeFolder = L"/Music/Album" + CString(std::to_wstring(i / 100));
      r->name = L"Track " + CString(std::to_wstring(i)) + L".mp3";
      r->fullPath = L"/media/u/NUVIK" + r->relativeFolder + L"/" + r->name;
      records.push_back(std::move(r));
    }
    auto store = std::make_unique<MusicFileStore>();
    CountingObserver observer;
    store->AddEventDelegate(&observer);
    state.ResumeTiming();

    for (auto& r : records) store->OnFileAdded(std::move(r), 0);
    // Inside the timed part, so the figure covers delivery as well as insertion.
    store->WaitForNotifications();

    state.PauseTiming();
    if (observer.count.load() != kRecords) state.SkipWithError("an addition was not told");
    // The observer, declared after the store, would be destroyed first at the end of the scope, so
    // it is detached here; the store's teardown then stays untimed.
    store->RemoveEventDelegate(&observer);
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StoreInsert10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
