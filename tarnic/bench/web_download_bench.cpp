// A large download over loopback through the web-service client, against
// libcurl's own easy API fetching the same address in the same process, so
// that no process start-up counts on either side.
//
// Each iteration downloads the body once with each, to a file, the order
// alternating from one iteration to the next. The manual time is the
// client's; the counters give the median throughput of each side, the
// median of the pair-by-pair speed ratios (client over libcurl; the goal is
// at least 0.8) and how far this process's peak memory rose above its size
// before its first download.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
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

#include "bench_support.h"
#include "local_web_service.h"
#include "tarnic/SWebApi.h"

namespace {

using tarnic_bench::Median;
using tarnic_bench::Seconds;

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

// Seconds for one download with libcurl's easy API into a file, or -1.
double RunLibcurl(const std::string& url, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) return -1;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    std::fclose(out);
    return -1;
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);  // the default writer: fwrite
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  const CURLcode rc = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  const bool closed = std::fclose(out) == 0;
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return rc == CURLE_OK && closed ? s : -1;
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

// A scratch folder for the downloads and the settings, gone at exit.
struct Scratch : tarnic_bench::ScratchFolder {
  Scratch() : ScratchFolder("olvo-web-bench") {
    setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
  }
};

void BM_LoopbackDownload(benchmark::State& state) {
  static Scratch scratch;
  if (scratch.path.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
  const std::string url = tarnic_test::LocalWebService::Get().Base() + "/file/" + std::to_string(bytes);
  const std::string target = scratch.path + "/download.bin";

  // Warm-up of both sides (page cache, service, library set-up). The
  // memory figure starts before the client's first download, so it
  // includes what the client sets up on first use; libcurl's own start-up
  // is done by then.
  RunLibcurl(url, target);
  std::filesystem::remove(target);
  const bool peakReset = ResetPeakMemory();
  const long rssBefore = StatusKiB("VmRSS");
  RunClient(url, target);
  std::filesystem::remove(target);

  std::vector<double> libcurlRates;
  std::vector<double> clientRates;
  std::vector<double> ratios;
  const double mb = static_cast<double>(bytes) / 1e6;
  bool clientFirst = false;
  for (auto _ : state) {
    double c = 0;
    double o = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == clientFirst) {
        o = RunClient(url, target);
      } else {
        c = RunLibcurl(url, target);
      }
      std::filesystem::remove(target);
    }
    clientFirst = !clientFirst;
    if (c <= 0 || o <= 0) {
      state.SkipWithError("a download failed");
      return;
    }
    state.SetIterationTime(o);
    libcurlRates.push_back(mb / c);
    clientRates.push_back(mb / o);
    ratios.push_back(c / o);
  }
  const long peak = StatusKiB("VmHWM");
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["libcurl_MBps"] = Median(libcurlRates);
  state.counters["client_MBps"] = Median(clientRates);
  state.counters["ratio_vs_libcurl"] = Median(ratios);  // target >= 0.8
  // Target under 4 MiB; measured from the peak when the kernel can restart it.
  state.counters["peak_growth_MiB"] =
      peakReset ? static_cast<double>(peak - rssBefore) / 1024.0 : -1.0;
}
BENCHMARK(BM_LoopbackDownload)->Arg(256)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
