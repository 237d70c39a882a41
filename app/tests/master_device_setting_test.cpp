// The main earbud choice against simulated earbuds on the real device link:
// which mode commands each earbud receives and in which order, the records,
// the messages, and "9999" to each earbud once a setting succeeded.
#include <chrono>
#include <future>

#include "SimPairKit.h"
#include "app/ProgramWorkers.h"
#include "app/SDeviceSettingPopupPanel.h"
#include "app/SMasterDeviceSetting.h"
#include "virelle/StrRes.h"

namespace {

using earbudsim::Reply;
using olvoapp::ProgramWorkers;
using olvoapp::SMasterDeviceSetting;
using Side = SDeviceSettingPopupPanel::Side;

size_t MasterCount(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : bud.ReceivedLines()) n += l == line ? 1 : 0;
  return n;
}

struct MasterMessage {
  CString title;
  CString text;
  size_t restartsSoFar;  // "9999" lines the earbuds had received when it showed
};

class MasterDeviceSettingTest : public ::testing::Test {
 protected:
  MasterDeviceSettingTest() {
    setting = std::make_unique<SMasterDeviceSetting>([this](const CString& title, const CString& text) {
      messages.push_back({title, text, Restarts()});
    });
  }
  ~MasterDeviceSettingTest() override {
    setting.reset();
    ProgramWorkers::Instance().StopAndJoinAll();
  }
  size_t Restarts() const { return MasterCount(pair.right, "9999") + MasterCount(pair.left, "9999"); }
  earbudsim::SimulatedEarbud& Bud(const CString& id) { return id == pair.rightID ? pair.right : pair.left; }
  DeviceInfo* Record(const CString& id) { return pair.controller->GetDeviceInfo(id); }
  // Runs the setting and turns the loop until its message showed.
  SMasterDeviceSetting::Outcome RunToMessage() {
    const auto outcome = setting->Run(pair.deviceHost.get());
    EXPECT_TRUE(pair.Pump([&] { return !messages.empty(); }));
    return outcome;
  }
  static CString SuccessTitle() { return AfxGetStrRes(L"MSG_MainDeviceSettingSuccess"); }
  static CString FailTitle() { return AfxGetStrRes(L"MSG_MainDeviceSettingFail"); }

  coretest::SimPair pair{true};  // right earbud main, left sub
  std::vector<MasterMessage> messages;
  std::unique_ptr<SMasterDeviceSetting> setting;
};

TEST(MasterDeviceSettingRules, TheChoiceHoldsFromTheFirstEarbudsRecord) {
  struct Case {
    bool left;
    int main, right;
    bool holds;
  };
  const Case cases[] = {
      {false, 1, 1, true},  {false, 0, 0, true},  {false, 1, 0, false}, {false, 0, 1, false},
      {true, 1, 0, true},   {true, 0, 1, true},   {true, 1, 1, false},  {true, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SMasterDeviceSetting::ChoiceHolds(c.left, c.main, c.right), c.holds)
        << (c.left ? "left" : "right") << " main " << c.main << " right " << c.right;
    // The popup preselects the side whose choice holds.
    EXPECT_EQ(SDeviceSettingPopupPanel::MainSideOf(c.main, c.right) == (c.left ? Side::Left : Side::Right), c.holds);
  }
}

// What each choice sends: the earbud of the first id gets its command
// first; the chosen side becomes main ("0140"), the other sub ("0141").
struct MasterCase {
  const char* name;
  bool left;
  bool declined;
  bool sends;
};

class MasterDeviceSettingSendTest : public MasterDeviceSettingTest,
                                    public ::testing::WithParamInterface<MasterCase> {};

