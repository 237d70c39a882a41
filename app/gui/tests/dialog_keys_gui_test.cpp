// The dialogs' keys against their timing, through the real program's
// windows, in a left-to-right language at scale 1 and a right-to-left one
// at scale 2: an Enter typed just after the Delete that asks the delete
// question (before the user could see it) deletes nothing, nor does an
// Enter held down since then, nor an Enter typed before its last picture
// reached the screen; the question, opened by a key, shows its
// focus on OK from its first picture, and Enter once it is open deletes.
// On the same-name question and the device settings Enter with the focus
// on an option answers; the about box's licence link shows the focus once
// Tab reaches it.
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <tuple>

#include "AppGuiSupport.h"
#include "MusicRoadSteps.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace dialogkeysgui {

using musicroad::MusicRoad;

bool Gone(const guitest::WidgetState& w) { return !w.found || !w.visible; }

// On a screen the main window fits on at scale 2.
class DialogKeysGuiTest : public appgui::LargeScreenTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, int>> {
 protected:
  void TearDown() override { road.reset(); }
  // A program of its own with three tracks on each earbud, in the case's
  // language and scale.
  void StartWithThreeTracks() {
    road = std::make_unique<MusicRoad>(input);
    road->SetLanguageAndScale(std::get<0>(GetParam()), std::get<1>(GetParam()));
    std::string error;
    ASSERT_TRUE(road->Start({{"a.wav", "RIFF a"}, {"b.wav", "RIFF b"}, {"c.wav", "RIFF c"}}, &error)) << error;
  }
  // The question's OK, named by its word in the case's language.
  static std::string QuestionOk() {
    return std::string("SMessageButtonPanel/") +
           (std::string(std::get<0>(GetParam())) == "ar-AE" ? "\u0645\u0648\u0627\u0641\u0642" : "OK");
  }
  // Selects the first row; false when the table does not take the click.
  bool SelectFirstRow() {
    constexpr int kRowHalf = 20;  // inside the first row at either scale
    const guitest::WidgetState table = road->Session().Find("Music View/Music Table View");
    for (int attempt = 0; attempt < 20; ++attempt) {
      input.Click(static_cast<int>(table.rect.left + table.rect.Width() / 2),
                  static_cast<int>(table.rect.top + kRowHalf));
      if (road->Session().WaitForProbe("music-rows", "3 1 0", 3000)) return true;
    }
    return false;
  }
  // "More", then the row whose middle lies `rowMiddle` design units below
  // the rows' top, until `shown` shows: clicks during the menu's or the
  // window's fades are not taken. True once `shown` shows, its opening
  // over.
  bool OpenFromTheMenu(int rowMiddle, const std::string& shown) {
    guitest::ProgramSession& s = road->Session();
    const int scale = std::get<1>(GetParam());
    for (int attempt = 0; attempt < 20 && !musicroad::Shown(s.Find(shown)); ++attempt) {
      if (!s.WaitForIdle()) return false;
      if (s.Probe("menu") == "closed") {
        const guitest::WidgetState more = s.Find("MenuButton_");
        input.Click(static_cast<int>(more.rect.left + more.rect.Width() / 2),
                    static_cast<int>(more.rect.top + more.rect.Height() / 2));
        s.WaitFor("Panel/MenuItemPanel", musicroad::Shown, 2000);
      }
      const guitest::WidgetState rows = s.Find("Panel/MenuItemPanel");
      if (!musicroad::Shown(rows)) continue;
      input.Click(static_cast<int>(rows.rect.left + rows.rect.Width() / 2),
                  static_cast<int>(rows.rect.top + rowMiddle * scale));
      s.WaitFor(shown, musicroad::Shown, 1000);
    }
    return s.WaitFor(shown, musicroad::Shown, musicroad::kRoadWaitMs) && s.WaitForTransitions() && s.WaitForIdle();
  }
  void Key(unsigned long keysym) {
    input.Key(keysym, true);
    input.Key(keysym, false);
  }
  // Once the question is open and settled: it is still there, and the
  // table still lists three tracks.
  void ExpectTheQuestionStillAsks(const char* after) {
    guitest::ProgramSession& s = road->Session();
    ASSERT_TRUE(s.WaitFor(QuestionOk(), musicroad::Shown, musicroad::kRoadWaitMs)) << after;
    ASSERT_TRUE(s.WaitForTransitions());
    ASSERT_TRUE(s.WaitForIdle());
    EXPECT_TRUE(musicroad::Shown(s.Find(QuestionOk()))) << after << " answered the question";
    EXPECT_EQ(road->Rows(), 3) << after << " deleted a track";
  }
  // The question opened by the Delete key shows the focus on OK: the
  // first Tab takes the mark off OK (its pixels change), the second puts
  // it back; Enter then deletes the track.
  void ExpectOkMarkedAndEnterDeletes() {
    guitest::ProgramSession& s = road->Session();
    const std::string ok = QuestionOk();
    EXPECT_GT(appgui::PixelsChangedBy(s.Find(ok).rect, [this] { Key(XK_Tab); }), 0)
        << "OK showed no focus before the first Tab";
    ASSERT_TRUE(s.WaitForIdle());
    EXPECT_GT(appgui::PixelsChangedBy(s.Find(ok).rect, [this] { Key(XK_Tab); }), 0)
        << "the second Tab did not come back to OK";
    ASSERT_TRUE(s.WaitForIdle());
    Key(XK_Return);
    ASSERT_TRUE(s.WaitFor(ok, Gone, musicroad::kRoadWaitMs)) << "Enter on the open question";
    EXPECT_TRUE(road->WaitForRows(2)) << s.Probe("music-rows");
  }
  // Delete on the first of three tracks, and the case's Enter before the
  // question is open: it answers nothing, the question
  // shows OK marked, and an Enter typed now deletes.
  // The Enter counts as typed when the X server stamps it: a server slowed
  // by a loaded machine may stamp it only after the question has opened
  // (the program then rightly takes it). A round where the Enter answered
  // the question without the program's word in its log that the key came
  // while the question opened proves nothing, and is tried again with a
  // program of its own.
  // `typeKeys` types Delete too; with `whileOpening` false its Enter comes
  // before the Delete in any case, and one round does.
  void DeleteThenEarlyEnter(const char* what, const std::function<void()>& typeKeys, bool whileOpening = true) {
    constexpr char kTypedWhileOpening[] = "key 13 typed while the dialog opens";
    for (int round = 1; round <= 5; ++round) {
      road.reset();
      StartWithThreeTracks();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(SelectFirstRow()) << road->Session().Probe("music-rows");
      typeKeys();
      if (HasFatalFailure()) return;
      guitest::ProgramSession& s = road->Session();
      ASSERT_TRUE(s.WaitForIdle());
      // Answered, and the program never saw the Enter before the question
      // was open: the server passed it on late, and the round shows nothing.
      // (An Enter read before the question existed answers nothing either.)
      if (whileOpening && !musicroad::Shown(s.Find(QuestionOk())) &&
          s.ErrorOutput().find(kTypedWhileOpening) == std::string::npos) {
        std::fprintf(stderr, "note: round %d: the Enter came once the question was open\n", round);
        continue;
      }
      ExpectTheQuestionStillAsks(what);
      if (HasFatalFailure()) return;
      ExpectOkMarkedAndEnterDeletes();
      return;
    }
    GTEST_SKIP() << "in five rounds the X server never passed the Enter on while the question opened";
  }

