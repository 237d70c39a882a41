// The firmware check and offer of the device information view: the version
// comparison, the description by language, the battery and storage checks,
// and the check against the local web service with the offer held back by
// the program-update offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "DeviceInfoTestSupport.h"
#include "HomeTestSupport.h"
#include "SimPairKit.h"
#include "app/ProgramWorkers.h"
#include "app/SDeviceInfoView.h"
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/SNotificationCenter.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LocalWebService.h"
#include "virelle/StrRes.h"

namespace {

constexpr UINT64 kFirmwareMiB = 1024ull * 1024;

TEST(FirmwareCheck, NewerFirmwareIsAnOrdinalComparisonOfTheUpperCasedTexts) {
  struct Case {
    const char* name;
    const wchar_t* first;  // the two earbuds' versions
    const wchar_t* second;
    const wchar_t* server;
    int state;
  };
  const Case cases[] = {
      {"2.1.0 over 2.0.9", L"2.0.9", L"2.0.9", L"2.1.0", SDeviceInfoView::kNewerVersion},
      {"2.10.0 is the lower text than 2.9.0", L"2.9.0", L"2.9.0", L"2.10.0", SDeviceInfoView::kLatestVersion},
      {"a case-only difference is equal", L"2.1.0a", L"2.1.0a", L"2.1.0A", SDeviceInfoView::kLatestVersion},
      {"the lower earbud counts", L"1.0.1", L"1.0.0", L"1.0.1", SDeviceInfoView::kNewerVersion},
      {"an older server version", L"3.0.0", L"3.0.0", L"2.9.9", SDeviceInfoView::kLatestVersion},
  };
  for (const Case& c : cases) {
    const CString installed = deviceinfo::LowerVersion(c.first, c.second);
    EXPECT_EQ(deviceinfo::FirmwareStateOf(installed, c.server), c.state) << c.name;
  }
}

TEST(FirmwareCheck, TheDescriptionFollowsTheLanguage) {
  const std::map<CString, CString> byRegion = {
      {L"ESP_LAT", L"latin"}, {L"ENG", L"english"}, {L"TWN", L"taiwan"}, {L"DEU", L"german"}};
  const CString korean = L"\ubc84\uadf8";
  struct Case {
    const wchar_t* language;
    const wchar_t* region;
    CString shown;
  };
  const Case cases[] = {
      {L"es-MX", L"ESP_LAT", L"latin"}, {L"en-US", L"ENG", L"english"}, {L"pl-PL", L"ENG", L"english"},
      {L"zh-HK", L"TWN", L"taiwan"},    {L"de-de", L"ENG", L"english"},  // the code is compared exactly
      {L"ko-KR", L"ENG", korean},
  };
  for (const Case& c : cases) {
    const CString region = deviceinfo::RegionCodeOf(c.language);
    EXPECT_EQ(region, CString(c.region)) << CString(c.language).ToUtf8();
    const auto found = byRegion.find(region);
    EXPECT_EQ(deviceinfo::ShownDescription(c.language, found->second, korean), c.shown) << CString(c.language).ToUtf8();
  }
}

TEST(FirmwareCheck, BatteryAndStorageDecideTheInstall) {
  using deviceinfo::OfferCheck;
  const UINT64 size = 100 * kFirmwareMiB;
  const UINT64 need = 2 * size + 10 * kFirmwareMiB;
  struct Case {
    const char* name;
    double level;
    UINT64 freeBytes, packageSize;
    OfferCheck expected;
  };
  const Case cases[] = {
      {"3.6 passes", 3.6, need, size, OfferCheck::kInstall},
      {"3.7 passes", 3.7, need, size, OfferCheck::kInstall},
      {"3.59 stops", 3.59, need, size, OfferCheck::kLowBattery},
      {"a failed read stops", 0.0, need, size, OfferCheck::kLowBattery},
      {"the battery is checked first", 3.0, 0, size, OfferCheck::kLowBattery},
      {"free space equal to the need passes", 3.9, need, size, OfferCheck::kInstall},
      {"one byte less stops", 3.9, need - 1, size, OfferCheck::kLowStorage},
      {"no size read needs 10 MiB", 3.9, 10 * kFirmwareMiB, 0, OfferCheck::kInstall},
      {"a 2.5 GB package does not wrap", 3.9, 4 * 1024 * kFirmwareMiB, 2560 * kFirmwareMiB, OfferCheck::kLowStorage},
  };
  for (const Case& c : cases)
    EXPECT_EQ(deviceinfo::CheckOffer(c.level, c.freeBytes, c.packageSize), c.expected) << c.name;
  EXPECT_EQ(deviceinfo::StorageNeed(2560 * kFirmwareMiB), 5120 * kFirmwareMiB + 10 * kFirmwareMiB);
}

// The earbuds the device link has reported ready.
class FirmwareBatteryReadyEvents : public DeviceEventDelegate {
 public:
  void OnDeviceEvent(CString deviceID, int event) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (event == kDeviceReady) m_ready.push_back(deviceID);
  }
  bool AllReady(const std::vector<CString>& ids) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const CString& id : ids)
      if (std::find(m_ready.begin(), m_ready.end(), id) == m_ready.end()) return false;
    return true;
  }

 private:
  std::mutex m_lock;
  std::vector<CString> m_ready;
};