TEST_P(MasterDeviceSettingSendTest, CommandsRecordsAndMessage) {
  const MasterCase& c = GetParam();
  ASSERT_TRUE(pair.PlugBoth());
  pair.deviceHost->m_masterLeft = c.left ? TRUE : FALSE;
  pair.deviceHost->m_recoveryDeclined = c.declined ? TRUE : FALSE;
  const auto outcome = RunToMessage();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, SuccessTitle());
  EXPECT_GE(messages[0].text.Find(AfxGetStrRes(c.left ? L"MNU_Left" : L"MNU_Right")), 0);
  EXPECT_EQ(messages[0].restartsSoFar, 0u) << "\"9999\" only after the message closed";
  earbudsim::SimulatedEarbud& chosen = c.left ? pair.left : pair.right;
  earbudsim::SimulatedEarbud& other = c.left ? pair.right : pair.left;
  if (!c.sends) {
    EXPECT_EQ(outcome, SMasterDeviceSetting::Outcome::AlreadySet);
    ProgramWorkers::Instance().StopAndJoinAll();
    for (auto* bud : {&pair.right, &pair.left}) {
      EXPECT_EQ(MasterCount(*bud, "0140") + MasterCount(*bud, "0141") + MasterCount(*bud, "9999"), 0u);
    }
    return;
  }
  EXPECT_EQ(outcome, SMasterDeviceSetting::Outcome::Started);
  ASSERT_TRUE(coretest::WaitUntil([&] { return Restarts() == 2; }));
  ProgramWorkers::Instance().StopAndJoinAll();
  EXPECT_EQ(MasterCount(chosen, "0140"), 1u);
  EXPECT_EQ(MasterCount(chosen, "0141"), 0u);
  EXPECT_EQ(MasterCount(other, "0141"), 1u);
  EXPECT_EQ(MasterCount(other, "0140"), 0u);
  EXPECT_EQ(MasterCount(pair.right, "9999"), 1u);
  EXPECT_EQ(MasterCount(pair.left, "9999"), 1u);
  const CString chosenId = c.left ? pair.leftID : pair.rightID;
  const CString otherId = c.left ? pair.rightID : pair.leftID;
  EXPECT_EQ(Record(chosenId)->mainFlag, 1);
  EXPECT_EQ(Record(otherId)->mainFlag, 0);
  EXPECT_FALSE(pair.deviceHost->m_recoveryDeclined.load()) << "a successful setting clears the declined flag";
}

