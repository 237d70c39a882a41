// The crash-report sender as a process: its dialog on the error panel, and
// a whole run from a folder holding it and its libraries, sending a record
// the test left as the crash handler does to the local web service.
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/testing/BugReportHandOff.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

using guitest::ProgramSession;

// A record under a fresh name, as the crash handler leaves it; `mac` tells
// its upload from the others'.
class FaultpostGuiHandOff {
 public:
  explicit FaultpostGuiHandOff(const char* mac = "0A:1B:2C:3D:4E:5F") : m_handOff(SampleRecord(mac)) {
    EXPECT_EQ(m_handOff.Error(), "");
  }
  const std::string& Name() const { return m_handOff.Name(); }
  bool Exists() const { return m_handOff.Exists(); }

 private:
  static _BUGREPORT SampleRecord(const char* mac) {
    _BUGREPORT record{};
    bugreport::WriteField(record.MAC, mac);
    bugreport::WriteField(record.regionCode, "KR");
    bugreport::WriteField(record.modelName, "QX-T700");
    bugreport::WriteField(record.ExceptionType, "0xc0000005");
    bugreport::WriteField(record.ReportFile, "OlvoNuvik_crash.txt");
    bugreport::WriteField(record.StackTrace, "frame one\nframe two\n");
    return record;
  }
  tarnic_test::BugReportHandOff m_handOff;
};

// The body of the service's last crash upload.
std::string FaultpostGuiLastUpload() {
  std::string out;
  FILE* pipe =
      ::popen(("curl -s '" + tarnic_test::LocalWebService::Get().Base() + "/last-post'").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class FaultpostGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::OpenDisplay(&error, &input)) << error;
  }
  void Start(ProgramSession& session, const std::string& program, const FaultpostGuiHandOff& handOff,
             const std::wstring& language = L"en-US", int scale = 1,
             std::map<std::string, std::string> environment = {}) {
    session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"CrashUploadURL",
                             olvo::RegValue::Text(tarnic_test::LocalWebService::Get().WBase()));
    session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", olvo::RegValue::Text(language));
    std::string error;
    environment["GDK_SCALE"] = std::to_string(scale);
    ASSERT_TRUE(session.Start(program, {"/a", handOff.Name()}, &error, environment)) << error;
    // Whether the hand-off was still there tells a sender that never read
    // it from one that found it gone.
    ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput() << "\nthe hand-off " << handOff.Name()
                                         << (handOff.Exists() ? " is still there" : " is gone");
    ASSERT_TRUE(session.WaitFor("update Panel/send", [](const guitest::WidgetState& w) { return w.visible; }))
        << session.ErrorOutput();
  }

  guitest::XInput input;
};

TEST_F(FaultpostGuiTest, TheDialogOnItsErrorPanel) {
  FaultpostGuiHandOff handOff;
  ProgramSession s;
  Start(s, OLVO_FAULTPOST_PROGRAM, handOff);
  // Its start-up installed the desktop's program chooser, as every program's.
  EXPECT_EQ(s.Request("open-with").rfind("ok\t1\t", 0), 0u) << s.Request("open-with");
  EXPECT_EQ(s.Probe("state"), "0");
  EXPECT_EQ(s.Find("update Panel/send").text, "Send report");
  EXPECT_TRUE(s.Find("update Panel/cancle").enabled);
  // The panel's white shows beside the message once it is drawn.
  const guitest::WidgetState panel = s.Find("update Panel");
  ASSERT_TRUE(panel.found);
  EXPECT_TRUE(guitest::WaitForScreenPixel(static_cast<int>(panel.rect.left + 5), static_cast<int>(panel.rect.top + 5),
                                          0xFFFFFF));
  const guitest::ShotSize shot = guitest::SaveProgramWindow(s, "faultpost-error-panel");
  EXPECT_GE(shot.width, 400);
  EXPECT_GE(shot.height, 180);
}

