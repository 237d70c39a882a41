// How long the user-interface thread is kept from its loop while the user
// cancels work on the simulated pair: a transfer of three 200 MB files to
// both earbuds is cancelled once both copies are under way, then a listing
// of 2,000 files on each earbud once its first results came. The
// user-interface thread is this one: it turns the dispatcher's loop, hands
// every report of the file services over to itself as the program's views
// do (a blocking hand-over from the reporting thread), and makes the two
// cancels. A turn is one delivery of the queued records, or one cancel
// call; the figure is the longest turn of a round, from the first cancel
// until every task is gone (median and worst of the rounds; goal: a median
// under 50 ms).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileServiceTestKit.h"
#include "SimPairKit.h"
#include "core/SDeviceFileTask.h"
#include "olvo/testing/TempFolder.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSources = 3;
constexpr off_t kSourceBytes = off_t{200} << 20;
constexpr int kListedFiles = 2000;

int FromEnv(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A listener that, like the program's views, hands each report over to the
// user-interface thread and waits there for it to be handled.
class HandedOverListener : public coretest::RecordingListener, public IDispatcherInvokeDelegate {
 public:
  explicit HandedOverListener(SDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
  ~HandedOverListener() override { m_dispatcher.Withdraw(this); }

  void OnProgressChanged(UINT64 current, UINT64 total) override {
    HandOver([&] { RecordingListener::OnProgressChanged(current, total); });
  }
  void OnListingEvent(CString path, CString deviceID) override {
    HandOver([&] { RecordingListener::OnListingEvent(path, deviceID); });
  }
  void OnDeviceTaskStarted(int kind) override {
    HandOver([&] { RecordingListener::OnDeviceTaskStarted(kind); });
  }
  void OnDeviceTaskEnd(int kind) override {
    HandOver([&] { RecordingListener::OnDeviceTaskEnd(kind); });
  }
  void OnDeviceJobEvent(DeviceJobEvent event) override {
    HandOver([&] { RecordingListener::OnDeviceJobEvent(event); });
  }
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override {
    HandOver([&] { RecordingListener::OnParallelProgressChanged(current, total, deviceID); });
  }
  void OnPluginTaskEndEvent(int taskID) override {
    HandOver([&] { RecordingListener::OnPluginTaskEndEvent(taskID); });
  }

  std::atomic<int> listed{0};

 private:
  struct Record : SInvokeArgument {
    explicit Record(const std::function<void()>& work) : work(work) {}
    const std::function<void()>& work;
  };
  void HandOver(const std::function<void()>& work) {
    Record record(work);
    m_dispatcher.InvokeSync(&record, this);
  }
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    static_cast<Record*>(arg)->work();
    listed = static_cast<int>(Listed().size());
  }

  SDispatcher& m_dispatcher;
};

// The user-interface thread's loop, timing each turn.
class TurnClock {
 public:
  explicit TurnClock(SDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
  // Turns the loop until `done` holds (false after two minutes).
  bool TurnUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::minutes(2);
    while (!done()) {
      if (Clock::now() > limit) return false;
      Time([&] { m_dispatcher.ProcessInvokeQueue(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Time(const std::function<void()>& turn) {
    const auto start = Clock::now();
    turn();
    longest = std::max(longest, Ms(Clock::now() - start));
  }
  double longest = 0;

 private:
  SDispatcher& m_dispatcher;
};

void BM_LongestUiTurnWhileCancelling(benchmark::State& state) {
  coretest::SimPair pair(true);
  if (!pair.PlugBoth()) {
    state.SkipWithError("the simulated pair did not come ready");
    return;
  }
  olvotest::TempFolder pc;
  std::vector<CString> sources;
  for (int i = 0; i < kSources; ++i) {
    const std::string path = pc / ("long" + std::to_string(i) + ".wav");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || ::ftruncate(fd, kSourceBytes) != 0) {
      state.SkipWithError("cannot make the sources");
      return;
    }
    ::close(fd);
    sources.push_back(CString::FromUtf8(path));
  }
  for (const CString& id : pair.Ids()) {
    const std::string folder = pair.VolumeOf(id) + "/music";
    fs::create_directories(folder);
    for (int i = 0; i < kListedFiles; ++i) coretest::MakeFile(folder + "/song" + std::to_string(i) + ".mp3", 16);
  }
  SFileServiceManager& services = pair.Services();
  const FileServiceContext& context = services.GetContext();
  std::vector<double> longest, cancelCalls;
  int round = 0;
  for (auto _ : state) {
    HandedOverListener listener(pair.dispatcher);
    services.SetListener(&listener);
    TurnClock clock(pair.dispatcher);

    // Each round copies into a folder of its own: no name was seen before.
    auto* transfer = new STransferToDeviceTask(context);
    transfer->SetTaskReceiver(&services);
    transfer->SetPluginReceiver(&services);
    transfer->SetParallelInfo(CString::FromUtf8("round" + std::to_string(round)), 0, &services, 1, nullptr,
                              pair.Ids(), sources);
    const int transferID = transfer->GetTaskID();
    auto* listing = new SListingTask(context);
    listing->m_listingFlags = 1;
    listing->SetTaskReceiver(&services);
    listing->SetListingReceiver(&services);
    listing->SetListingInfo(0, &services, &context.contentTypes, pair.Ids());
    const int listingID = listing->GetTaskID();
    pair.manager->AddTask(transfer);
    pair.manager->AddTask(listing);

    bool ok = clock.TurnUntil([&] {
      return !listener.ParallelOf(pair.rightID).empty() && !listener.ParallelOf(pair.leftID).empty();
    });
    clock.longest = 0;  // from the first cancel on
    double cancels = 0;
    if (ok) {
      const auto start = Clock::now();
      clock.Time([&] { pair.manager->CancelTask(transferID, false); });
      cancels = Ms(Clock::now() - start);
      ok = clock.TurnUntil([&] { return listener.listed.load() > 0 || pair.manager->GetTaskCount() == 0; });
    }
    if (ok) {
      const auto start = Clock::now();
      clock.Time([&] { pair.manager->CancelTask(listingID, false); });
      cancels = std::max(cancels, Ms(Clock::now() - start));
      ok = clock.TurnUntil([&] { return coretest::Live().tasks == 0; });
    }
    services.SetListener(nullptr);
    pair.host.PumpUntilIdle(pair.dispatcher);
    if (!ok) {
      state.SkipWithError("the cancelled tasks did not end");
      return;
    }
    longest.push_back(clock.longest);
    cancelCalls.push_back(cancels);
    std::fprintf(stderr, "round %d: longest turn %.1f ms, longest cancel call %.1f ms, %d files listed\n", round,
                 clock.longest, cancels, listener.listed.load());
    for (const CString& id : pair.Ids()) {
      std::error_code ignored;
      fs::remove_all(pair.VolumeOf(id) + "/round" + std::to_string(round), ignored);
    }
    ++round;
  }
  state.counters["longest_turn_ms_median"] = Median(longest);
  state.counters["longest_turn_ms_max"] = *std::max_element(longest.begin(), longest.end());
  state.counters["cancel_call_ms_median"] = Median(cancelCalls);
}
BENCHMARK(BM_LongestUiTurnWhileCancelling)
    ->Iterations(FromEnv("OLVO_BENCH_ROUNDS", 7))
    ->Unit(benchmark::kMillisecond);

}  // namespace
