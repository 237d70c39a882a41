// The crash-report sender as a process: its dialog on the error panel, and
// a whole run from a folder holding it and its libraries, sending a record
// the test left as the crash handler does to the local web service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/testing/BugReportHandOff.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

using guitest::ProgramSession;

// A record under a fresh name, as the crash handler leaves it.
class FaultpostGuiHandOff {
 public:
  FaultpostGuiHandOff() : m_handOff(SampleRecord()) { EXPECT_EQ(m_handOff.Error(), ""); }
  const std::string& Name() const { return m_handOff.Name(); }
  bool Exists() const { return m_handOff.Exists(); }

 private:
  static _BUGREPORT SampleRecord() {
    _BUGREPORT record{};
    bugreport::WriteField(record.MAC, "0A:1B:2C:3D:4E:5F");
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
  void Start(ProgramSession& session, const std::string& program, const FaultpostGuiHandOff& handOff) {
    session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"CrashUploadURL",
                             olvo::RegValue::Text(tarnic_test::LocalWebService::Get().WBase()));
    std::string error;
    ASSERT_TRUE(session.Start(program, {"/a", handOff.Name()}, &error)) << error;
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

}  // namespace
