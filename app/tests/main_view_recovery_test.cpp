// The recover-earbuds prompt of the main view against a simulated pair on
// the real device link: what each earbud's terminal receives when the user
// accepts (the peer ids, the roles, then the restart), what the records say
// afterwards, and what a declined prompt leaves.
#include <atomic>
#include <thread>

#include "SimPairKit.h"
#include "app/ProgramWorkers.h"
#include "app/SMainView.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SToolTipWindow.h"
#include "framework/testing/TestFrame.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "virelle/SLocale.h"

namespace {

using earbudsim::Reply;

constexpr const char* kRecoveryRightBt = "00:11:22:33:44:55";
constexpr const char* kRecoveryLeftBt = "00:11:22:33:44:66";
constexpr const char* kRecoveryStrangerBt = "00:00:00:00:00:01";

// The main view whose recover question answers as the test says.
class RecoveryMainView : public SMainView {
 public:
  ~RecoveryMainView() override { DetachFromDeviceHost(); }
  int answer = 1;
  int questions = 0;

 protected:
  int AskRecovery(const CString&, const CString&) override {
    ++questions;
    return answer;
  }
};

// The recovery's commands a terminal received, in order.
std::vector<std::string> RecoveryLines(const earbudsim::SimulatedEarbud& bud) {
  std::vector<std::string> out;
  for (const std::string& line : bud.ReceivedLines()) {
    const std::string code = line.substr(0, 4);
    if (code == "0047" || code == "0140" || code == "0141" || code == "9999") out.push_back(line);
  }
  return out;
}

const std::string kRestart = "9999";
const std::string kToSub = "0141";
const std::string kToMain = "0140";

std::string RecoveryPeerCommand(const char* bt) { return std::string("0047\"") + bt + "\""; }

struct RecoveryCase {
  const char* name;
  const char* rightRole;
  const char* leftRole;
  bool rightPeerWrong;
  bool leftPeerWrong;
  int answer;  // 1 OK, 2 Cancel
  bool asked;
  std::vector<std::string> right;  // what each terminal receives
  std::vector<std::string> left;
  int rightMain;  // the records afterwards
  int leftMain;
  const char* rightPeer;
  const char* leftPeer;
  bool declined;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class MainViewRecoveryTest : public ::testing::TestWithParam<RecoveryCase> {
 protected:
  // First, so that it goes last: the web requests the test started end before
  // the next test.
  tarnic_test::WebRequestsEnd requestsEnd;

  MainViewRecoveryTest() {
    olvoapp::ProgramTimings::SetFast(true);  // the 500 ms pauses
    AfxGetLocale()->SetLocale(L"en-US");
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  }
  ~MainViewRecoveryTest() override {
    olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
    view.reset();
    // The music view lists the earbuds through the process's own host and
    // task manager: the listing ends before the host that it reports to.
    AfxDeleteTaskManager();
    SDeviceHost::DestroyInstance();
    frame.reset();
    pair.reset();
    SToolTipWindow::DestroyInstance();
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
    olvoapp::ProgramTimings::SetFast(false);
  }

  // The pair with these roles and peer ids, and the view on its host.
  void MakePair(const RecoveryCase& c) {
    const char* rightPeer = c.rightPeerWrong ? kRecoveryStrangerBt : kRecoveryLeftBt;
    const char* leftPeer = c.leftPeerWrong ? kRecoveryStrangerBt : kRecoveryRightBt;
    pair = std::make_unique<coretest::SimPair>(
        true, coretest::SimBud("SIMR", c.rightRole, "RIGHT", kRecoveryRightBt, rightPeer),
        coretest::SimBud("SIML", c.leftRole, "LEFT", kRecoveryLeftBt, leftPeer));
    frame = fwtest::MakeFrame(root, 878, 651);
    view = std::make_unique<RecoveryMainView>();
    const SMargin m(20, 0, 20, 20);
    const SSize free(-1, -1);
    ASSERT_TRUE(view->Create(&root, L"Main View", &m, &free, TRUE));
    view->answer = c.answer;
    MainViewServices services;
    services.host = pair->deviceHost.get();
    services.centre = &pair->centre;
    view->AttachToDeviceHost(services);
  }
  const DeviceInfo& Record(const CString& id) { return *pair->link->GetDeviceInfo(id); }
  // Both earbuds main and the prompt accepted, the left earbud silent to its
  // role command: returns while the worker waits the link's whole reply
  // time for it.
  void StartSlowRecovery() {
    MakePair(RecoveryCase{"slow", "MAIN", "MAIN", false, false, 1, true, {}, {}, 1, 0, "", "", false});
    pair->left.SetReply(kToSub, Reply::Silence().Times(1));
    ASSERT_TRUE(pair->PlugBoth());
    ASSERT_TRUE(pair->Pump([&] { return RecoveryLines(pair->left).size() == 1; }));
  }

  std::unique_ptr<coretest::SimPair> pair;
  SWindowBase root;
  std::unique_ptr<fwtest::TestFrame> frame;
  std::unique_ptr<RecoveryMainView> view;
};

TEST_P(MainViewRecoveryTest, TerminalsAndRecordsFollowTheAnswer) {
  const RecoveryCase& c = GetParam();
  MakePair(c);
  ASSERT_TRUE(pair->PlugBoth());
  ASSERT_EQ(view->GetDeviceStatus(), 12);
  EXPECT_EQ(view->questions, c.asked ? 1 : 0);
  const bool accepted = c.asked && c.answer == 1;
  if (accepted) {
    ASSERT_TRUE(pair->Pump([&] {
      return !view->IsRecoveryRunning() && RecoveryLines(pair->right).size() == c.right.size() &&
             RecoveryLines(pair->left).size() == c.left.size();
    })) << "right got " << RecoveryLines(pair->right).size() << ", left " << RecoveryLines(pair->left).size();
  }
  olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
  pair->Pump([] { return true; });
  EXPECT_EQ(RecoveryLines(pair->right), c.right);
  EXPECT_EQ(RecoveryLines(pair->left), c.left);
  EXPECT_EQ(Record(pair->rightID).mainFlag, c.rightMain);
  EXPECT_EQ(Record(pair->leftID).mainFlag, c.leftMain);
  EXPECT_EQ(Record(pair->rightID).peerBtId, CString::FromUtf8(c.rightPeer));
  EXPECT_EQ(Record(pair->leftID).peerBtId, CString::FromUtf8(c.leftPeer));
  EXPECT_EQ(pair->deviceHost->m_recoveryDeclined.load() != FALSE, c.declined);
  EXPECT_EQ(view->GetHookedStores().size(), accepted ? 0u : 2u) << "an accepted recovery ends the ready steps";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainViewRecoveryTest,
    ::testing::Values(
        RecoveryCase{"matching_pair_asks_nothing", "MAIN", "SUB", false, false, 1, false, {}, {}, 1, 0,
                     kRecoveryLeftBt, kRecoveryRightBt, false},
        RecoveryCase{"both_main_ok", "MAIN", "MAIN", false, false, 1, true, {kRestart}, {kToSub, kRestart}, 1, 0,
                     kRecoveryLeftBt, kRecoveryRightBt, false},
        RecoveryCase{"both_sub_ok", "SUB", "SUB", false, false, 1, true, {kToMain, kRestart}, {kRestart}, 1, 0,
                     kRecoveryLeftBt, kRecoveryRightBt, false},
        RecoveryCase{"right_peer_differs_ok", "MAIN", "SUB", true, false, 1, true,
                     {RecoveryPeerCommand(kRecoveryLeftBt), kRestart}, {kRestart}, 1, 0, kRecoveryLeftBt,
                     kRecoveryRightBt, false},
        RecoveryCase{"both_main_both_peers_differ_ok", "MAIN", "MAIN", true, true, 1, true,
                     {RecoveryPeerCommand(kRecoveryLeftBt), kRestart},
                     {RecoveryPeerCommand(kRecoveryRightBt), kToSub, kRestart}, 1, 0, kRecoveryLeftBt,
                     kRecoveryRightBt, false},
        RecoveryCase{"both_main_cancel", "MAIN", "MAIN", false, false, 2, true, {}, {}, 1, 0, kRecoveryLeftBt,
                     kRecoveryRightBt, true},
        RecoveryCase{"both_sub_cancel", "SUB", "SUB", false, false, 2, true, {}, {}, 1, 0, kRecoveryLeftBt,
                     kRecoveryRightBt, true},
        RecoveryCase{"left_peer_differs_closed", "MAIN", "SUB", false, true, 8, true, {}, {}, 1, 0,
                     kRecoveryLeftBt, kRecoveryStrangerBt, true}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// Answers on the user-interface thread, as the test driver's requests are.
class RecoveryPing : public IDispatcherInvokeDelegate {
 public:
  void Dispatcher_Invoked(SInvokeArgument* arg) override { arg->result = 7; }
};

TEST_F(MainViewRecoveryTest, TheUserInterfaceKeepsAnsweringWhileAnEarbudIsSlow) {
  StartSlowRecovery();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(view->IsRecoveryRunning());
  RecoveryPing ping;
  std::atomic<intptr_t> answer{0};
  std::thread asker([&] {
    SInvokeArgument request(1, 0);
    answer = pair->dispatcher.InvokeSync(&request, &ping, -1);
  });
  EXPECT_TRUE(pair->Pump([&] { return answer.load() != 0; }));
  EXPECT_TRUE(view->IsRecoveryRunning()) << "answered while the worker still waits for the earbud";
  asker.join();
  EXPECT_EQ(answer.load(), 7);
  // The silent command counts as sent: the record changes and both restart.
  ASSERT_TRUE(pair->Pump([&] {
    return RecoveryLines(pair->right) == std::vector<std::string>{kRestart} &&
           RecoveryLines(pair->left) == std::vector<std::string>{kToSub, kRestart};
  }));
  EXPECT_EQ(Record(pair->leftID).mainFlag, 0);
}

TEST_F(MainViewRecoveryTest, AnEarbudRemovedDuringTheRecoveryEndsItWithoutARestart) {
  // Both sub: the right earbud is made main, and keeps the worker waiting.
  MakePair(RecoveryCase{"removed", "SUB", "SUB", false, false, 1, true, {}, {}, 1, 0, "", "", false});
  pair->right.SetReply(kToMain, Reply::Silence().Times(1));
  ASSERT_TRUE(pair->PlugBoth());
  ASSERT_TRUE(pair->Pump([&] { return RecoveryLines(pair->right).size() == 1; }));
  pair->UnplugLeft();
  ASSERT_TRUE(pair->Pump([&] { return view->GetDeviceStatus() == 0; }));
  EXPECT_FALSE(view->IsRecoveryRunning()) << "the status change ended it";
  olvoapp::ProgramWorkers::Instance().StopAndJoinAll();  // the worker's wait for the right earbud ends
  pair->Pump([] { return true; });
  EXPECT_EQ(RecoveryLines(pair->right), std::vector<std::string>{kToMain}) << "no restart after a removal";
  EXPECT_EQ(Record(pair->rightID).mainFlag, 0) << "its record changes were dropped";
}

TEST_F(MainViewRecoveryTest, AViewGoneBeforeTheWorkerEndsGetsNothing) {
  StartSlowRecovery();
  if (HasFatalFailure()) return;
  view.reset();  // its queued record changes are dropped
  olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
  pair->Pump([] { return true; });
  EXPECT_EQ(Record(pair->leftID).mainFlag, 1) << "no record change reached a view that went";
  EXPECT_TRUE(RecoveryLines(pair->right).empty());
}

}  // namespace
