#pragma once
// Headless frames for the home views' widgets: the core's frames on the fake
// clock, the framework's fonts, the program's pictures from the build's
// "res" folder, and pictures made in code.
#include <gtest/gtest.h>

#include <memory>

#include "RenderTestSupport.h"
#include "ScrollTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SToolTipWindow.h"

namespace hometest {

class HomeTest : public scrolltest::ScrollTest {
 protected:
  HomeTest() {
    SetRightToLeftForLocale(L"en-US");
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    host.SetTick(20000);
  }
  ~HomeTest() override {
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

// An opaque picture of one colour (0xAARRGGBB), made in code, at a scale.
inline std::unique_ptr<SImage> SolidPicture(int width, int height, uint32_t argb = 0xFF00FF00u, double scale = 1.0) {
  return std::unique_ptr<SImage>(SImage::FromSurface(rendertest::SolidSurface(width, height, argb), scale));
}

}  // namespace hometest
