// The music rows' costs: the sync engine's comparison of two 10,000-file
// stores, adding 5,000 device rows to a folder's list, and building the
// rows of 1,000 PC files against the mediainfo tool reading the same files,
// the two timed alternately in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "core/SPcMediaInfo.h"
#include "core/STaskManager.h"
#include "core/SyncEngine.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SDispatcher.h"
#include "framework/SItemList.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/TempFolder.h"

extern char** environ;

namespace {

const CString kRight = L"USB\\VID_1A2B&PID_3C4D\\RIGHT";
const CString kLeft = L"USB\\VID_1A2B&PID_3C4D\\LEFT";

// Two earbuds: the right one main.
class PairLink : public IDeviceLink {
 public:
  PairLink() {
    m_right.rightFlag = 1;
    m_right.mainFlag = 1;
  }
  int QueueDeviceJob(DeviceJobRequest, DeviceJobEventDelegate*) override { return -1; }
  void CancelDeviceJob(CString, int) override {}
  int GetStorageMemoryInfo(CString, int, StorageMemoryInfo*) override { return 0; }
  CString GetVolumeRoot(CString id) override { return id == kRight ? L"/media/u/R" : L"/media/u/L"; }
  DeviceInfo* GetDeviceInfo(CString id) override {
    return id == kRight ? &m_right : id == kLeft ? &m_left : nullptr;
  }

 private:
  DeviceInfo m_right, m_left;
};

struct NoTasks : IDeviceHostTasks {
  void StopTaskManager(bool) override {}
  void DeviceNotifiedEvent() override {}
};

// A ready pair on a host of its own, with private stores.
struct ReadyPair {
  ReadyPair() {
    DeviceHostServices services;
    services.link = &link;
    services.centre = &centre;
    services.tasks = &tasks;
    services.dataStore = &stores;
    deviceHost = std::make_unique<SDeviceHost>(services);
    deviceHost->OnDeviceEvent(kRight, kDeviceReady);
    deviceHost->OnDeviceEvent(kLeft, kDeviceReady);
  }
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  PairLink link;
  NoTasks tasks;
  DataStore stores;
  std::unique_ptr<SDeviceHost> deviceHost;
};

std::unique_ptr<DeviceFileInfo> MusicRecord(const CString& root, int i, UINT64 size) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->relativeFolder = L"/music";
  record->name = L"track " + CString(std::to_wstring(i)) + L".mp3";
  record->fullPath = root + L"/music/" + record->name;
  record->size = size;
  record->media = std::make_unique<DeviceMediaInfo>();
  record->media->title = record->name;
  record->media->playLength = L"03:45";
  return record;
}

// The list as the specified walk makes it: every source file against every
// target file.
std::vector<CString> WalkEveryPair(FileStore* source, FileStore* target) {
  std::vector<std::shared_ptr<DeviceFileInfo>> targets;
  for (unsigned i = 0; i < target->GetCount(); ++i) {
    targets.push_back(std::dynamic_pointer_cast<FileStoreItem>(target->GetAt(i))->GetRecord());
  }
  std::vector<CString> out;
  for (unsigned i = 0; i < source->GetCount(); ++i) {
    const auto s = std::dynamic_pointer_cast<FileStoreItem>(source->GetAt(i))->GetRecord();
    const CString folder = s->relativeFolder.Mid(1);
    if (folder != L"music") continue;
    bool found = false;
    for (const auto& t : targets) {
      if (t->relativeFolder.Mid(1) == folder && t->name == s->name && t->size == s->size) {
        found = true;
        break;
      }
    }
    if (!found) out.push_back(s->fullPath);
  }
  return out;
}

