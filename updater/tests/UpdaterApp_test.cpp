// The updater on the fake host, downloading from the local web service:
// which program it starts on each road, and the user's answers.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/SFont.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SMessagePanel.h"
#include "framework/controls/SPopupDialog.h"
#include "framework/testing/FakeHost.h"
#include "olvo/debug_output.h"
#include "olvo/testing/Files.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/Desktop.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/DownloadLimits.h"
#include "tarnic/testing/LocalWebService.h"
#include "tarnic/testing/LogSandbox.h"
#include "updater/SUpdaterApp.h"
#include "updater/testing/SigningKeys.h"
#include "updater/testing/StandInProgram.h"
#include "updater/testing/UpdaterOnFakeHost.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

using namespace std::chrono_literals;

// Records what the updater would start or open.
class RecordingDesktop : public tarnic::DesktopServices {
 public:
  Association FindDefaultProgram(const std::string&, int&) override { return Association::None; }
  bool OpenWithDefaultProgram(const std::string&, int&) override { return false; }
  bool OpenUri(const std::string& uri, int&) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_uris.push_back(uri);
    return true;
  }
  bool ShowOpenWithChooser(const std::string&) override { return false; }
  bool ShowInFileManager(const std::string&) override { return false; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    if (onStart) onStart();
    std::lock_guard<std::mutex> lock(m_lock);
    std::string line = program;
    for (const std::string& arg : args) line += " " + arg;
    m_started.push_back(line);
    return true;
  }
  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_started;
  }
  std::vector<std::string> Uris() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_uris;
  }
  // Runs on the starting thread before a start is recorded; set before the
  // updater starts.
  std::function<void()> onStart;

 private:
  std::mutex m_lock;
  std::vector<std::string> m_started;
  std::vector<std::string> m_uris;
};

// The folder the local web service serves /files/<name> from; set before
// the service starts (the first test that needs it).
const std::string& ServedFolder() {
  static olvotest::TempFolder* folder = [] {
    auto* f = new olvotest::TempFolder("served");
    ::setenv("OLVO_WEB_SERVICE_FILES", f->Path().c_str(), 1);
    return f;
  }();
  return folder->Path();
}

// How many requests the local web service has served (a plain socket
// request, so it counts nothing of the updater's own).
int UpdaterServiceRequestCount() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(tarnic_test::LocalWebService::Get().Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const std::string request = "GET /request-count HTTP/1.0\r\n\r\n";
  (void)::write(fd, request.data(), request.size());
  std::string reply;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  const size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? -1 : std::stoi(reply.substr(body + 4));
}

const olvo::updater::testing::KeyPair& ReleaseKey() {
  static const auto key = olvo::updater::testing::MakeKeyPair();
  return key;
}

