// A full repaint of a frame's widget tree: 300 widgets in a 918 x 718
// frame, at display scale 1 and 2, rendered into the back buffer (and, in
// the second pair, presented to a headless window as well). Then one whole
// frame as users get it: the same tree with a track table of 200 cell
// texts over it (its buffer cleared, the texts drawn, laid out afresh or
// the same again, and composed), presented to a real window of the GTK
// host until the X server has drawn it, beside the same frame rendered off
// screen.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FullFrame.h"
#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace {

// Fills its area with a rounded rectangle, like a button's background.
class Tile : public SWindowBase {
 public:
  explicit Tile(COLORREF colour) : m_colour(colour) {}

 protected:
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    dc->ToDevice(r);
    dc->GetSurface()->FillRoundRect(r.left, r.top, r.Width(), r.Height(), m_colour, 0, 4 * dc->GetScale());
  }

 private:
  COLORREF m_colour;
};

// 20 panels of 14 tiles each, under a root and its background: 300 widgets.
struct Tiles {
  Tiles() : root(std::make_unique<Tile>(0xF0F0F0)) {}
  ~Tiles() {
    table.reset();
    widgets.clear();
    root.reset();
  }
  Tiles(const Tiles&) = delete;
  Tiles& operator=(const Tiles&) = delete;

  // Makes the widgets under the root, once it is in a frame; with
  // `table`, a track table of 200 cell texts over the whole frame.
  void Build(bool withTable) {
    for (int p = 0; p < 20; ++p) {
      auto panel = std::make_unique<Tile>(0xE0E0E0);
      panel->SetRenderRoot(TRUE);
      panel->SetClearBackground(TRUE);
      const SMargin pm(10 + (p % 5) * 180, 10 + (p / 5) * 176, -1, -1);
      const SSize ps(170, 166);
      panel->Create(root.get(), L"panel", &pm, &ps, TRUE);
      for (int t = 0; t < 14; ++t) {
        auto tile = std::make_unique<Tile>(0x30A0F0 + t);
        const SMargin tm(5 + (t % 2) * 82, 5 + (t / 2) * 22, -1, -1);
        const SSize ts(78, 18);
        tile->Create(panel.get(), L"tile", &tm, &ts, TRUE);
        widgets.push_back(std::move(tile));
      }
      widgets.push_back(std::move(panel));
    }
    if (withTable) {
      table = std::make_unique<fullframe::TextTable>(fullframe::CellTexts(0));
      const SMargin m(0, 0, -1, -1);
      const SSize size(fullframe::kFrameWidth, fullframe::kFrameHeight);
      table->Create(root.get(), L"table", &m, &size, TRUE);
    }
  }

  std::unique_ptr<Tile> root;
  std::vector<std::unique_ptr<Tile>> widgets;
  std::unique_ptr<fullframe::TextTable> table;
};

// The tree in a headless frame on the fake host.
struct Scene {
  explicit Scene(double scale) {
    SetUIScale(scale);
    host.SetWorkArea(SRect(0, 0, 2560, 1600));  // the frame fits at scale 2
    frame.Create(nullptr, SSize(fullframe::kFrameWidth, fullframe::kFrameHeight), L"bench");
    tiles.root->AttachToFrame(frame.GetAgent(), L"root");
    tiles.Build(false);
  }
  ~Scene() { SetUIScale(1.0); }
  fwtest::FakeHost host;
  SGUIApp app;
  fwtest::TestFrame frame;
  Tiles tiles;
};

void BM_FullRender(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    SDC* dc = scene.tiles.root->Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["widgets"] = static_cast<double>(scene.tiles.widgets.size() + 1);
}
BENCHMARK(BM_FullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FullRedrawAndPresent(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) scene.tiles.root->Redraw();
}
BENCHMARK(BM_FullRedrawAndPresent)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One frame of the tree and its table at scale 1: range(0) 1 presents it
// to the window on the X server, 0 renders it into the back buffer only;
// range(1) 1 draws the same texts every frame, 0 new ones.
void BM_WidgetFrame(benchmark::State& state) {
  fullframe::ScreenFrame screen;
  std::string error;
  if (!screen.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Tiles tiles;
  if (!screen.Show(*tiles.root, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tiles.Build(true);
  fullframe::TimeFrames(state, screen, *tiles.table);
  state.counters["widgets"] = static_cast<double>(tiles.widgets.size() + 2);
}
BENCHMARK(BM_WidgetFrame)
    ->ArgNames({"on_screen", "cached"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