  std::unique_ptr<MusicRoad> road;
};

// Delete, then Enter 80 ms later (as a user confirming by habit types it):
// the Enter came before the question was open and answers nothing.
TEST_P(DialogKeysGuiTest, AnEnterTypedJustAfterDeleteDoesNotDelete) {
  DeleteThenEarlyEnter("an Enter typed 80 ms after Delete", [&] {
    Key(XK_Delete);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    Key(XK_Return);
  });
}

// Enter held down, Delete typed meanwhile, the Enter held through the
// question's opening and for a while after (the desktop repeats it): the
// repeats of a press that began before the question opened answer nothing.
TEST_P(DialogKeysGuiTest, AnEnterHeldSinceBeforeTheQuestionDoesNotDelete) {
  DeleteThenEarlyEnter(
      "a held Enter",
      [&] {
        input.Key(XK_Return, true);
        Key(XK_Delete);
        ASSERT_TRUE(road->Session().WaitFor(QuestionOk(), musicroad::Shown, musicroad::kRoadWaitMs));
        ASSERT_TRUE(road->Session().WaitForTransitions());
        // Long past the desktop's delay before the first repeat.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        input.Key(XK_Return, false);
      },
      /*whileOpening=*/false);
}

// A busy desktop shows the question's last picture well after the zoom's
// time is up (its pictures held back here): an Enter typed then, 175-200
// ms after Delete, answers a question the user has not seen. Once its last
// picture is on the screen, Enter deletes.
TEST_P(DialogKeysGuiTest, AnEnterTypedBeforeTheQuestionsLastPictureShowsDoesNotDelete) {
  StartWithThreeTracks();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SelectFirstRow()) << road->Session().Probe("music-rows");
  guitest::ProgramSession& s = road->Session();
  ASSERT_TRUE(s.WaitForIdle());
  ASSERT_EQ(s.Request("pictures\thold"), "ok");
  Key(XK_Delete);
  // The zoom's time is up: the program's frame no longer zooms.
  ASSERT_TRUE(s.WaitFor(QuestionOk(), musicroad::Shown, musicroad::kRoadWaitMs));
  ASSERT_TRUE(s.WaitForTransitions());
  Key(XK_Return);
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_TRUE(musicroad::Shown(s.Find(QuestionOk()))) << "the Enter answered the question unseen";
  EXPECT_EQ(road->Rows(), 3) << "the Enter deleted a track unseen";
  if (HasFailure()) return;
  ASSERT_EQ(s.Request("pictures\trelease"), "ok");
  ExpectTheQuestionStillAsks("the Enter typed before the question showed");
  if (HasFatalFailure()) return;
  ExpectOkMarkedAndEnterDeletes();
}

