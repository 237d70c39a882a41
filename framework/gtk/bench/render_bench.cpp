// Drawing costs of a table frame: single-line cell texts into a back
// buffer, composing a whole back buffer at scale 2, and one whole frame as
// users get it: the table's buffer cleared, 200 cell texts drawn (laid out
// afresh, or the same texts again), composed into the back buffer and
// presented to a real window until the X server has drawn it, beside the
// same frame rendered off screen.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FullFrame.h"
#include "framework/SDC.h"
#include "framework/SFont.h"

namespace {

using fullframe::CellTexts;
using fullframe::DrawCells;
using fullframe::kFrameHeight;
using fullframe::kFrameWidth;
using fullframe::kTexts;

std::unique_ptr<SDC> Buffer(double scale) {
  auto dc = std::make_unique<SDC>(0, nullptr);
  dc->SetScale(scale);
  const SRect r(0, 0, kFrameWidth, kFrameHeight);
  dc->Create(&r, 1);
  return dc;
}

void CountPerText(benchmark::State& state) {
  state.counters["us_per_text"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTexts,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// The same 200 texts every frame (a repaint): the layout cache answers.
void BM_TableCellTexts(benchmark::State& state) {
  InitFonts(L"en-US");
  const double scale = static_cast<double>(state.range(0));
  auto dc = Buffer(scale);
  const auto texts = CellTexts(0);
  for (auto _ : state) DrawCells(*dc, texts);
  CountPerText(state);
  ReleaseFonts();
}
BENCHMARK(BM_TableCellTexts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// New texts every frame (scrolling through a long table): every layout is
// made afresh.
void BM_TableCellTextsUncached(benchmark::State& state) {
  InitFonts(L"en-US");
  const double scale = static_cast<double>(state.range(0));
  auto dc = Buffer(scale);
  int first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto texts = CellTexts(first);
    first += kTexts;
    state.ResumeTiming();
    DrawCells(*dc, texts);
  }
  CountPerText(state);
  ReleaseFonts();
}
BENCHMARK(BM_TableCellTextsUncached)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A full 918 x 718 frame at scale 2 (1836 x 1436 pixels) composed into the
// back buffer, unscaled and replacing.
void BM_ComposeBackBufferScale2(benchmark::State& state) {
  auto back = Buffer(2.0);
  auto frame = Buffer(2.0);
  const SRect all(0, 0, kFrameWidth, kFrameHeight);
  frame->FillGradient(&all, 0x00FFFFFF, 0x00402010, 1, 0);
  for (auto _ : state) back->DrawDC(nullptr, frame.get(), 1, 0, 0, 0, 0, 0, 1.0);
}
BENCHMARK(BM_ComposeBackBufferScale2)->Unit(benchmark::kMillisecond);

// One frame of the table at scale 1: range(0) 1 presents it to the window
// on the X server, 0 renders it into the back buffer only; range(1) 1
// draws the same texts every frame, 0 new ones.
void BM_TableFrame(benchmark::State& state) {
  fullframe::ScreenFrame screen;
  std::string error;
  if (!screen.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  fullframe::TextTable table(CellTexts(0));
  if (!screen.Show(table, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  fullframe::TimeFrames(state, screen, table);
}
BENCHMARK(BM_TableFrame)
    ->ArgNames({"on_screen", "cached"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
