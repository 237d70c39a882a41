// The updater as a process: its dialog while it downloads, and whole runs
// from a folder holding it, its libraries and a recording script as the
// main program, against the local web service.
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/Files.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LocalWebService.h"
#include "updater/InstallerSignature.h"

namespace {

using guitest::ProgramFolder;
using guitest::ProgramSession;

// The folder the local web service serves /files/<name> from; set before
// the service starts.
const std::string& UpdaterGuiServedFolder() {
  static olvotest::TempFolder* folder = [] {
    auto* f = new olvotest::TempFolder("served");
    ::setenv("OLVO_WEB_SERVICE_FILES", f->Path().c_str(), 1);
    return f;
  }();
  return folder->Path();
}

std::string UpdaterGuiBase() {
  UpdaterGuiServedFolder();
  return tarnic_test::LocalWebService::Get().Base();
}

// Each stand-in adds one line to the file the environment names.
std::string RecordingScript(const char* who) {
  return std::string("#!/bin/sh\nprintf '%s %s\\n' ") + who + " \"$*\" >> \"$OLVO_UPDATER_RECORD\"\nexit 0\n";
}

class UpdaterGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::OpenDisplay(&error)) << error;
  }
  bool Start(ProgramSession& session, const std::string& program, const std::string& url) {
    std::string error;
    const bool started =
        session.Start(program, {"/v", "4.1.0", "/u", url}, &error, {{"OLVO_UPDATER_RECORD", record.Path() + "/runs"}});
    EXPECT_TRUE(started) << error;
    return started;
  }
  std::string Runs() const { return olvotest::ReadFile(record.Path() + "/runs"); }

  olvotest::TempFolder record{"record"};
};

TEST_F(UpdaterGuiTest, TheDialogMidDownload) {
  ProgramSession s;
  // 40 % of the installer, then the service holds the rest back, with a
  // byte now and then so that the download never counts as stalled.
  ASSERT_TRUE(Start(s, OLVO_UPDATER_PROGRAM,
                    UpdaterGuiBase() + "/stall/100000/OlvoNuvik_4.1.run?after=40000&seconds=60&drip=0.25"));
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  // Its start-up installed the desktop's program chooser, as every program's.
  EXPECT_EQ(s.Request("open-with").rfind("ok\t1\t", 0), 0u) << s.Request("open-with");
  ASSERT_TRUE(s.WaitForProbe("percent", "40")) << s.Probe("percent");
  // The button is enabled by the same worker report that shows 40, a turn
  // of the loop after the percentage.
  ASSERT_TRUE(s.WaitFor("update Panel/Cancel Button",
                        [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }))
      << s.ErrorOutput();
  const guitest::WidgetState cancel = s.Find("update Panel/Cancel Button");
  EXPECT_EQ(cancel.text, "Cancel");
  EXPECT_EQ(s.Probe("status").rfind("OlvoNuvik_4.1.run", 0), 0u) << s.Probe("status");
  // The panel's white shows above the status line once it is drawn.
  const guitest::WidgetState panel = s.Find("update Panel");
  ASSERT_TRUE(panel.found);
  EXPECT_TRUE(guitest::WaitForScreenPixel(static_cast<int>(panel.rect.left + 20), static_cast<int>(panel.rect.top + 10),
                                     0xFFFFFF));
  const guitest::ShotSize shot = guitest::SaveProgramWindow(s, "updater-mid-download");
  EXPECT_GE(shot.width, 400);
  EXPECT_GE(shot.height, 180);
}

// Its window by the keyboard, mid-download, in a left-to-right language at
// scale 1 and a right-to-left one at scale 2, the keys typed with the
// pointer off the window (it takes the keyboard as it opens). Its one
// button, Cancel, is
// what Enter and Escape press: the cancel question comes, whose Escape
// keeps the download going and whose Enter ends the updater. Tab shows
// where the focus is.
class UpdaterKeysTest : public UpdaterGuiTest, public ::testing::WithParamInterface<std::tuple<const char*, int>> {
 protected:
  void Key(unsigned long keysym) {
    input.Key(keysym, true);
    input.Key(keysym, false);
  }
  guitest::XInput input;
};