// The levels as the simulated earbuds answer them: the lower one counts,
// and an earbud that answers with an error counts as empty. As in the
// program, the levels are read once the device link reports both earbuds
// ready (identified, their command ports open).
TEST(FirmwareBattery, TheLowerLevelOfTheSimulatedPair) {
  struct Case {
    const char* name;
    earbudsim::Reply right, left;
    double expected;
  };
  const Case cases[] = {
      {"3.9V and 3.7V", earbudsim::Reply::Value("3.9V"), earbudsim::Reply::Value("3.7V"), 3.7},
      {"3.59V on the left", earbudsim::Reply::Value("3.9V"), earbudsim::Reply::Value("3.59V"), 3.59},
      {"an error on the right", earbudsim::Reply::Error(), earbudsim::Reply::Value("3.9V"), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBatteryReadyEvents events;  // outlives the pair's threads
    coretest::SimPair pair{false};
    pair.right.SetReply("0050", c.right);
    pair.left.SetReply("0050", c.left);
    pair.controller->SetDeviceEventDelegate(&events);
    ASSERT_TRUE(pair.PlugBoth());
    ASSERT_TRUE(coretest::WaitUntil([&] { return events.AllReady(pair.Ids()); }));
    for (const CString& id : {pair.rightID, pair.leftID}) pair.deviceHost->OnDeviceEvent(id, kDeviceReady);
    ASSERT_EQ(pair.deviceHost->GetDeviceIDList().size(), 2u);
    const double level = SDeviceInfoView::GetMinBatteryLevel(pair.deviceHost.get());
    EXPECT_DOUBLE_EQ(level, c.expected);
    EXPECT_EQ(deviceinfo::CheckOffer(level, 1ull << 40, 0) == deviceinfo::OfferCheck::kInstall, c.expected >= 3.6);
  }
}

// ---- the device host's offer wait with the view's own stop

TEST(DeviceHostOfferStop, TheOwnersStopEndsTheWaitAndTheOfferStaysOpen) {
  auto host = std::make_unique<SDeviceHost>();
  host->OpenUpdateOffer();
  std::atomic<bool> stop{false};
  auto wait = std::async(std::launch::async, [&] { return host->WaitWhileUpdateOfferOpen(stop); });
  stop = true;
  host->WakeUpdateOfferWaiters();
  ASSERT_EQ(wait.wait_for(coretest::kLongWait), std::future_status::ready);
  EXPECT_FALSE(wait.get());
  EXPECT_TRUE(host->IsUpdateOfferOpen());
}

TEST(DeviceHostOfferStop, WithoutStopTheWaitEndsWithTheOffer) {
  auto host = std::make_unique<SDeviceHost>();
  const std::atomic<bool> stop{false};
  // Many rounds, so that the close falls before and after the waiter's read.
  for (int round = 0; round < 200; ++round) {
    host->OpenUpdateOffer();
    auto wait = std::async(std::launch::async, [&] { return host->WaitWhileUpdateOfferOpen(stop); });
    host->CloseUpdateOffer();
    ASSERT_EQ(wait.wait_for(coretest::kLongWait), std::future_status::ready) << "round " << round;
    EXPECT_TRUE(wait.get());
  }
}

// ---- the check against the local web service

const CString kFirmwareFirstId = L"USB\\VID_1A2B&PID_3C4D\\FWFIRST";
const CString kFirmwareSecondId = L"USB\\VID_1A2B&PID_3C4D\\FWSECOND";

struct FirmwareOfferSeen {
  CString current, server, sizeText, description;
};

class FirmwareOfferTest : public deviceinfotest::DeviceInfoFixture {
 protected:
  FirmwareOfferTest() {
    olvoapp::ProgramTimings::SetFast(true);
    const std::wstring base = tarnic_test::LocalWebService::Get().WBase();
    RegistryManager::SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"VersionListServerURL", CString(base.c_str()));
    view->offerSteps.runNotice = [this](SDeviceInfoView&, const CString& current, const CString& server,
                                        const CString& sizeText, const CString& description) {
      offers.push_back({current, server, sizeText, description});
      return answer;
    };
    view->offerSteps.readBatteryLevel = [this] { return battery; };
    view->offerSteps.showMessage = [this](const CString& message) { messages.push_back(message); };
    view->offerSteps.runInstall = [this](const CString& url) { installs.push_back(url); };
  }
  ~FirmwareOfferTest() override {
    view.reset();  // its workers end on the short waits
    olvoapp::ProgramTimings::SetFast(false);
  }
  // Two earbuds at these versions, the view created and refreshed.
  void Start(const wchar_t* firstVersion, const wchar_t* secondVersion, UINT64 freeBytes = 1ull << 30) {
    AddEarbud(kFirmwareFirstId, L"QX-T700", firstVersion, first, freeBytes, 1ull << 34);
    AddEarbud(kFirmwareSecondId, L"QX-T700", secondVersion, second, freeBytes, 1ull << 34);
    BothReady(kFirmwareFirstId, kFirmwareSecondId);
    Create();
    view->RefreshInfo(TRUE, FALSE);
  }
  // Serves the view's workers until the check has handed its state over.
  void FinishCheck() { FinishStorage(); }

  std::vector<FirmwareOfferSeen> offers;
  std::vector<CString> messages;
  std::vector<CString> installs;
  CString answer = L"UpdateLater";
  double battery = 3.9;
};

