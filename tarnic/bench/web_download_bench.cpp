// A large download over loopback through the web-service client, against
// the curl command-line tool fetching the same address in the same run.
//
//   web_download_bench [MiB] [rounds]      (defaults: 256 MiB, 5 rounds)
//   web_download_bench --fetch URL PATH    one download, for timing from outside
//
// Starts the local web service, then alternates: curl to a file, the client
// to a file. Prints each side's median throughput, their ratio, and how much
// this process's peak memory grew over the downloads.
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

#include "local_web_service.h"
#include "tarnic/SWebApi.h"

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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fetch") return RunClient(argv[2], argv[3]) > 0 ? 0 : 1;
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const uint64_t bytes = static_cast<uint64_t>(mib) << 20;

  char tmpl[] = "/tmp/olvo-web-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);

  auto& service = tarnic_test::LocalWebService::Get();
  const std::string url = service.Base() + "/file/" + std::to_string(bytes);
  const std::string target = dir + "/download.bin";

  // Warm-up of both sides (page cache, service, library set-up).
  RunCurl(url, target);
  std::filesystem::remove(target);
  const long rssBefore = StatusKiB("VmRSS");
  RunClient(url, target);

  std::vector<double> curlTimes;
  std::vector<double> clientTimes;
  for (int i = 0; i < rounds; ++i) {
    std::filesystem::remove(target);
    const double c = RunCurl(url, target);
    std::filesystem::remove(target);
    const double o = RunClient(url, target);
    if (c <= 0 || o <= 0) {
      std::fprintf(stderr, "a download failed (curl %.3f s, client %.3f s)\n", c, o);
      std::filesystem::remove_all(dir);
      return 1;
    }
    curlTimes.push_back(c);
    clientTimes.push_back(o);
  }
  const long peak = StatusKiB("VmHWM");
  std::filesystem::remove_all(dir);

  const double mb = static_cast<double>(bytes) / 1e6;
  const double curlRate = mb / Median(curlTimes);
  const double clientRate = mb / Median(clientTimes);
  std::printf("download of %ld MiB over loopback, %d rounds (medians)\n", mib, rounds);
  std::printf("  curl tool      %8.1f MB/s\n", curlRate);
  std::printf("  SWebApi        %8.1f MB/s\n", clientRate);
  std::printf("  ratio client/curl throughput: %.3f (target >= 0.8)\n", clientRate / curlRate);
  std::printf("  peak memory growth: %.2f MiB (target < 4 MiB)\n", static_cast<double>(peak - rssBefore) / 1024.0);
  return 0;
}
