// The main window on screens of several sizes and scales, each an X server
// of its own without a window manager (nothing could drag a window back):
// where the X server shows it, the window lies in the middle of the screen
// where it fits, and at the screen's top-left corner where it is larger,
// never above or left of the screen, so that its title bar is always on the
// screen (and "More", minimise and the close box wherever the width fits).
#include <gtest/gtest.h>

#include <string>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"

namespace {

class MainWindowPlacementTest : public ::testing::TestWithParam<guitest::ScreenCase> {};

TEST_P(MainWindowPlacementTest, TheWindowIsCentredOrAtTheTopLeftCornerWithItsTitleBarOnTheScreen) {
  const guitest::ScreenCase& c = GetParam();
  guitest::XScreen screen(c.width, c.height);
  ASSERT_TRUE(screen.Ok()) << screen.Error();
  olvotest::TempFolder announce;
  guitest::ProgramSession s;
  s.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"NotifyUpdate", olvo::RegValue::Number(0));
  s.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", olvo::RegValue::Text(L"en-US"));
  std::string error;
  ASSERT_TRUE(s.Start(OLVO_NUVIK_PROGRAM, {}, &error,
                      {{"DISPLAY", screen.Name()},
                       {"GDK_SCALE", std::to_string(c.scale)},
                       {"OLVO_SIMULATED_EARBUDS", announce.Path()}}))
      << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  SRect placed;
  const std::string misplaced = screen.MisplacedWindowOf(s.Pid(), &placed);
  ASSERT_GT(placed.Width(), 0) << misplaced << "\n" << s.ErrorOutput();
  EXPECT_EQ(misplaced, "");
  // The title bar begins on the screen, so the window can be dragged by
  // it; its buttons at its right end are on the screen too unless the
  // window is wider than the screen (then a drag by the title bar brings
  // them in).
  const SRect onScreen(0, 0, c.width, c.height);
  const guitest::WidgetState bar = s.Find("MainTitleBar");
  ASSERT_TRUE(bar.found);
  EXPECT_TRUE(onScreen.Contains(bar.rect.TopLeft())) << ::testing::PrintToString(bar.rect);
  for (const char* button : {"MenuButton_", "MinButton", "CloseButton"}) {
    const guitest::WidgetState w = s.Find(button);
    ASSERT_TRUE(w.found) << button;
    const bool shown = onScreen.Contains(w.rect.TopLeft()) && onScreen.Contains(SPoint(w.rect.right, w.rect.bottom));
    if (placed.Width() <= c.width) {
      EXPECT_TRUE(shown) << button << " at " << ::testing::PrintToString(w.rect);
    }
    EXPECT_GE(w.rect.top, 0) << button;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowPlacementTest,
                         ::testing::Values(guitest::ScreenCase{"s1366x768_scale1", 1366, 768, 1},
                                           guitest::ScreenCase{"s1920x1080_scale1", 1920, 1080, 1},
                                           guitest::ScreenCase{"s2560x1440_scale2", 2560, 1440, 2},
                                           guitest::ScreenCase{"s1600x1200_scale2", 1600, 1200, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
