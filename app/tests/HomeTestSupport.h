#pragma once
// Headless frames for the home views' widgets: the controls' test frames
// (fake clock, the framework's fonts, pixel reads) with the program's
// pictures from the build's "res" folder.
#include <gtest/gtest.h>

#include <memory>

#include "FakeClockFrame.h"
#include "virelle/SLocale.h"

namespace hometest {

class HomeTest : public controlstest::ControlTest {
 protected:
  HomeTest() { SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR)); }
};

// The texts of the language from here on. A second choice of language
// only adds the keys still missing, as the program's one choice at its
// start does: the store is emptied first.
inline void UseLanguage(const wchar_t* code) {
  AfxGetLocale()->ExitLocale();
  AfxGetLocale()->SetLocale(code);
}

// The program in that language (its texts, fonts and reading direction) at
// that display scale, as it is when it starts so; the test goes back to
// English with UseLanguage(L"en-US") (the fixture resets the rest).
inline void UseLanguageAndScale(const wchar_t* code, double scale = 1.0) {
  SetUIScale(scale);
  SetRightToLeftForLocale(code);
  UseLanguage(code);
  ReleaseFonts();
  InitFonts(code);
}

// An opaque picture of one colour (0xAARRGGBB), made in code, at a scale.
inline std::unique_ptr<SImage> SolidPicture(int width, int height, uint32_t argb = 0xFF00FF00u, double scale = 1.0) {
  return std::unique_ptr<SImage>(SImage::FromSurface(rendertest::SolidSurface(width, height, argb), scale));
}

}  // namespace hometest
