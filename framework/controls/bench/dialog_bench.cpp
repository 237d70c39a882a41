// Dialogs: one composed frame of the zoom transition of a 415 x 185 message
// box at display scale 2, and ShowMessage up to its first presented frame on
// the fake host (creation, tree, snapshot, first compose and present).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "framework/SAnimationScheduler.h"
#include "framework/SBasicTransition.h"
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
    SDC* back = d->GetAgent()->GetBackBuffer();
    auto* zoom = new SZoomingTransition(nullptr, panel.PaintSnapshot(), false);
    zoom->SetTarget(&panel);
    SRect all;
    panel.GetRect(all, kSpaceLocal, TRUE);
    for (auto _ : state) {
      back->ClearRect(&all);
      zoom->Draw(back, 0.5, 0.7071);
      benchmark::ClobberMemory();
    }
    delete zoom;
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