TEST_F(FaultpostGuiTest, SendPostsTheRecordsFieldsAndEndsWithTheHandOffGone) {
  guitest::ProgramFolder folder(OLVO_FAULTPOST_PROGRAM);
  ASSERT_TRUE(folder.Ok()) << folder.Error();
  FaultpostGuiHandOff handOff;
  ProgramSession s;
  Start(s, folder.Program(), handOff);
  EXPECT_FALSE(handOff.Exists());  // read and removed before the dialog showed
  // Its opening zoom takes no click.
  ASSERT_TRUE(s.WaitForIdle());
  const guitest::WidgetState send = s.Find("update Panel/send");
  input.Click(static_cast<int>(std::floor(send.rect.left + send.rect.Width() / 2)),
              static_cast<int>(std::floor(send.rect.top + send.rect.Height() / 2)));
  EXPECT_EQ(s.WaitForExit(30000), 0) << s.ErrorOutput();
  const std::string body = FaultpostGuiLastUpload();
  for (const char* field : {"name=\"deviceID\";\r\n\r\n0A:1B:2C:3D:4E:5F\r\n", "name=\"regionCode\";\r\n\r\nKR\r\n",
                            "name=\"modelName\";\r\n\r\nQX-T700\r\n", "name=\"user_feedback\";\r\n\r\n\r\n",
                            "name=\"upload_crash[]\"; filename=\"OlvoNuvik_crash.txt\"", "0xc0000005"}) {
    EXPECT_NE(body.find(field), std::string::npos) << field << "\n" << body.substr(0, 2000);
  }
}

// A user typing as the program crashed: an Enter that reaches the sender
// as it opens, before its opening's last picture is on the screen (the
// desktop, busy, holds its pictures back), sends nothing. Once the window
// shows, Enter sends.
TEST_F(FaultpostGuiTest, AnEnterTypedBeforeTheWindowShowsSendsNothing) {
  FaultpostGuiHandOff handOff("0A:1B:2C:3D:4E:77");
  ProgramSession s;
  Start(s, OLVO_FAULTPOST_PROGRAM, handOff, L"en-US", 1, {{"OLVO_TEST_HOLD_PICTURES", "1"}});
  if (HasFatalFailure()) return;
  // The window has taken the keyboard, its opening's time is up.
  ASSERT_TRUE(s.WaitForIdle());
  input.MoveTo(0, 0);
  input.Key(XK_Return, true);
  input.Key(XK_Return, false);
  ASSERT_TRUE(s.WaitForIdle());
  EXPECT_EQ(s.Probe("state"), "0") << "the Enter typed before the window showed sent the report";
  ASSERT_EQ(s.Request("pictures\trelease"), "ok");
  const guitest::WidgetState panel = s.Find("update Panel");
  ASSERT_TRUE(guitest::WaitForScreenPixel(static_cast<int>(panel.rect.left + 5), static_cast<int>(panel.rect.top + 5),
                                          0xFFFFFF))
      << "the window never showed";
  ASSERT_TRUE(s.WaitForIdle());
  input.Key(XK_Return, true);
  input.Key(XK_Return, false);
  EXPECT_EQ(s.WaitForExit(30000), 0) << s.ErrorOutput();
  EXPECT_NE(FaultpostGuiLastUpload().find("0A:1B:2C:3D:4E:77"), std::string::npos) << "Enter on the shown window";
}

// Its window by the keyboard, in a left-to-right language at scale 1 and a
// right-to-left one at scale 2, the keys typed with the pointer off the
// window (it takes the keyboard as it opens): Enter sends (the default, Send), Escape
// cancels, Tab moves the focus (shown) and Space presses the focused
// button. Each run's record carries a MAC of its own, so that its upload,
// or the lack of one, is told apart.
struct FaultpostKeyCase {
  const char* name;
  std::vector<unsigned long> keys;
  bool sends;
};