// The service offers 2.1.7 at /file/4096.
TEST_F(FirmwareOfferTest, NewerFirmwareSetsTheRowAndOffersItOnce) {
  Start(L"2.1.6", L"2.1.8");
  view->StartFirmwareVersionQuery();
  FinishCheck();
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kNewerVersion);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].current, CString(L"2.1.6"));
  EXPECT_EQ(offers[0].server, CString(L"2.1.7"));
  CString size;
  SUtil::GetStringSizeFromByte(4096, size);
  EXPECT_EQ(offers[0].sizeText, size);
  EXPECT_EQ(offers[0].description, CString(L"Bug fixes and better pairing."));
  EXPECT_EQ(view->GetFirmwareAnswer().packageSize, 4096u);
  EXPECT_TRUE(installs.empty());  // answered Later
}

TEST_F(FirmwareOfferTest, TheSameFirmwareIsTheLatest) {
  Start(L"2.1.7", L"2.1.7");
  view->StartFirmwareVersionQuery();
  FinishCheck();
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kLatestVersion);
  EXPECT_TRUE(offers.empty());
}

TEST_F(FirmwareOfferTest, TheKoreanDescriptionForKorean) {
  EnvironVar::SetLanguage(L"ko-KR");
  Start(L"2.0.0", L"2.0.0");
  view->StartFirmwareVersionQuery();
  FinishCheck();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].description, CString(L"\ubc84\uadf8 \uc218\uc815"));
}

TEST_F(FirmwareOfferTest, DontAskAgainSilencesOnlyTheAutomaticOffer) {
  EnvironVar::SetDontUpgradeFirmwareAgain(1);
  Start(L"2.0.0", L"2.0.0");
  view->StartFirmwareVersionQuery();
  FinishCheck();
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kNewerVersion);
  EXPECT_TRUE(offers.empty());
  view->Button_Clicked(&view->GetUpdateButton());
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].server, CString(L"2.1.7"));
}

TEST_F(FirmwareOfferTest, AnOpenProgramUpdateOfferDelaysTheFirmwareOffer) {
  Start(L"2.0.0", L"2.0.0");
  SDeviceHost::GetInstance()->OpenUpdateOffer();
  view->StartFirmwareVersionQuery();
  // The check waits: no state and no offer while the program-update offer is
  // open.
  for (int turn = 0; turn < 50; ++turn) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(view->StorageQueryRunning());
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kVersionOnly);
  EXPECT_TRUE(offers.empty());
  SDeviceHost::GetInstance()->CloseUpdateOffer();
  FinishCheck();
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kNewerVersion);
  EXPECT_EQ(offers.size(), 1u);
}

