// The crash-report sender on the fake host, uploading to the local web
// service: reading the hand-off, the answers of the service, the user's.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "crashreport/SFaultpost.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/controls/SPopupDialog.h"
#include "framework/testing/FakeHost.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/BugReportHandOff.h"
#include "tarnic/testing/LocalWebService.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

using namespace std::chrono_literals;

// A request to the local web service through the curl tool.
std::string Service(const std::string& path, const std::string& postBody = std::string(), bool post = false) {
  // Returns the reply's body for a plain request and an empty string for a post, whose reply is
  // thrown away.
  std::string command = "curl -s ";
  // The body reaches curl through standard input, so it needs no shell quoting. --data-binary
  // keeps the line breaks that separate answers such as "rc 1\nrc 0\n"; plain --data would strip
  // them.
  if (post) command += "--data-binary @- ";
  command += "'" + tarnic_test::LocalWebService::Get().Base() + path + "'";
  if (post) {
    FILE* pipe = ::popen((command + " >/dev/null").c_str(), "w");
    std::fwrite(postBody.data(), 1, postBody.size(), pipe);
    ::pclose(pipe);
    return std::string();
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // fread gives 0 at the end of curl's output, which ends the loop; appending by count keeps zero
  // bytes in a posted body.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}
// The count before an upload is also the index of the next post: with 3 posts so far, the new one
// is read from "/posts/3". stoi throws on an empty reply, so a service that does not answer fails
// the test.
int PostCount() { return std::stoi(Service("/post-count")); }

// A hand-off object of the user's own, made as the crash handler does.
class HandOff {
 public:
  HandOff() : m_handOff(SampleRecord()) { EXPECT_EQ(m_handOff.Error(), ""); }
  explicit HandOff(size_t shortBytes) : m_handOff(tarnic_test::BugReportHandOff::Short(shortBytes)) {
    EXPECT_EQ(m_handOff.Error(), "");
  }
  const std::string& Name() const { return m_handOff.Name(); }
  bool Exists() const { return m_handOff.Exists(); }

 private:
  // Two fields are filled and the rest stay zero. The tests look for "0xc0000005" both in the
  // loaded record and in the uploaded body.
  static _BUGREPORT SampleRecord() {
    _BUGREPORT record{};
    bugreport::WriteField(record.ExceptionType, "0xc0000005");
    bugreport::WriteField(record.StackTrace, "frame one\nframe two\n");
    return record;
  }
  tarnic_test::BugReportHandOff m_handOff;
};

// Drives the real application on a fake host and clock, with uploads going to the local service. A
// test calls Start, clicks, and then RunToEnd; boxes that open meanwhile are answered through a
// second thread.
class FaultpostTest : public ::testing::Test {
 protected:
  FaultpostTest() {
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    host.SetTick(20000);
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    // This is the value UploadUrl reads; without it the uploads would go to the built-in host.
    sandbox.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"CrashUploadURL",
                             olvo::RegValue::Text(tarnic_test::LocalWebService::Get().WBase()));
  }
  ~FaultpostTest() override {
    // The answering thread is joined before anything it looks at is destroyed. ExitInstance still
    // has to run here for tests that stop early or never call RunToEnd.
    StopAnswering();
    if (app && !exited) app->ExitInstance();
    app.reset();
    SPopupRegistry::Destroy();
    SToolTipWindow::DestroyInstance();
    SImage::SetProgramFolder(CString());
    SAnimationScheduler::SetLoopRunning(false);
  }
  // Puts the program name in front and turns the arguments into one command line, the form in
  // which InitInstance searches for "/a".
  BOOL Start(const std::vector<const char*>& args) {
    app = std::make_unique<SFaultpostApp>();
    std::vector<const char*> argv = {"Faultpost"};
    argv.insert(argv.end(), args.begin(), args.end());
    app->SetCommandLine(SUtil::GetCommandLineFromArgv(static_cast<int>(argv.size()), argv.data()));
    return app->InitInstance();
  }
  // The deadline and the sleep use real time because the upload is a real request on a worker; the
  // host's own clock moves by 10 on each turn. Gives false after 30 seconds without success.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      host.PumpUntilIdle(app->GetDispatcher());
      host.AdvanceClock(10);
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  bool RunToEnd() {
    const bool ended = RunUntil([this] { return app->GetFrame().IsClosed() == TRUE; });
    StopAnswering();
    // Set before ExitInstance so that the destructor does not run it a second time.
    exited = true;
    app->ExitInstance();
    return ended;
  }
  // Goes straight to the owner's handler, so the button's own treatment of pointer input is not
  // exercised.
  void Click(TarnicButton& button) { button.owner->Button_Clicked(&button); }
  // Answers the boxes with the buttons at `indexes` in turn (0: Yes).
  void AnswerBoxesWith(std::vector<int> indexes) {
    // Has to be set before the thread starts, or its loop could end at once.
    m_answering = true;
    m_answerer = std::thread([this, indexes] {
      while (m_answering.load()) {
        // The look at the open boxes and the click are handed to the host as a script, not done on
        // the answering thread itself.
        host.Script([this, indexes] {
          const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
          if (entries.empty()) return;
          auto* box = dynamic_cast<SPopupDialog*>(entries.back().dialog);
          // The thread looks again every 20 ms, so a box that is closing or already has its result
          // must be passed over, or it would be answered and counted twice.
          if (box == nullptr || box->IsClosing() || !box->HasButtons() ||
              box->GetButtonPanel().GetResult() != SMessageButtonPanel::kNoButton) {
            return;
          }
          const size_t turn = static_cast<size_t>(boxesAnswered++);
          // When the list runs out its last entry repeats: {1} answers No to each box, however
          // many open.
          const int index = indexes[turn < indexes.size() ? turn : indexes.size() - 1];
          Click(box->GetButtonPanel().Item(index).button);
        });
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void StopAnswering() {
    m_answering = false;
    // The joinable check allows repeated calls, and calls in tests that never started the thread.
    if (m_answerer.joinable()) m_answerer.join();
  }

  tarnic_test::LogSandbox sandbox{3};
  fwtest::FakeHost host;
  std::unique_ptr<SFaultpostApp> app;
  bool exited = false;
  std::atomic<int> boxesAnswered{0};

 private:
  std::atomic<bool> m_answering{false};
  std::thread m_answerer;
};

// Replaces the multipart boundary, taken from the body's first line, wherever it occurs: with a
// first line of "--abc", the closing "--abc--" becomes "<boundary>--".
std::string WithoutBoundary(std::string body) {
  const std::string boundary = body.substr(0, body.find("\r\n"));
  // An empty string is found at every position, so without this return the loop below would not
  // end.
  if (boundary.empty()) return body;
  for (size_t at; (at = body.find(boundary)) != std::string::npos;) body.replace(at, boundary.size(), "<boundary>");
  return body;
}

// Checks the raw bytes, padding included, so no field has to be listed.
bool AllZero(const _BUGREPORT& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
}

// ---- the hand-off

TEST_F(FaultpostTest, AGoodObjectIsReadAndItsNameRemoved) {
  HandOff handOff;
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  // Checked while the helper is still alive, so it is the sender's loading that removed the name
  // and not the helper's own end.
  EXPECT_FALSE(handOff.Exists());
  EXPECT_FALSE(AllZero(app->GetReport()));
  EXPECT_STREQ(app->GetReport().ExceptionType, "0xc0000005");
  EXPECT_NE(app->GetFrame().GetSafeHwnd(), nullptr);
}

TEST_F(FaultpostTest, AShortObjectGivesTheDialogWithAnAllZeroRecord) {
  // Too short for a record, yet not treated as a failed load: Start succeeds and the dialog opens
  // over zeros.
  HandOff handOff(100);
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  EXPECT_TRUE(AllZero(app->GetReport()));
  EXPECT_NE(app->GetFrame().GetSafeHwnd(), nullptr);
}

struct StartCase {
  const char* name;
  std::vector<const char*> args;
  const wchar_t* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class FaultpostStartTest : public FaultpostTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FaultpostStartTest, AMissingOrBadlyNamedObjectEndsWithTheMessage) {
  const int posts = PostCount();
  EXPECT_FALSE(Start(GetParam().args));
  EXPECT_EQ(app->GetStartMessage(), CString(GetParam().message));
  // InitInstance returns before the frame is created, so there is no window; the unchanged count
  // below shows that nothing was uploaded either.
  EXPECT_EQ(app->GetFrame().GetSafeHwnd(), nullptr);
  EXPECT_EQ(PostCount(), posts);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, FaultpostStartTest,
    ::testing::Values(StartCase{"no_parameter", {}, L"Parameter empty."},
                      StartCase{"empty_value", {"/a", ""}, L"Parameter empty."},
                      StartCase{"missing_object", {"/a", "BUGREPORTMAP_OlvoNuvik_missing"},
                                L"FileMapping handle load fail."},
                      StartCase{"path_not_a_name", {"/a", "../etc/passwd"}, L"FileMapping handle load fail."},
                      StartCase{"slash_inside", {"/a", "a/b"}, L"FileMapping handle load fail."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the upload

struct UploadCase {
  const char* name;
  const char* answer;  // of the service to the first upload
  // Whether the retry box is expected, which is so for each answer but the accepted one.
  bool asks;
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class FaultpostUploadTest : public FaultpostTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(FaultpostUploadTest, OnlyAnAcceptedUploadEndsWithoutTheBox) {
  HandOff handOff;
  // Queued before the program starts, so that its first upload meets this answer.
  Service("/upload-answers", GetParam().answer, true);
  AnswerBoxesWith({1});  // No: no retry
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  const int posts = PostCount();
  Click(app->GetFrame().GetPanel().GetSendButton());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(boxesAnswered.load(), GetParam().asks ? 1 : 0);
  // Holds for the failing answers too: the box is answered No, and a declined upload is not sent
  // again.
  EXPECT_EQ(PostCount(), posts + 1);
  const std::string body = Service("/posts/" + std::to_string(posts));
  EXPECT_NE(body.find("0xc0000005"), std::string::npos);
  EXPECT_NE(body.find("name=\"deviceID\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, FaultpostUploadTest,
                         ::testing::Values(UploadCase{"rc_0", "rc 0", false}, UploadCase{"rc_1", "rc 1", true},
                                           UploadCase{"not_json", "nonjson", true},
                                           UploadCase{"http_500", "status 500", true},
                                           UploadCase{"reset", "reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultpostTest, YesSendsTheSameBodyAgain) {
  HandOff handOff;
  Service("/upload-answers", "rc 1\nrc 0\n", true);
  AnswerBoxesWith({0});
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  const int posts = PostCount();
  Click(app->GetFrame().GetPanel().GetSendButton());
  ASSERT_TRUE(RunToEnd());
  // The answerer would say Yes to further boxes as well, so a count of one shows that the accepted
  // second upload closed the program without asking.
  EXPECT_EQ(boxesAnswered.load(), 1);
  ASSERT_EQ(PostCount(), posts + 2);
  // Byte for byte but for the multipart boundary, which each request makes anew.
  EXPECT_EQ(WithoutBoundary(Service("/posts/" + std::to_string(posts))),
            WithoutBoundary(Service("/posts/" + std::to_string(posts + 1))));
}

TEST_F(FaultpostTest, TheCloseButtonBeforeSendingSendsNothing) {
  HandOff handOff;
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  const int posts = PostCount();
  SFaultpostFrame& frame = app->GetFrame();
  ASSERT_TRUE(frame.GetTitleBar().IsCloseButtonShown());
  // Closes through the frame's title bar, not the panel's cancel button, so the panel never leaves
  // its start state.
  frame.Button_Clicked(&frame.GetTitleBar().GetCloseButton());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(PostCount(), posts);
}

TEST_F(FaultpostTest, CancleDuringAStalledUploadEndsWithinTheBound) {
  HandOff handOff;
  Service("/upload-answers", "stall 60\n", true);
  ASSERT_TRUE(Start({"/a", handOff.Name().c_str()}));
  const int posts = PostCount();
  ErrorPanel& panel = app->GetFrame().GetPanel();
  Click(panel.GetSendButton());
  // Waits until the service has counted the request, so that the cancel below meets an upload
  // under way and not one yet to begin.
  ASSERT_TRUE(RunUntil([&] { return PostCount() > posts; }));
  // This call itself blocks in StopUpload, for up to kStopWaitMs (3000 ms) against a stall of 60
  // seconds.
  Click(panel.GetCancelButton());
  // The upload stalls for a minute; the program ends within the wait's
  // bound instead, and the stalled worker reaches nothing of it.
  ASSERT_TRUE(RunToEnd());
  // The panel can still be read after ExitInstance because the application object lives until the
  // fixture's destructor resets it.
  EXPECT_EQ(panel.GetState(), ErrorPanel::kStateClosing);
}

}  // namespace
