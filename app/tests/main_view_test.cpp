// The main view on the fake host, over a device host fed with device events
// and a fake device link: which view each status shows, the window menu's
// device rows, the ready steps, view requests, the music store hooks and
// the stored-file relay, and what the view leaves behind when it goes.
#include <atomic>
#include <thread>

#include "CoreTestKit.h"
#include "HomeTestSupport.h"
#include "app/SMainView.h"
#include "app/SMenuHost.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "framework/controls/SMenu.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

using Shown = SMainView::Shown;

// The device host's task manager, reduced to what the host asks of it.
class MainViewFakeTasks : public IDeviceHostTasks {
 public:
  void StopTaskManager(bool) override {}
  void DeviceNotifiedEvent() override {}
};

// The main view with the calls into the views it drives recorded.
class SpyMainView : public SMainView {
 public:
  // Leaves the store and centre threads before this class's part goes.
  ~SpyMainView() override { DetachFromDeviceHost(); }
  int reloads = 0;
  int firmwareQueries = 0;
  int questions = 0;
  std::vector<std::vector<CString>> modeStarts;

 protected:
  void ReloadMusicLists() override {
    ++reloads;
    // As the listing does when it starts.
    if (listingFlag != nullptr) *listingFlag = 1;
  }
  void StartFirmwareVersionQuery() override { ++firmwareQueries; }
  int AskRecovery(const CString&, const CString&) override {
    ++questions;
    return 2;
  }
  void StartModeCommandWorkers(const std::vector<CString>& ids) override { modeStarts.push_back(ids); }

 public:
  std::atomic<int>* listingFlag = nullptr;
};

const CString kRightId = L"USB\\VID_1A2B&PID_3C4D\\SIMR";
const CString kLeftId = L"USB\\VID_1A2B&PID_3C4D\\SIML";

class MainViewTest : public hometest::HomeTest {
 protected:
  static constexpr UINT kMarked = MF_GRAYED;  // a state no status sets

  MainViewTest() {
    AfxGetLocale()->SetLocale(L"en-US");
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    frame = MakeFrame(root, 878, 651);
    DeviceHostServices hostServices;
    hostServices.link = &link;
    hostServices.centre = &centre;
    hostServices.tasks = &tasks;
    hostServices.dataStore = &stores;
    deviceHost = std::make_unique<SDeviceHost>(hostServices);
    for (UINT id : {605u, 604u, 608u}) {
      _SMenuItemInfo row;
      SMenu::AddItem(&row, id, L"row");
      row.flags |= kMarked;
      menu.items.push_back(row);
    }
    MakeView();
  }
  ~MainViewTest() override {
    view.reset();
    deviceHost.reset();
  }

  void MakeView() {
    view.reset();
    view = std::make_unique<SpyMainView>();
    const SMargin m(20, 0, 20, 20);
    const SSize free(-1, -1);
    view->Create(&root, L"Main View", &m, &free, TRUE);
    view->SetWindowMenu(&menu, &menuHost);
    view->listingFlag = &deviceHost->GetFileServiceManager()->m_listing;
    MainViewServices services;
    services.host = deviceHost.get();
    services.centre = &centre;
    services.dataStore = &stores;
    view->AttachToDeviceHost(services);
  }
  // The status as the host reports it, and the slide views' fades run out.
  void Status(int status) {
    deviceHost->SetDeviceStatus(status);
    deviceHost->NotifyPropertyChanged(SDeviceHost::kPropertyStatus);
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      RunFor(350);
      SAnimationScheduler::Tick(TRUE);
    }
  }
  // Both earbuds become ready through the host's own event path.
  void BothReady(int rightMain = 1, int leftMain = 0) {
    DeviceInfo right;
    right.mainFlag = rightMain;
    right.rightFlag = 1;
    DeviceInfo left;
    left.mainFlag = leftMain;
    link.AddDevice(kRightId, right);
    link.AddDevice(kLeftId, left);
    deviceHost->OnDeviceEvent(kRightId, kDeviceReady);
    deviceHost->OnDeviceEvent(kLeftId, kDeviceReady);
    Settle();
  }
  UINT RowState(UINT id) const {
    for (const _SMenuItemInfo& row : menu.items) {
      if (row.id == id) return row.flags;
    }
    return 0xFFFF;
  }
  // Which views are visible, as "home connecting fail music" bits.
  std::string Visible() {
    std::string out;
    for (SWindowBase* v : std::initializer_list<SWindowBase*>{&view->GetHomeView(), &view->GetConnectingView(),
                                                               &view->GetFailView(), &view->GetMusicView()}) {
      out += v->GetOwnVisible() ? "1" : "0";
    }
    return out;
  }

  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  coretest::FakeDeviceLink link;
  SNotificationCenter centre;
  MainViewFakeTasks tasks;
  DataStore stores;
  std::unique_ptr<SDeviceHost> deviceHost;
  SMenu menu{L"WindowMenu"};
  SMenuHost menuHost;
  std::unique_ptr<SpyMainView> view;
};

