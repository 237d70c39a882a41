// What loading a language costs at start-up, and what one text lookup costs
// each time a window asks for a label.
#include <benchmark/benchmark.h>

#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

// US English alone parses one table; any other language parses its own
// and the English one, then merges them.
static void BM_SetLocale(benchmark::State& state, const wchar_t* code) {
  for (auto _ : state) {
    SLocale store;
    store.SetLocale(code);
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK_CAPTURE(BM_SetLocale, UsEnglish, L"en-US")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetLocale, German, L"de-DE")->Unit(benchmark::kMillisecond);

static void BM_AfxGetStrRes(benchmark::State& state) {
  AfxGetLocale()->SetLocale(L"de-DE");
  for (auto _ : state) {
    CString text = AfxGetStrRes(L"MSG_FUS_BatteryCheckDescription");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_AfxGetStrRes);

static void BM_AfxGetStrResFormat(benchmark::State& state) {
  AfxGetLocale()->SetLocale(L"de-DE");
  const CString product(L"Olvo Nuvik");
  for (auto _ : state) {
    CString text = AfxGetStrResFormat(L"MSG_FUS_BatteryCheckDescription", 2, product, L"50");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_AfxGetStrResFormat);
