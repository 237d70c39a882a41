// One scroll step of a view holding 2,000 rows of 20 units, about 20 of
// them visible: the bar moves by one row and the frame repaints, at display
// scale 1 and 2.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SGUIApp.h"
#include "framework/SScrollBarBase.h"
#include "framework/SView.h"
#include "framework/SWindowFrame.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace {

// Rows painted since the start; read by the benchmarks per step.
long g_painted = 0;

// Serves as both the root background and the scrolled rows, so each OnDraw of either kind adds one
// to g_painted.
class Row : public SWindowBase {
 public:
  explicit Row(COLORREF colour) : m_colour(colour) {}

 protected:
  void OnDraw(SDC* dc) override {
    ++g_painted;
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    dc->FillRoundRect(&r, m_colour, 0);
  }

 private:
  COLORREF m_colour;
};

constexpr int kRows = 2000;
constexpr double kRowHeight = 20;

struct Scene {
  explicit Scene(double scale) {
    SetUIScale(scale);
    frame.Create(nullptr, SSize(340, 440), L"bench");
    root = std::make_unique<Row>(0xF0F0F0);
    root->AttachToFrame(frame.GetAgent(), L"root");
    const SMargin vm(10, 10, -1, -1);
    const SSize vs(320, 400);
    view.Create(L"view", root.get(), &vm, &vs, SView::kBothBars, TRUE);
    view.SetContentSize(SSize(300, kRows * kRowHeight));
    for (int i = 0; i < kRows; ++i) {
      auto row = std::make_unique<Row>(i % 2 == 0 ? 0xFFFFFF : 0xF4EEE8);
      // Row i starts at 20 * i: the last, 1999, starts at 39980 and ends at 40000, exactly the
      // content height set above.
      const SMargin rm(0, i * kRowHeight, -1, -1);
      const SSize rs(300, kRowHeight);
      row->Create(&view, L"row", &rm, &rs, TRUE);
      // The scene owns the rows; moving the pointer leaves the widget at the address it had when
      // it was created under the view.
      rows.push_back(std::move(row));
    }
    view.Layout(TRUE);
  }
  // The UI scale outlives the scene, so it goes back to 1 for whatever runs next, once the rows
  // are gone.
  ~Scene() {
    rows.clear();
    SetUIScale(1.0);
  }
  // Wraps to the top once the next position would pass the end: with a range of 40000 and a page
  // of 400, 39600 is still used, and the step to 39620 becomes 0.
  void Step() {
    SScrollBarBase* bar = view.GetVerticalBar();
    double next = bar->GetPosition() + kRowHeight;
    if (next > bar->range - bar->page) next = 0;
    bar->SetPosition(next);
  }

  // Members are destroyed in reverse order, so the view goes before the root it was created under,
  // and host and app outlast the frame.
  fwtest::FakeHost host;
  SGUIApp app;
  fwtest::TestFrame frame;
  std::unique_ptr<Row> root;
  SView view;
  std::vector<std::unique_ptr<Row>> rows;
};

void BM_ScrollStepRender(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  // Drops paints counted while the scene was built or by an earlier run, which would inflate the
  // average.
  g_painted = 0;
  for (auto _ : state) {
    scene.Step();
    SDC* dc = scene.view.Render();
    benchmark::DoNotOptimize(dc);
    // Finishes pending drawing inside the timed step.
    dc->GetSurface()->Flush();
  }
  state.counters["rows"] = kRows;
  // The root's background counts once per step.
  state.counters["painted_per_step"] =
      static_cast<double>(g_painted) / static_cast<double>(state.iterations()) - 1;
}
BENCHMARK(BM_ScrollStepRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ScrollStepRedrawAndPresent(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    scene.Step();
    scene.view.Redraw();
  }
}
BENCHMARK(BM_ScrollStepRedrawAndPresent)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
