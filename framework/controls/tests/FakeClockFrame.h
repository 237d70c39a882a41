#pragma once
// Headless frames for the control tests: the core's frames whose timers run
// on the fake clock (ScrollTestSupport), with the framework's fonts from
// the pinned test configuration (RenderTestSupport) and pixel reads of what
// a frame shows.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "ScrollTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SToolTipWindow.h"

namespace controlstest {

using Frame = scrolltest::TestFrame;

class ControlTest : public scrolltest::ScrollTest {
 protected:
  ControlTest() {
    SetRightToLeftForLocale(L"en-US");
    InitFonts(L"en-US");
    host.SetTick(20000);
  }
  ~ControlTest() override {
    SToolTipWindow::DestroyInstance();  // its panels hold font records
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
    SetRightToLeftForLocale(L"en-US");
    SAnimationScheduler::SetLoopRunning(false);
  }

  fwtest::FakeHostWindow* WindowOf(SWindowFrame& frame) { return host.WindowOf(frame.GetSafeHwnd()); }
  // Repaints the tree of `root` and returns what its window shows.
  cairo_surface_t* Show(SWindowBase& root, SWindowFrame& frame) {
    root.Redraw();
    return WindowOf(frame)->LastPicture();
  }
};

// The COLORREF (0x00BBGGRR) of an opaque pixel.
inline COLORREF ColorOf(uint32_t pixel) {
  return RGB(static_cast<BYTE>(rendertest::Red(pixel)), static_cast<BYTE>(rendertest::Green(pixel)),
             static_cast<BYTE>(rendertest::Blue(pixel)));
}

}  // namespace controlstest