TEST_F(MainViewTest, EachStatusShowsItsViewAndKeepsTheMenuInStep) {
  struct Case {
    const char* name;
    int status;
    const char* visible;  // home, connecting, fail, music
    Shown shown;
    int stored;
    UINT row605;
    UINT row608;
    int failType;
  };
  constexpr UINT kOff = MF_DISABLED;
  constexpr UINT kSet = kMarked;
  const Case cases[] = {
      {"no earbud", 0, "1000", Shown::kHome, 0, kOff, kOff, 0},
      {"connecting", 1, "0100", Shown::kConnecting, 1, kSet, kSet, 0},
      {"one side", 2, "0100", Shown::kConnecting, 2, kSet, kSet, 0},
      {"no answer", 6, "0010", Shown::kFail, 6, kSet, kSet, 1},
      {"failure 7", 7, "0010", Shown::kFail, 7, kSet, kSet, 1},
      {"failure 9", 9, "0010", Shown::kFail, 9, kSet, kSet, 1},
      {"failure 10", 10, "0010", Shown::kFail, 10, kSet, kSet, 1},
      {"time-out", 11, "0010", Shown::kFail, 11, kSet, kSet, 1},
      {"failure 19", 19, "0010", Shown::kFail, 19, kSet, kSet, 1},
      {"several devices", 13, "0010", Shown::kFail, 13, kSet, kSet, 4},
      {"ready", 12, "0001", Shown::kMusic, 12, 0, kSet, 0},
      {"all hidden", 20, "0000", Shown::kNone, 20, kSet, kSet, 0},
      {"stored only 4", 4, "1000", Shown::kHome, 4, kSet, kSet, 0},
      {"stored only 18", 18, "1000", Shown::kHome, 18, kSet, kSet, 0},
      {"ignored 3", 3, "1000", Shown::kHome, 0, kSet, kSet, 0},
      {"ignored 17", 17, "1000", Shown::kHome, 0, kSet, kSet, 0},
      {"ignored 21", 21, "1000", Shown::kHome, 0, kSet, kSet, 0},
      {"ignored -1", -1, "1000", Shown::kHome, 0, kSet, kSet, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (_SMenuItemInfo& row : menu.items) row.flags = kMarked;
    MakeView();
    ASSERT_EQ(view->GetShown(), Shown::kHome) << "the home view is shown from the start";
    ASSERT_FALSE(view->AreChildrenCreated());
    Status(c.status);
    EXPECT_EQ(view->AreChildrenCreated() != FALSE, c.status != 0) << "the other views come with the first non-zero status";
    EXPECT_EQ(view->GetDeviceStatus(), c.stored);
    EXPECT_EQ(view->GetShown(), c.shown);
    if (view->AreChildrenCreated()) {
      EXPECT_EQ(Visible(), c.visible);
    }
    EXPECT_EQ(RowState(605), c.row605);
    EXPECT_EQ(RowState(608), c.row608);
    EXPECT_EQ(RowState(604), kMarked) << "the about row never changes";
    if (c.failType != 0) {
      EXPECT_EQ(view->GetFailView().GetFailType(), c.failType);
    }
    EXPECT_EQ(view->reloads, c.status == 12 ? 1 : 0);
    EXPECT_EQ(view->firmwareQueries, c.status == 12 ? 1 : 0);
  }
}

TEST_F(MainViewTest, StatusZeroClearsTheListedFlagAndClosesTheMenuMarker) {
  struct Case {
    int marker;
    int markerAfter;
    int reopenAfter;
  };
  for (const Case c : {Case{0, -1, 1}, Case{-1, -1, 0}}) {
    for (int status : {0, 12}) {
      menuHost.openMarker = c.marker;
      menuHost.reopen = 0;
      deviceHost->GetFileServiceManager()->m_listing = 1;
      Status(1);
      Status(status);
      EXPECT_EQ(menuHost.openMarker, c.markerAfter) << "status " << status << ", marker " << c.marker;
      EXPECT_EQ(menuHost.reopen, c.reopenAfter) << "status " << status << ", marker " << c.marker;
      EXPECT_EQ(deviceHost->GetFileServiceManager()->m_listing.load(), status == 0 ? 0 : 1) << "status " << status;
    }
  }
}

TEST_F(MainViewTest, StatusTwoThenOneSwitchesTheConnectingTextBack) {
  Status(2);
  const CString oneSide = view->GetConnectingView().GetLabel().GetText();
  Status(1);
  const CString connecting = view->GetConnectingView().GetLabel().GetText();
  EXPECT_NE(oneSide, connecting);
  EXPECT_EQ(connecting, AfxGetStrRes(L"MSG_Tovanta_ConnectingDevice"));
}

TEST_F(MainViewTest, ReadyPairHooksBothMusicStoresAndListsOnlyOnceUntilStatusZero) {
  BothReady();
  ASSERT_EQ(view->GetDeviceStatus(), 12);
  EXPECT_EQ(view->questions, 0) << "matching roles and ids ask nothing";
  EXPECT_TRUE(view->modeStarts.empty());
  const std::vector<FileStore*> both{stores.GetFileStore(kRightId, 13), stores.GetFileStore(kLeftId, 13)};
  EXPECT_EQ(view->GetHookedStores(), both);
  EXPECT_EQ(view->reloads, 1);
  EXPECT_EQ(RowState(605), 0u);
  EXPECT_EQ(view->firmwareQueries, 1);

  Status(12);  // a second 12 without a 0 in between
  EXPECT_EQ(view->reloads, 1) << "the listing is not started again";
  EXPECT_EQ(view->GetHookedStores(), both) << "a store is hooked once";
  EXPECT_EQ(view->firmwareQueries, 2);

  Status(0);
  Status(12);
  EXPECT_EQ(view->reloads, 2) << "a 0 in between lists again";
}

TEST_F(MainViewTest, ViewRequestsFollowTheStatusAndTheCurrentView) {
  struct Step {
    int status;    // applied first unless -1
    int request;
    Shown shown;
    int current;
  };
  const Step steps[] = {
      {-1, 4, Shown::kHome, 0},   // status 0: the music view is not shown
      {-1, 0, Shown::kHome, 0},   // the current view again: ignored
      {1, 4, Shown::kMusic, 4},   // once connecting, the music view may come
      {-1, 4, Shown::kMusic, 4},  // the same again changes nothing
      {-1, 0, Shown::kHome, 0},
      {-1, 7, Shown::kHome, 7},   // other values are only stored
  };
  for (const Step& s : steps) {
    if (s.status >= 0) Status(s.status);
    view->MainView_Changed(s.request);
    Settle();
    EXPECT_EQ(view->GetShown(), s.shown) << "request " << s.request;
    EXPECT_EQ(view->GetCurrentView(), s.current) << "request " << s.request;
  }
  EXPECT_EQ(Visible(), "1000");
}

TEST_F(MainViewTest, RecoveryPromptOnlyForTwoKnownEarbudsThatDisagree) {
  // Without a device controller the earbuds cannot be found: no prompt.
  BothReady(1, 1);
  EXPECT_EQ(view->questions, 0);
  EXPECT_FALSE(view->CheckRecovery());
  EXPECT_EQ(view->reloads, 1) << "the ready steps went on";
}

// Counts the notifications 0 the centre delivered.
class MainViewCountingObserver : public INotificationCenterDelegate {
 public:
  void Event_Notified(int, intptr_t) override { ++seen; }
  std::atomic<int> seen{0};
};

TEST_F(MainViewTest, NotificationZeroHooksTheMainStoreOnTheUserInterfaceThread) {
  BothReady(0, 1);  // the left earbud is the main one
  FileStore* leftStore = stores.GetFileStore(kLeftId, 13);
  MakeView();  // a fresh view, hooked by the notification alone
  ASSERT_TRUE(view->GetHookedStores().empty());
  MainViewCountingObserver counter;
  centre.AddObserver(SMainView::kStoreNotification, &counter);
  centre.PostNotification(SMainView::kStoreNotification);
  centre.PostNotification(SMainView::kDisconnectedNotification);
  centre.PostNotification(SMainView::kStoreNotification);
  ASSERT_TRUE(coretest::WaitUntil([&] { return counter.seen.load() == 2; }));
  EXPECT_TRUE(view->GetHookedStores().empty()) << "handed to the user-interface thread, not hooked on the centre's";
  Pump();
  EXPECT_EQ(view->GetHookedStores(), std::vector<FileStore*>{leftStore}) << "the main store, once";
  centre.RemoveObserver(SMainView::kStoreNotification, &counter);
}

std::unique_ptr<DeviceFileInfo> MainViewTrack(const std::string& name) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->relativeFolder = L"/Music";
  record->name = CString::FromUtf8(name);
  record->fullPath = L"/volume/Music/" + record->name;
  return record;
}

