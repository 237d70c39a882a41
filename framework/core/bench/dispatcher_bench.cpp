// The run loop's cross-thread latency and its cost while idle.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "framework/SAnimatable.h"
#include "framework/SDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StampedRecord : SInvokeArgument {
  Clock::time_point sent;
};

struct LatencyRecorder : IDispatcherInvokeDelegate {
  std::vector<double> micros;
  SDispatcher* dispatcher = nullptr;
  size_t expected = 0;
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    const auto* r = static_cast<StampedRecord*>(arg);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - r->sent).count());
    if (micros.size() == expected) dispatcher->PostQuitMessage(0);
  }
};

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A worker invokes one record at a time with a pause between, so each
// arrives at a loop that has gone idle and blocked.
void BM_InvokeLatencyOnIdleLoop(benchmark::State& state) {
  const size_t samples = static_cast<size_t>(state.range(0));
  std::vector<double> all;
  for (auto _ : state) {
    SDispatcher dispatcher;
    LatencyRecorder recorder;
    recorder.dispatcher = &dispatcher;
    recorder.expected = samples;
    std::thread worker([&] {
      for (size_t i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        auto* r = new StampedRecord();
        r->sent = Clock::now();
        dispatcher.Invoke(r, &recorder);
      }
    });
    dispatcher.Run();
    worker.join();
    all.insert(all.end(), recorder.micros.begin(), recorder.micros.end());
  }
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = all.back();
}
BENCHMARK(BM_InvokeLatencyOnIdleLoop)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time the loop's thread uses over one idle second.
// Runs a dispatcher's loop on its own thread (through `run`, which ends
// with Run) and returns the milliseconds of CPU that thread used over one
// second once it has settled.
double LoopCpuMsOverOneSecond(const std::function<void(SDispatcher&)>& run) {
  SDispatcher* dispatcher = nullptr;
  std::atomic<bool> ready{false};
  std::thread loop([&] {
    SDispatcher d;
    dispatcher = &d;
    ready = true;
    run(d);
  });
  while (!ready) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // settled into its wait
  const double before = ThreadCpuSeconds(loop.native_handle());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double after = ThreadCpuSeconds(loop.native_handle());
  dispatcher->PostQuitMessage(0);
  loop.join();
  return (after - before) * 1000.0;
}

void BM_IdleLoopCpuPerSecond(benchmark::State& state) {
  for (auto _ : state) state.counters["loop_cpu_ms_per_s"] = LoopCpuMsOverOneSecond([](SDispatcher& d) { d.Run(); });
}
BENCHMARK(BM_IdleLoopCpuPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: a loop that polls its queue and sleeps 1 ms per turn.
void BM_PollingLoopCpuPerSecond(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<size_t> pending{0};
    std::atomic<long> turns{0};
    std::thread loop([&] {
      while (!stop) {
        if (pending.load() != 0) pending = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++turns;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = ThreadCpuSeconds(loop.native_handle());
    const long turnsBefore = turns;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = ThreadCpuSeconds(loop.native_handle());
    const long wakeups = turns - turnsBefore;
    stop = true;
    loop.join();
    state.counters["loop_cpu_ms_per_s"] = (after - before) * 1000.0;
    state.counters["wakeups_per_s"] = static_cast<double>(wakeups);
  }
}
BENCHMARK(BM_PollingLoopCpuPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An animation registered on a widget that is hidden: nothing is drawn, and
// the loop should wake about once per frame interval, not spin.
struct HiddenSpinner : SAnimatable {
  SAnimatable* GetRenderRoot() override { return this; }
  SDC* Render() override { return nullptr; }
  BOOL GetVisible() override { return FALSE; }
  BOOL IsFrameAnimating() override { return FALSE; }
  void GetRect(SRect& out, int, BOOL) override { out = SRect(); }
};

void BM_IdleLoopCpuWithAHiddenAnimation(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["loop_cpu_ms_per_s"] = LoopCpuMsOverOneSecond([](SDispatcher& d) {
      HiddenSpinner spinner;
      spinner.StartAnimation(1, 1000, -1, 0);
      d.Run();
      spinner.StopAnimation(1);
    });
  }
}
BENCHMARK(BM_IdleLoopCpuWithAHiddenAnimation)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
