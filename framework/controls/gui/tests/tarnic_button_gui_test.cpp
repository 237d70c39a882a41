#include <string>

#include "GuiTestSupport.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/TarnicButton.h"

namespace {

class Counter : public IButtonDelegate {
 public:
  void Button_Clicked(SButton*) override { ++clicks; }
  int clicks = 0;
};

class TarnicButtonGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  }
  void TearDown() override {
    SImage::SetProgramFolder(CString());
    ReleaseFonts();
    GuiTest::TearDown();
  }
};

TEST_F(TarnicButtonGuiTest, AnXTestClickRaisesExactlyOneClick) {
  guitest::RecordingFrame frame;
  ASSERT_TRUE(frame.Open(100, 100, 300, 120));
  TarnicButton button;
  button.style = 1;
  button.SetStyle(L"Update");
  const SMargin m(40, 40, -1, -1);
  const SSize s(120, 32);
  ASSERT_TRUE(button.Create(L"update", &frame.root, &m, &s));
  Counter counter;
  button.owner = &counter;
  ASSERT_TRUE(ShowAndWait(frame));
  guitest::XInput input;
  ASSERT_TRUE(input.IsOpen());
  const SRect at = ServerRect(WindowOf(frame));
  input.Click(static_cast<int>(at.left) + 80, static_cast<int>(at.top) + 55);
  EXPECT_TRUE(guitest::RunUntil(dispatcher(), [&] { return counter.clicks >= 1; }));
  guitest::RunFor(dispatcher(), 100);
  EXPECT_EQ(counter.clicks, 1);
  frame.DestroyWindow();
}

// The width of the run of non-background pixels that starts at the face's
// left edge on row `y` (the background is the pixel at the row's start).
int FaceWidth(GdkPixbuf* shot, int y) {
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* row = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot);
  auto same = [&](int a, int b) {
    return row[a * channels] == row[b * channels] && row[a * channels + 1] == row[b * channels + 1] &&
           row[a * channels + 2] == row[b * channels + 2];
  };
  const int width = gdk_pixbuf_get_width(shot);
  int left = 0;
  while (left < width && same(left, 0)) ++left;
  int right = width - 1;
  while (right > left && same(right, 0)) --right;
  return right - left + 1;
}

// One button of every style the programs use, for review by eye.
TEST_F(TarnicButtonGuiTest, ScreenshotOfTheUsedStylesAtScale1And2) {
  for (int dpi : {96, 192}) {
    Start(dpi);
    ReleaseFonts();
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    const int scale = dpi / 96;
    const int styles[] = {1, 2, 10, 12, 13, 14};
    // The frame follows the display scale: its window is the design size
    // times the scale, and everything in it is drawn at that scale.
    guitest::RecordingFrame frame;
    ASSERT_TRUE(frame.Open(50, 50, 160, 6 * 44 + 20, /*scaleMode=*/1));
    SColorWindowBase backdrop;  // plain, so that the faces' edges can be found
    backdrop.color = 0x404040;
    const SMargin all(0, 0, 0, 0);
    const SSize whole(160, 6 * 44 + 20);
    ASSERT_TRUE(backdrop.Create(&frame.root, L"backdrop", &all, &whole, TRUE));
    TarnicButton buttons[6];
    for (int i = 0; i < 6; ++i) {
      buttons[i].style = styles[i];
      buttons[i].SetStyle(L"Update now");
      const SMargin m(10, 10 + 44 * i, -1, -1);
      const SSize s(130, 32);
      ASSERT_TRUE(buttons[i].Create(L"button", &backdrop, &m, &s));
    }
    ASSERT_TRUE(ShowAndWait(frame));
    guitest::RunFor(dispatcher(), 100);
    const SRect r = ServerRect(WindowOf(frame));
    GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                          static_cast<int>(r.Width()), static_cast<int>(r.Height()));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 160 * scale);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), (6 * 44 + 20) * scale);
    EXPECT_EQ(FaceWidth(shot, (10 + 16) * scale), 130 * scale) << "scale " << scale;
    EXPECT_FALSE(guitest::SavePng(shot, "styled-buttons-scale" + std::to_string(scale)).empty());
    g_object_unref(shot);
    frame.DestroyWindow();
  }
}

}  // namespace