std::string Served(const std::string& name, const std::string& bytes, bool sign) {
  const std::string path = ServedFolder() + "/" + name;
  olvotest::WriteFile(path, bytes);
  if (sign) {
    std::string error;
    EXPECT_TRUE(olvo::updater::AppendSignature(path, ReleaseKey().privatePem, &error)) << error;
  }
  tarnic_test::LocalWebService::Get();
  return tarnic_test::LocalWebService::Get().Base() + "/files/" + name;
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() { ServedFolder(); }
  ~UpdaterTest() override {
    StopAnswering();
    updater.End();
  }

  bool Start(const std::string& url, const char* version = "4.1.0") {
    // Before the start: the download may begin as soon as the window shows.
    return updater.Start(url, version, [](SUpdaterApp& started) {
      started.GetFrame().GetPanel().SetTrustedKeys(olvo::updater::TrustedKeys({ReleaseKey().publicPem}));
    });
  }
  // Starts a download that goes on, a byte every 10 ms, for longer than
  // any case lasts. That is slower than the updater's low-speed limit (512
  // bytes a second for a minute), which is lifted meanwhile, and so is the
  // one-second stall limit: a case that outlasts a minute on a loaded
  // machine, or a drip held up for a second (seen under TSan), would
  // otherwise see the download given up in its middle, and the retries and
  // the worker's own box would come between the steps the case drives (a
  // box the case never answers holds the worker, and the loop then waits
  // with nothing to wake it).
  bool StartDripping() {
    m_limits.SetLowSpeed(1, 3600);
    m_limits.SetStall(3600 * 1000);
    return Start(tarnic_test::LocalWebService::Get().Base() + "/drip/0.01/OlvoNuvik.run?bytes=100000");
  }
  // Pumps the loop until the updater's window is gone (or `done`); false on
  // the generous time limit: the cancel case's 200 rounds of download,
  // failure and box took over 30 s under AddressSanitizer on a loaded
  // machine.
  bool RunUntil(const std::function<bool()>& done) { return updater.RunUntil(done, 180s); }
  bool RunToEnd() {
    const bool ended = RunUntil([this] { return app->GetFrame().IsClosed() == TRUE; });
    if (!ended) {  // say where it stuck
      ADD_FAILURE() << "still open: phase " << app->GetFrame().GetPanel().GetPhase() << ", closing "
                    << app->GetFrame().IsClosing() << ", started " << desktop->Started().size();
    }
    StopAnswering();
    updater.Exit();
    return ended;
  }

  // Answers the boxes that open with the buttons at `indexes` in turn (0
  // the first: OK or Yes; the last one for every later box), from the loop
  // thread, until told to stop.
  void AnswerBoxesWith(std::vector<int> indexes) {
    StopAnswering();
    m_answering = true;
    m_answerer = std::thread([this, indexes] {
      while (m_answering.load()) {
        host.Script([this, indexes] {
          const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
          if (entries.empty()) return;
          auto* box = dynamic_cast<SPopupDialog*>(entries.back().dialog);
          if (box == nullptr || box->IsClosing() || !box->HasButtons() ||
              box->GetButtonPanel().GetResult() != SMessageButtonPanel::kNoButton) {
            return;  // not a box, or answered already
          }
          if (beforeAnswer) beforeAnswer();
          const size_t turn = static_cast<size_t>(boxesAnswered++);
          const int index = indexes[turn < indexes.size() ? turn : indexes.size() - 1];
          box->GetButtonPanel().Item(index).button.owner->Button_Clicked(&box->GetButtonPanel().Item(index).button);
        });
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void StopAnswering() {
    m_answering = false;
    if (m_answerer.joinable()) m_answerer.join();
  }

  std::string MainProgram() const { return (EnvironVar::GetInstallPath() + L"/Olvo Nuvik").ToUtf8(); }
  std::string TempFile(const char* name) const { return (SUtil::GetUserTempFolder() + L"/").ToUtf8() + name; }

  tarnic_test::LogSandbox sandbox{3};
  olvo::DebugOutputCapture log;
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  olvo::updater::testing::UpdaterOnFakeHost updater{desktop, OLVO_RES_PARENT_DIR};
  // The names the cases use.
  fwtest::FakeHost& host = updater.host;
  std::unique_ptr<SUpdaterApp>& app = updater.app;
  std::atomic<int> boxesAnswered{0};
  // Runs on the loop thread while a box waits for its answer.
  std::function<void()> beforeAnswer;

 private:
  tarnic_test::DownloadLimits m_limits;
  std::atomic<bool> m_answering{false};
  std::thread m_answerer;
};

std::string Installer() { return "#!/bin/sh\necho installing \"$@\"\n" + std::string(300000, '#') + "\n"; }

// ---- start-up

TEST_F(UpdaterTest, AMissingParameterEndsTheStartWithItsMessageAndStartsNothing) {
  for (const char* url : {""}) {
    EXPECT_FALSE(Start(url));
    EXPECT_EQ(app->GetStartMessage(), CString(L"Parameter empty."));
    EXPECT_EQ(app->GetFrame().GetSafeHwnd(), nullptr);
    updater.Exit();
  }
  EXPECT_TRUE(desktop->Started().empty());
}

// ---- the installer's roads

struct InstallRoad {
  const char* name;
  bool sign;
  bool tamper;
  bool installerStarts;
};

void PrintTo(const InstallRoad& road, std::ostream* os) { *os << road.name; }

class UpdaterInstallTest : public UpdaterTest, public ::testing::WithParamInterface<InstallRoad> {};

TEST_P(UpdaterInstallTest, OnlyAVerifiedInstallerStartsElseTheMainProgramOnce) {
  const InstallRoad& road = GetParam();
  const std::string name = std::string("OlvoNuvik_") + road.name + ".run";
  std::string url = Served(name, Installer(), road.sign);
  if (road.tamper) {
    std::string bytes = olvotest::ReadFile(ServedFolder() + "/" + name);
    bytes[12] ^= 1;
    olvotest::WriteFile(ServedFolder() + "/" + name, bytes);
  }
  // A refused installer is reported before the main program comes back.
  CString title, message, failTitle, failMessage;
  size_t startedBeforeAnswer = 0;
  beforeAnswer = [&] {
    failTitle = AfxGetStrRes(L"MNU_FUS_UpdateFailTitle");
    failMessage = AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1");
    auto* box = dynamic_cast<SPopupDialog*>(SPopupRegistry::GetInstance()->GetEntries().back().dialog);
    title = box->GetTitleBar().GetTitle();
    if (SMessagePanel* panel = SMessagePanel::GetCurrent()) message = panel->GetMessage();
    startedBeforeAnswer = desktop->Started().size();
  };
  AnswerBoxesWith({0});
  ASSERT_TRUE(Start(url + "?token=1#x"));
  ASSERT_TRUE(RunToEnd());
  if (road.installerStarts) {
    EXPECT_EQ(boxesAnswered.load(), 0);
    EXPECT_EQ(desktop->Started(), std::vector<std::string>{TempFile(name.c_str()) + " /z\"liveupdate\""});
    EXPECT_FALSE(SUtil::FileExist(CString::FromUtf8(TempFile((name + ".temp").c_str()))));
  } else {
    EXPECT_EQ(boxesAnswered.load(), 1);
    EXPECT_FALSE(failTitle.IsEmpty());
    EXPECT_EQ(title, failTitle);
    EXPECT_EQ(message, failMessage);
    EXPECT_EQ(startedBeforeAnswer, 0u);
    EXPECT_NE(log.Text().find("the update failed: not verified"), std::string::npos) << log.Text();
    EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
    EXPECT_TRUE(SUtil::FileExist(CString::FromUtf8(TempFile((name + ".temp").c_str()))));
    EXPECT_FALSE(SUtil::FileExist(CString::FromUtf8(TempFile(name.c_str()))));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, UpdaterInstallTest,
                         ::testing::Values(InstallRoad{"signed", true, false, true},
                                           InstallRoad{"tampered", true, true, false},
                                           InstallRoad{"unsigned", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, AnAddressWithoutAFileNameDownloadsNothingAndStartsTheMainProgram) {
  ASSERT_TRUE(Start(tarnic_test::LocalWebService::Get().Base() + "/files/"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
}

// ---- the main program that started the updater

// Nothing starts while the old program runs: the installer once it has
// ended; after a cancel meanwhile, the main program once it has ended; and
// when it outlasts the wait, nothing is installed, a box says why, and the
// main program starts once the old one (told to close already) has ended,
// however long after the dialog went: the user is never left without one.
enum class OldProgramThen { kEnds, kCancelled, kOutlastsTheWait };

struct OldProgramCase {
  const char* name;
  OldProgramThen then;
};

void PrintTo(const OldProgramCase& c, std::ostream* os) { *os << c.name; }

class UpdaterOldProgramTest : public UpdaterTest, public ::testing::WithParamInterface<OldProgramCase> {};

TEST_P(UpdaterOldProgramTest, NothingStartsWhileTheProgramThatStartedTheUpdaterRuns) {
  const OldProgramThen then = GetParam().then;
  olvo::updater::testing::StandInProgram old;  // still running: finishing a delete
  ASSERT_GT(old.Pid(), 0);
  const std::string name = std::string("OlvoNuvik_old_") + GetParam().name + ".run";
  const std::string url = Served(name, Installer(), true);
  updater.oldProgram = old.Pid();
  // Whether a start came while the old program still ran.
  std::atomic<int> startsBeforeItsEnd{0};
  desktop->onStart = [&] {
    if (!olvo::updater::ProgramEnd(old.Pid()).HasEnded()) ++startsBeforeItsEnd;
  };
  CString title, message, expectedTitle, expectedMessage, product;
  beforeAnswer = [&] {
    product = AfxGetNameRes(L"MNU_PCToolName");
    expectedTitle = AfxGetStrRes(L"MNU_FUS_UpdateFailTitle");
    expectedMessage = AfxGetStrResFormat(L"MSG_FUS_UpdateProgramNotClosed", 1, AfxGetNameRes(L"MNU_PCToolName"));
    auto* box = dynamic_cast<SPopupDialog*>(SPopupRegistry::GetInstance()->GetEntries().back().dialog);
    title = box->GetTitleBar().GetTitle();
    if (SMessagePanel* panel = SMessagePanel::GetCurrent()) message = panel->GetMessage();
  };
  AnswerBoxesWith({0});  // OK: the cancel's question, the failure box
  ASSERT_TRUE(updater.Start(url, "4.1.0", [then](SUpdaterApp& started) {
    started.GetFrame().GetPanel().SetTrustedKeys(olvo::updater::TrustedKeys({ReleaseKey().publicPem}));
    if (then == OldProgramThen::kOutlastsTheWait) started.GetFrame().GetPanel().SetOldProgramWaitMs(1000);
  }));
  SUpdatePanel& panel = app->GetFrame().GetPanel();
  const CString waiting = AfxGetStrRes(L"MSG_ProcessWaiting");
  if (then != OldProgramThen::kOutlastsTheWait) {
    ASSERT_TRUE(RunUntil([&] { return panel.GetPercent() == 100 && panel.GetStatusLine() == waiting; }))
        << panel.GetStatusLine().ToUtf8();
    EXPECT_TRUE(desktop->Started().empty());
  }
  if (then == OldProgramThen::kCancelled) {
    panel.Button_Clicked(&panel.GetCancelButton());
    ASSERT_TRUE(RunUntil([&] { return app->GetFrame().IsClosed() == TRUE; }));
    EXPECT_TRUE(desktop->Started().empty()) << "started while the old program ran";
  }
  if (then == OldProgramThen::kOutlastsTheWait) {
    // The box is answered and the dialog goes while the old program runs
    // on: nothing starts meanwhile.
    ASSERT_TRUE(RunUntil([&] { return app->GetFrame().IsClosed() == TRUE; }));
    EXPECT_EQ(boxesAnswered.load(), 1) << "the failure box";
    EXPECT_TRUE(desktop->Started().empty());
  }
  old.End();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(startsBeforeItsEnd.load(), 0) << "started while the old program ran";
  switch (then) {
    case OldProgramThen::kEnds:
      EXPECT_EQ(desktop->Started(), std::vector<std::string>{TempFile(name.c_str()) + " /z\"liveupdate\""});
      break;
    case OldProgramThen::kCancelled:
      EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
      break;
    case OldProgramThen::kOutlastsTheWait:
      // The box says what happened, not that the download was damaged.
      EXPECT_FALSE(expectedMessage.IsEmpty());
      EXPECT_FALSE(product.IsEmpty());
      EXPECT_NE(expectedMessage.Find(product), -1) << expectedMessage.ToUtf8();
      EXPECT_EQ(title, expectedTitle);
      EXPECT_EQ(message, expectedMessage);
      EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
      EXPECT_NE(log.Text().find("the running program did not end"), std::string::npos) << log.Text();
      // The checked installer stays aside, never put in place.
      EXPECT_TRUE(SUtil::FileExist(CString::FromUtf8(TempFile((name + ".temp").c_str()))));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, UpdaterOldProgramTest,
                         ::testing::Values(OldProgramCase{"ends", OldProgramThen::kEnds},
                                           OldProgramCase{"cancelled", OldProgramThen::kCancelled},
                                           OldProgramCase{"outlasts_the_wait", OldProgramThen::kOutlastsTheWait}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures

TEST_F(UpdaterTest, FailuresWhileOnlineAreTriedThreeTimesThenTheOfferOpensThePage) {
  AnswerBoxesWith({0});  // Yes: open the page
  const int requests = UpdaterServiceRequestCount();
  ASSERT_TRUE(Start(tarnic_test::LocalWebService::Get().Base() + "/files/missing.run"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(UpdaterServiceRequestCount() - requests, 4);  // the first try and three more, never a fifth
  EXPECT_EQ(boxesAnswered.load(), 1);  // the offer only: the tries ask nothing
  EXPECT_TRUE(desktop->Started().empty());
  ASSERT_EQ(desktop->Uris().size(), 1u);
  EXPECT_EQ(desktop->Uris()[0], "https://update.olvonuvik.invalid/hopline");
}

TEST_F(UpdaterTest, TheOfferAnsweredNoOpensNothing) {
  AnswerBoxesWith({1});
  ASSERT_TRUE(Start(tarnic_test::LocalWebService::Get().Base() + "/files/missing.run"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(desktop->Uris().empty());
  EXPECT_TRUE(desktop->Started().empty());
}

TEST_F(UpdaterTest, OtherFailuresAskYesRetriesNoStartsTheMainProgramOnce) {
  // A folder where the download's file would go: a local file error each time.
  ASSERT_EQ(::mkdir(TempFile("OlvoNuvik_nofile.run.temp.download").c_str(), 0700), 0);
  AnswerBoxesWith({0, 0, 1});  // Yes, Yes, then No
  ASSERT_TRUE(Start(Served("OlvoNuvik_nofile.run", Installer(), true)));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(boxesAnswered.load(), 3);
  EXPECT_FALSE(app->GetFrame().GetPanel().GetRetry());
  EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
}

// ---- cancel

TEST_F(UpdaterTest, CancelClickedWhileTheWorkersBoxIsOpenNeitherAsksNorDeadlocks) {
  constexpr int kRounds = 200;
  ASSERT_EQ(::mkdir(TempFile("OlvoNuvik_busy.run.temp.download").c_str(), 0700), 0);
  std::vector<int> answers(kRounds - 1, 0);  // Yes (retry) every time but the last
  answers.push_back(1);
  int cancelsIgnored = 0;
  beforeAnswer = [&] {
    SUpdatePanel& panel = app->GetFrame().GetPanel();
    EXPECT_TRUE(app->GetFrame().IsWorkerBoxOpen());
    const size_t boxes = SPopupRegistry::GetInstance()->GetEntries().size();
    panel.Button_Clicked(&panel.GetCancelButton());
    // No cancel question over the worker's box.
    if (SPopupRegistry::GetInstance()->GetEntries().size() == boxes) ++cancelsIgnored;
    EXPECT_FALSE(panel.IsCancelled());
  };
  AnswerBoxesWith(answers);
  ASSERT_TRUE(Start(Served("OlvoNuvik_busy.run", Installer(), true)));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(boxesAnswered.load(), kRounds);
  EXPECT_EQ(cancelsIgnored, kRounds);
  EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
}

TEST_F(UpdaterTest, TheDesktopsCloseRequestLeavesTheDialogOpen) {
  ASSERT_TRUE(StartDripping());
  SMainDialogFrame& frame = app->GetFrame();
  ASSERT_TRUE(RunUntil([&] { return frame.GetPanel().GetPercent() > 0; }));
  EXPECT_FALSE(frame.GetTitleBar().IsCloseButtonShown());
  host.Key(frame.GetSafeHwnd(), VK_F4, true);
  SDispatcher::GetInstance()->PostMessage(frame.GetSafeHwnd(), WM_CLOSE, 0, 0);
  for (int i = 0; i < 50; ++i) {
    host.PumpUntilIdle(app->GetDispatcher());
    host.AdvanceClock(10);
  }
  EXPECT_FALSE(frame.IsClosing());
  EXPECT_FALSE(frame.IsClosed());
  AnswerBoxesWith({0});
  frame.GetPanel().Button_Clicked(&frame.GetPanel().GetCancelButton());
  ASSERT_TRUE(RunToEnd());
}

// Enter on a box the updater asks with gives the answer its default
// button (the first, in the default's look) stands for: the network box's
// Retry is as much the default as the others' Yes and OK.
TEST_F(UpdaterTest, EnterAnswersEachBoxWithItsDefaultButton) {
  ASSERT_TRUE(StartDripping());
  SMainDialogFrame& frame = app->GetFrame();
  ASSERT_TRUE(RunUntil([&] { return frame.GetPanel().GetPercent() > 0; }));
  struct Box {
    const char* what;
    WPARAM message;
    int answer;
  };
  const Box boxes[] = {
      {"network failure: retry", SMainDialogFrame::kNetworkError, 6},
      {"download offer: yes", SMainDialogFrame::kDownloadOffer, 6},
      {"update failed: confirm", SMainDialogFrame::kUpdateFailed, 1},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.what);
    int firstStyle = -1;
    int secondStyle = -1;
    // Each turn on the loop: once the box stands open, Enter on it.
    std::function<void()> turn = [&] {
      const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
      auto* open = entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
      if (open == nullptr || open->IsClosing() || open->GetFramePanel().GetState() != SFramePanel::kOpenOrClosing) {
        host.AdvanceClock(20);
        host.Script(turn);
        return;
      }
      firstStyle = open->GetButtonPanel().Item(0).button.style;
      secondStyle = open->GetButtonPanel().UsedCount() > 1 ? open->GetButtonPanel().Item(1).button.style : 2;
      host.Key(open->GetSafeHwnd(), VK_RETURN);
    };
    host.Script(turn);
    EXPECT_EQ(frame.OnPanelMessage(box.message, 7), box.answer);
    EXPECT_EQ(firstStyle, SMessageButtonPanel::kDefaultStyle);
    EXPECT_EQ(secondStyle, SMessageButtonPanel::kCancelStyle);
  }
  EXPECT_TRUE(frame.GetPanel().GetRetry());
  EXPECT_EQ(desktop->Uris().size(), 1u) << "the offer's Yes opens the product page";
  AnswerBoxesWith({0});
  frame.GetPanel().Button_Clicked(&frame.GetPanel().GetCancelButton());
  ASSERT_TRUE(RunToEnd());
}

TEST_F(UpdaterTest, ACancelConfirmedMidDownloadStartsTheMainProgramOnce) {
  ASSERT_TRUE(StartDripping());
  SUpdatePanel& panel = app->GetFrame().GetPanel();
  ASSERT_TRUE(RunUntil([&] { return panel.GetPercent() > 0; }));
  // The speed shows while the download runs.
  const std::string status = panel.GetStatusLine().ToUtf8();
  EXPECT_EQ(status.rfind("OlvoNuvik.run (", 0), 0u) << status;
  EXPECT_NE(status.find("B/s)"), std::string::npos) << status;
  AnswerBoxesWith({0});  // OK: cancel
  panel.Button_Clicked(&panel.GetCancelButton());
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(panel.IsCancelled());
  EXPECT_EQ(desktop->Started(), std::vector<std::string>{MainProgram()});
}

// A cancel confirmed once the download is complete, while the install
// (whose last step is a start) runs on the worker: nothing more starts.
struct CancelAtEndCase {
  const char* name;
  bool sign;
  bool installerStarts;  // else the failed install starts the main program
};

void PrintTo(const CancelAtEndCase& c, std::ostream* os) { *os << c.name; }

class UpdaterCancelAtEndTest : public UpdaterTest, public ::testing::WithParamInterface<CancelAtEndCase> {};

TEST_P(UpdaterCancelAtEndTest, ACancelAt100StartsNothingMore) {
  const std::string name = std::string("OlvoNuvik_end_") + GetParam().name + ".run";
  std::atomic<bool> installing{false};
  std::atomic<bool> release{false};
  desktop->onStart = [&] {
    if (installing.exchange(true)) return;  // only the first start waits
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!release.load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(2ms);
  };
  // OK for every box: a refused installer's failure box, then the cancel.
  AnswerBoxesWith({0});
  ASSERT_TRUE(Start(Served(name, Installer(), GetParam().sign)));
  SUpdatePanel& panel = app->GetFrame().GetPanel();
  ASSERT_TRUE(RunUntil([&] { return installing.load() && panel.GetPercent() == 100; }));
  panel.Button_Clicked(&panel.GetCancelButton());
  EXPECT_TRUE(panel.IsCancelled());
  release = true;
  ASSERT_TRUE(RunToEnd());
  const std::string expected =
      GetParam().installerStarts ? TempFile(name.c_str()) + " /z\"liveupdate\"" : MainProgram();
  EXPECT_EQ(desktop->Started(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(Installs, UpdaterCancelAtEndTest,
                         ::testing::Values(CancelAtEndCase{"verified", true, true},
                                           CancelAtEndCase{"not_verified", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the status line

struct SpeedCase {
  const char* name;
  const wchar_t* locale;
  double bytesPerSecond;
  const char* expected;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class UpdaterSpeedTextTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(UpdaterSpeedTextTest, TheSpeedHasItsUnitAndOneDecimal) {
  AfxGetLocale()->SetLocale(GetParam().locale);
  const std::string line = SUpdatePanel::StatusLine(L"OlvoNuvik_4.1.run", GetParam().bytesPerSecond).ToUtf8();
  AfxGetLocale()->ExitLocale();
  EXPECT_EQ(line, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, UpdaterSpeedTextTest,
    ::testing::Values(SpeedCase{"no_speed", L"en-US", -1.0, "OlvoNuvik_4.1.run"},
                      SpeedCase{"zero", L"en-US", 0.0, "OlvoNuvik_4.1.run (0.0 B/s)"},
                      SpeedCase{"bytes_below_1024", L"en-US", 1023.0, "OlvoNuvik_4.1.run (1023.0 B/s)"},
                      SpeedCase{"kilobytes_from_1024", L"en-US", 1024.0, "OlvoNuvik_4.1.run (1.0 KB/s)"},
                      SpeedCase{"kilobytes_one_decimal", L"en-US", 1536.0, "OlvoNuvik_4.1.run (1.5 KB/s)"},
                      SpeedCase{"kilobytes_below_1_mib", L"en-US", 1048575.0, "OlvoNuvik_4.1.run (1024.0 KB/s)"},
                      SpeedCase{"megabytes_from_1_mib", L"en-US", 1048576.0, "OlvoNuvik_4.1.run (1.0 MB/s)"},
                      SpeedCase{"megabytes_rounded", L"en-US", 2.46 * 1048576.0, "OlvoNuvik_4.1.run (2.5 MB/s)"},
                      SpeedCase{"second_word_translated", L"ko-KR", 1536.0,
                                "OlvoNuvik_4.1.run (1.5 KB/\xEC\xB4\x88)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
