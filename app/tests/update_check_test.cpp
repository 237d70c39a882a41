// The program-update check's steps with its dialogs scripted: which road
// each answer takes, what the offer's tick stores, the hand-over to the
// updater (recorded, not run), and the device host's offer state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/SUpdater.h"
#include "core/SDeviceHost.h"
#include "core/UpdateServiceGlue.h"
#include "framework/SPopupRegistry.h"
#include "olvo/debug_output.h"
#include "tarnic/Desktop.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SSetting.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/StrRes.h"

namespace {

// SetInstalled writes the Version value under this key, and each test does so before driving the
// check, so the comparison starts from a known installed version.
constexpr const wchar_t* kUpdateProductKey = L"Software\\Pellarin\\Olvo Nuvik";

// Records the programs it is asked to start; `succeed` decides the answer.
class UpdateCheckLauncher : public tarnic::DesktopServices {
 public:
  // The association, open and file manager calls all answer with failure and record nothing,
  // because the tests look only at StartProgram.
  Association FindDefaultProgram(const std::string&, int&) override { return Association::None; }
  bool OpenWithDefaultProgram(const std::string&, int&) override { return false; }
  bool OpenUri(const std::string&, int&) override { return false; }
  bool ShowOpenWithChooser(const std::string&) override { return false; }
  bool ShowInFileManager(const std::string&) override { return false; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    started.push_back(program);
    arguments = args;
    // The closing flag is sampled at the moment of the call. Read after the run it would not show
    // the order, since a failed start clears it again.
    closingWhenStarted = SDeviceHost::GetInstance()->IsClosing();
    return succeed;
  }
  bool succeed = true;
  std::vector<std::string> started;
  std::vector<std::string> arguments;
  bool closingWhenStarted = false;
};

// One row of the road table: the inputs of a check and what it must do with them. The row's name
// is printed by SCOPED_TRACE when an expectation fails.
struct UpdateRoad {
  const char* name;
  // Matters when nothing newer is found: TRUE ends after step 0, FALSE goes on to step 1, where
  // the installed version is shown.
  BOOL automatic;
  const wchar_t* installed;
  const wchar_t* service;
  // When false, the Update section is removed from the loaded settings before the run, and the
  // check must end after step 5 without an offer.
  bool updateSection;
  int offerAnswer;  // -1: the offer must not show
  bool online;
  std::vector<int> steps;  // the steps run, in order
  bool starts;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the sandbox already supplies the configuration
  // folder that the settings path is made from.
  UpdateCheckTest() {
    tarnic::SetDesktopServices(launcher);
    settingsPath = CString::FromUtf8(sandbox.ConfigHome() + "/setting.xml");
    AfxGetSetting()->Load(settingsPath.GetString(), 0);
  }
  // The threads are joined first, so that none still runs while the hooks, the settings and the
  // device host are taken down. The scripted dialogs capture this fixture, so they must be
  // replaced before it goes away.
  ~UpdateCheckTest() override {
    JoinUpdateServiceThreads();  // started when nothing newer was found
    SUpdater::SetUi({});
    SUtil::SetConnectionProbe({});
    tarnic::SetDesktopServices(nullptr);
    AfxGetSetting()->ExitSetting();
    SPopupRegistry::Destroy();
    SDeviceHost::DestroyInstance();
  }
  // The scripted dialogs: the service's answer, the offer's button and tick.
  void Script(const wchar_t* service, int offerAnswer, BOOL tick) {
    SUpdater::Ui ui;
    ui.check = [service](SUpdater& r) {
      // An empty version here plays the failed query, which the check must treat as nothing newer.
      r.serverVersion = service;
      r.downloadUrl = L"http://127.0.0.1:9/files/OlvoNuvikSetup.run";
    };
    ui.showLatest = [this](SUpdater&, const CString& installed) { latestShown.push_back(installed); };
    ui.showOffer = [this, offerAnswer, tick](SUpdater&, BOOL& ticked) {
      // Taken while the offer is up, because the state is closed again by the time the run returns
      // and could not be seen then.
      offerOpenWhileShown = SDeviceHost::GetInstance()->IsUpdateOfferOpen();
      ++offersShown;
      ticked = tick;
      return offerAnswer;
    };
    ui.showMessage = [this](const CString& title, const CString&) { messageTitles.push_back(title); };
    ui.closeMainWindow = [this] { ++closeRequests; };
    SUpdater::SetUi(ui);
  }
  // The drivers' loop, recording the steps.
  std::vector<int> Drive(SUpdater& record) {
    // Step 0 is entered by hand because the first Run call below always gets 0.
    std::vector<int> steps{0};
    int next = SUpdater::Run(&record, 0);
    // Run answers with the next step plus one, and 0 or 1 ends the drive. On the accepted road the
    // answers are 6, 3 and 8, giving steps 5, 2 and 7. The upper bound lets step 8 through and
    // stops at anything higher.
    while (next != 0 && next != 1 && next - 1 <= 8) {
      steps.push_back(next - 1);
      next = SUpdater::Run(&record, next - 1);
    }
    return steps;
  }
  static void SetInstalled(const wchar_t* version) {
    RegistryManager::SetValue(kUpdateProductKey, L"Version", CString(version));
  }