INSTANTIATE_TEST_SUITE_P(Choices, MasterDeviceSettingSendTest,
                         ::testing::Values(MasterCase{"LeftWhileRightIsMain", true, false, true},
                                           MasterCase{"RightAlreadyMain", false, false, false},
                                           MasterCase{"RightAlreadyMainAfterDeclinedRecovery", false, true, true},
                                           MasterCase{"LeftAfterDeclinedRecovery", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing command: the fail message names the chosen side, nothing
// follows it, and no earbud is restarted.
TEST_F(MasterDeviceSettingTest, AFailedCommandStopsTheSettingWithTheFailMessage) {
  for (int failing = 0; failing < 2; ++failing) {
    SCOPED_TRACE(failing == 0 ? "first command fails" : "second command fails");
    messages.clear();
    if (failing == 0) {
      ASSERT_TRUE(pair.PlugBoth());
    }
    const std::vector<CString> ids = pair.deviceHost->GetDeviceIDList();
    ASSERT_EQ(ids.size(), 2u);
    // Left chosen while the right earbud is main: both earbuds change.
    Record(pair.rightID)->mainFlag = 1;
    Record(pair.leftID)->mainFlag = 0;
    pair.deviceHost->m_masterLeft = TRUE;
    pair.deviceHost->m_recoveryDeclined = FALSE;
    earbudsim::SimulatedEarbud& first = Bud(ids[0]);
    earbudsim::SimulatedEarbud& second = Bud(ids[1]);
    const std::string firstCommand = ids[0] == pair.leftID ? "0140" : "0141";
    const std::string secondCommand = ids[0] == pair.leftID ? "0141" : "0140";
    const size_t firstBefore = MasterCount(first, firstCommand);
    const size_t secondBefore = MasterCount(second, secondCommand);
    (failing == 0 ? first : second).SetReply(failing == 0 ? firstCommand : secondCommand, Reply::Error().Times(1));
    RunToMessage();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, FailTitle());
    EXPECT_GE(messages[0].text.Find(AfxGetStrRes(L"MNU_Left")), 0);
    EXPECT_FALSE(setting->IsRunning());
    ProgramWorkers::Instance().StopAndJoinAll();
    EXPECT_EQ(MasterCount(first, firstCommand), firstBefore + 1);
    EXPECT_EQ(MasterCount(second, secondCommand), secondBefore + (failing == 0 ? 0 : 1))
        << "no command after a failed one";
    EXPECT_EQ(Restarts(), 0u);
    if (failing == 1) {
      // The first earbud changed its role, and its record says so.
      EXPECT_EQ(Record(ids[0])->mainFlag, ids[0] == pair.leftID ? 1 : 0);
    }
  }
}

TEST_F(MasterDeviceSettingTest, WithoutBothEarbudsNothingIsSentOrShown) {
  pair.deviceHost->m_masterLeft = TRUE;
  EXPECT_EQ(setting->Run(pair.deviceHost.get()), SMasterDeviceSetting::Outcome::Nothing);
  EXPECT_EQ(setting->Run(nullptr), SMasterDeviceSetting::Outcome::Nothing);
  pair.host.PumpUntilIdle(pair.dispatcher);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(SDeviceSettingPopupPanel::CurrentMainSide(pair.deviceHost.get()), Side::None);
}

// An earbud that stays silent until the command gives up (3 s with the
// test's device-link waits): the loop keeps turning meanwhile, and a second
// request while the setting runs is ignored.
TEST_F(MasterDeviceSettingTest, ASlowEarbudNeitherBlocksTheLoopNorTakesASecondRequest) {
  ASSERT_TRUE(pair.PlugBoth());
  const std::vector<CString> ids = pair.deviceHost->GetDeviceIDList();
  pair.deviceHost->m_masterLeft = TRUE;
  Bud(ids[0]).SetReply(ids[0] == pair.leftID ? "0140" : "0141", Reply::Silence().Times(1));
  EXPECT_EQ(setting->Run(pair.deviceHost.get()), SMasterDeviceSetting::Outcome::Started);
  EXPECT_TRUE(setting->IsRunning());
  EXPECT_EQ(setting->Run(pair.deviceHost.get()), SMasterDeviceSetting::Outcome::Busy);
  // Work handed to the loop is served while the earbud is silent.
  struct Probe : IDispatcherInvokeDelegate {
    bool served = false;
    void Dispatcher_Invoked(SInvokeArgument*) override { served = true; }
  } probe;
  pair.dispatcher.Invoke(new SInvokeArgument(1, 0), &probe);
  pair.host.PumpUntilIdle(pair.dispatcher);
  EXPECT_TRUE(probe.served);
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(pair.Pump([&] { return !messages.empty(); }));
  EXPECT_EQ(messages[0].title, FailTitle());
  EXPECT_FALSE(setting->IsRunning());
}

// The popup's preselection over the first earbud's record, whichever
// earbud comes first.
TEST_F(MasterDeviceSettingTest, ThePopupPreselectsTheMainSideOfTheFirstEarbud) {
  ASSERT_TRUE(pair.PlugBoth());
  struct Case {
    int rightMain;
    Side expected;
  };
  for (const Case& c : {Case{1, Side::Right}, Case{0, Side::Left}}) {
    // A consistent pair: whichever record is read gives the same side.
    Record(pair.rightID)->mainFlag = c.rightMain;
    Record(pair.leftID)->mainFlag = 1 - c.rightMain;
    EXPECT_EQ(SDeviceSettingPopupPanel::CurrentMainSide(pair.deviceHost.get()), c.expected);
    for (const CString& id : pair.Ids()) {
      const DeviceInfo* r = Record(id);
      EXPECT_EQ(SDeviceSettingPopupPanel::MainSideOf(r->mainFlag, r->rightFlag), c.expected);
    }
  }
}

}  // namespace
