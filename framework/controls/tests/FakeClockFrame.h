#pragma once
// Headless frames for the control tests: the core's frames whose timers run
// on the fake clock (ScrollTestSupport), with the framework's fonts from
// the pinned test configuration (RenderTestSupport) and pixel reads of what
// a frame shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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

// How far apart two colours are: the sum of the channel differences.
inline int Distance(COLORREF a, COLORREF b) {
  return std::abs(int(GetRValue(a)) - int(GetRValue(b))) + std::abs(int(GetGValue(a)) - int(GetGValue(b))) +
         std::abs(int(GetBValue(a)) - int(GetBValue(b)));
}

// The pixel of [left, right) x [top, bottom) farthest from `face`: the
// colour of text drawn over a plain face.
inline COLORREF FarthestFrom(cairo_surface_t* surface, int left, int top, int right, int bottom, COLORREF face) {
  COLORREF best = face;
  int bestDistance = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const COLORREF c = ColorOf(rendertest::Pixel(surface, x, y));
      if (const int d = Distance(c, face); d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  }
  return best;
}

// An opaque picture of one colour, made in code.
inline std::unique_ptr<SImage> SolidPicture(int width, int height, COLORREF c) {
  const uint32_t argb = 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
  return std::unique_ptr<SImage>(SImage::FromSurface(rendertest::SolidSurface(width, height, argb), 1.0));
}

}  // namespace controlstest
