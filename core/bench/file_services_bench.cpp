// What the file services cost on top of the device link, on the simulated
// earbud pair (volumes are folders on the local disk):
// - 50 files of 8 MB to both earbuds through a transfer task, against the
//   same 100 copies queued straight on the device controller (all at once,
//   and one file at a time as a task hands them over), and against `cp`
//   into two folders followed by `sync`; they run in turn, round after
//   round, and the medians are reported;
// - the time from cancelling a running transfer to the task's end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FileServiceTestKit.h"
#include "SimPairKit.h"
#include "core/SDeviceFileTask.h"
#include "olvo/testing/TempFolder.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 8u << 20;

// 50 files and 5 rounds unless the environment says otherwise (a quick look).
int FromEnv(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}
const int kFiles = FromEnv("OLVO_BENCH_FILES", 50);
const int kRounds = FromEnv("OLVO_BENCH_ROUNDS", 5);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Hears a task's end.
class EndWaiter : public IDeviceFileTaskDelegate {
 public:
  void OnDeviceTaskEnd(int) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    at = Clock::now();
    m_changed.notify_all();
  }
  void OnDataLoading(int) override {}
  void Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_ended; });
  }
  Clock::time_point at;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_ended = false;
};

// Counts the ends of device jobs queued straight on the link.
class EndCounter : public DeviceJobEventDelegate {
 public:
  void OnDeviceJobEvent(DeviceJobEvent event) override {
    if (event.DeviceJobEventType != kDeviceJobEnded) return;
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_ends;
    m_changed.notify_all();
  }
  void OnProgressChanged(UINT64, UINT64) override {}
  void OnParallelProgressChanged(UINT64, UINT64, CString) override {}
  void OnListingResult(CString, CString) override {}
  void Wait(int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_ends >= count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_ends = 0;
};

void Empty(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

void BM_TransferOfFiftyFilesToBoth(benchmark::State& state) {
  coretest::SimPair pair(false);
  if (!pair.PlugBoth()) {
    state.SkipWithError("the simulated pair did not come ready");
    return;
  }
  olvotest::TempFolder pc, copies;
  std::vector<CString> paths;
  std::string cpArgs;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = pc / ("track" + std::to_string(i) + ".mp3");
    coretest::MakeFile(path, kFileBytes);
    paths.push_back(CString::FromUtf8(path));
    cpArgs += " '" + path + "'";
  }
  ::sync();  // the sources' own writing must not land in the first copies' flushes
  SFileServiceManager& services = pair.Services();
  const double bytes = 2.0 * kFiles * static_cast<double>(kFileBytes);
  std::vector<double> task, straight, fileByFile, cp, ratios, fileRatios, cpRatios;
  // Queues the copies of paths[first, last) on both earbuds.
  auto queue = [&](EndCounter& counter, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      for (const CString& id : pair.Ids()) {
        DeviceJobRequest r;
        r.deviceID = id;
        r.source = paths[i];
        r.target = pair.link->GetVolumeRoot(id) + L"/music";
        r.parallel = 1;
        pair.link->QueueDeviceJob(r, &counter);
      }
    }
  };
  // A first round of copies, not counted: the first blocks a disk image
  // hands out can cost many times what reused ones do.
  {
    EndCounter warmUp;
    queue(warmUp, 0, paths.size());
    warmUp.Wait(2 * kFiles);
  }
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");

      EndWaiter end;
      auto* transfer = new STransferToDeviceTask(services.GetContext());
      transfer->SetTaskReceiver(&end);
      // Every file goes again without a question: the copies of the round
      // before are known to the stores.
      transfer->SetParallelInfo(L"music", 0, nullptr, 1, nullptr, pair.Ids(), paths);
      auto start = Clock::now();
      pair.manager->AddTask(transfer);
      end.Wait();
      task.push_back(Seconds(start));
      std::fprintf(stderr, "round %d: task %.2f s\n", round, task.back());

      for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");
      EndCounter counter;
      start = Clock::now();
      queue(counter, 0, paths.size());
      counter.Wait(2 * kFiles);
      for (const CString& id : pair.Ids()) {
        std::error_code ec;
        const auto landed = std::distance(fs::directory_iterator(pair.VolumeOf(id) + "/music", ec), {});
        if (landed != kFiles) std::fprintf(stderr, "straight: %d of %d files landed\n", int(landed), kFiles);
      }
      straight.push_back(Seconds(start));
      std::fprintf(stderr, "round %d: straight %.2f s\n", round, straight.back());

