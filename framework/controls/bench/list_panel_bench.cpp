// A list panel's paint over 1,000 items, 8 rows (192 pixels) high as in a
// drop-down: at the top, scrolled to the end, and with two-column texts
// (each row measures its first part).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SPanel.h"
#include "framework/SScrollBarBase.h"
#include "framework/controls/ListPanel.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace {

// One list panel in a 260 x 220 frame, ready to paint. Members are destroyed in reverse order, so
// the list goes before the items it points to, and the host goes last.
struct Scene {
  Scene(int count, bool columns) {
    SetUIScale(1.0);
    InitFonts(L"en-US");
    frame.Create(nullptr, SSize(260, 220), L"bench");
    root.SetBackgroundColor(0xFFFFFF);
    root.AttachToFrame(frame.GetAgent(), L"root");
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      // The mark |$| parts the two columns: item 7 reads "Artist 7|$|Song title 7".
      const std::string text = columns ? "Artist " + n + "|$|Song title " + n : "Playlist number " + n;
      items.push_back(std::make_unique<comboItem>(comboItem{static_cast<DWORD>(i), CString::FromUtf8(text.c_str())}));
    }
    // The panel gets only a pointer, so the items must outlive it.
    list.items = &items;
    list.animationValue = 1.0;
    list.currentIndex = 3;
    const SMargin m(2, 1, -1, -1);
    const SSize s(250, 8 * ListPanel::kRowHeight);
    list.Create(L"ListPanel", &root, &m, &s, SView::kNoHorizontalBar, TRUE);
    list.Layout();
  }
  ~Scene() {
    // Runs before any member's destructor, so the list is taken down while the fonts are still
    // there.
    list.Destroy();
    ReleaseFonts();
  }
  fwtest::FakeHost host;
  SGUIApp app;
  fwtest::TestFrame frame;
  SPanel root;
  comboItemList items;
  ListPanel list;
};

// Building the scene and scrolling stay outside the loop, so only the repaint and its flush are
// timed.
void Paint(benchmark::State& state, bool atEnd, bool columns) {
  Scene scene(static_cast<int>(state.range(0)), columns);
  // 1,000 rows of 24 pixels make 24,000, far below 1e9.
  if (atEnd) scene.list.GetVerticalBar()->SetPosition(1e9);  // clamped to the end
  for (auto _ : state) {
    SDC* dc = scene.root.Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
}

void BM_ListPanelPaintTop(benchmark::State& state) { Paint(state, false, false); }
void BM_ListPanelPaintEnd(benchmark::State& state) { Paint(state, true, false); }
// Also scrolled to the end, so compare it with BM_ListPanelPaintEnd: only the texts differ.
void BM_ListPanelPaintTwoColumns(benchmark::State& state) { Paint(state, true, true); }
BENCHMARK(BM_ListPanelPaintTop)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPanelPaintEnd)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPanelPaintTwoColumns)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