// 10,000 files on each earbud; half of the main earbud's are missing on the
// other (a quarter by name, a quarter by size).
void BM_SyncCheckUpdateList10kx10k(benchmark::State& state) {
  constexpr int kFiles = 10000;
  ReadyPair pair;
  FileStore* right = pair.stores.GetFileStore(kRight, StoreType_FileMusic);
  FileStore* left = pair.stores.GetFileStore(kLeft, StoreType_FileMusic);
  for (int i = 0; i < kFiles; ++i) {
    right->OnFileAdded(MusicRecord(L"/media/u/R", i, 1000 + i), 1);
    const int other = i % 4 == 0 ? i + kFiles : i;               // a name the main earbud lacks
    const UINT64 size = i % 4 == 1 ? 7 : 1000 + static_cast<UINT64>(other);  // another size
    left->OnFileAdded(MusicRecord(L"/media/u/L", other, size), 1);
  }
  SyncEngineServices services;
  services.host = pair.deviceHost.get();
  services.stores = &pair.stores;
  SyncEngine engine(services);
  if (!engine.OnDeviceTaskEnd()) {
    state.SkipWithError("nothing to sync");
    return;
  }
  std::vector<CString> got;
  for (const SyncFileItem& file : engine.GetSyncList()) got.push_back(file.fullPath);
  const auto walkStart = std::chrono::steady_clock::now();
  const std::vector<CString> walked = WalkEveryPair(right, left);
  const double walkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - walkStart).count();
  if (got != walked) {
    state.SkipWithError("the list differs from the walk over every pair");
    return;
  }
  for (auto _ : state) engine.CheckUpdateList();
  state.counters["files_to_copy"] = static_cast<double>(got.size());
  state.counters["walk_every_pair_ms"] = walkMs;
}
BENCHMARK(BM_SyncCheckUpdateList10kx10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 device rows into a fresh folder list, as a view fills it from the
// main earbud's store.
void BM_AddDataStoreItemDevice5000(benchmark::State& state) {
  constexpr int kRows = 5000;
  std::vector<std::shared_ptr<FileStoreItem>> items;
  for (int i = 0; i < kRows; ++i) {
    items.push_back(std::make_shared<FileStoreItem>(MusicRecord(L"/media/u/R", i, 1000)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<ReadyPair>();
    state.ResumeTiming();
    for (const auto& item : items) pair->deviceHost->AddDataStoreItemDevice(L"music", item.get());
    state.PauseTiming();
    SItemList* list = pair->deviceHost->GetDataSourceMusicManager(L"music");
    if (list == nullptr || list->GetCount() != kRows) state.SkipWithError("rows missing");
    pair.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AddDataStoreItemDevice5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 5,000 rows, each checked against the list by a walk of its rows
// before it is added: the cost the look-up by path avoids.
void BM_AddRowsCheckedByListWalk5000(benchmark::State& state) {
  constexpr int kRows = 5000;
  for (auto _ : state) {
    SItemList list;
    for (int i = 0; i < kRows; ++i) {
      SItem row;
      const CString path = L"/music/track " + CString(std::to_wstring(i)) + L".mp3";
      row.SetValue(L"FilePath", SItemData(path));
      row.SetValue(L"FileName", SItemData(path.Mid(7)));
      if (list.FindItem(L"FilePath", path) == nullptr) list.AddItem(row);
    }
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AddRowsCheckedByListWalk5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the command and waits; false when it cannot be started or fails.
bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Rows of 1,000 tagged MP3 files, and the mediainfo tool reading the same
// folder, alternately; the counter is the median of the tool's time over
// ours (1.0: as fast as the tool).
void BM_PcRows1000Mp3VsMediainfoTool(benchmark::State& state) {
  constexpr int kFiles = 1000;
  olvotest::TempFolder folder("olvo-musicbench");
  const fixtures::Bytes song = fixtures::MakeMp3("Blue Hour", "Zoe Tarn", 225);
  std::vector<CString> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = folder / ("song" + std::to_string(i) + ".mp3");
    fixtures::WriteFile(path, song);
    files.push_back(CString::FromUtf8(path));
  }
  if (!Run({"mediainfo", "--Version"})) {
    state.SkipWithError("the mediainfo tool is not installed");
    return;
  }
  std::vector<double> ratios;
  double oursTotal = 0, toolTotal = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int bad = 0;
    for (const CString& file : files) {
      SItem row;
      SPcMediaInfo::CreateItemFromFile(file, row);
      if (row.GetText(L"PlayLength") != L"03:45") ++bad;
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bad != 0) state.SkipWithError("a fixture was misread");
    const auto toolStart = std::chrono::steady_clock::now();
    if (!Run({"mediainfo", folder.Path()})) state.SkipWithError("the mediainfo tool failed");
    const double tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - toolStart).count();
    state.SetIterationTime(ours);
    ratios.push_back(tool / ours);
    oursTotal += ours;
    toolTotal += tool;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["tool_over_ours_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  state.counters["ours_ms"] = 1000.0 * oursTotal / static_cast<double>(state.iterations());
  state.counters["tool_ms"] = 1000.0 * toolTotal / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PcRows1000Mp3VsMediainfoTool)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5.0);

}  // namespace
