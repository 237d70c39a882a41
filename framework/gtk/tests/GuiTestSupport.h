#pragma once
// The fixture of the real-window tests: the test process's own X server, a
// GTK host and an application with its dispatcher, and frames that log the
// messages that reach them.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <vector>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "framework/gtk/testing/GuiHarness.h"

namespace guitest {

// A host that counts its wake-ups, so that a test can tell when another
// thread has handed work to the loop.
class CountingHost : public SGtkHost {
 public:
  using SGtkHost::SGtkHost;
  void WakeUp() override {
    ++wakeUps;
    SGtkHost::WakeUp();
  }
  std::atomic<long> wakeUps{0};
};

struct LoggedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A widget that paints a picture with detail everywhere: four coloured
// quadrants, a gradient band and a frame line.
class PatternWidget : public SWindowBase {
 protected:
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    const double w = r.Width() / 2;
    const double h = r.Height() / 2;
    const SRect q[4] = {SRect(0, 0, w, h), SRect(w, 0, w, h), SRect(0, h, w, h), SRect(w, h, w, h)};
    const COLORREF colours[4] = {RGB(0xD0, 0x30, 0x20), RGB(0x20, 0xA0, 0x40), RGB(0x20, 0x50, 0xC0),
                                 RGB(0xF0, 0xC0, 0x10)};
    for (int i = 0; i < 4; ++i) dc->FillRoundRect(&q[i], colours[i], 0);
    const SRect band(10, h - 12, r.Width() - 20, 24);
    dc->FillGradient(&band, RGB(0, 0, 0), RGB(255, 255, 255), 0, 0);
    dc->StrokeRect(&r, 2, RGB(0x10, 0x10, 0x10));
  }
};

// A frame whose window is made at a rectangle of the screen, showing the
// pattern, and that logs every message it handles.
class RecordingFrame : public SWindowFrame {
 public:
  explicit RecordingFrame(BOOL plain = TRUE) { SetPlainWindow(plain); }
  ~RecordingFrame() override {
    if (GetSafeHwnd() != nullptr) DestroyWindow();
  }
  BOOL Open(int x, int y, int width, int height, int scaleMode = 0) {
    const SRect r(x, y, width, height);
    if (!CreateEx(0, L"", L"test", 0, &r, nullptr, 0, nullptr, scaleMode)) return FALSE;
    return root.AttachToFrame(GetAgent(), L"root");
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    log.push_back(LoggedMessage{message, wParam, lParam});
    return SWindowFrame::WindowProc(message, wParam, lParam);
  }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& m : log) n += m.message == message ? 1 : 0;
    return n;
  }
  // The logged messages among `which`, in order.
  std::vector<UINT> Sequence(const std::vector<UINT>& which) const {
    std::vector<UINT> out;
    for (const auto& m : log) {
      for (UINT w : which) {
        if (m.message == w) out.push_back(m.message);
      }
    }
    return out;
  }
  std::vector<LoggedMessage> log;
  PatternWidget root;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartDisplay(&error)) << error;
    Start(0);
  }
  void TearDown() override { Stop(); }

  // (Re)makes the host, at a given screen DPI (0: the desktop's), and the
  // application.
  void Start(int dpi) {
    Stop();
    SGtkHostOptions options;
    options.dpiOverride = dpi;
    host = std::make_unique<CountingHost>(options);
    ASSERT_TRUE(host->IsOpen());
    app = std::make_unique<SGUIApp>();
  }
  void Stop() {
    app.reset();
    host.reset();
    SetUIScale(1.0);
  }

  SDispatcher& dispatcher() { return app->GetDispatcher(); }
  SGtkHostWindow* WindowOf(SWindowFrame& frame) { return host->WindowOf(frame.GetSafeHwnd()); }
  // Shows the frame and waits until the desktop has drawn a presented
  // picture in it.
  bool ShowAndWait(SWindowFrame& frame) {
    frame.ShowWindow(SW_SHOW);
    SGtkHostWindow* w = WindowOf(frame);
    return w != nullptr && RunUntil(dispatcher(), [w] { return w->IsMapped() && w->PictureDrawCount() > 0; });
  }
  // The window's place and size as the X server has them.
  static SRect ServerRect(SGtkHostWindow* w);

  std::unique_ptr<CountingHost> host;
  std::unique_ptr<SGUIApp> app;
};

inline SRect GuiTest::ServerRect(SGtkHostWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(w->Widget());
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gw, &x, &y);
  return SRect(x, y, gdk_window_get_width(gw), gdk_window_get_height(gw));
}

}  // namespace guitest
