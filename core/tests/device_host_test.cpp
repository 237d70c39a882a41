/*
 * Checks how the device host turns events from the device link into a status, a list of earbuds,
 * property calls and notifications, and what a removal cleans up. Events go into OnDeviceEvent,
 * and the results are read from the host and from spies standing in for the observers, the task
 * manager, a popup and a property receiver. Property calls made on the test's thread can be
 * checked at once, while notifications have to be waited for and a removal's workers joined. The
 * last fixture puts the real task manager behind the same centre.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "framework/SNotificationCenter.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/testing/FakeHost.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {
using coretest::WaitUntil;

const CString kLeftId = L"USB\\VID_1A2B&PID_3C4D\\LEFT";
const CString kRightId = L"USB\\VID_1A2B&PID_3C4D\\RIGHT";
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";

// The notification centre's observers as the tests see them: every id in
// delivery order.
class NotificationSpy : public INotificationCenterDelegate {
 public:
  // In these tests 2 is the ready notification, 1 the disconnected one and 0 the main-store one.
  // The spy keeps a reference to the centre and must go before it; as a local of a test body it
  // does.
  explicit NotificationSpy(SNotificationCenter& centre) : m_centre(centre) {
    for (int id : {0, 1, 2}) m_centre.AddObserver(id, this);
  }
  ~NotificationSpy() override {
    for (int id : {0, 1, 2}) m_centre.RemoveObserver(id, this);
  }
  void Event_Notified(int id, intptr_t) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ids.push_back(id);
  }
  std::vector<int> Ids() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ids;
  }
  // Waits for at least n, because delivery need not be over when the event call returns. The
  // caller then compares the whole list, which also shows a surplus that has arrived.
  bool WaitForCount(size_t n) {
    return WaitUntil([&] { return Ids().size() >= n; });
  }

 private:
  SNotificationCenter& m_centre;
  mutable std::mutex m_lock;
  std::vector<int> m_ids;
};

// A removal calls DeviceNotifiedEvent from a worker, so the count is atomic, and a test joins the
// workers before it reads it.
class TasksSpy : public IDeviceHostTasks {
 public:
  void StopTaskManager(bool detach) override {
    std::lock_guard<std::mutex> hold(lock);
    stops.push_back(detach);
  }
  void DeviceNotifiedEvent() override { ++removals; }
  std::mutex lock;
  std::vector<bool> stops;
  std::atomic<int> removals{0};
};

class PopupSpy : public IPopupDialog {
 public:
  HWND GetDialogHandle() const override { return nullptr; }
  void SetClosing() override {}
  BOOL IsClosed() const override { return closed; }
  // Takes itself out of the registry, which would otherwise keep a pointer to a popup that lives
  // on the test's stack.
  void CloseDialog(BOOL animate) override {
    closes.push_back(animate);
    closed = TRUE;
    SPopupRegistry::GetInstance()->RemoveByWindow(this);
  }
  BOOL closed = FALSE;
  std::vector<BOOL> closes;
};

// Has no lock: a change from another thread comes through the dispatcher loop and so arrives on
// the test's thread.
class PropertySpy : public IReceiverPropertyChanged {
 public:
  void OnPropertyChanged(int type) override { types.push_back(type); }
  std::vector<int> types;
};

class DeviceHostTest : public ::testing::Test {
 protected:
  DeviceHostTest() {
    link.AddDevice(kLeftId, DeviceInfo{}, L"/media/user/LEFT");
    link.AddDevice(kRightId);
    services.link = &link;
    services.centre = &centre;
    services.tasks = &tasks;
    deviceHost = std::make_unique<SDeviceHost>(services);
    deviceHost->AddReceiver(&properties);
  }
  // The receiver is taken out while the host still exists, and the popup registry is destroyed
  // only after the host.
  ~DeviceHostTest() override {
    deviceHost->RemoveReceiver(&properties);
    deviceHost.reset();
    SPopupRegistry::Destroy();
  }
  void Event(const CString& id, int event) { deviceHost->OnDeviceEvent(id, event); }
  void BothReady() {
    Event(kLeftId, kDeviceReady);
    Event(kRightId, kDeviceReady);
  }

  tarnic_test::LogSandbox sandbox;
  olvo::DebugOutputCapture log;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  coretest::FakeDeviceLink link;
  TasksSpy tasks;
  DeviceHostServices services;
  PropertySpy properties;
  std::unique_ptr<SDeviceHost> deviceHost;
};

// Each number goes through the plain mapping and then through the host. Statuses do not follow the
// event numbers: 5 gives 12 and 12 gives 7. The numbers at both ends, -1 and 22, give 0, as do 6,
// 16 and 19 between them.
TEST_F(DeviceHostTest, EveryEventNumberGivesItsStatus) {
  const std::vector<std::pair<int, int>> table = {
      {-1, 0}, {0, 0},   {1, 1},   {2, 2},   {3, 3},  {4, 4},   {5, 12},  {6, 0},  {7, 5},
      {8, 1},  {9, 14},  {10, 11}, {11, 9},  {12, 7}, {13, 8},  {14, 6},  {15, 10}, {16, 0},
      {17, 15}, {18, 13}, {19, 0}, {20, 18}, {21, 19}, {22, 0}};
  for (const auto& [event, status] : table) {
    EXPECT_EQ(SDeviceHost::StatusOfEvent(event), status) << "event " << event;
    Event(L"USB\\VID_1A2B&PID_3C4D\\OTHER", event);
    EXPECT_EQ(deviceHost->GetDeviceStatus(), status) << "event " << event;
  }
}

// The status changes with the first earbud, but the receivers hear of it only with the second.
// GetDeviceInfo then gives the record of the one that got ready last.
TEST_F(DeviceHostTest, OneReadyEarbudIsSilentAndTheSecondMakesThePairReady) {
  Event(kLeftId, kDeviceReady);
  EXPECT_EQ(deviceHost->GetDeviceStatus(), 12);
  EXPECT_TRUE(properties.types.empty());
  NotificationSpy spy(centre);
  Event(kRightId, kDeviceReady);
  EXPECT_EQ(properties.types, std::vector<int>{0});
  ASSERT_TRUE(spy.WaitForCount(1));
  EXPECT_EQ(spy.Ids(), std::vector<int>{2});
  EXPECT_EQ(deviceHost->GetDeviceIDList(), (std::vector<CString>{kLeftId, kRightId}));
  EXPECT_EQ(deviceHost->GetDeviceInfo(), link.GetDeviceInfo(kRightId));
  // The same id again is not listed twice; with two the processing runs again.
  Event(kRightId, kDeviceReady);
  EXPECT_EQ(deviceHost->GetDeviceIDList().size(), 2u);
  EXPECT_EQ(properties.types, (std::vector<int>{0, 0}));
}

// The id counts towards the pair though the link has no record of it, so the receivers are still
// told; only GetDeviceInfo is left null.
TEST_F(DeviceHostTest, AReadyEarbudWithoutARecordLogsAndGoesOn) {
  Event(kLeftId, kDeviceReady);
  Event(L"USB\\VID_1A2B&PID_3C4D\\NORECORD", kDeviceReady);
  EXPECT_EQ(deviceHost->GetDeviceInfo(), nullptr);
  EXPECT_NE(log.Text().find("Get DeviceInfo Fail"), std::string::npos);
  EXPECT_EQ(properties.types, std::vector<int>{0});
}

// The expected 2, 2, 1 is one ready notification from the pair, then ready and disconnected from
// the removal. GetDeviceInfo becomes null although the right earbud is still listed.
TEST_F(DeviceHostTest, ARemovalPostsReadyThenDisconnectedAndCleansUp) {
  // Spies on everything a removal touches.
  NotificationSpy spy(centre);
  PopupSpy popup;
  SPopupRegistry::GetInstance()->Add(SPopupEntry{SPopupEntry::kDialogFrame, nullptr, &popup});
  sandbox.Store().SetValue(std::wstring(kProductKey) + L"\\CurrentDevice", L"usbID",
                           olvo::RegValue::Text(kLeftId.GetString()));
  ASSERT_EQ(SToolTipWindow::PeekInstance(), nullptr);
  BothReady();
  ASSERT_TRUE(spy.WaitForCount(1));

  Event(L"usb\\vid_1a2b&pid_3c4d\\left", kDeviceRemoved);  // another letter case
  EXPECT_EQ(deviceHost->GetDeviceStatus(), 0);
  EXPECT_EQ(deviceHost->GetDeviceIDList(), std::vector<CString>{kRightId});
  ASSERT_TRUE(spy.WaitForCount(3));
  EXPECT_EQ(spy.Ids(), (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(popup.closes, std::vector<BOOL>{TRUE});
  EXPECT_FALSE(sandbox.Store().KeyExists(olvo::RegHive::CurrentUser, std::wstring(kProductKey) + L"\\CurrentDevice"));
  EXPECT_EQ(SToolTipWindow::PeekInstance(), nullptr);  // no tip window is made for it
  EXPECT_EQ(deviceHost->GetDeviceInfo(), nullptr);
  EXPECT_EQ(properties.types, (std::vector<int>{0, 0}));
  deviceHost->JoinRemovalWorkers();
  EXPECT_EQ(tasks.removals.load(), 1);  // also with no task at all
}

// The tip window is a single shared instance. It is destroyed at the end because the removal test
// above expects that none exists.
TEST_F(DeviceHostTest, ARemovalStartsTheHideTimerOfAShownTip) {
  SToolTipWindow* tip = SToolTipWindow::GetInstance();
  ASSERT_TRUE(tip->Create());
  Event(kLeftId, kDeviceRemoved);
  fwtest::FakeHostWindow* window = host.WindowOf(tip->GetSafeHwnd());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Timers().count(SToolTipWindow::kHideTimer), 1u);
  SToolTipWindow::DestroyInstance();
}

// Event 14 gives status 6 and asks for a stop without detaching each time. The count is kept per
// id, so the right earbud still has 0 after the left had two.
TEST_F(DeviceHostTest, NoResponseStopsTheTaskManagerAndCountsPerEarbud) {
  Event(kLeftId, 14);
  Event(kLeftId, 14);
  EXPECT_EQ(deviceHost->GetDeviceStatus(), 6);
  EXPECT_EQ(tasks.stops, (std::vector<bool>{false, false}));
  EXPECT_EQ(deviceHost->GetNoResponseCount(kLeftId), 2);
  const std::string text = log.Text();
  EXPECT_NE(text.find("ErrorNoResponse:1/" + kLeftId.ToUtf8()), std::string::npos);
  EXPECT_NE(text.find("ErrorNoResponse:2/" + kLeftId.ToUtf8()), std::string::npos);
  BothReady();
  EXPECT_EQ(deviceHost->GetNoResponseCount(kRightId), 0);
}

TEST_F(DeviceHostTest, EventFourPostsTheMainStoreNotification) {
  NotificationSpy spy(centre);
  Event(kLeftId, 4);
  ASSERT_TRUE(spy.WaitForCount(1));
  EXPECT_EQ(spy.Ids(), std::vector<int>{0});
}

struct RecoveryCase {
  const char* name;
  DeviceInfo first, second;
  bool secondRecorded;
  const wchar_t* expected;
};

class DeviceHostRecoveryTest : public DeviceHostTest, public ::testing::WithParamInterface<RecoveryCase> {};

DeviceInfo Bud(int main, const wchar_t* bt, const wchar_t* peer) {
  DeviceInfo info;
  info.mainFlag = main;
  info.btId = bt;
  info.peerBtId = peer;
  return info;
}

TEST_P(DeviceHostRecoveryTest, TheAnswerNamesWhatNeedsRepair) {
  const RecoveryCase& c = GetParam();
  link.AddDevice(kLeftId, c.first);
  link.AddDevice(kRightId, c.second);
  EXPECT_EQ(deviceHost->GetRecoveryDevice(), CString());  // fewer than two
  BothReady();
  // The id stays listed after its record is gone, which gives a ready pair with one record
  // missing.
  if (!c.secondRecorded) link.RemoveDevice(kRightId);
  EXPECT_EQ(deviceHost->GetRecoveryDevice(), CString(c.expected));
}

// "Master;" is the answer when the main flags are equal, 1 and 1 or 0 and 0. "Peer;" means that a
// peer id is not the other earbud's id, as when A names C and the other is B. Letter case counts,
// so b does not match B. A missing record gives an empty answer although both are main.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceHostRecoveryTest,
    ::testing::Values(RecoveryCase{"Paired", Bud(1, L"A", L"B"), Bud(0, L"B", L"A"), true, L""},
                      RecoveryCase{"BothMain", Bud(1, L"A", L"B"), Bud(1, L"B", L"A"), true, L"Master;"},
                      RecoveryCase{"PeerMismatch", Bud(1, L"A", L"C"), Bud(0, L"B", L"A"), true, L"Peer;"},
                      RecoveryCase{"BothWrong", Bud(0, L"A", L"b"), Bud(0, L"B", L"A"), true, L"Master;Peer;"},
                      RecoveryCase{"MissingRecord", Bud(1, L"A", L"B"), Bud(1, L"B", L"A"), false, L""}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// Storage 1 is told as 31, storages 0 and 2 as 30. Asking for storage 2 afterwards still gives 0
// bytes.
TEST_F(DeviceHostTest, MemorySizesAreStoredPerStorageAndNotified) {
  deviceHost->OnMemoryInfoEvent(1, 1000, 400);
  deviceHost->OnMemoryInfoEvent(2, 7, 7);
  std::thread linkThread([&] { deviceHost->OnMemoryInfoEvent(0, 2000, 900); });
  linkThread.join();
  host.PumpUntilIdle(dispatcher);  // from another thread it comes through the loop
  EXPECT_EQ(properties.types, (std::vector<int>{31, 30, 30}));
  EXPECT_EQ(deviceHost->GetMemoryInfo(1).freeBytes, 400u);
  EXPECT_EQ(deviceHost->GetMemoryInfo(0).totalBytes, 2000u);
  EXPECT_EQ(deviceHost->GetMemoryInfo(2).totalBytes, 0u);
}

TEST_F(DeviceHostTest, DriveLettersAndContentTypes) {
  EXPECT_EQ(deviceHost->GetDriveLetter(kLeftId), CString(L"/media/user/LEFT"));
  EXPECT_EQ(deviceHost->GetDriveLetter(kRightId), CString());  // not mounted
  EXPECT_EQ(deviceHost->GetDriveLetter(L"nothing"), CString());
  EXPECT_EQ(deviceHost->GetContentTypeList(), std::vector<CString>{L"music"});
}

// The host with the real task manager behind the same centre.
class DeviceHostTaskTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone, so a count above 0 is something that was left
  // alive.
  void TearDown() override { EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0})); }
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  coretest::FakeDeviceLink link;
};

TEST_F(DeviceHostTaskTest, ATaskWaitingAtARemovalIsDeletedOrEndsDisconnected) {
  // Repeated because the manager's start of the task races with the disconnect, and either outcome
  // is allowed.
  for (int run = 0; run < 20; ++run) {
    auto manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
    DeviceHostServices services;
    services.link = &link;
    services.centre = &centre;
    services.tasks = manager.get();
    auto deviceHost = std::make_unique<SDeviceHost>(services);
    NotificationSpy spy(centre);  // told after the manager, which observed first
    coretest::RecordingPlugin plugin;
    auto* task = new coretest::TestTask(manager.get());
    task->Add(new coretest::ScriptedJob(coretest::ScriptedJob::Work::WaitForCancel));
    task->SetPluginReceiver(&plugin);
    // The manager owns the task from here on and deletes it; after the removal event the pointer
    // must not be used.
    manager->AddTask(task);
    ASSERT_EQ(task->GetTaskState(), TaskWaitingForDevice);

    deviceHost->OnDeviceEvent(kLeftId, kDeviceRemoved);
    // Ready was posted first and disconnected after it: ready ends false.
    ASSERT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; })) << "run " << run;
    ASSERT_TRUE(spy.WaitForCount(2));
    EXPECT_EQ(spy.Ids(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(manager->IsDeviceReady());
    // Either it never started, or it started and was ended as disconnected.
    EXPECT_LE(plugin.Disconnects().size(), 1u);
    // The host still points to the manager, so its removal workers have to end before the manager
    // is destroyed.
    deviceHost->JoinRemovalWorkers();
    manager.reset();
    deviceHost.reset();
  }
}

}  // namespace
