// Escape on the firmware notice of the real program, in a left-to-right
// language at scale 1 and a right-to-left one at scale 2: typed as soon as
// the notice shows (while it zooms open), after a click into it, and after
// the main window asked for the keyboard under it (as the music view does
// when its listing ends): each time one Escape closes the notice, and the
// main window then takes a click on "More" (its menu opens). And the whole
// firmware road by the keyboard alone, the focus shown where Tab puts it;
// and Enter held on the notice, whose repeats answer nothing on the
// warning its press showed.
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>

#include "FirmwareRoadSteps.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace noticekeys {

constexpr const char* kNotice = "FirmwareUpgradePanel";
constexpr const char* kOfferButton = "FirmwareUpgrad Button";
constexpr const char* kConfirm = "FirmwareUpgradeWarningPanel/Ok Button";
constexpr int kWaitMs = firmwareroad::kRoadWaitMs;

bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }
bool Gone(const guitest::WidgetState& w) { return !Shown(w); }

enum class Before { kNothing, kClickIntoIt, kMainAsksForTheKeyboard };

// On a screen the main window fits on at scale 2, so that "More" can be
// clicked.
class NoticeKeysTest : public appgui::LargeScreenTest,
                       public ::testing::WithParamInterface<std::tuple<const char*, int>> {
 protected:
  // The program on the simulated pair with a firmware offer, in the case's
  // language and scale; the case is skipped when the main window would not
  // lie on the screen whole.
  void StartProgram(firmwareroad::Road& road) {
    const auto [language, scale] = GetParam();
    road.Serve({{"T700_firmware.bin", std::string(4096, 'f')}, {"T700_boot.cfg", "boot=2\n"}});
    std::string error;
    ASSERT_TRUE(road.Start(&error, language, scale)) << error << road.session->ErrorOutput();
    if (!OnTheScreen(road.session->Find("MenuButton_"))) {
      GTEST_SKIP() << "the screen is too small for the main window at scale " << scale
                   << " (its size was set by an earlier test of this process)";
    }
  }
  // The program started as StartProgram does, its first notice open and
  // settled; null when the case failed or was skipped.
  guitest::ProgramSession* StartWithTheNoticeOpen(firmwareroad::Road& road) {
    StartProgram(road);
    if (HasFatalFailure() || IsSkipped()) return nullptr;
    guitest::ProgramSession& s = *road.session;
    if (!s.WaitFor(kNotice, Shown, kWaitMs) || !s.WaitForIdle()) {
      ADD_FAILURE() << "the notice did not open";
      return nullptr;
    }
    return &s;
  }
  void Click(const guitest::WidgetState& w) {
    input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
  }
  void Key(unsigned long keysym) {
    input.Key(keysym, true);
    input.Key(keysym, false);
  }
  void Escape() { Key(XK_Escape); }
  // Clicks `path` (once idle) until `done` holds: a click during an
  // opening or a fade is not taken.
  bool ClickUntil(guitest::ProgramSession& s, const std::string& path, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (!s.WaitForIdle()) return false;
      const guitest::WidgetState w = s.Find(path);
      if (!Shown(w)) return false;
      Click(w);
      for (int look = 0; look < 100; ++look) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return done();
  }
};

TEST_P(NoticeKeysTest, OneEscapeClosesTheNoticeAndTheWindowTakesClicksAfter) {
  firmwareroad::Road road;
  StartProgram(road);
  if (HasFatalFailure() || IsSkipped()) return;
  guitest::ProgramSession& s = *road.session;
  for (const Before before : {Before::kNothing, Before::kClickIntoIt, Before::kMainAsksForTheKeyboard}) {
    SCOPED_TRACE(static_cast<int>(before));
    // The first notice comes by itself after the start; the others from
    // the offer's button.
    if (before != Before::kNothing) {
      ASSERT_TRUE(s.WaitForProbe("frame-animating", "0", kWaitMs));
      ASSERT_TRUE(ClickUntil(s, kOfferButton, [&] { return Shown(s.Find(kNotice)); })) << "the offer's button";
    }
    ASSERT_TRUE(s.WaitFor(kNotice, Shown, kWaitMs));
    if (before == Before::kClickIntoIt) {
      ASSERT_TRUE(s.WaitForIdle());
      Click(s.Find(std::string(kNotice) + "/Notice Label"));
    } else if (before == Before::kMainAsksForTheKeyboard) {
      ASSERT_TRUE(s.WaitForIdle());
      ASSERT_EQ(s.Request("act\tfocus-main"), "ok");
    }
    // One Escape, whatever the notice is doing (kNothing: most likely
    // still zooming open).
    Escape();
    ASSERT_TRUE(s.WaitFor(kNotice, Gone, kWaitMs)) << "Escape did not close the notice";
    ASSERT_TRUE(s.WaitForProbe("frame-animating", "0", kWaitMs));
    ASSERT_TRUE(ClickUntil(s, "MenuButton_", [&] { return s.Probe("menu") != "closed"; }))
        << "the click on More opened no menu";
    Escape();
    ASSERT_TRUE(s.WaitForProbe("menu", "closed", kWaitMs)) << "Escape closes the menu";
  }
}