      // The same copies one file at a time, as a task hands them over: the
      // link cannot share one flush among several files then.
      for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");
      EndCounter oneByOne;
      start = Clock::now();
      for (size_t i = 0; i < paths.size(); ++i) {
        queue(oneByOne, i, i + 1);
        oneByOne.Wait(2 * static_cast<int>(i + 1));
      }
      fileByFile.push_back(Seconds(start));
      std::fprintf(stderr, "round %d: file by file %.2f s\n", round, fileByFile.back());

      Empty(copies / "one");
      Empty(copies / "two");
      fs::create_directories(copies / "one");
      fs::create_directories(copies / "two");
      start = Clock::now();
      const std::string command =
          "cp" + cpArgs + " '" + copies / "one" + "' && cp" + cpArgs + " '" + copies / "two" + "' && sync";
      if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
      cp.push_back(Seconds(start));
      std::fprintf(stderr, "round %d: cp + sync %.2f s\n", round, cp.back());

      ratios.push_back(straight.back() / task.back());
      fileRatios.push_back(fileByFile.back() / task.back());
      cpRatios.push_back(cp.back() / straight.back());
    }
  }
  pair.manager->WaitUntilIdle();
  state.counters["task_MBps"] = bytes / Median(task) / 1e6;
  state.counters["straight_MBps"] = bytes / Median(straight) / 1e6;
  state.counters["cp_sync_MBps"] = bytes / Median(cp) / 1e6;
  state.counters["file_by_file_MBps"] = bytes / Median(fileByFile) / 1e6;
  state.counters["task_vs_straight"] = Median(ratios);    // throughput ratio, target >= 0.9
  state.counters["task_vs_file_by_file"] = Median(fileRatios);  // the task machinery alone
  state.counters["straight_vs_cp_sync"] = Median(cpRatios);  // the link's throughput against cp + sync
}
BENCHMARK(BM_TransferOfFiftyFilesToBoth)->Iterations(1)->Unit(benchmark::kSecond);

// A running transfer of a large file to both earbuds is cancelled: the time
// until the task has ended (its device jobs stopped).
void BM_CancelToEnd(benchmark::State& state) {
  coretest::SimPair pair(false);
  if (!pair.PlugBoth()) {
    state.SkipWithError("the simulated pair did not come ready");
    return;
  }
  olvotest::TempFolder pc;
  const std::string big = pc / "big.wav";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd < 0 || ::ftruncate(fd, 8LL << 30) != 0) {
    state.SkipWithError("no sparse file");
    return;
  }
  ::close(fd);
  SFileServiceManager& services = pair.Services();
  std::vector<double> latencies;
  for (auto _ : state) {
    for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");
    coretest::RecordingListener progress;
    EndWaiter end;
    SFileServiceManager relay(services.GetContext());
    relay.SetListener(&progress);
    auto* transfer = new STransferToDeviceTask(services.GetContext());
    transfer->SetTaskReceiver(&end);
    transfer->SetParallelInfo(L"music", 0, &relay, 1, nullptr, pair.Ids(), {CString::FromUtf8(big)});
    const int id = transfer->GetTaskID();
    pair.manager->AddTask(transfer);
    coretest::WaitUntil(
        [&] { return !progress.ParallelOf(pair.rightID).empty() && !progress.ParallelOf(pair.leftID).empty(); });
    const auto start = Clock::now();
    pair.manager->CancelTask(id, false);
    end.Wait();
    latencies.push_back(std::chrono::duration<double, std::milli>(end.at - start).count());
    coretest::WaitUntil([&] { return coretest::Live().tasks == 0; });
    relay.SetListener(nullptr);
  }
  state.counters["cancel_to_end_ms_median"] = Median(latencies);
  state.counters["cancel_to_end_ms_max"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_CancelToEnd)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The storage sizes of both earbuds, as each transfer task's free-space
// check asks them once: a fixed cost of every task.
void BM_FreeSpaceQueryOfBoth(benchmark::State& state) {
  coretest::SimPair pair(false);
  if (!pair.PlugBoth()) {
    state.SkipWithError("the simulated pair did not come ready");
    return;
  }
  for (auto _ : state) {
    for (const CString& id : pair.Ids()) {
      StorageMemoryInfo sizes;
      benchmark::DoNotOptimize(pair.link->GetStorageMemoryInfo(id, 0, &sizes));
    }
  }
}
BENCHMARK(BM_FreeSpaceQueryOfBoth)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