// The same-name question by the keyboard: Tab, Tab puts the focus on an
// option, where Enter answers with the dialog's OK (the transfer then
// ends); Space there would choose the option.
TEST_P(DialogKeysGuiTest, EnterOnAnOptionOfTheSameNameQuestionAnswersIt) {
  StartWithThreeTracks();
  if (HasFatalFailure()) return;
  olvotest::TempFolder pc{"dialog-keys-pc"};
  const std::string picked = pc.Path() + "/a.wav";
  ASSERT_TRUE(musicroad::WriteTone(picked, 250000, 440));
  ASSERT_TRUE(road->AddThroughDialog({picked}));
  guitest::ProgramSession& s = road->Session();
  // Each earbud may ask; each question is answered the same way.
  int asked = 0;
  for (;;) {
    guitest::WidgetState radio;
    ASSERT_TRUE(s.WaitFor(
        "Radio skip",
        [&](const guitest::WidgetState& w) {
          radio = w;
          return musicroad::Shown(w) || (asked > 0 && !s.Find(MusicRoad::kPopupPanel).found);
        },
        musicroad::kRoadWaitMs))
        << s.ErrorOutput();
    if (!musicroad::Shown(radio)) break;
    ++asked;
    ASSERT_TRUE(s.WaitForTransitions());
    ASSERT_TRUE(s.WaitForIdle());
    Key(XK_Tab);
    Key(XK_Tab);
    Key(XK_Return);
    ASSERT_TRUE(s.WaitFor("Radio skip", Gone, musicroad::kRoadWaitMs)) << "Enter on an option left the question open";
  }
  EXPECT_GE(asked, 1) << "the name that is there already asks";
  ASSERT_TRUE(road->WaitForPopupEnd());
  EXPECT_TRUE(road->WaitForRows(3)) << s.Probe("music-rows");
}

// The about box by the keyboard: Tab reaches its licence link, which then
// shows the focus as every control of a tab order does.
TEST_P(DialogKeysGuiTest, TheAboutBoxsLicenceLinkShowsTheFocus) {
  StartWithThreeTracks();
  if (HasFatalFailure()) return;
  guitest::ProgramSession& s = road->Session();
  // Its row: below row 0 (30 high) and a separator (1).
  ASSERT_TRUE(OpenFromTheMenu(31 + 15, "AboutDapra")) << "the about box did not open";
  ASSERT_TRUE(s.WaitForTransitions());
  ASSERT_TRUE(s.WaitForIdle());
  const std::string link = "License Button";
  ASSERT_TRUE(musicroad::Shown(s.Find(link)));
  GdkPixbuf* quiet = guitest::GrabScreen(s.Find(link).rect);
  // The link is one of the box's two controls: one Tab or two reach it.
  int changed = 0;
  for (int tab = 0; tab < 2 && changed == 0; ++tab) {
    Key(XK_Tab);
    ASSERT_TRUE(s.WaitForIdle());
    GdkPixbuf* now = guitest::GrabScreen(s.Find(link).rect);
    changed = guitest::ChangedPixels(quiet, now);
    g_object_unref(now);
  }
  g_object_unref(quiet);
  EXPECT_GT(changed, 0) << "the licence link took the focus and showed none";
  Key(XK_Escape);
  EXPECT_TRUE(s.WaitFor("AboutDapra", Gone, musicroad::kRoadWaitMs)) << "Escape on the about box";
}

// The device settings by the keyboard: Tab puts the focus on an option
// (the focus starts on Confirm, and Tab goes on to the first option),
// where Enter confirms and closes the dialog.
TEST_P(DialogKeysGuiTest, EnterOnAnOptionOfTheDeviceSettingsConfirms) {
  StartWithThreeTracks();
  if (HasFatalFailure()) return;
  guitest::ProgramSession& s = road->Session();
  const std::string settings = "InfoView Panel";
  // The first row.
  ASSERT_TRUE(OpenFromTheMenu(15, settings)) << "the device settings did not open";
  Key(XK_Tab);
  Key(XK_Return);
  EXPECT_TRUE(s.WaitFor(settings, Gone, musicroad::kRoadWaitMs)) << "Enter on an option left the dialog open";
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, DialogKeysGuiTest,
                         ::testing::Values(std::make_tuple("en-US", 1), std::make_tuple("ar-AE", 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return guitest::LanguageScaleName(std::get<0>(info.param), std::get<1>(info.param));
                         });

}  // namespace dialogkeysgui
