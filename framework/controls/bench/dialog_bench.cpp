// Dialogs: one composed frame of the zoom transition of a 415 x 185 message
// box at display scale 2, and ShowMessage up to its first presented frame on
// the fake host (creation, tree, snapshot, first compose and present).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "framework/SAnimationScheduler.h"
#include "framework/SBasicTransition.h"
#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SPopupDialog.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"
#include "virelle/SLocale.h"

namespace {

struct Environment {
  explicit Environment(double scale) {
    SetUIScale(scale);
    InitFonts(L"en-US");
    AfxGetLocale()->SetLocale(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  }
  ~Environment() {
    SPopupRegistry::Destroy();
    AfxGetLocale()->ExitLocale();
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
    SetUIScale(1.0);
  }
};

// The fake host, the application and its 800 x 600 main window.
struct Scene {
  explicit Scene(double scale) : env(scale) {
    host.SetWorkArea(SRect(0, 0, 2560, 1600));  // the main window fits at scale 2
    owner.Create(nullptr, SSize(800, 600), L"main");
    app.SetMainWnd(&owner);
  }
  ~Scene() { app.SetMainWnd(nullptr); }
  fwtest::FakeHost host;
  SGUIApp app;
  Environment env;
  fwtest::TestFrame owner;
};

SPopupDialog* NewestDialog() {
  const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
  return entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
}

// The zoom at its midpoint: the dialog's snapshot composed into the frame's
// back buffer, as every frame of the 160 ms opening does.
void BM_ZoomFrame415x185Scale2(benchmark::State& state) {
  Scene scene(2.0);
  bool measured = false;
  scene.host.Script([&] {
    SPopupDialog* d = NewestDialog();
    SFramePanel& panel = d->GetFramePanel();
    // The opening zoom half-way: the frame's whole picture composed from
    // the snapshot, as each frame of the transition is.
    scene.host.AdvanceClock(80);
    panel.StepAnimations();
    SDC* back = nullptr;
    for (auto _ : state) {
      back = panel.Render();
      benchmark::ClobberMemory();
    }
    // What was composed: the dialog's white middle at the midpoint's alpha.
    cairo_surface_t* target = back != nullptr && back->GetSurface() != nullptr
                                  ? cairo_get_target(back->GetSurface()->GetDC())
                                  : nullptr;
    if (target == nullptr) {
      state.SkipWithError("no back buffer");
    } else {
      cairo_surface_flush(target);
      const unsigned char* data = cairo_image_surface_get_data(target);
      const int stride = cairo_image_surface_get_stride(target);
      const int x = cairo_image_surface_get_width(target) / 2;
      const int y = cairo_image_surface_get_height(target) / 2;
      state.counters["alpha_at_centre"] = data[y * stride + x * 4 + 3];
      state.counters["pixels"] = cairo_image_surface_get_width(target) * cairo_image_surface_get_height(target);
    }
    measured = true;
    d->CloseDialog(FALSE);
  });
  SPopupDialog::ShowMessage(L"Benchmark", L"Zoom", 1, nullptr);
  if (!measured) state.SkipWithError("the dialog did not open");
}
BENCHMARK(BM_ZoomFrame415x185Scale2)->Unit(benchmark::kMicrosecond);

// From the call to the first picture the dialog's window was given.
void BM_ShowMessageToFirstPresent(benchmark::State& state) {
  Scene scene(1.0);
  fwtest::FakeHost& host = scene.host;
  SAnimationScheduler::SetLoopRunning(true);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point presented;
    std::function<void()> check = [&] {
      SPopupDialog* d = NewestDialog();
      fwtest::FakeHostWindow* w = d != nullptr ? host.WindowOf(d->GetSafeHwnd()) : nullptr;
      if (w == nullptr || w->PresentCount() == 0) {
        host.Script(check);
        return;
      }
      presented = std::chrono::steady_clock::now();
      d->CloseDialog(FALSE);
    };
    host.Script(check);
    SPopupDialog::ShowMessage(L"The update is ready to install.", L"Update", 1, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
  }
  SAnimationScheduler::SetLoopRunning(false);
}
BENCHMARK(BM_ShowMessageToFirstPresent)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
