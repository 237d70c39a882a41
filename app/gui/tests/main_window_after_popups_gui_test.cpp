// The main window as the X server shows it once a popup has closed: after
// the transfer popup, each end of a firmware install (complete, package
// refused, download failed), the firmware notice, the balance question,
// the delete question, the same-name question and the program's update
// offer, and once the dim layer has faded out, the screen's pixels of the
// main window are the picture the program paints of it. A window left
// showing an older picture (a loading animation hidden meanwhile, greyed
// controls) is what the user would see until a click repaints it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "FirmwareRoadSteps.h"
#include "MusicRoadSteps.h"
#include "PopupOnScreen.h"
#include "tarnic/testing/LocalWebService.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace mainafterpopups {

constexpr int kWaitMs = 60000;
// Generous: a loaded machine draws late, but it draws. A window that kept
// an old picture never matches, however long it is looked at.
constexpr int kOnScreenMs = 15000;
// Nearly every pixel: a stale part of the window (a veil, a label) is a
// few percent of it.
constexpr double kWholeWindow = 0.995;

bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }
bool Gone(const guitest::WidgetState& w) { return !Shown(w); }

class MainWindowAfterPopupsTest : public appgui::DisplayTest {
 protected:
  // Once the dim layer has faded out and the program has settled, the
  // screen shows the main window as the program paints it. On failure the
  // screen and the program's own picture are saved side by side.
  void ExpectMainWindowOnScreen(guitest::ProgramSession& s, const std::string& after) {
    SCOPED_TRACE("after " + after);
    ASSERT_TRUE(s.WaitForProbe("frame-animating", "0", kWaitMs)) << "the dim layer never faded out";
    // No hover left on a button of the window.
    input.MoveTo(0, 0);
    ASSERT_TRUE(s.WaitForIdle());
    std::string why;
    if (popupscreen::WaitOnScreen(s, "MainPanel", kOnScreenMs, &why, kWholeWindow)) return;
    std::string tag = "main-window-after-" + after + "-" + std::to_string(::getpid());
    for (char& c : tag) c = c == ' ' ? '-' : c;
    appgui::SaveScreen(SRect(0, 0, 1280, 1024), tag);
    const std::string own = guitest::ScreenshotDir() + "/" + tag + "-own.png";
    ADD_FAILURE() << "the screen shows an older picture of the main window: " << why << "; the program's own ("
                  << s.Request("png\tMainPanel\t" + own) << "): " << own << "; painted " << s.Probe("painted");
  }
  // Clicks the widget at `path` (once the program is idle) until `gone`
  // says it was taken: a click during a popup's opening is not.
  bool ClickUntilGone(guitest::ProgramSession& s, const std::string& path) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (!s.WaitFor(path, Shown, kWaitMs)) return Gone(s.Find(path));
      if (!s.WaitForIdle()) return false;
      const guitest::WidgetState w = s.Find(path);
      if (!Shown(w)) return true;
      input.Click(static_cast<int>(w.rect.left + w.rect.Width() / 2), static_cast<int>(w.rect.top + w.rect.Height() / 2));
      if (s.WaitFor(path, Gone, 3000)) return true;
    }
    return false;
  }
};