class FaultpostKeysTest : public FaultpostGuiTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FaultpostKeysTest, EnterSendsEscapeCancelsTabAndSpacePressTheFocused) {
  const FaultpostKeyCase cases[] = {
      {"Enter", {XK_Return}, true},
      {"Escape", {XK_Escape}, false},
      {"Tab, Space", {XK_Tab, XK_space}, false},
      {"Tab, Tab, Enter", {XK_Tab, XK_Tab, XK_Return}, true},
  };
  const auto [language, scale] = GetParam();
  int run = 0;
  for (const FaultpostKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    char mac[32];
    std::snprintf(mac, sizeof mac, "0A:1B:2C:3D:%02X:%02X", scale, ++run);
    FaultpostGuiHandOff handOff(mac);
    ProgramSession s;
    Start(s, OLVO_FAULTPOST_PROGRAM, handOff, std::wstring(language, language + std::strlen(language)), scale);
    ASSERT_TRUE(s.WaitForIdle());
    // The pointer rests off the window, in the screen's corner: with no
    // window manager, the keys reach the window only because it took the
    // keyboard as it opened.
    ASSERT_FALSE(s.Find("update Panel").rect.Contains(SPoint(0, 0)));
    input.MoveTo(0, 0);
    const std::string buttons[2] = {"update Panel/send", "update Panel/cancle"};
    int focused = 0;  // Send, the default, has the focus from the start
    for (const unsigned long key : c.keys) {
      GdkPixbuf* before = key == XK_Tab ? guitest::GrabScreen(s.Find(buttons[1 - focused]).rect) : nullptr;
      input.Key(key, true);
      input.Key(key, false);
      if (before == nullptr) continue;
      focused = 1 - focused;
      GdkPixbuf* after = guitest::WaitForScreenChange(s.Find(buttons[focused]).rect, before);
      EXPECT_GT(guitest::ChangedPixels(before, after), 0) << "the focus does not show on " << buttons[focused];
      g_object_unref(after);
      g_object_unref(before);
      ASSERT_TRUE(s.WaitForIdle());
    }
    EXPECT_EQ(s.WaitForExit(30000), 0) << s.ErrorOutput();
    EXPECT_EQ(FaultpostGuiLastUpload().find(mac) != std::string::npos, c.sends);
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, FaultpostKeysTest,
                         ::testing::Values(std::make_tuple("en-US", 1), std::make_tuple("ar-AE", 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return guitest::LanguageScaleName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// Its window on screens of their own without a window manager: drawn at
// the largest scale at which it fits the work area the desktop reports (at
// scale 1 where scale 2 would be too large), whole in its middle. Designed
// 400 x 180 with 16 more for its shadow.
class FaultpostPlacementTest : public FaultpostGuiTest, public ::testing::WithParamInterface<guitest::ScreenCase> {};

TEST_P(FaultpostPlacementTest, TheWindowIsWholeInTheMiddleOfTheWorkAreaAtTheLargestScaleThatFits) {
  const guitest::ScreenCase& c = GetParam();
  guitest::XScreen screen(c);
  ASSERT_TRUE(screen.Ok() && screen.Error().empty()) << screen.Error();
  FaultpostGuiHandOff handOff;
  ProgramSession s;
  std::string error;
  ASSERT_TRUE(s.Start(OLVO_FAULTPOST_PROGRAM, {"/a", handOff.Name()}, &error,
                      {{"DISPLAY", screen.Name()}, {"GDK_SCALE", std::to_string(c.scale)}}))
      << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  SRect placed;
  EXPECT_EQ(screen.MisplacedWindowOf(s.Pid(), &placed), "") << s.ErrorOutput();
  EXPECT_EQ(placed.Size(), SSize(c.windowWidth, c.windowHeight));
}

INSTANTIATE_TEST_SUITE_P(Screens, FaultpostPlacementTest,
                         ::testing::Values(guitest::ScreenCase{"s1366x768_scale1", 1366, 768, 0, 1, 416, 196},
                                           guitest::ScreenCase{"s1920x1080_scale2", 1920, 1080, 0, 2, 832, 392},
                                           guitest::ScreenCase{"s640x480_scale2", 640, 480, 0, 2, 416, 196},
                                           guitest::ScreenCase{"s1000x400_panel48_scale2", 1000, 400, 48, 2, 416, 196}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
