// Command round trip over a pseudo-terminal, the wake-ups of an idle open
// port, and the time from plugging a simulated pair to Ready.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devicecontroller/CDCSerialPort.h"
#include "devicecontroller/CommandExchange.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"

namespace {

// Starts the earbud and opens the port on it; false (with the reason given
// to the benchmark) when either fails.
bool Connect(benchmark::State& state, earbudsim::SimulatedEarbud& sim, CDCSerialPort& port) {
  if (!sim.Start()) {
    state.SkipWithError("no pseudo-terminal");
    return false;
  }
  if (port.Open(CString::FromUtf8(sim.TtyPath())) != 0) {
    state.SkipWithError("open failed");
    return false;
  }
  return true;
}

void BM_CommandRoundTrip(benchmark::State& state) {
  earbudsim::SimulatedEarbud sim;
  CDCSerialPort port;
  if (!Connect(state, sim, port)) return;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    CommandReply r = ExchangeCommand(&port, L"0006\r\n", 10000);
    const auto t1 = std::chrono::steady_clock::now();
    if (r.status != 0) state.SkipWithError("exchange failed");
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Context switches of every thread of the process but the calling one.
long OtherThreadSwitches() {
  long total = 0;
  const std::string self = std::to_string(gettid());
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  closedir(dir);
  return total;
}

void BM_IdlePortWakeups(benchmark::State& state) {
  earbudsim::SimulatedEarbud sim;
  CDCSerialPort port;
  if (!Connect(state, sim, port)) return;
  ExchangeCommand(&port, L"0006\r\n", 10000);  // both threads settle in poll
  double perSecond = 0;
  for (auto _ : state) {
    const long before = OtherThreadSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    perSecond = static_cast<double>(OtherThreadSwitches() - before);
  }
  state.counters["wakeups_per_s"] = perSecond;
}
BENCHMARK(BM_IdlePortWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// Counts Ready and Removed events.
class EventCounter : public DeviceEventDelegate {
 public:
  void OnDeviceEvent(CString, int event) override {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_counts[event];
    m_changed.notify_all();
  }
  bool WaitFor(int event, int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_counts[event] >= count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<int, int> m_counts;
};

// Plugging both earbuds to both being Ready: detection, opening the ports,
// the six identification commands of each and the volume start-up. The
// pauses the product prescribes after each command are set to 0 here, so
// the figure is the device link's own overhead.
void BM_PairPlugToReady(benchmark::State& state) {
  earbudsim::Identity right, left;
  right.serial = "BENCHR";
  left.serial = "BENCHL";
  left.side = "LEFT";
  left.role = "SUB";
  earbudsim::SimulatedEarbud simRight(right), simLeft(left);
  if (!simRight.Start() || !simLeft.Start()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  DeviceLinkTimings timings;
  timings.commandPauseMs = 0;
  auto source = std::make_unique<SimDeviceSource>();
  SimDeviceSource* plug = source.get();
  EventCounter events;
  DeviceController controller(std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{}), timings);
  controller.SetDeviceEventDelegate(&events);
  controller.Run();
  auto usb = [](const earbudsim::SimulatedEarbud& sim) {
    SimUsbDevice d;
    d.serial = sim.State().serial;
    d.tty = sim.TtyPath();
    d.volume = sim.VolumeDir();
    return d;
  };
  int round = 0;
  std::vector<double> millis;
  for (auto _ : state) {
    ++round;
    const auto t0 = std::chrono::steady_clock::now();
    plug->Plug(usb(simRight));
    plug->Plug(usb(simLeft));
    if (!events.WaitFor(kDeviceReady, 2 * round)) {
      state.SkipWithError("not ready");
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    plug->Unplug("BENCHR");
    plug->Unplug("BENCHL");
    events.WaitFor(kDeviceRemoved, 2 * round);
    state.ResumeTiming();
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) state.counters["median_ms"] = millis[millis.size() / 2];
  controller.SetDeviceEventDelegate(nullptr);
}
BENCHMARK(BM_PairPlugToReady)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
