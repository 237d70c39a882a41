// The main window on screens of several sizes, work areas and scales, each
// an X server of its own without a window manager (nothing could drag a
// window back), with the earbuds plugged in so that the music view shows:
// the window is drawn at the largest scale at which it fits the work area
// the desktop reports, lies in its middle, and every control a user needs
// (the title bar, "More", minimise, the close box, "Add tracks") lies on
// it; a click on "More" opens the window menu there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "MusicRoadSteps.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

bool Inside(const SRect& outer, const SRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

class MainWindowPlacementTest : public ::testing::TestWithParam<guitest::ScreenCase> {};

TEST_P(MainWindowPlacementTest, TheWindowFitsTheWorkAreaWithEveryControlOnItAndMoreOpensTheMenu) {
  const guitest::ScreenCase& c = GetParam();
  guitest::XScreen screen(c);
  ASSERT_TRUE(screen.Ok() && screen.Error().empty()) << screen.Error();
  guitest::XInput input(screen.Name());
  ASSERT_TRUE(input.IsOpen());
  musicroad::MusicRoad road(input);
  road.environment = {{"DISPLAY", screen.Name()}, {"GDK_SCALE", std::to_string(c.scale)}};
  std::string error;
  ASSERT_TRUE(road.Start(OLVO_NUVIK_PROGRAM, {{"song.mp3", "ID3 a short song"}}, &error)) << error;
  guitest::ProgramSession& s = road.Session();

  SRect placed;
  const std::string misplaced = screen.MisplacedWindowOf(s.Pid(), &placed);
  ASSERT_GT(placed.Width(), 0) << misplaced << "\n" << s.ErrorOutput();
  EXPECT_EQ(misplaced, "");
  EXPECT_EQ(placed.Width(), c.windowWidth);
  EXPECT_EQ(placed.Height(), c.windowHeight);
  // The program's own idea of where its widgets are is the X server's (to
  // the pixel: a window drawn at 7/8 or 3/4 has edges between pixels).
  const guitest::WidgetState panel = s.Find("MainPanel");
  ASSERT_TRUE(panel.found);
  EXPECT_TRUE(std::abs(panel.rect.left - placed.left) < 1 && std::abs(panel.rect.top - placed.top) < 1 &&
              std::abs(panel.rect.right - placed.right) < 1 && std::abs(panel.rect.bottom - placed.bottom) < 1)
      << ::testing::PrintToString(panel.rect) << " against " << ::testing::PrintToString(placed);

  const SRect work = screen.WorkArea();
  for (const char* control : {"MainTitleBar", "MenuButton_", "MinButton", "CloseButton", "Music View/Button Add"}) {
    const guitest::WidgetState w = s.Find(control);
    ASSERT_TRUE(w.found && w.visible) << control;
    EXPECT_TRUE(Inside(work, w.rect)) << control << " at " << ::testing::PrintToString(w.rect) << " off the work area "
                                      << ::testing::PrintToString(work);
  }

  // A click in the middle of "More" opens the menu, on the work area. A
  // click while the view still fades in is not taken: clicked again until
  // the menu shows.
  ASSERT_TRUE(s.WaitForTransitions());
  const guitest::WidgetState more = s.Find("MenuButton_");
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    input.Click(static_cast<int>(std::floor(more.rect.left + more.rect.Width() / 2)),
                static_cast<int>(std::floor(more.rect.top + more.rect.Height() / 2)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!opened && std::chrono::steady_clock::now() < end) {
      opened = s.Probe("menu").find("About PC software") != std::string::npos;
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(opened) << s.Probe("menu");
  const guitest::WidgetState rows = s.Find("Panel/MenuItemPanel");
  ASSERT_TRUE(rows.found);
  EXPECT_TRUE(Inside(work, rows.rect)) << ::testing::PrintToString(rows.rect);
  std::string gdk;
  ASSERT_TRUE(guitest::OpenDisplay(&gdk)) << gdk;
  EXPECT_FALSE(screen.SaveScreen(std::string("main-window-fit-") + c.name).empty());
}

// Designed 918 x 718: at scale 2, 1836 x 1436; at 7/8, 803 x 628; at 3/4,
// 688 x 538.
INSTANTIATE_TEST_SUITE_P(
    Screens, MainWindowPlacementTest,
    ::testing::Values(guitest::ScreenCase{"s1600x1200_scale2", 1600, 1200, 0, 2, 918, 718},
                      guitest::ScreenCase{"s1920x1080_scale2", 1920, 1080, 0, 2, 918, 718},
                      guitest::ScreenCase{"s2560x1440_scale2", 2560, 1440, 0, 2, 1836, 1436},
                      guitest::ScreenCase{"s2560x1440_panel32_scale2", 2560, 1440, 32, 2, 918, 718},
                      guitest::ScreenCase{"s1920x1080_scale1", 1920, 1080, 0, 1, 918, 718},
                      guitest::ScreenCase{"s1366x768_scale1", 1366, 768, 0, 1, 918, 718},
                      guitest::ScreenCase{"s1366x768_panel64_scale1", 1366, 768, 64, 1, 803, 628},
                      guitest::ScreenCase{"s800x600_scale2", 800, 600, 0, 2, 688, 538}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
