// The scale a window too large for its screen is drawn at, and the frames
// made before and after such a window.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"

namespace {

TEST(ScaleToFitTest, TheLargestScaleNoLargerThanTheDesktopsAtWhichTheWindowFits) {
  struct Case {
    double preferred;
    SSize design;
    SSize area;
    double expected;
  } cases[] = {
      {2.0, {918, 718}, {2560, 1440}, 2.0},
      {2.0, {918, 718}, {2560, 1408}, 1.0},  // a panel takes 32 pixels of the height
      {2.0, {918, 718}, {1600, 1200}, 1.0},  // the width
      {2.0, {918, 718}, {1920, 1080}, 1.0},  // the height
      {1.0, {918, 718}, {1920, 1080}, 1.0},
      {1.0, {918, 718}, {2560, 1440}, 1.0},  // never above the desktop's scale
      {1.0, {918, 718}, {918, 718}, 1.0},    // exactly the area
      {1.0, {918, 718}, {1366, 704}, 0.875},
      {1.0, {918, 718}, {803, 628}, 0.875},  // 803.25 x 628.25 make a window of 803 x 628
      {1.0, {918, 718}, {802, 1000}, 0.75},
      {2.0, {918, 718}, {800, 600}, 0.75},
      {1.0, {918, 718}, {640, 480}, 0.75},  // the smallest: too large still
      {2.0, {400, 180}, {1600, 1200}, 2.0},
      {2.0, {0, 0}, {100, 100}, 2.0},      // nothing to fit (a tip's window before its text)
      {2.0, {918, 718}, {0, 0}, 2.0},      // no work area known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToFit(c.preferred, c.design, c.area), c.expected)
        << c.preferred << " " << ::testing::PrintToString(c.design) << " in " << ::testing::PrintToString(c.area);
  }
}

class ScaleFitFrameTest : public widgettest::WidgetTest {};

// The first window larger than its work area lowers the scale: it is drawn
// smaller, and so is what comes after it (a window it owns), while a window
// made before keeps its own scale through later sizes.
TEST_F(ScaleFitFrameTest, AWindowLargerThanTheWorkAreaLowersTheScaleForWhatFollowsOnly) {
  SetUIScale(2.0);
  host.SetWorkArea(SRect(0, 0, 1600, 1200));
  SWindowBase earlierRoot;
  auto earlier = MakeFrame(earlierRoot, 400, 300);
  EXPECT_EQ(earlier->GetFrameSize(), SSize(800, 600));

  SWindowBase mainRoot;
  auto main = MakeFrame(mainRoot, 918, 718);
  EXPECT_EQ(GetUIScale(), 1.0);
  EXPECT_EQ(main->GetFrameSize(), SSize(918, 718));
  EXPECT_EQ(main->GetScaleFactor(), 1.0);
  EXPECT_EQ(mainRoot.GetScaleFactor(), 1.0);

  fwtest::TestFrame owned;
  ASSERT_TRUE(owned.Create(main.get(), SSize(450, 300), L"owned"));
  EXPECT_EQ(owned.GetFrameSize(), SSize(450, 300));
  EXPECT_EQ(owned.GetScaleFactor(), 1.0);

  earlier->WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 700));
  EXPECT_EQ(earlier->GetScaleFactor(), 2.0);
  EXPECT_EQ(earlier->GetDesignSize(), SSize(500, 350));
}

TEST_F(ScaleFitFrameTest, AWindowTooLargeEvenAtScaleOneIsDrawnAtSevenEighthsWithTextToMatch) {
  host.SetWorkArea(SRect(0, 0, 1366, 704));
  SWindowBase root;
  auto frame = MakeFrame(root, 918, 718);
  EXPECT_EQ(frame->GetFrameSize(), SSize(803, 628));
  EXPECT_EQ(root.GetScaleFactor(), 0.875);
  // Texts shrink no less than the boxes laid out for them.
  for (const int height : {-11, -12, -13, -17, -40}) {
    EXPECT_LE(ScaledFontPixelSize(height, 0.875), -height * 0.875) << height;
    EXPECT_LE(ScaledFontPixelSize(height, 0.75), -height * 0.75) << height;
  }
}

}  // namespace
