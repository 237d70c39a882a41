// The real program on the harness's X server: its window, the title bar's
// menu, dragging by the caption, the close button, and the single-instance
// lock between two processes.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "AppGuiSupport.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

constexpr const char* kProgram = OLVO_NUVIK_PROGRAM;
constexpr const char* kMenuOpen = "Device settings:0|-|About PC software:1|-|Balance earbud data:0|-";

bool Found(const WidgetState& w) { return w.found && w.visible; }

struct Pixel {
  int r = -1;
  int g = -1;
  int b = -1;
};

Pixel ScreenPixel(int x, int y) {
  Pixel p;
  GdkPixbuf* shot = guitest::GrabScreen(x, y, 1, 1);
  if (shot == nullptr) return p;
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  p = Pixel{px[0], px[1], px[2]};
  g_object_unref(shot);
  return p;
}

using appgui::SaveScreen;

class AppGuiTest : public appgui::DisplayTest {
 protected:
  // Started with failures logged, driver answering.
  void Start(ProgramSession& session) {
    session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", olvo::RegValue::Number(1));
    std::string error;
    ASSERT_TRUE(session.Start(kProgram, {}, &error)) << error;
    ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput();
    ASSERT_TRUE(session.WaitFor("MainPanel", Found)) << session.ErrorOutput();
  }
  static SPoint Centre(const WidgetState& w) {
    return SPoint(std::floor(w.rect.left + w.rect.Width() / 2), std::floor(w.rect.top + w.rect.Height() / 2));
  }
  void ClickAt(const SPoint& p) { input.Click(static_cast<int>(p.x), static_cast<int>(p.y)); }
  // Clicks the open menu's About row until its command is delivered: row 0
  // (30 high), a separator (1 high), then About. The menu's zoom keeps clicks
  // out for a moment; a click that came too early leaves the menu open and is
  // repeated.
  void ChooseAbout(ProgramSession& s) {
    const WidgetState rows = s.Find("Panel/MenuItemPanel");
    ASSERT_TRUE(rows.found);
    const SPoint about(rows.rect.left + 40, rows.rect.top + 31 + 15);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.Probe("commands").empty() && std::chrono::steady_clock::now() < end) {
      ClickAt(about);
      s.WaitForProbe("commands", "604", 500);
    }
  }
  void ClickWidget(ProgramSession& s, const std::string& path) {
    const WidgetState w = s.Find(path);
    ASSERT_TRUE(w.found) << path;
    ClickAt(Centre(w));
  }
};

TEST_F(AppGuiTest, TheWindowMapsAt918By718CentredAndIsDrawn) {
  ProgramSession s;
  Start(s);
  const WidgetState panel = s.Find("MainPanel");
  EXPECT_EQ(panel.rect.Width(), 918);
  EXPECT_EQ(panel.rect.Height(), 718);
  EXPECT_EQ(panel.rect.left, (1280 - 918) / 2);
  EXPECT_EQ(panel.rect.top, (1024 - 718) / 2);
  const WidgetState bar = s.Find("MainPanel/MainTitleBar");
  ASSERT_TRUE(bar.found);
  EXPECT_EQ(bar.rect.Height(), 38);
  EXPECT_TRUE(s.Find("ContentArea/Main View").found);
  EXPECT_EQ(s.Find("MenuButton_").text, "More");
  EXPECT_EQ(s.Request("find\tNo Such Widget"), "none");
  // The title bar's white shows on the screen once the window is drawn.
  const int x = static_cast<int>(bar.rect.left + bar.rect.Width() / 2);
  const int y = static_cast<int>(bar.rect.top + 3);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Pixel p = ScreenPixel(x, y);
  while ((p.r != 255 || p.g != 255 || p.b != 255) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p = ScreenPixel(x, y);
  }
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 255);
  SaveScreen(panel.rect, "app-main-window");
}

TEST_F(AppGuiTest, MoreOpensTheMenuAClickOutsideClosesItAndMoreToggles) {
  ProgramSession s;
  Start(s);
  EXPECT_EQ(s.Probe("menu"), "closed");
  ClickWidget(s, "MenuButton_");
  ASSERT_TRUE(s.WaitForProbe("menu", kMenuOpen)) << s.Probe("menu");
  const WidgetState rows = s.Find("Panel/MenuItemPanel");
  ASSERT_TRUE(rows.found);
  // Drawn once its zoom is over: the first separator's grey line shows.
  const int lineX = static_cast<int>(rows.rect.left + 5);
  const int lineY = static_cast<int>(rows.rect.top + 30);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Pixel line = ScreenPixel(lineX, lineY);
  while (line.r != 0xE0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line = ScreenPixel(lineX, lineY);
  }
  EXPECT_EQ(line.r, 0xE0);
  EXPECT_EQ(line.g, 0xE0);
  SRect shot = rows.rect;
  shot.left -= 120;
  shot.top -= 60;
  shot.right += 10;
  shot.bottom += 10;
  SaveScreen(shot, "app-window-menu");

  // A click on the content area closes it.
  ClickAt(Centre(s.Find("ContentArea")));
  ASSERT_TRUE(s.WaitForProbe("menu", "closed"));

  // "More" twice opens and closes; the third time opens again.
  ClickWidget(s, "MenuButton_");
  ASSERT_TRUE(s.WaitForProbe("menu", kMenuOpen));
  ClickWidget(s, "MenuButton_");
  ASSERT_TRUE(s.WaitForProbe("menu", "closed"));
  ClickWidget(s, "MenuButton_");
  EXPECT_TRUE(s.WaitForProbe("menu", kMenuOpen)) << s.Probe("menu");
}

