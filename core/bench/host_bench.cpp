// The task machinery's own costs: what a job thread adds per job, and how
// long a device event takes from the raising thread to the device host on
// an idle loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/SBaseJob.h"
#include "core/SJobThread.h"
#include "core/SMainController.h"
#include "framework/SDispatcher.h"
#include "framework/testing/FakeHost.h"

namespace {

class InstantJob : public SBaseJob {
 protected:
  void Do() override { SignalCompleted(); }
  void Cancel() override {}
};

class EndWaiter : public ITaskEndEventDelegate {
 public:
  void OnEndTaskEvent(int) override {
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
    changed.notify_all();
  }
  void OnTaskEvent(int) override {}
  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return ended; });
  }
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
};

// 10,000 jobs that complete at once, through one job thread: the time per
// job is the thread's overhead (queue, events, bookkeeping, freeing).
void BM_JobThreadPerJob(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  double totalUs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    EndWaiter waiter;
    auto thread = std::make_unique<SJobThread>();
    for (int i = 0; i < jobs; ++i) thread->AddJob(new InstantJob());
    thread->SetEndEventDelegate(&waiter);
    thread->Start();
    waiter.Wait();
    thread.reset();
    totalUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_job"] = totalUs / (static_cast<double>(jobs) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_JobThreadPerJob)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A receiver on the user-interface thread that notes when each event came.
class TimedReceiver : public MainControllerDelegate {
 public:
  void OnDeviceEvent(CString, int event) override {
    arrived[static_cast<size_t>(event)] = std::chrono::steady_clock::now();
    count.fetch_add(1);
  }
  std::vector<std::chrono::steady_clock::time_point> arrived;
  std::atomic<int> count{0};
};

// Device events raised on a device-link thread, one at a time with the loop
// idle in between; the p99 of the raise-to-host latency.
void BM_DeviceEventToHostLatency(benchmark::State& state) {
  constexpr int kEvents = 2000;
  for (auto _ : state) {
    fwtest::FakeHost host;
    SDispatcher dispatcher;
    SMainController controller;
    TimedReceiver receiver;
    receiver.arrived.resize(kEvents);
    controller.StartWith(nullptr, &receiver);
    std::vector<std::chrono::steady_clock::time_point> raised(kEvents);
    std::thread link([&] {
      for (int i = 0; i < kEvents; ++i) {
        // Let the loop go idle before each event.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        raised[static_cast<size_t>(i)] = std::chrono::steady_clock::now();
        controller.OnDeviceEvent(L"USB\\VID_1A2B&PID_3C4D\\BENCH", i);
        while (receiver.count.load() <= i) std::this_thread::yield();
      }
      dispatcher.PostQuitMessage(0);
    });
    dispatcher.Run();
    link.join();
    std::vector<double> us;
    for (int i = 0; i < kEvents; ++i) {
      us.push_back(std::chrono::duration<double, std::micro>(receiver.arrived[static_cast<size_t>(i)] -
                                                             raised[static_cast<size_t>(i)])
                       .count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
}
BENCHMARK(BM_DeviceEventToHostLatency)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