TEST_F(MainViewTest, StoredFilesAreRelayedWithoutWaitingForTheUserInterfaceThread) {
  tarnic_test::LogSandbox logs{1};
  olvo::DebugOutputCapture capture;
  BothReady();
  FileStore* store = stores.GetFileStore(kRightId, 13);
  ASSERT_EQ(view->GetHookedStores().front(), store);
  (void)store->OnFileAdded(MainViewTrack("a.mp3"), 0);
  // The store's thread is done although this thread has not turned the loop.
  store->WaitForNotifications();
  EXPECT_NE(capture.Text().find("a.mp3"), std::string::npos) << capture.Text();
  Pump();  // the posted record reaches the view (no transfer popup: dropped)
  (void)store->OnFileAdded(MainViewTrack("b.mp3"), 0);
  view.reset();  // leaves the stores before it goes
  (void)store->OnFileAdded(MainViewTrack("c.mp3"), 0);
  store->WaitForNotifications();
  Pump();
  EXPECT_EQ(capture.Text().find("c.mp3"), std::string::npos) << "nothing reaches a view that went";
}

TEST_F(MainViewTest, DestroyingTheViewWhileStoresDeliverLeavesNoCallBehind) {
  BothReady();
  FileStore* right = stores.GetFileStore(kRightId, 13);
  FileStore* left = stores.GetFileStore(kLeftId, 13);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int i = 0; !stop.load(); ++i) {
      (void)right->OnFileAdded(MainViewTrack("r" + std::to_string(i) + ".mp3"), 0);
      (void)left->OnFileAdded(MainViewTrack("l" + std::to_string(i) + ".mp3"), 0);
      centre.PostNotification(SMainView::kStoreNotification);
    }
  });
  for (int round = 0; round < 20; ++round) {
    Pump();
    MakeView();  // the old view leaves while the stores and the centre deliver
    Status(12);
  }
  stop = true;
  feeder.join();
  view.reset();
  right->WaitForNotifications();
  left->WaitForNotifications();
  Pump();
  EXPECT_EQ(deviceHost->m_mainView, nullptr);
}

TEST_F(MainViewTest, TheViewLeavesTheHostWhenItGoes) {
  EXPECT_EQ(deviceHost->m_mainView, view.get());
  view.reset();
  EXPECT_EQ(deviceHost->m_mainView, nullptr);
  deviceHost->SetDeviceStatus(2);
  deviceHost->NotifyPropertyChanged(SDeviceHost::kPropertyStatus);  // reaches no receiver
  Pump();
}

}  // namespace
