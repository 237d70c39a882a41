// A large download over loopback through the web-service client, against
// libcurl, each side compared with its like:
//   in process: the client against libcurl's own easy API fetching the same
//   address in the same process with the client's settings (a 64 KiB
//   receive buffer, each block written with write(2)), so that no process
//   start-up counts on either side;
//   whole programs: download_tool (the client in a program of its own,
//   linked as the programs link it) against the curl program
//   (`curl -s -f -o FILE URL`), each timed from its start to its exit.
//
// Each iteration downloads the body once with each, to a file, the first
// one changing from one iteration to the next. The manual time is the
// client's in process; the counters give the median throughput of each
// side, the medians of the pair-by-pair time ratios (ours over the peer's:
// at most 1 means at par or faster), how far this process's peak memory
// rose above its size before its first download, and the load average.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "DownloadWait.h"
#include "bench_support.h"
#include "olvo/file_safety.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/SWebApi.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

using tarnic_bench::Median;
using tarnic_bench::Seconds;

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

size_t WriteBlock(char* data, size_t size, size_t count, void* fd) {
  const size_t bytes = size * count;
  return olvo::filesafety::WriteAll(*static_cast<int*>(fd), std::string_view(data, bytes)) ? bytes : 0;
}

// Seconds for one download with libcurl's easy API into a file, set as the
// client sets it, or -1.
double RunLibcurl(const std::string& url, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    ::close(fd);
    return -1;
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBlock);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fd);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  const CURLcode rc = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  const bool closed = ::close(fd) == 0;
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return rc == CURLE_OK && closed ? s : -1;
}

// Seconds for the curl program to download into a file, or -1.
double RunCurlProgram(const std::string& url, const std::string& target) {
  return tarnic_bench::ProgramSeconds({"curl", "-s", "-f", "-o", target, url});
}

// Seconds for the client as a whole program to download into a file, or -1.
double RunClientProgram(const std::string& url, const std::string& target) {
  return tarnic_bench::ProgramSeconds({tarnic_bench::BuiltProgram("download_tool"), url, target});
}

// Seconds for one download with the web-service client, or -1.
double RunClient(const std::string& url, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = download_wait::Download(url, target);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  return ok ? s : -1;
}

void BM_LoopbackDownload(benchmark::State& state) {
  // A scratch user for the downloads and the settings, gone at exit.
  static olvotest::UserSandbox scratch;
  const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
  const std::string url = tarnic_test::LocalWebService::Get().Base() + "/file/" + std::to_string(bytes);
  const std::string target = scratch.Root() + "/download.bin";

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

  const double mb = static_cast<double>(bytes) / 1e6;
  const auto remove = [&](double seconds) {
    std::filesystem::remove(target);
    return seconds;
  };
  enum { kClient, kLibcurl, kClientProgram, kCurlProgram };
  const std::vector<std::function<double()>> sides = {
      [&] { return remove(RunClient(url, target)); },
      [&] { return remove(RunLibcurl(url, target)); },
      [&] { return remove(RunClientProgram(url, target)); },
      [&] { return remove(RunCurlProgram(url, target)); },
  };
  std::vector<std::vector<double>> times;
  if (!tarnic_bench::TimeInTurn(state, sides, kClient, times)) return;
  const auto rates = [&](const std::vector<double>& seconds) {
    std::vector<double> r;
    for (double s : seconds) r.push_back(mb / s);
    return Median(r);
  };
  const long peak = StatusKiB("VmHWM");
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["client_MBps"] = rates(times[kClient]);
  state.counters["libcurl_MBps"] = rates(times[kLibcurl]);
  state.counters["client_program_MBps"] = rates(times[kClientProgram]);
  state.counters["curl_program_MBps"] = rates(times[kCurlProgram]);
  state.counters["client_vs_libcurl"] = tarnic_bench::MedianRatio(times[kClient], times[kLibcurl]);
  state.counters["client_program_vs_curl_program"] =
      tarnic_bench::MedianRatio(times[kClientProgram], times[kCurlProgram]);
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  state.counters["load_avg_1min"] = load;
  // Target under 4 MiB; measured from the peak when the kernel can restart it.
  state.counters["peak_growth_MiB"] =
      peakReset ? static_cast<double>(peak - rssBefore) / 1024.0 : -1.0;
}
BENCHMARK(BM_LoopbackDownload)->Arg(256)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
