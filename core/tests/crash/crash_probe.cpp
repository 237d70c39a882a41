// A program that installs the crash handler and then really crashes.
//   crash_probe <mode> [fulldump]
// Modes: null, abort, divide, overflow, exception, thread, swapfolder.
// The environment points the handler elsewhere: OLVO_PROBE_DUMP_DIR,
// OLVO_PROBE_SENDER, OLVO_PROBE_STEM and OLVO_PROBE_WAIT_MS. With
// OLVO_PROBE_MARK set, the probe writes the monotonic time just before the
// fault into that file (nanoseconds, text).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/CMiniDumper.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void MarkFaultTime() {
  const std::string mark = Env("OLVO_PROBE_MARK");
  if (mark.empty()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* f = std::fopen(mark.c_str(), "w")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(f);
  }
}

// Each fault must happen in the function the report names, not folded into
// its caller or worked out at compile time; clang has no noipa.
#if defined(__clang__)
#define OLVO_NO_IPA __attribute__((noinline, optnone))
#else
#define OLVO_NO_IPA __attribute__((noipa))
#endif

OLVO_NO_IPA void NullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

OLVO_NO_IPA int Divide(int a, int b) { return a / b; }

// Recurses until the stack runs out; the limit only keeps the compiler from
// calling it endless.
volatile unsigned g_depthLimit = ~0U;
OLVO_NO_IPA unsigned Recurse(unsigned depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth >= g_depthLimit) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const bool full = argc > 2 && std::strcmp(argv[2], "fulldump") == 0;
  // A crash must not leave a core file behind in the test's folder.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);

  CMiniDumper::Options options;
  options.dumpFolder = Env("OLVO_PROBE_DUMP_DIR");
  options.senderPath = Env("OLVO_PROBE_SENDER");
  options.mapStem = Env("OLVO_PROBE_STEM");
  if (!Env("OLVO_PROBE_WAIT_MS").empty()) options.senderWaitMs = std::atoi(Env("OLVO_PROBE_WAIT_MS").c_str());
  if (!CMiniDumper::Install(full ? CMiniDumper::kFullMemoryDump : CMiniDumper::kNormalDump, options)) return 3;

  if (mode == "swapfolder") {
    // Someone swaps the dump folder for a link to a folder of theirs.
    const std::string moved = options.dumpFolder + ".moved";
    if (rename(options.dumpFolder.c_str(), moved.c_str()) != 0) return 4;
    if (symlink(moved.c_str(), options.dumpFolder.c_str()) != 0) return 4;
  }
  MarkFaultTime();
  if (mode == "null" || mode == "swapfolder") NullWrite();
  if (mode == "abort") std::abort();
  if (mode == "divide") return Divide(1, argc - 2 - (full ? 1 : 0));
  if (mode == "overflow") return static_cast<int>(Recurse(0));
  if (mode == "exception") throw std::runtime_error("nobody catches this");
  if (mode == "thread") {
    std::thread worker([] {
      CMiniDumper::PrepareThread();
      NullWrite();
    });
    worker.join();
  }
  return 5;  // no crash came
}
