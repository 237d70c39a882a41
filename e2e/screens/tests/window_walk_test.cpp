// The real program in real windows under the harness's X server, in a few
// languages of each script at both display scales: the user's own clicks
// bring up each screen, the test driver draws each frame whole with the
// text checks on and lists what they found. Escape typed on the keyboard
// closes the about dialog again. Each language and scale leaves a contact
// sheet of the frames' pictures (<language>-scale<n>-windows.png).
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ScreensWalk.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/Files.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;
using screenswalk::Finding;

constexpr const char* kProgram = OLVO_NUVIK_PROGRAM;
// The main window at the double scale (1836 x 1436) fits on the screen.
constexpr int kScreenWidth = 2560;
constexpr int kScreenHeight = 1600;

using screenswalk::WalkParam;

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream parts(line);
  for (std::string part; std::getline(parts, part, separator);) out.push_back(part);
  return out;
}

class WindowWalk : public ::testing::TestWithParam<WalkParam> {
 protected:
  WindowWalk() : language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::StartDisplay(&error, kScreenWidth, kScreenHeight)) << error;
    ASSERT_TRUE(input.IsOpen());
    session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language",
                             olvo::RegValue::Text(CString::FromUtf8(language).str()));
    ASSERT_TRUE(session.Start(kProgram, {}, &error, {{"GDK_SCALE", std::to_string(scale)}})) << error;
    ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput();
    ASSERT_TRUE(session.WaitFor("MainPanel", [](const WidgetState& w) { return w.found && w.visible; }))
        << session.ErrorOutput();
  }

  // The frame holding the widget at `path`, drawn whole once it has come to
  // rest (its picture unchanged for a second: the views show after a delay
  // and fade in), with what the checks found in it.
  void Take(const std::string& screen, const std::string& path) {
    const std::string file = screenswalk::OutputStem(language, scale) + "-" + std::to_string(taken++) + ".png";
    std::string before;
    auto since = std::chrono::steady_clock::now();
    const auto end = since + std::chrono::seconds(30);
    bool still = false;
    while (!still && std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(session.Request("png\t" + path + "\t" + file), "ok") << screen;
      const std::string now = olvotest::ReadFile(file);
      if (now != before) {
        before = now;
        since = std::chrono::steady_clock::now();
      }
      still = std::chrono::steady_clock::now() - since >= std::chrono::seconds(1);
      // Each look has the program paint and pack a picture of the frame: a
      // few looks a second see the fade end as well as ten did.
      if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(still) << screen << " never came to rest";
    std::string request = "texts\t" + path;
    for (const CString& name : screenswalk::WholeNames()) request += "\t" + name.ToUtf8();
    const std::string reply = session.Request(request);
    const std::vector<std::string> fields = Fields(reply, '\t');
    ASSERT_FALSE(fields.empty());
    ASSERT_EQ(fields[0], "ok") << reply;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::vector<std::string> p = Fields(fields[i], '|');
      ASSERT_GE(p.size(), 5u) << fields[i];
      STextReport r;
      r.frame = CString::FromUtf8(p[0]);
      r.widget = CString::FromUtf8(p[1]);
      r.widgetClass = CString::FromUtf8(p[2]);
      r.text = CString::FromUtf8(p[3]);
      std::string reason = p[4];
      for (size_t k = 5; k < p.size(); ++k) reason += "|" + p[k];
      r.reason = CString::FromUtf8(reason);
      findings.push_back(screenswalk::FindingOf(screen, language, scale, r));
    }
    cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) sheet.Add(screen, picture);
    cairo_surface_destroy(picture);
    std::filesystem::remove(file);
  }
  void Click(const SPoint& p) { input.Click(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))); }
  static SPoint Centre(const WidgetState& w) {
    return SPoint(w.rect.left + w.rect.Width() / 2, w.rect.top + w.rect.Height() / 2);
  }
  bool MenuOpen() { return session.Probe("menu") != "closed"; }

  const std::string language;
  const int scale;
  guitest::XInput input;
  ProgramSession session;
  std::vector<Finding> findings;
  screenswalk::ContactSheet sheet;
  int taken = 0;
};

TEST_P(WindowWalk, NoTextIsCutMisplacedOrDrawnOverAnotherAndEscapeClosesTheAboutDialog) {
  Take("welcome", "MainPanel");

  // "More" opens the window menu.
  const WidgetState more = session.Find("MenuButton_");
  ASSERT_TRUE(more.found);
  Click(Centre(more));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!MenuOpen() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(MenuOpen());
  Take("window menu", "MenuItemPanel");

  // About: the third row, below the first row (30 high) and a separator.
  // The menu's zoom keeps clicks out for a moment; a click that came too
  // early leaves the menu open and is repeated.
  const WidgetState rows = session.Find("MenuItemPanel");
  ASSERT_TRUE(rows.found);
  // Found by the share of the menu's height, which holds whether the menu
  // is drawn at the display's scale or not.
  const SPoint about(rows.rect.left + rows.rect.Width() / 2, rows.rect.top + rows.rect.Height() * 46 / 93);
  while (session.Probe("commands").empty() && std::chrono::steady_clock::now() < end) {
    Click(about);
    session.WaitForProbe("commands", "604", 500);
  }
  ASSERT_EQ(session.Probe("commands"), "604");
  ASSERT_TRUE(session.WaitFor("AboutDapra", [](const WidgetState& w) { return w.found && w.visible; }));
  Take("about", "AboutDapra");

  // Escape on the keyboard, with the pointer resting where the menu was.
  input.Key(XK_Escape, true);
  input.Key(XK_Escape, false);
  EXPECT_TRUE(session.WaitFor("AboutDapra", [](const WidgetState& w) { return !w.found; }, 20000))
      << "Escape did not close the about dialog";

  screenswalk::Report(screenswalk::OutputStem(language, scale) + "-windows", sheet, findings);
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowWalk, ::testing::ValuesIn(screenswalk::FiveLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