// The notice opening while a button of the main window is held down (the
// user presses just as it arrives): the main window, dimmed, never sees
// that press's release, and its pointer grab would send every later click
// to it instead of the notice. The notice takes the next click.
TEST_P(NoticeKeysTest, TheNoticeOpenedDuringAPressOnTheMainWindowTakesTheNextClick) {
  firmwareroad::Road road;
  StartProgram(road);
  if (HasFatalFailure() || IsSkipped()) return;
  guitest::ProgramSession& s = *road.session;
  // The notice that comes by itself after the start goes first.
  ASSERT_TRUE(s.WaitFor(kNotice, Shown, kWaitMs));
  Escape();
  ASSERT_TRUE(s.WaitFor(kNotice, Gone, kWaitMs));
  ASSERT_TRUE(s.WaitForProbe("frame-animating", "0", kWaitMs));
  ASSERT_TRUE(s.WaitForIdle());

  // A press held on the offer's button (a press alone does nothing)...
  const guitest::WidgetState offer = s.Find(kOfferButton);
  ASSERT_TRUE(Shown(offer));
  input.MoveTo(static_cast<int>(std::floor(offer.rect.left + offer.rect.Width() / 2)),
               static_cast<int>(std::floor(offer.rect.top + offer.rect.Height() / 2)));
  input.Button(1, true);
  ASSERT_TRUE(s.WaitForIdle());
  // ...while the notice opens; released once it shows.
  ASSERT_EQ(s.Request("act\toffer-firmware"), "ok");
  ASSERT_TRUE(s.WaitFor(kNotice, Shown, kWaitMs));
  input.Button(1, false);

  ASSERT_TRUE(ClickUntil(s, std::string(kNotice) + "/UpdateLater Button", [&] { return Gone(s.Find(kNotice)); }))
      << "the notice never took a click";
  ASSERT_TRUE(s.WaitForProbe("frame-animating", "0", kWaitMs));
  ASSERT_TRUE(ClickUntil(s, "MenuButton_", [&] { return s.Probe("menu") != "closed"; }))
      << "the click on More opened no menu";
  Escape();
  ASSERT_TRUE(s.WaitForProbe("menu", "closed", kWaitMs));
}

// The firmware's dialogs by the keyboard alone. The notice opens with the
// focus on Update unseen; the first Tab shows it on Later (only Later's
// pixels change), the next on the box above, the next back on Update,
// where Enter shows the warning; Enter there confirms, and once the install
// ends, the end screen's one OK takes Enter (left to right) or Escape
// (right to left): each earbud restarts once.
TEST_P(NoticeKeysTest, TheFirmwareDialogsByTheKeyboardAlone) {
  firmwareroad::Road road;
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  const auto [language, scale] = GetParam();
  road.Serve({{"T700_firmware.bin", body}, {"T700_boot.cfg", "boot=2\n"}});
  std::string error;
  ASSERT_TRUE(road.Start(&error, language, scale)) << error << road.session->ErrorOutput();
  guitest::ProgramSession& s = *road.session;
  const std::string later = std::string(kNotice) + "/UpdateLater Button";
  const std::string update = std::string(kNotice) + "/UpdateNow Button";
  const std::string box = std::string(kNotice) + "/WindowCheckbox";
  ASSERT_TRUE(s.WaitFor(kNotice, Shown, kWaitMs));
  ASSERT_TRUE(s.WaitForIdle());
  // Each Tab: the widget that takes the focus changes on the screen, the
  // one that had it is drawn as before the first key.
  struct Step {
    const char* focused;
    const char* left;  // nullptr: none shows the focus yet
  };
  auto grab = [&](const std::string& path) { return guitest::GrabScreen(s.Find(path).rect); };
  GdkPixbuf* quiet[3] = {grab(update), grab(later), grab(box)};
  const std::string paths[3] = {update, later, box};
  const Step steps[] = {{"later", nullptr}, {"box", "later"}, {"update", "box"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.focused);
    const int focused = std::string(step.focused) == "update" ? 0 : std::string(step.focused) == "later" ? 1 : 2;
    Key(XK_Tab);
    GdkPixbuf* now = guitest::WaitForScreenChange(s.Find(paths[focused]).rect, quiet[focused]);
    EXPECT_GT(guitest::ChangedPixels(quiet[focused], now), 0) << "the focus does not show";
    g_object_unref(now);
    ASSERT_TRUE(s.WaitForIdle());
    if (step.left != nullptr) {
      const int left = std::string(step.left) == "later" ? 1 : 2;
      GdkPixbuf* after = grab(paths[left]);
      EXPECT_EQ(guitest::ChangedPixels(quiet[left], after), 0) << "the focus still shows on " << step.left;
      g_object_unref(after);
    }
  }
  for (GdkPixbuf* picture : quiet) g_object_unref(picture);
  Key(XK_Return);
  ASSERT_TRUE(s.WaitFor("FirmwareUpgradeWarningPanel/Ok Button", Shown, kWaitMs)) << "Enter on Update";
  ASSERT_TRUE(s.WaitForIdle());
  Key(XK_Return);
  // The end screen: the popup's one button reads OK, in the case's language.
  const std::string okText = std::string(language) == "ar-AE" ? "\u0645\u0648\u0627\u0641\u0642" : "OK";
  ASSERT_TRUE(s.WaitFor(
      firmwareroad::kPopupButton,
      [&](const guitest::WidgetState& w) { return Shown(w) && w.enabled && w.text == okText; }, kWaitMs))
      << s.Find(firmwareroad::kPopupButton).text << s.ErrorOutput();
  ASSERT_TRUE(s.WaitForIdle());
  Key(std::string(language) == "ar-AE" ? XK_Escape : XK_Return);
  EXPECT_TRUE(road.WaitForNines(1)) << firmwareroad::Road::Nines(*road.right) << " and "
                                    << firmwareroad::Road::Nines(*road.left);
}

