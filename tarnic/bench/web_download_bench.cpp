// A large download over loopback through the web-service client, against
// the curl command-line tool fetching the same address in the same run.
//
// Each iteration downloads the body once with curl and once with SWebApi,
// both to a file. The manual time is the client's; the counters give the
// median throughput of each side, their ratio (client / curl) and how far
// this process's peak memory rose above its size before its first download.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "olvo/testing/UserSandbox.h"
#include "tarnic/SWebApi.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

std::mutex g_lock;
std::condition_variable g_done;
bool g_finished = false;
uint32_t g_type = 0;

bool OnReport(WEBAPI_DATA* data) {
  if (data->type == WEBAPI_RES_PROGRESS) return true;
  std::lock_guard guard(g_lock);
  g_finished = true;
  g_type = data->type;
  g_done.notify_all();
  return true;
}

// A "Vm..." figure of /proc/self/status in KiB.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// Starts the peak (VmHWM) afresh at the current size; false where the
// kernel does not offer it.
bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds for one download with the curl tool, or -1.
double RunCurl(const std::string& url, const std::string& target) {
  const char* argv[] = {"curl", "-s", "-o", target.c_str(), url.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Seconds for one download with the web-service client, or -1.
double RunClient(const std::string& url, const std::string& target) {
  {
    std::lock_guard guard(g_lock);
    g_finished = false;
  }
  const auto start = std::chrono::steady_clock::now();
  SWebApi client(&OnReport, true);
  client.GetDownLoad(CString::FromUtf8(url), CString::FromUtf8(target));
  std::unique_lock guard(g_lock);
  g_done.wait(guard, [] { return g_finished; });
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return g_type == WEBAPI_RES_DOWNLOADED ? s : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_LoopbackDownload(benchmark::State& state) {
  // A scratch user for the downloads and the settings, gone at exit.
  static olvotest::UserSandbox scratch;
  const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
  const std::string url = tarnic_test::LocalWebService::Get().Base() + "/file/" + std::to_string(bytes);
  const std::string target = scratch.Root() + "/download.bin";

  // Warm-up of both sides (page cache, service, library set-up). The
  // memory figure starts before the client's first download, so it
  // includes what the library sets up on first use.
  RunCurl(url, target);
  std::filesystem::remove(target);
  const bool peakReset = ResetPeakMemory();
  const long rssBefore = StatusKiB("VmRSS");
  RunClient(url, target);
  std::filesystem::remove(target);

  std::vector<double> curlRates;
  std::vector<double> clientRates;
  std::vector<double> ratios;
  const double mb = static_cast<double>(bytes) / 1e6;
  for (auto _ : state) {
    const double c = RunCurl(url, target);
    std::filesystem::remove(target);
    const double o = RunClient(url, target);
    std::filesystem::remove(target);
    if (c <= 0 || o <= 0) {
      state.SkipWithError("a download failed");
      return;
    }
    state.SetIterationTime(o);
    curlRates.push_back(mb / c);
    clientRates.push_back(mb / o);
    ratios.push_back(c / o);
  }
  const long peak = StatusKiB("VmHWM");
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["curl_MBps"] = Median(curlRates);
  state.counters["client_MBps"] = Median(clientRates);
  state.counters["ratio_vs_curl"] = Median(ratios);  // target >= 0.8
  // Target under 4 MiB; measured from the peak when the kernel can restart it.
  state.counters["peak_growth_MiB"] =
      peakReset ? static_cast<double>(peak - rssBefore) / 1024.0 : -1.0;
}
BENCHMARK(BM_LoopbackDownload)->Arg(256)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