  // Declared first, so it is built before the other members and destroyed after them.
  tarnic_test::LogSandbox sandbox{1};
  olvo::DebugOutputCapture log;
  // The fixture shares ownership with the desktop services, so a test can change the launcher's
  // answer and read its records after the run.
  std::shared_ptr<UpdateCheckLauncher> launcher = std::make_shared<UpdateCheckLauncher>();
  CString settingsPath;
  std::vector<CString> latestShown;
  std::vector<CString> messageTitles;
  int offersShown = 0;
  int closeRequests = 0;
  bool offerOpenWhileShown = false;
};

TEST_F(UpdateCheckTest, EveryRoadOfTheCheck) {
  const UpdateRoad roads[] = {
      {"0-5-2-7 update accepted", TRUE, L"1.0.0_1", L"1.2.3", true, 1, true, {0, 5, 2, 7}, true},
      {"0-5-2-end cancel", TRUE, L"1.0.0_1", L"1.2.3", true, 2, true, {0, 5, 2}, false},
      {"0-5-2-end closed", TRUE, L"1.0.0_1", L"1.2.3", true, 8, true, {0, 5, 2}, false},
      {"0-5-2-end no network", TRUE, L"1.0.0_1", L"1.2.3", true, 1, false, {0, 5, 2}, false},
      {"0-5-end no Update section", TRUE, L"1.0.0_1", L"1.2.3", false, -1, true, {0, 5}, false},
      {"0-end automatic, nothing newer", TRUE, L"1.2.3_0", L"1.2.3", true, -1, true, {0}, false},
      {"0-1-end manual, nothing newer", FALSE, L"1.2.3_0", L"1.2.3", true, -1, true, {0, 1}, false},
      {"an underscore field equals a dot field", TRUE, L"1.0.5_3", L"1.0.5.3", true, -1, true, {0}, false},
      {"fields past the fifth do not count", TRUE, L"1.0.5.3.1", L"1.0.5.3.1.9", true, -1, true, {0}, false},
      {"the sixth field of the service cannot make it newer", FALSE, L"1.0.5.3.1", L"1.0.5.3.1.9", true, -1, true,
       {0, 1}, false},
      {"a failed query is never newer", TRUE, L"1.0.0_1", L"", true, -1, true, {0}, false},
  };
  for (const UpdateRoad& road : roads) {
    SCOPED_TRACE(road.name);
    // Each row needs a new device host, since an accepted update leaves the closing flag set and
    // the next row expects it clear.
    SDeviceHost::DestroyInstance();
    AfxGetSetting()->ExitSetting();
    AfxGetSetting()->Load(settingsPath.GetString(), 0);
    if (!road.updateSection) AfxGetSetting()->Remove(L"Update");
    SetInstalled(road.installed);
    launcher->started.clear();
    latestShown.clear();
    messageTitles.clear();
    offersShown = closeRequests = 0;
    SUtil::SetConnectionProbe([online = road.online] { return online; });
    // A row that expects no offer still gets an answer, 2 for cancel. If the offer does show, the
    // run ends quietly and the count of offers below reports it.
    Script(road.service, road.offerAnswer < 0 ? 2 : road.offerAnswer, FALSE);

    SUpdater record(nullptr);
    record.automatic = road.automatic;
    EXPECT_EQ(Drive(record), road.steps);
    EXPECT_EQ(offersShown, road.offerAnswer < 0 ? 0 : 1);
    EXPECT_EQ(launcher->started.size(), road.starts ? 1u : 0u);
    EXPECT_EQ(closeRequests, road.starts ? 1 : 0);
    EXPECT_EQ(SDeviceHost::GetInstance()->IsClosing(), road.starts);
    EXPECT_FALSE(SDeviceHost::GetInstance()->IsUpdateOfferOpen()) << "the offer's state is closed on every road";
    if (road.offerAnswer >= 0) {
      EXPECT_TRUE(offerOpenWhileShown);
    }
    // Only a road that ends in step 1 shows the installed version.
    EXPECT_EQ(latestShown.size(), road.steps.back() == 1 ? 1u : 0u);
    if (!latestShown.empty()) {
      EXPECT_EQ(latestShown[0], EnvironVar::GetLocalVer()) << "shown as installed";
    }
    // The network is what stops an accepted offer here: answer 1 while offline gives one message
    // and ends after step 2.
    const bool networkMessage = road.offerAnswer == 1 && !road.online;
    EXPECT_EQ(messageTitles.size(), networkMessage ? 1u : 0u);
  }
}

// "/p" names this program: the updater waits for its end before it
// installs or starts anything.
TEST_F(UpdateCheckTest, AcceptingStartsTheUpdaterFromTheInstallFolderWithBothValues) {
  SetInstalled(L"1.0.0_1");
  SUtil::SetConnectionProbe([] { return true; });
  Script(L"1.2.3", 1, FALSE);
  SUpdater record(nullptr);
  Drive(record);
  // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
  ASSERT_EQ(launcher->started.size(), 1u);
  EXPECT_EQ(launcher->started[0], EnvironVar::GetInstallPath().ToUtf8() + "/OlvoNuvikUpdateClient");
  // The launcher gets the values as separate arguments without quotes, whereas the logged command
  // line checked below puts quotes around the version and the address.
  EXPECT_EQ(launcher->arguments,
            (std::vector<std::string>{"/p", std::to_string(::getpid()), "/v", "1.2.3", "/u",
                                      "http://127.0.0.1:9/files/OlvoNuvikSetup.run"}));
  EXPECT_TRUE(launcher->closingWhenStarted) << "the firmware offer is stopped before the updater starts";
  EXPECT_EQ(closeRequests, 1);
  EXPECT_NE(log.Text().find("ShellExecute = " + EnvironVar::GetInstallPath().ToUtf8() +
                            "/OlvoNuvikUpdateClient /p " + std::to_string(::getpid()) + " /v \"1.2.3\" /u \"http://127.0.0.1:9/files/OlvoNuvikSetup.run\""),
            std::string::npos)
      << log.Text();
}

// An updater that cannot be started: the user is told, the closing flag is
// cleared and the program keeps running.
TEST_F(UpdateCheckTest, AnUpdaterThatCannotStartKeepsTheProgramRunning) {
  SetInstalled(L"1.0.0_1");
  SUtil::SetConnectionProbe([] { return true; });
  Script(L"1.2.3", 1, FALSE);
  launcher->succeed = false;
  SUpdater record(nullptr);
  // The steps match those of a successful update, because the start is tried, and fails, inside
  // step 7.
  EXPECT_EQ(Drive(record), (std::vector<int>{0, 5, 2, 7}));
  // The launcher records the program before it answers, so a failed start is counted too.
  EXPECT_EQ(launcher->started.size(), 1u);
  EXPECT_EQ(closeRequests, 0) << "the program stays";
  EXPECT_FALSE(SDeviceHost::GetInstance()->IsClosing());
  ASSERT_EQ(messageTitles.size(), 1u);
  EXPECT_EQ(messageTitles[0], AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"));
  EXPECT_NE(log.Text().find("could not be started"), std::string::npos);
}

TEST_F(UpdateCheckTest, TheTickIsStoredWhicheverButtonClosedTheOffer) {
  for (int answer : {2, 8, 1}) {
    SCOPED_TRACE(answer);
    // The previous pass stored 0, so the value is set back to 1 to make each answer prove its own
    // effect.
    EnvironVar::SetIsNotifyUpdate(1);
    SetInstalled(L"1.0.0_1");
    SUtil::SetConnectionProbe([] { return false; });  // an accepted update stops at the network message
    Script(L"1.2.3", answer, TRUE);
    SUpdater record(nullptr);
    Drive(record);
    EXPECT_EQ(EnvironVar::GetIsNotifyUpdate(), 0u);
    // Saved: a fresh read of the file holds the offered version.
    AfxGetSetting()->ExitSetting();
    AfxGetSetting()->Load(settingsPath.GetString(), 0);
    SettingChild* section = AfxGetSetting()->GetSettingChild(L"Update");
    // Stops the test before the pointer is used if the reloaded file has no such section.
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->GetValue(L"LastVersion"), L"1.2.3");
    EXPECT_EQ(section->GetValue(L"ReCheck"), L"1");
    // Holds for answer 1 as well, since the probe reports no connection.
    EXPECT_EQ(launcher->started.size(), 0u);
  }
}

// The counterpart of the test above: after a cancel without the tick, the notify value is still 1
// and ReCheck still 0. Neither is set here beforehand, so these are the values of fresh settings.
TEST_F(UpdateCheckTest, WithoutTheTickNothingIsStored) {
  SetInstalled(L"1.0.0_1");
  Script(L"1.2.3", 2, FALSE);
  SUpdater record(nullptr);
  Drive(record);
  EXPECT_EQ(EnvironVar::GetIsNotifyUpdate(), 1u);
  EXPECT_EQ(AfxGetSetting()->GetSettingChild(L"Update")->GetValue(L"ReCheck"), L"0");
}

}  // namespace