TEST_P(UpdaterKeysTest, EnterAndEscapeReachCancelAndItsQuestion) {
  const auto [language, scale] = GetParam();
  ProgramSession s;
  s.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language",
                     olvo::RegValue::Text(std::wstring(language, language + std::strlen(language))));
  std::string error;
  ASSERT_TRUE(s.Start(OLVO_UPDATER_PROGRAM,
                      {"/v", "4.1.0", "/u",
                       UpdaterGuiBase() + "/stall/100000/OlvoNuvik_4.1.run?after=40000&seconds=120&drip=0.25"},
                      &error,
                      {{"OLVO_UPDATER_RECORD", record.Path() + "/runs"}, {"GDK_SCALE", std::to_string(scale)}}))
      << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  const char* cancel = "update Panel/Cancel Button";
  ASSERT_TRUE(s.WaitFor(cancel, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }))
      << s.ErrorOutput();
  ASSERT_TRUE(s.WaitForIdle());
  // The pointer rests off the window, in the screen's corner: with no
  // window manager, the keys reach the window only because it took the
  // keyboard as it opened.
  ASSERT_FALSE(s.Find("update Panel").rect.Contains(SPoint(0, 0)));
  input.MoveTo(0, 0);
  // Tab shows the focus on Cancel, the dialog's one button.
  GdkPixbuf* quiet = guitest::GrabScreen(s.Find(cancel).rect);
  Key(XK_Tab);
  GdkPixbuf* focused = guitest::WaitForScreenChange(s.Find(cancel).rect, quiet);
  EXPECT_GT(guitest::ChangedPixels(quiet, focused), 0) << "the focus does not show";
  g_object_unref(focused);
  g_object_unref(quiet);
  const char* question = "SMessageButtonPanel";  // its buttons are named by their words
  auto questionShown = [](const guitest::WidgetState& w) { return w.found && w.visible; };
  auto questionGone = [](const guitest::WidgetState& w) { return !w.found || !w.visible; };
  // Enter: the question; its Escape keeps the download.
  Key(XK_Return);
  ASSERT_TRUE(s.WaitFor(question, questionShown)) << "Enter did not press Cancel";
  ASSERT_TRUE(s.WaitForIdle());
  Key(XK_Escape);
  ASSERT_TRUE(s.WaitFor(question, questionGone)) << "Escape did not close the question";
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_TRUE(s.IsRunning());
  EXPECT_TRUE(s.Find(cancel).enabled) << "the download was cancelled";
  // Escape: the question again; its Enter (OK) cancels, and the updater ends.
  Key(XK_Escape);
  ASSERT_TRUE(s.WaitFor(question, questionShown)) << "Escape did not press Cancel";
  ASSERT_TRUE(s.WaitForIdle());
  Key(XK_Return);
  EXPECT_EQ(s.WaitForExit(60000), 0) << s.ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, UpdaterKeysTest,
                         ::testing::Values(std::make_tuple("en-US", 1), std::make_tuple("ar-AE", 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return guitest::LanguageScaleName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// Enter held down since before the updater started (on the main program's
// update offer, whose press starts it) and held on as its window opens,
// past the desktop's repeat delay: its repeats, the server's own and
// presses sent while the key is down, which the server passes on as
// repeats, press nothing there. Released, the next Enter presses Cancel.
TEST_F(UpdaterGuiTest, AnEnterHeldSinceBeforeItStartedPressesNothing) {
  guitest::XInput input;
  // Let go whatever happens: a key left down would repeat into the next test.
  struct Release {
    guitest::XInput& input;
    ~Release() { input.Key(XK_Return, false); }
  } release{input};
  input.MoveTo(0, 0);
  input.Key(XK_Return, true);
  ProgramSession s;
  ASSERT_TRUE(Start(s, OLVO_UPDATER_PROGRAM,
                    UpdaterGuiBase() + "/stall/100000/OlvoNuvik_4.1.run?after=40000&seconds=120&drip=0.25"));
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  const char* cancel = "update Panel/Cancel Button";
  ASSERT_TRUE(s.WaitFor(cancel, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }))
      << s.ErrorOutput();
  ASSERT_TRUE(s.WaitForIdle());
  for (int i = 0; i < 5; ++i) input.Key(XK_Return, true);
  // Past the desktop's repeat delay (660 ms on the test's X server).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(s.WaitForIdle());
  const char* question = "SMessageButtonPanel";
  EXPECT_FALSE(s.Find(question).found) << "the held Enter pressed Cancel";
  EXPECT_TRUE(s.Find(cancel).enabled) << "the held Enter cancelled the download";
  input.Key(XK_Return, false);
  ASSERT_TRUE(s.WaitForIdle());
  input.Key(XK_Return, true);
  input.Key(XK_Return, false);
  EXPECT_TRUE(s.WaitFor(question, [](const guitest::WidgetState& w) { return w.found && w.visible; }))
      << "a new Enter did not press Cancel";
}

// Its window on screens of their own without a window manager: drawn at
// the largest scale at which it fits the work area the desktop reports (at
// scale 1 where scale 2 would be too large), whole in its middle. Designed
// 400 x 180 with 16 more for its shadow.
class UpdaterPlacementTest : public UpdaterGuiTest, public ::testing::WithParamInterface<guitest::ScreenCase> {};

TEST_P(UpdaterPlacementTest, TheWindowIsWholeInTheMiddleOfTheWorkAreaAtTheLargestScaleThatFits) {
  const guitest::ScreenCase& c = GetParam();
  guitest::XScreen screen(c);
  ASSERT_TRUE(screen.Ok() && screen.Error().empty()) << screen.Error();
  ProgramSession s;
  std::string error;
  ASSERT_TRUE(s.Start(OLVO_UPDATER_PROGRAM,
                      {"/v", "4.1.0", "/u",
                       UpdaterGuiBase() + "/stall/100000/OlvoNuvik_4.1.run?after=40000&seconds=60&drip=0.25"},
                      &error,
                      {{"OLVO_UPDATER_RECORD", record.Path() + "/runs"},
                       {"DISPLAY", screen.Name()},
                       {"GDK_SCALE", std::to_string(c.scale)}}))
      << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  SRect placed;
  EXPECT_EQ(screen.MisplacedWindowOf(s.Pid(), &placed), "") << s.ErrorOutput();
  EXPECT_EQ(placed.Size(), SSize(c.windowWidth, c.windowHeight));
}

INSTANTIATE_TEST_SUITE_P(Screens, UpdaterPlacementTest,
                         ::testing::Values(guitest::ScreenCase{"s1366x768_scale1", 1366, 768, 0, 1, 416, 196},
                                           guitest::ScreenCase{"s1920x1080_scale2", 1920, 1080, 0, 2, 832, 392},
                                           guitest::ScreenCase{"s640x480_scale2", 640, 480, 0, 2, 416, 196},
                                           guitest::ScreenCase{"s1000x400_panel48_scale2", 1000, 400, 48, 2, 416, 196}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole runs: the installer comes from the service; the updater is run
// from a folder of its own whose "Olvo Nuvik" is a recording script.
struct UpdaterRunCase {
  const char* name;
  bool tamper;
  const char* runs;  // what the stand-ins recorded
};

void PrintTo(const UpdaterRunCase& c, std::ostream* os) { *os << c.name; }

class UpdaterRunTest : public UpdaterGuiTest, public ::testing::WithParamInterface<UpdaterRunCase> {};

TEST_P(UpdaterRunTest, OnlyASignedInstallerIsStartedElseTheMainProgramOnce) {
  if (!OLVO_HAS_TEST_KEY) GTEST_SKIP() << "the build trusts no test key (OLVO_TEST_SIGNING_KEY)";
  ProgramFolder folder(OLVO_UPDATER_PROGRAM);
  ASSERT_TRUE(folder.Ok()) << folder.Error();
  ASSERT_TRUE(folder.AddScript("Olvo Nuvik", RecordingScript("main")));

  const std::string name = std::string("OlvoNuvik_") + GetParam().name + ".run";
  const std::string served = UpdaterGuiServedFolder() + "/" + name;
  ASSERT_TRUE(olvotest::WriteFile(served, RecordingScript("installer") + std::string(200000, '#') + "\n"));
  std::string error;
  ASSERT_TRUE(olvo::updater::AppendSignature(served, olvotest::ReadFile(OLVO_TEST_KEY_DIR "/private.pem"), &error))
      << error;
  if (GetParam().tamper) {
    std::string bytes = olvotest::ReadFile(served);
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_TRUE(olvotest::WriteFile(served, bytes));
  }

  ProgramSession s;
  ASSERT_TRUE(Start(s, folder.Program(), UpdaterGuiBase() + "/files/" + name));
  if (GetParam().tamper) {
    // The refused installer is reported, and the updater waits for the
    // user's confirm before the main program comes back.
    ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
    const char* confirm = "SMessageButtonPanel/Confirm";
    ASSERT_TRUE(s.WaitFor(confirm, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; },
                          60000))
        << s.ErrorOutput();
    EXPECT_EQ(Runs(), "") << "nothing starts before the confirm";
    guitest::XInput input;
    // A click during the box's opening is not taken: clicked until it goes.
    for (int i = 0; i < 50 && s.IsRunning() && s.Find(confirm).visible; ++i) {
      const guitest::WidgetState w = s.Find(confirm);
      input.Click(static_cast<int>(w.rect.left + w.rect.Width() / 2), static_cast<int>(w.rect.top + w.rect.Height() / 2));
      s.WaitFor(confirm, [](const guitest::WidgetState& w) { return !w.visible; }, 2000);
    }
  }
  EXPECT_EQ(s.WaitForExit(60000), 0) << s.ErrorOutput();
  // The stand-ins it started have done their work.
  ASSERT_TRUE(guitest::WaitForNoProcessIn(folder.Path(), 20000));
  ASSERT_TRUE(guitest::WaitForNoProcessIn(s.Folder(), 20000));
  EXPECT_EQ(Runs(), GetParam().runs) << s.ErrorOutput();
  const std::string temp = s.Folder() + "/cache/Pellarin/OlvoNuvik/TempFiles/" + name;
  EXPECT_EQ(std::filesystem::exists(temp + ".temp"), GetParam().tamper);
  EXPECT_EQ(std::filesystem::exists(temp), !GetParam().tamper);
}

INSTANTIATE_TEST_SUITE_P(Installers, UpdaterRunTest,
                         ::testing::Values(UpdaterRunCase{"signed", false, "installer /z\"liveupdate\"\n"},
                                           UpdaterRunCase{"tampered", true, "main \n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