TEST_F(FirmwareOfferTest, TheClosingFlagStopsAWaitingCheck) {
  Start(L"2.0.0", L"2.0.0");
  SDeviceHost::GetInstance()->OpenUpdateOffer();
  view->StartFirmwareVersionQuery();
  SDeviceHost::GetInstance()->SetClosing(true);
  FinishCheck();
  EXPECT_TRUE(offers.empty());
}

TEST_F(FirmwareOfferTest, AViewGoingEndsAWaitingCheck) {
  Start(L"2.0.0", L"2.0.0");
  SDeviceHost::GetInstance()->OpenUpdateOffer();
  view->StartFirmwareVersionQuery();
  view.reset();  // joins the check, which is waiting for the offer or the answer
  EXPECT_TRUE(offers.empty());
  SDeviceHost::GetInstance()->CloseUpdateOffer();
}

TEST_F(FirmwareOfferTest, UpdateNowChecksBatteryAndStorageThenInstalls) {
  struct Case {
    const char* name;
    double level;
    bool lowStorage;
    const wchar_t* messageKey;  // null: installed
  };
  const Case cases[] = {
      {"enough of both", 3.9, false, nullptr},
      {"a low battery", 3.59, false, L"MSG_FUS_BatteryCheckDescription"},
      {"too little room", 3.9, true, L"MSG_FUS_StorageCheckDescription"},
  };
  Start(L"2.0.0", L"2.0.0");
  view->StartFirmwareVersionQuery();
  FinishCheck();
  answer = L"UpdateNow";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    installs.clear();
    battery = c.level;
    view->ShowStorageInfo(c.lowStorage ? 4096 * 2 + 10 * kFirmwareMiB - 1 : 1ull << 30, 1ull << 34);
    view->Button_Clicked(&view->GetUpdateButton());
    ASSERT_TRUE(coretest::WaitUntil([&] {
      Pump();
      return !messages.empty() || !installs.empty();
    }));
    if (c.messageKey == nullptr) {
      ASSERT_EQ(installs.size(), 1u);
      EXPECT_EQ(installs[0], CString::FromUtf8(tarnic_test::LocalWebService::Get().Base() + "/file/4096"));
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      const CString start = AfxGetStrRes(c.messageKey).Left(10);
      EXPECT_EQ(messages[0].Left(10), start);
      EXPECT_TRUE(installs.empty());
    }
  }
}

// While a transfer popup is open (its transfer may wait for the answer to
// its same-name question) neither the offer's notice nor the install opens:
// each is held and taken up once the popup has gone.
TEST_F(FirmwareOfferTest, TheOfferAndTheInstallWaitForAnOpenTransferPopup) {
  std::atomic<bool> reading{false}, release{false};
  view->offerSteps.readBatteryLevel = [&] {
    reading = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3.9;
  };
  Start(L"2.0.0", L"2.0.0");
  auto popup = std::make_unique<SFilePopup>(nullptr);
  view->StartFirmwareVersionQuery();
  FinishCheck();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return view->GetHeldFirmwareRecordCount() == 1;
  }));
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kNewerVersion);
  EXPECT_TRUE(offers.empty()) << "no notice over the transfer";
  answer = L"UpdateNow";
  popup.reset();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return offers.size() == 1 && reading.load();
  }));
  EXPECT_EQ(view->GetHeldFirmwareRecordCount(), 0u);

  // The levels come back while another transfer popup has opened.
  popup = std::make_unique<SFilePopup>(nullptr);
  release = true;
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return view->GetHeldFirmwareRecordCount() == 1;
  }));
  EXPECT_TRUE(installs.empty()) << "no install beside the transfer";
  popup.reset();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return installs.size() == 1;
  }));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(offers.size(), 1u);
}

