// Replays fuzz inputs without libFuzzer: every file named on the command
// line, and every file in every folder named there (in name order), goes
// once through LLVMFuzzerTestOneInput. A broken invariant aborts, as it
// does under the fuzzer, so a corpus folder doubles as a regression suite.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

// Generous: sanitizer builds run inputs many times slower than the fuzzer.
constexpr unsigned kHangSeconds = 120;
char g_current[4096];  // the input being replayed, for the hang report

void OnHang(int) {
  static const char kPrefix[] = "\n==== hang: an input still running after the time limit (120 s): ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, g_current, strnlen(g_current, sizeof g_current));
  (void)!write(STDERR_FILENO, "\n", 1);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(arg)) {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  // An input still running after this long is a hang, as libFuzzer's
  // -timeout counts one: the replay stops with its name rather than wait
  // for the test's own time limit.
  std::signal(SIGALRM, OnHang);
  for (const fs::path& path : inputs) {
    std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
    alarm(kHangSeconds);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A pointer that is valid even for an empty input, as libFuzzer gives.
    const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  alarm(0);
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
