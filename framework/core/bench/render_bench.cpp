// Drawing costs of a table frame: single-line cell texts into a back
// buffer, and composing a whole back buffer at scale 2.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/STextFormat.h"

namespace {

constexpr double kFrameWidth = 918;
constexpr double kFrameHeight = 718;
constexpr int kTexts = 200;
constexpr UINT kCellFlags = 0x40124;  // word ellipsis, single line, vertical centring
constexpr int kCellFont = 114;

std::unique_ptr<SDC> Buffer(double scale) {
  auto dc = std::make_unique<SDC>(0, nullptr);
  dc->SetScale(scale);
  const SRect r(0, 0, kFrameWidth, kFrameHeight);
  dc->Create(&r, 1);
  return dc;
}

std::vector<std::wstring> CellTexts(int first) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < kTexts; ++i) {
    const int n = first + i;
    switch (i % 4) {
      case 0: texts.push_back(L"Track " + std::to_wstring(n) + L" - Rock & Roll"); break;
      case 1: texts.push_back(L"Artist name number " + std::to_wstring(n)); break;
      case 2: texts.push_back(std::to_wstring(n % 60) + L":" + std::to_wstring(10 + n % 50)); break;
      default: texts.push_back(L"An album title long enough to be cut off " + std::to_wstring(n)); break;
    }
  }
  return texts;
}

// 200 cells: 50 rows of 4 columns, as a track table draws them.
void DrawCells(SDC& dc, const std::vector<std::wstring>& texts) {
  static const double kColumns[4][2] = {{8, 300}, {316, 220}, {544, 60}, {612, 290}};
  for (int i = 0; i < kTexts; ++i) {
    const int row = i / 4, column = i % 4;
    const SRect cell(kColumns[column][0], 4 + row * 14, kColumns[column][1], 14);
    dc.DrawTextInRect(kCellFont, texts[i].c_str(), &cell, kCellFlags, 0x202020, 0, 0xFFFFFF, FALSE);
  }
}

// The same 200 texts every frame (a repaint): the layout cache answers.
void BM_TableCellTexts(benchmark::State& state) {
  InitFonts(L"en-US");
  const double scale = static_cast<double>(state.range(0));
  auto dc = Buffer(scale);
  const auto texts = CellTexts(0);
  for (auto _ : state) DrawCells(*dc, texts);
  state.counters["us_per_text"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTexts,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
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
  state.counters["us_per_text"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTexts,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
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

}  // namespace
