// Styled buttons: a repaint of a frame of 100 three-slice buttons at display
// scale 1 and 2, and the start of one hover cross-fade (two snapshots of the
// button and the animation's start).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SPanel.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/TarnicButton.h"
#include "framework/testing/FakeHost.h"

namespace {

constexpr int kColumns = 10;
constexpr int kRows = 10;
constexpr double kCellWidth = 120;
constexpr double kCellHeight = 40;

class Frame : public SWindowFrame {
 public:
  Frame() { SetPlainWindow(FALSE); }
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override {
    const SRect r(0, 0, size.width, size.height);
    return CreateEx(0, L"", title, 0, &r, parent, 0, nullptr, 1);
  }
};

// A 1220 x 420 frame whose white root holds 100 style-1 buttons.
struct Scene {
  explicit Scene(double scale) {
    SetUIScale(scale);
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    host.SetWorkArea(SRect(0, 0, 2560, 1600));  // the frame fits at scale 2
    frame.Create(nullptr, SSize(kColumns * kCellWidth + 20, kRows * kCellHeight + 20), L"bench");
    root.SetBackgroundColor(0xFFFFFF);
    root.AttachToFrame(frame.GetAgent(), L"root");
    for (int i = 0; i < kColumns * kRows; ++i) {
      auto button = std::make_unique<TarnicButton>();
      button->style = 1;
      button->SetStyle(L"Update");
      const SMargin m(10 + (i % kColumns) * kCellWidth, 10 + (i / kColumns) * kCellHeight, -1, -1);
      const SSize s(kCellWidth - 10, kCellHeight - 10);
      button->Create(L"button", &root, &m, &s);
      buttons.push_back(std::move(button));
    }
  }
  ~Scene() {
    buttons.clear();
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
    SetUIScale(1.0);
  }
  fwtest::FakeHost host;
  SGUIApp app;
  Frame frame;
  SPanel root;
  std::vector<std::unique_ptr<TarnicButton>> buttons;
};

void BM_RepaintStyledButtons(benchmark::State& state) {
  Scene scene(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    SDC* dc = scene.root.Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["buttons"] = static_cast<double>(scene.buttons.size());
  // The picture's size in pixels: 1220 x 420 times the scale.
  SDC* dc = scene.root.Render();
  state.counters["pixels_wide"] = dc->GetWidth();
  state.counters["dc_scale"] = dc->GetScale();
}
BENCHMARK(BM_RepaintStyledButtons)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Enter and leave in turn: each starts one fade with its two snapshots.
void BM_HoverFadeStart(benchmark::State& state) {
  Scene scene(1.0);
  TarnicButton& button = *scene.buttons.front();
  bool inside = false;
  for (auto _ : state) {
    if (inside) {
      button.OnMouseLeave();
    } else {
      button.OnMouseEnter();
    }
    inside = !inside;
  }
}
BENCHMARK(BM_HoverFadeStart)->Unit(benchmark::kMicrosecond);

}  // namespace