// A task the user asked for runs without a transfer popup (a delete under
// its own screen): the offer is held until the view's timer finds it
// ended, then offered once. Held again for the next check, it goes when an
// earbud leaves meanwhile: no notice without the pair.
TEST_F(FirmwareOfferTest, TheOfferWaitsForATaskTheUserStartedAndNeedsThePair) {
  Start(L"2.0.0", L"2.0.0");
  // The task manager of the host's file services (the fixture's host has
  // none of its own).
  STaskManager* tasks = AfxGetTaskManager();
  tasks->Event_Notified(STaskManager::eDeviceReady, 0);
  const auto runUserTask = [&] {
    auto* task = new coretest::TestTask(tasks);
    auto* job = new coretest::ScriptedJob(coretest::ScriptedJob::Work::WaitForCancel);
    task->Add(job);
    task->startedByUser = true;
    const int id = task->GetTaskID();
    tasks->AddTask(task);
    EXPECT_TRUE(coretest::WaitUntil([&] { return job->doCalls.load() == 1; }));
    return id;
  };
  // The view's timers, fired as the desktop fires them, and the loop turned.
  const auto tick = [&] {
    std::vector<UINT> ids;
    for (const auto& timer : WindowOf(*frame)->Timers()) ids.push_back(timer.first);
    for (const UINT id : ids) WindowOf(*frame)->FireTimer(id);
    Pump();
  };
  const auto holdOffer = [&] {
    view->StartFirmwareVersionQuery();
    FinishCheck();
    ASSERT_TRUE(coretest::WaitUntil([&] {
      Pump();
      return view->GetHeldFirmwareRecordCount() == 1;
    }));
  };

  int task = runUserTask();
  holdOffer();
  tick();
  EXPECT_TRUE(offers.empty()) << "no notice while the user's task runs";
  EXPECT_EQ(view->GetHeldFirmwareRecordCount(), 1u);
  tasks->CancelTask(task, false);
  ASSERT_TRUE(coretest::WaitUntil([&] { return !tasks->HasUserWork(); }));
  tick();
  EXPECT_EQ(offers.size(), 1u);
  EXPECT_EQ(view->GetHeldFirmwareRecordCount(), 0u);

  task = runUserTask();
  holdOffer();
  SDeviceHost::GetInstance()->OnDeviceEvent(kFirmwareSecondId, kDeviceRemoved);
  Pump();
  tasks->CancelTask(task, false);
  ASSERT_TRUE(coretest::WaitUntil([&] { return !tasks->HasUserWork(); }));
  tick();
  EXPECT_EQ(offers.size(), 1u) << "no notice without the pair";
  EXPECT_EQ(view->GetHeldFirmwareRecordCount(), 0u);
}

// The battery read after "UpdateNow" runs on the view's worker; the music
// view that holds the header shows its loading animation until the level
// is back.
TEST_F(FirmwareOfferTest, TheMusicViewsLoadingShowsWhileTheLevelsAreRead) {
  // The offer is only ever for a pair that is there.
  AddEarbud(kFirmwareFirstId, L"QX-T700", L"2.0.0", first, 1ull << 30, 1ull << 34);
  AddEarbud(kFirmwareSecondId, L"QX-T700", L"2.0.0", second, 1ull << 30, 1ull << 34);
  BothReady(kFirmwareFirstId, kFirmwareSecondId);
  SMusicManagerView music;
  const SMargin m(0, 0, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(music.Create(&root, L"Music View", &m, &s, TRUE));
  SDeviceInfoView& info = music.GetDeviceInfoView();
  std::atomic<bool> reading{false}, release{false};
  info.offerSteps.runNotice = [](SDeviceInfoView&, const CString&, const CString&, const CString&, const CString&) {
    return CString(L"UpdateNow");
  };
  info.offerSteps.readBatteryLevel = [&] {
    reading = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3.9;
  };
  info.offerSteps.showMessage = [this](const CString& message) { messages.push_back(message); };
  info.offerSteps.runInstall = [this](const CString& url) { installs.push_back(url); };
  info.ShowStorageInfo(1ull << 30, 1ull << 34);
  ASSERT_FALSE(music.GetLoading().GetOwnVisible());
  info.OfferFirmware(L"2.0.0", L"2.1.7", L"4 KB", L"fixes");
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return reading.load();
  }));
  Pump();
  EXPECT_TRUE(music.GetLoading().GetOwnVisible()) << "shown while the levels are read";
  EXPECT_EQ(music.GetLoading().GetText(), AfxGetStrRes(L"FUS_MSG_Preparing"));
  release = true;
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return !messages.empty() || !installs.empty();
  }));
  EXPECT_FALSE(music.GetLoading().GetOwnVisible()) << "hidden when the level came back";
  EXPECT_EQ(installs.size(), 1u);
}

}  // namespace
