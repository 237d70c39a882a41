// What a log call costs when its level is below the threshold: the price
// every trace line in the code base pays in normal use.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <atomic>
#include <stdlib.h>

#include "olvo/testing/UserSandbox.h"
#include "tarnic/Log.h"

// Counting replacements of the global allocation functions; GCC cannot see
// that they pair up once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Runs against an empty settings store, whatever the user has configured:
// with no settings the threshold is 0x7FFFFFFE and level 1 never passes.
// The folder goes again when the run ends.
static const olvotest::UserSandbox g_sandbox;

static void BM_LogBelowThreshold(benchmark::State& state) {
  _Log(1, OLVO_FUNCTION, __LINE__, L"warm-up %d", 0);
  long before = g_allocations.load();
  for (auto _ : state) {
    _Log(1, OLVO_FUNCTION, __LINE__, L"value %d of %s", 42, L"text");
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}
BENCHMARK(BM_LogBelowThreshold);

static void BM_LogBinBelowThreshold(benchmark::State& state) {
  unsigned char bytes[20] = {};
  for (auto _ : state) {
    SLogBin(1, bytes, sizeof bytes, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LogBinBelowThreshold);