// The firmware road to each of its ends, the popup closed by its button.
TEST_F(MainWindowAfterPopupsTest, AfterEachEndOfAFirmwareInstall) {
  const firmwareroad::Entries entries = {{"T700_firmware.bin", std::string(4096, 'f')}, {"T700_boot.cfg", "boot=2\n"}};
  struct Case {
    const char* what;
    const char* name;    // another package name, or ""
    const char* fault;   // a one-time fault of the package, or ""
    const char* button;  // what ends the road
  };
  const Case cases[] = {
      {"install complete", "", "", firmwareroad::kPopupButton},
      {"package refused", "T700_0123_ABZZ.tar", "", "SMessageButtonPanel/Confirm"},
      {"download failed", "", "status:503", "SMessageButtonPanel/Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    firmwareroad::Road road;
    road.Serve(entries, c.name, c.fault);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error << road.session->ErrorOutput();
    ASSERT_TRUE(road.AcceptOffer()) << road.session->ErrorOutput();
    if (std::string(c.button) == firmwareroad::kPopupButton) {
      ASSERT_TRUE(road.WaitForEndScreen());
    }
    ASSERT_TRUE(ClickUntilGone(*road.session, c.button)) << road.session->ErrorOutput();
    ASSERT_TRUE(road.session->WaitFor(firmwareroad::kPopupButton, Gone, kWaitMs));
    ExpectMainWindowOnScreen(*road.session, c.what);
  }
}

// The firmware list comes late, while a dropped file's same-name question
// waits for its answer: the offer waits for the transfer to end (neither
// the notice nor an install opens over the question), the answer reaches
// the transfer, the popup closes, and then the notice offers the update.
// Update and Confirm install it on both earbuds; every popup goes and the
// screen shows the main window as the program paints it.
TEST_F(MainWindowAfterPopupsTest, AFirmwareListThatComesDuringASameNameQuestionWaitsForTheTransfer) {
  const firmwareroad::Entries entries = {{"T700_main.bin", std::string(60000, 'm')}, {"T700_boot.cfg", "boot=2\n"}};
  firmwareroad::Road road;
  std::string error;
  // The program has asked for the list; the service holds it.
  ASSERT_TRUE(road.StartWithTheListHeld(entries, {{"first.wav", "RIFF first"}}, &error))
      << error << road.session->ErrorOutput();
  guitest::ProgramSession& s = *road.session;
  // The table lists the earbuds' track: it takes drops.
  musicroad::MusicRoad music(input, &s);
  ASSERT_TRUE(music.WaitForRows(1)) << s.Probe("music-rows");
  ASSERT_TRUE(s.WaitForProbe("music-shown", "1", kWaitMs)) << s.Probe("music-rows");

  olvotest::TempFolder pc("late-list-pc");
  const std::string dropped = pc.Path() + "/again/first.wav";
  ASSERT_TRUE(musicroad::WriteTone(dropped, 200000, 660));
  ASSERT_EQ(music.DropOnTable({dropped}), "ok\t1");
  ASSERT_TRUE(s.WaitFor("Radio overwrite", Shown, kWaitMs)) << s.ErrorOutput();

  // Now the list comes: the offer is held, nothing opens over the question.
  ASSERT_TRUE(road.Post("/firmware-list-release", ""));
  ASSERT_TRUE(road.WaitForListState("0 1"));
  ASSERT_TRUE(s.WaitForProbe("firmware-held", "1", kWaitMs)) << s.ErrorOutput();
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_FALSE(s.Find("UpdateNow Button").found) << "the notice opened over the same-name question";
  EXPECT_TRUE(Shown(s.Find("Radio overwrite")));

  // Each earbud may ask; each question is answered "overwrite".
  EXPECT_GE(music.AnswerEachSameNameQuestion("Radio overwrite"), 1);
  // The transfer ends and its popup goes; then the held offer shows.
  ASSERT_TRUE(s.WaitFor("UpdateNow Button", Shown, kWaitMs)) << s.ErrorOutput();
  EXPECT_EQ(s.Probe("firmware-held"), "0");
  for (earbudsim::SimulatedEarbud* bud : {road.right.get(), road.left.get()}) {
    EXPECT_TRUE(musicroad::SameContent(bud->VolumeDir() + "/music/first.wav", dropped)) << bud->VolumeDir();
  }

  ASSERT_TRUE(road.AcceptOffer()) << s.ErrorOutput();
  ASSERT_TRUE(road.WaitForEndScreen()) << s.ErrorOutput();
  road.ExpectOnBothVolumes(entries);
  ASSERT_TRUE(ClickUntilGone(s, firmwareroad::kPopupButton)) << s.ErrorOutput();
  EXPECT_TRUE(road.WaitForNines(1)) << firmwareroad::Road::Nines(*road.right) << " and "
                                    << firmwareroad::Road::Nines(*road.left);
  for (const char* popup : {musicroad::MusicRoad::kPopupPanel, "UpdateNow Button", "SMessageButtonPanel/OK"}) {
    EXPECT_TRUE(s.WaitFor(popup, Gone, kWaitMs)) << popup;
  }
  ExpectMainWindowOnScreen(s, "late firmware list");
}

// The firmware notice closed by Later.
TEST_F(MainWindowAfterPopupsTest, AfterTheFirmwareNotice) {
  firmwareroad::Road road;
  road.Serve({{"T700_firmware.bin", std::string(4096, 'f')}, {"T700_boot.cfg", "boot=2\n"}});
  std::string error;
  ASSERT_TRUE(road.Start(&error)) << error << road.session->ErrorOutput();
  ASSERT_TRUE(ClickUntilGone(*road.session, "FirmwareUpgradePanel/UpdateLater Button"));
  ExpectMainWindowOnScreen(*road.session, "firmware notice");
}

// Tracks added (the transfer popup), a name that is there already (the
// same-name question over the popup), two tracks deleted (the delete
// question).
TEST_F(MainWindowAfterPopupsTest, AfterTheMusicRoadsPopups) {
  musicroad::MusicRoad road(input);
  std::string error;
  ASSERT_TRUE(road.Start({{"first.wav", "RIFF first"}, {"second.wav", "RIFF second"}}, &error)) << error;
  guitest::ProgramSession& s = road.Session();
  olvotest::TempFolder pc("after-popups-pc");
  const std::string added = pc.Path() + "/new/third.wav";
  ASSERT_TRUE(musicroad::WriteTone(added, 200000, 440));
  ASSERT_TRUE(road.AddThroughDialog({added}));
  ASSERT_TRUE(road.WaitForPopup()) << s.ErrorOutput();
  ASSERT_TRUE(road.WaitForPopupEnd());
  ASSERT_TRUE(road.WaitForRows(3)) << s.Probe("music-rows");
  ExpectMainWindowOnScreen(s, "transfer");

  const std::string same = pc.Path() + "/again/first.wav";
  ASSERT_TRUE(musicroad::WriteTone(same, 200000, 550));
  ASSERT_TRUE(road.AddThroughDialog({same}));
  ASSERT_TRUE(road.WaitForPopup()) << s.ErrorOutput();
  // Each earbud may ask; each question is answered "skip".
  EXPECT_GE(road.AnswerEachSameNameQuestion("Radio skip"), 1);
  ASSERT_TRUE(road.WaitForPopupEnd());
  ExpectMainWindowOnScreen(s, "same-name question");

  ASSERT_TRUE(road.DeleteTwoRows(0, 1)) << s.Probe("music-rows") << s.ErrorOutput();
  ASSERT_TRUE(road.WaitForRows(1)) << s.Probe("music-rows");
  ExpectMainWindowOnScreen(s, "delete question");
}

// The main earbud holds tracks the other lacks: the balance question, OK,
// and the transfer popup that copies them.
TEST_F(MainWindowAfterPopupsTest, AfterTheBalanceQuestion) {
  musicroad::MusicRoad road(input);
  for (const char* name : {"one.wav", "two.wav"}) musicroad::MusicRoad::PutTrack(road.Right(), name, "RIFF balance");
  std::filesystem::create_directories(road.Left().VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder);
  std::string error;
  ASSERT_TRUE(road.Launch(OLVO_NUVIK_PROGRAM, &error)) << error;
  ASSERT_TRUE(road.Plug(road.Right()));
  ASSERT_TRUE(road.Plug(road.Left()));
  guitest::ProgramSession& s = road.Session();
  ASSERT_TRUE(s.WaitFor("SMessageButtonPanel/OK", Shown, kWaitMs)) << s.ErrorOutput();
  ASSERT_TRUE(ClickUntilGone(s, "SMessageButtonPanel/OK"));
  ASSERT_TRUE(road.WaitForPopupEnd()) << s.ErrorOutput();
  ExpectMainWindowOnScreen(s, "balance");
}

// The start-up check finds a newer program: its offer, Cancel.
TEST_F(MainWindowAfterPopupsTest, AfterTheUpdateOffer) {
  auto service = tarnic_test::LocalWebService::StartWith(
      {"--program-version", "9.1.2", "--program-url", "http://127.0.0.1:9/files/OlvoNuvikSetup.run"});
  guitest::ProgramSession s;
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  s.Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(1));
  s.Store().SetValue(key, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  std::string error;
  ASSERT_TRUE(s.Start(OLVO_NUVIK_PROGRAM, {}, &error)) << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  ASSERT_TRUE(s.WaitFor("SMessageButtonPanel/Cancel", Shown, kWaitMs)) << s.ErrorOutput();
  ASSERT_TRUE(ClickUntilGone(s, "SMessageButtonPanel/Cancel"));
  ExpectMainWindowOnScreen(s, "update offer");
}

}  // namespace mainafterpopups