TEST_F(AppGuiTest, AboutPcSoftwareDeliversItsCommand) {
  ProgramSession s;
  Start(s);
  ClickWidget(s, "MenuButton_");
  ASSERT_TRUE(s.WaitForProbe("menu", kMenuOpen));
  ChooseAbout(s);
  EXPECT_EQ(s.Probe("commands"), "604");
  EXPECT_TRUE(s.WaitForProbe("menu", "closed"));
}

// The menu dismissed by Escape, a row chosen by a click and its dialog
// closed by Escape: each time, the next click on "More" opens the menu.
TEST_F(AppGuiTest, AfterARowIsChosenOrTheMenuDismissedMoreOpensItAgain) {
  ProgramSession s;
  Start(s);
  auto openMenu = [&](const char* after) {
    ClickWidget(s, "MenuButton_");
    EXPECT_TRUE(s.WaitForProbe("menu", kMenuOpen)) << "after " << after << ": " << s.Probe("menu");
  };
  auto typeKey = [&](unsigned long keysym) {
    input.Key(keysym, true);
    input.Key(keysym, false);
  };
  // The about dialog shows over the dimmed window; Escape closes it, and
  // the main window takes clicks again once its dimming has faded.
  auto closeAboutByEscape = [&](const char* after) {
    ASSERT_TRUE(s.WaitFor("AboutDapra", Found)) << after << ": the about dialog shows";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Found(s.Find("AboutDapra")) && std::chrono::steady_clock::now() < end) {
      typeKey(XK_Escape);
      s.WaitFor("AboutDapra", [](const WidgetState& w) { return !Found(w); }, 500);
    }
    ASSERT_FALSE(Found(s.Find("AboutDapra"))) << after << ": Escape closes the about dialog";
    ASSERT_TRUE(s.WaitForProbe("frame-animating", "0")) << after;
  };

  openMenu("the start");
  typeKey(XK_Escape);
  ASSERT_TRUE(s.WaitForProbe("menu", "closed")) << "Escape closes the menu";
  openMenu("Escape");

  ChooseAbout(s);
  ASSERT_EQ(s.Probe("commands"), "604");
  EXPECT_TRUE(s.WaitForProbe("menu", "closed"));
  closeAboutByEscape("About chosen by a click");
  openMenu("About chosen by a click");
}

TEST_F(AppGuiTest, DraggingTheCaptionMovesTheWindow) {
  ProgramSession s;
  Start(s);
  const WidgetState before = s.Find("MainPanel");
  const WidgetState bar = s.Find("MainTitleBar");
  const int x0 = static_cast<int>(bar.rect.left + 300);
  const int y0 = static_cast<int>(bar.rect.top + 19);
  input.MoveTo(x0, y0);
  input.Button(1, true);
  // The drag starts where the press was taken in: the pointer moves on
  // once it has.
  ASSERT_TRUE(s.WaitForProbe("drag", "1"));
  for (int step = 1; step <= 4; ++step) {
    input.MoveTo(x0 + 15 * step, y0 + 10 * step);
    s.Request("ping");
  }
  input.Button(1, false);
  ASSERT_TRUE(s.WaitFor("MainPanel", [&](const WidgetState& w) {
    return std::abs(w.rect.left - (before.rect.left + 60)) <= 1 && std::abs(w.rect.top - (before.rect.top + 40)) <= 1;
  })) << s.Find("MainPanel").rect.left << "," << s.Find("MainPanel").rect.top;
}

TEST_F(AppGuiTest, TheCloseButtonEndsTheProgramWithZero) {
  ProgramSession s;
  Start(s);
  ClickWidget(s, "CloseButton");
  EXPECT_EQ(s.WaitForExit(60000), 0) << s.ErrorOutput();
}

TEST_F(AppGuiTest, ASecondStartEndsWithZeroAndAKilledFirstDoesNotBlockTheNext) {
  ProgramSession first;
  Start(first);
  ProgramSession second(first.Folder());
  std::string error;
  ASSERT_TRUE(second.Start(kProgram, {}, &error)) << error;
  EXPECT_EQ(second.WaitForExit(60000), 0) << second.ErrorOutput();
  EXPECT_NE(second.ErrorOutput().find("OlvoNuvik aready running"), std::string::npos) << second.ErrorOutput();
  EXPECT_EQ(first.Request("ping"), "ok") << "the first instance is not disturbed";

  first.Kill(SIGKILL);
  int signal = 0;
  EXPECT_EQ(first.WaitForExit(60000, &signal), -1);
  EXPECT_EQ(signal, SIGKILL);
  ProgramSession third(first.Folder());
  ASSERT_TRUE(third.Start(kProgram, {}, &error)) << error;
  EXPECT_TRUE(third.WaitForDriver()) << "the lock file left behind does not block the start: " << third.ErrorOutput();
}

}  // namespace
