// A full repaint of a frame's widget tree: 300 widgets in a 918 x 718
// frame, at display scale 1 and 2, rendered into the back buffer (and, in
// the second pair, presented to a headless window as well).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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
struct Scene {
  explicit Scene(double scale) {
    SetUIScale(scale);
    frame.Create(nullptr, SSize(918, 718), L"bench");
    root = std::make_unique<Tile>(0xF0F0F0);
    root->AttachToFrame(frame.GetAgent(), L"root");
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
  }
  ~Scene() {
    widgets.clear();
    root.reset();
    SetUIScale(1.0);
  }
  fwtest::FakeHost host;
  SGUIApp app;
  fwtest::TestFrame frame;
  std::unique_ptr<Tile> root;
  std::vector<std::unique_ptr<Tile>> widgets;
};

void BM_FullRender(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    SDC* dc = scene.root->Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["widgets"] = static_cast<double>(scene.widgets.size() + 1);
}
BENCHMARK(BM_FullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FullRedrawAndPresent(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) scene.root->Redraw();
}
BENCHMARK(BM_FullRedrawAndPresent)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
