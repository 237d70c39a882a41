// What the file services cost on top of the device link, on the simulated
// earbud pair (volumes are folders on the local disk):
// - 50 files of 8 MB to both earbuds through a transfer task, against the
//   same 100 copies queued straight on the device controller, and against
//   `cp` into two folders followed by `sync`; the three run in turn, round
//   after round, and the medians are reported;
// - the time from cancelling a running transfer to the task's end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

constexpr int kFiles = 50;
constexpr size_t kFileBytes = 8u << 20;
constexpr int kRounds = 5;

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
  SFileServiceManager& services = pair.Services();
  const double bytes = 2.0 * kFiles * static_cast<double>(kFileBytes);
  std::vector<double> task, straight, cp, ratios, cpRatios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");

      EndWaiter end;
      auto* transfer = new STransferToDeviceTask(services.GetContext(), &services);
      transfer->SetTaskReceiver(&end);
      transfer->SetParallelInfo(L"music", 0, nullptr, 0, nullptr, pair.Ids(), paths);
      auto start = Clock::now();
      pair.manager->AddTask(transfer);
      end.Wait();
      task.push_back(Seconds(start));

      for (const CString& id : pair.Ids()) Empty(pair.VolumeOf(id) + "/music");
      EndCounter counter;
      start = Clock::now();
      for (const CString& path : paths) {
        for (const CString& id : pair.Ids()) {
          DeviceJobRequest r;
          r.deviceID = id;
          r.source = path;
          r.target = pair.link->GetVolumeRoot(id) + L"/music";
          r.parallel = 1;
          pair.link->QueueDeviceJob(r, &counter);
        }
      }
      counter.Wait(2 * kFiles);
      straight.push_back(Seconds(start));

      Empty(copies / "one");
      Empty(copies / "two");
      fs::create_directories(copies / "one");
      fs::create_directories(copies / "two");
      start = Clock::now();
      const std::string command =
          "cp" + cpArgs + " '" + copies / "one" + "' && cp" + cpArgs + " '" + copies / "two" + "' && sync";
      if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
      cp.push_back(Seconds(start));

      ratios.push_back(straight.back() / task.back());
      cpRatios.push_back(cp.back() / straight.back());
    }
  }
  pair.manager->WaitUntilIdle();
  state.counters["task_MBps"] = bytes / Median(task) / 1e6;
  state.counters["straight_MBps"] = bytes / Median(straight) / 1e6;
  state.counters["cp_sync_MBps"] = bytes / Median(cp) / 1e6;
  state.counters["task_vs_straight"] = Median(ratios);    // throughput ratio, target >= 0.9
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
    auto* transfer = new STransferToDeviceTask(services.GetContext(), &relay);
    transfer->SetTaskReceiver(&end);
    transfer->SetParallelInfo(L"music", 0, &relay, 0, nullptr, pair.Ids(), {CString::FromUtf8(big)});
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
