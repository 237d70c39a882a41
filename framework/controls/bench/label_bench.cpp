// Labels: a text change with its measuring and tool tip, and a repaint of a
// frame full of single-line labels beside the same texts drawn straight
// into a context of the same size, which is the floor a label builds on.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SPanel.h"
#include "framework/STextFormat.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/SLabel.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 25;
constexpr double kCellWidth = 112;
constexpr double kCellHeight = 28;
constexpr int kFontId = 112;

CString TextOf(int i) {
  CString text;
  text.Format(L"Track %d - Artist", i + 1);
  return text;
}

// A 918 x 718 frame whose white root holds 200 labels in a grid.
struct Scene {
  Scene() {
    SetUIScale(1.0);
    InitFonts(L"en-US");
    frame.Create(nullptr, SSize(918, 718), L"bench");
    root.SetBackgroundColor(0xFFFFFF);
    root.SetOwnFont(GetFont(kFontId));
    root.AttachToFrame(frame.GetAgent(), L"root");
    for (int i = 0; i < kColumns * kRows; ++i) {
      auto label = std::make_unique<SLabel>(TextOf(i));
      const SMargin m(10 + (i % kColumns) * kCellWidth, 10 + (i / kColumns) * kCellHeight, -1, -1);
      const SSize s(kCellWidth - 6, kCellHeight - 4);
      label->Create(&root, L"label", &m, &s, TRUE);
      labels.push_back(std::move(label));
    }
  }
  ~Scene() {
    labels.clear();
    ReleaseFonts();
  }
  fwtest::FakeHost host;
  SGUIApp app;
  fwtest::TestFrame frame;
  SPanel root;
  std::vector<std::unique_ptr<SLabel>> labels;
};

void BM_LabelSetText(benchmark::State& state) {
  Scene scene;
  SLabel& label = *scene.labels.front();
  const CString texts[2] = {L"Copy to the earbuds", L"Some music files could not be copied to the earbuds"};
  int i = 0;
  for (auto _ : state) {
    label.SetText(texts[i]);
    i ^= 1;
  }
}
BENCHMARK(BM_LabelSetText)->Unit(benchmark::kMicrosecond);

// A new text every time, so that no measurement of an earlier text helps.
void BM_LabelSetNewText(benchmark::State& state) {
  Scene scene;
  SLabel& label = *scene.labels.front();
  int i = 0;
  for (auto _ : state) {
    CString text;
    text.Format(L"Copying file %d of the music on the earbuds", ++i);
    label.SetText(text);
  }
}
BENCHMARK(BM_LabelSetNewText)->Unit(benchmark::kMicrosecond);

// A new text every time, shown: measured, then drawn on the label's own
// picture (a file name per tick of a transfer, a track count per refresh).
void BM_LabelShowNewText(benchmark::State& state) {
  Scene scene;
  SLabel& label = *scene.labels.front();
  label.SetRenderRoot(TRUE);
  int i = 0;
  for (auto _ : state) {
    CString text;
    text.Format(L"/Music/Track %d - Artist.mp3", ++i);
    label.SetText(text);
    SDC* dc = label.Render();
    benchmark::DoNotOptimize(dc);
  }
}
BENCHMARK(BM_LabelShowNewText)->Unit(benchmark::kMicrosecond);

void BM_RepaintLabels(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    SDC* dc = scene.root.Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["labels"] = static_cast<double>(scene.labels.size());
}
BENCHMARK(BM_RepaintLabels)->Unit(benchmark::kMillisecond);

// The same texts in the same places, drawn straight with the context.
void BM_DrawTextsDirect(benchmark::State& state) {
  Scene scene;
  SDC dc(0, nullptr);
  const SRect whole(0, 0, 918, 718);
  dc.Create(&whole, 1);
  std::vector<std::pair<CString, SRect>> texts;
  for (auto& label : scene.labels) {
    SRect r;
    label->GetRect(r, kSpaceTarget, TRUE);
    texts.emplace_back(label->GetText(), r);
  }
  SFontRecord* font = GetFont(kFontId);
  for (auto _ : state) {
    dc.FillRoundRect(&whole, 0xFFFFFF, 0);
    for (const auto& [text, r] : texts)
      dc.DrawText(text, &r, DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, font, 0x000000, 1, 0xFF000000, FALSE);
    dc.GetSurface()->Flush();
  }
  state.counters["labels"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_DrawTextsDirect)->Unit(benchmark::kMillisecond);

}  // namespace
