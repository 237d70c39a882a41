// Command round trip over a pseudo-terminal, and the wake-ups of an idle
// open port.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devicecontroller/CDCSerialPort.h"
#include "devicecontroller/CommandExchange.h"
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

}  // namespace