// The warning that Enter opens on the notice (the notice's first key)
// shows its focus on Confirm from its first picture: the first Tab takes
// the mark off Confirm. Escape then closes it.
TEST_P(NoticeKeysTest, TheWarningOpenedByEnterShowsItsFocusAtOnce) {
  firmwareroad::Road road;
  guitest::ProgramSession* opened = StartWithTheNoticeOpen(road);
  if (opened == nullptr) return;
  guitest::ProgramSession& s = *opened;
  const std::string confirm = kConfirm;
  Key(XK_Return);
  ASSERT_TRUE(s.WaitFor(confirm, Shown, kWaitMs)) << "Enter on the open notice";
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_GT(appgui::PixelsChangedBy(s.Find(confirm).rect, [this] { Key(XK_Tab); }), 0)
      << "Confirm showed no focus before the first Tab";
  ASSERT_TRUE(s.WaitForIdle());
  Escape();
  ASSERT_TRUE(s.WaitFor(kNotice, Gone, kWaitMs)) << "Escape on the warning";
}

// Enter held on the notice past the desktop's repeat delay: its press
// shows the warning, and its repeats (the server's own, and presses sent
// while the key is down, which the server passes on as repeats) answer
// nothing there: the warning waits for a press of its own, which Confirm
// then takes.
TEST_P(NoticeKeysTest, AHeldEnterShowsTheWarningAndAnswersNothingThere) {
  firmwareroad::Road road;
  guitest::ProgramSession* opened = StartWithTheNoticeOpen(road);
  if (opened == nullptr) return;
  guitest::ProgramSession& s = *opened;
  const std::string confirm = kConfirm;
  // Let go whatever happens: a key left down would repeat into the next test.
  struct Release {
    guitest::XInput& input;
    ~Release() { input.Key(XK_Return, false); }
  } release{input};
  input.Key(XK_Return, true);
  ASSERT_TRUE(s.WaitFor(confirm, Shown, kWaitMs)) << "Enter on the open notice";
  ASSERT_TRUE(s.WaitForIdle());
  for (int i = 0; i < 5; ++i) input.Key(XK_Return, true);
  // Past the desktop's repeat delay (660 ms on the test's X server): the
  // server's own repeats come as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_TRUE(Shown(s.Find(confirm))) << "a repeat of the Enter that showed the warning answered it";
  input.Key(XK_Return, false);
  ASSERT_TRUE(s.WaitForIdle());
  ASSERT_TRUE(Shown(s.Find(confirm)));
  Key(XK_Return);
  EXPECT_TRUE(s.WaitFor(confirm, Gone, kWaitMs)) << "a new Enter on the warning";
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, NoticeKeysTest,
                         ::testing::Values(std::make_tuple("en-US", 1), std::make_tuple("ar-AE", 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return guitest::LanguageScaleName(std::get<0>(info.param), std::get<1>(info.param));
                         });

}  // namespace noticekeys
