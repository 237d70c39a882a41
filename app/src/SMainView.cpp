#include "app/SMainView.h"

#include <condition_variable>
#include <thread>

#include "app/ModeCommandWorker.h"
#include "app/ProgramWorkers.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceController.h"
#include "framework/ThreadCheck.h"
#include "app/SMenuHost.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/SMenu.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kHookMainStoreMessage = 3502;  // notification 0 arrived
constexpr int kRecoveryMessage = 3503;     // a record change or the end of the recovery's commands
constexpr UINT kButtonsOkCancel = 1;
constexpr int kAnswerOk = 1;
constexpr int kModeMain = 1;
constexpr int kModeSub = 2;

// The statuses that show the failure view's general page.
bool IsFailureStatus(int status) {
  switch (status) {
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 19:
      return true;
    default:
      return false;
  }
}

bool HasMaster(const CString& recoveryText) {
  CString upper = recoveryText;
  upper.MakeUpper();
  return upper.Find(L"MASTER") >= 0;
}

}  // namespace

// ---------------------------------------------------------------- recovery worker

// One change the recovery makes to an earbud's record, or (kind kDone) the
// end of its commands, on its way to the user-interface thread.
struct SMainView::RecoveryRecord final : SInvokeArgument {
  enum Kind { kPeer, kMain, kDone };
  RecoveryRecord(Kind kind_, CString deviceID_) : SInvokeArgument(kRecoveryMessage, 0), kind(kind_), deviceID(std::move(deviceID_)) {}
  Kind kind;
  CString deviceID;
  CString peer;            // kPeer
  int main = 0;            // kMain
  bool completed = false;  // kDone: every command was sent
};

namespace olvoapp {

// What the recovery worker shares with its view: the way to the user-
// interface thread, closed when the view goes, and the stop of its pauses.
struct RecoveryRelay {
  // Hands `arg` to the view; deleted unseen once the view went. The lock
  // is held across the queueing (which never waits), so that no record is
  // queued once Close has returned.
  void Post(SInvokeArgument* arg) OLVO_EXCLUDES(lock) {
    olvo::MutexLock hold(lock);
    SDispatcher* dispatcher = SDispatcher::GetInstance();
    if (target == nullptr || dispatcher == nullptr) {
      delete arg;
      return;
    }
    dispatcher->Invoke(arg, target);
  }
  // Pauses `ms`; false at once when stopped.
  bool Pause(unsigned ms) {
    olvo::MutexLock hold(lock);
    return !hold.WaitFor(changed, std::chrono::milliseconds(ms), [this]() OLVO_REQUIRES(lock) { return stop; });
  }
  bool Stopped() {
    olvo::MutexLock hold(lock);
    return stop;
  }
  void Stop() {
    {
      olvo::MutexLock hold(lock);
      stop = true;
    }
    changed.notify_all();
  }
  // The view goes: nothing more reaches it, and the worker ends soon.
  void Close() {
    {
      olvo::MutexLock hold(lock);
      target = nullptr;
      stop = true;
    }
    changed.notify_all();
  }

  olvo::Mutex lock;
  std::condition_variable changed;
  IDispatcherInvokeDelegate* target OLVO_GUARDED_BY(lock) = nullptr;
  bool stop OLVO_GUARDED_BY(lock) = false;
};

}  // namespace olvoapp

namespace {

using RecoveryRecord = SMainView::RecoveryRecord;

// One earbud as the recovery sees it: held shared, so a removal meanwhile
// leaves the object valid (its commands then fail).
struct RecoverySide {
  CString id;
  std::shared_ptr<Device> device;
  DeviceInfo info;  // a copy, changed as the commands are sent
  bool peerChanged = false;
};

struct RecoveryPlan {
  RecoverySide a, b;
  bool master = false;
  DeviceController* controller = nullptr;  // outlives the program's workers
};

// The commands of an accepted recovery, in order: the peer ids, then the
// roles. A command's answer is not looked at and its record changes as if it
// succeeded, unless the earbud is gone: then the worker ends.
void RunRecovery(RecoveryPlan plan, const std::shared_ptr<olvoapp::RecoveryRelay>& relay) {
  OLVO_ASSERT_NOT_UI_THREAD();
  auto gone = [&](const RecoverySide& side) {
    return plan.controller == nullptr || plan.controller->FindDevice(side.id) == nullptr;
  };
  auto end = [&](bool completed) {
    auto* done = new RecoveryRecord(RecoveryRecord::kDone, CString());
    done->completed = completed;
    relay->Post(done);
  };
  const unsigned pause = olvoapp::ProgramTimings::FixedWaitMs(SMainView::kRecoveryPauseMs);

  for (auto [side, other] : {std::pair{&plan.a, &plan.b}, std::pair{&plan.b, &plan.a}}) {
    if (side->info.peerBtId == other->info.btId) continue;
    if (relay->Stopped()) return end(false);
    if (side->device->SetBtPeerId(other->info.btId) == 0 && gone(*side)) {
      TLOG(3, L"the earbud %s went during the recovery", side->id);
      return end(false);
    }
    side->info.peerBtId = other->info.btId;
    side->peerChanged = true;
    auto* record = new RecoveryRecord(RecoveryRecord::kPeer, side->id);
    record->peer = other->info.btId;
    relay->Post(record);
  }
  if (plan.master) {
    for (RecoverySide* side : {&plan.a, &plan.b}) {
      int mode = 0;
      if (side->info.mainFlag != 0 && side->info.rightFlag == 0) mode = kModeSub;
      if (side->info.mainFlag == 0 && side->info.rightFlag != 0) mode = kModeMain;
      if (mode == 0) continue;
      if (side->peerChanged && !relay->Pause(pause)) return end(false);
      if (relay->Stopped()) return end(false);
      if (side->device->SendModeCommand(mode) == 0 && gone(*side)) {
        TLOG(3, L"the earbud %s went during the recovery", side->id);
        return end(false);
      }
      side->info.mainFlag = mode == kModeMain ? 1 : 0;
      auto* record = new RecoveryRecord(RecoveryRecord::kMain, side->id);
      record->main = side->info.mainFlag;
      relay->Post(record);
      if (!relay->Pause(pause)) return end(false);
    }
  }
  end(true);
}

}  // namespace

// ---------------------------------------------------------------- the view

SMainView::SMainView() { SetBackgroundColor(0xFFFFFF); }

SMainView::~SMainView() { DetachFromDeviceHost(); }

SDeviceHost* SMainView::Host() const {
  return m_services.host != nullptr ? m_services.host : SDeviceHost::GetInstance();
}

SNotificationCenter* SMainView::Centre() const {
  return m_services.centre != nullptr ? m_services.centre : SNotificationCenter::GetInstance();
}

DataStore* SMainView::Stores() const {
  return m_services.dataStore != nullptr ? m_services.dataStore : DataStore::GetInstance();
}

void SMainView::SetWindowMenu(SMenu* menu, SMenuHost* menuHost) {
  m_windowMenu = menu;
  m_menuHost = menuHost;
}

void SMainView::AttachToDeviceHost(const Services& services) {
  if (m_attached) return;
  m_services = services;
  // The task manager hears the earbuds become ready only when it exists
  // before they do.
  if (services.host == nullptr) (void)AfxGetTaskManager();
  SDeviceHost* host = Host();
  host->m_mainView = this;
  host->AddReceiver(this);
  Centre()->AddObserver(kDisconnectedNotification, this);
  Centre()->AddObserver(kStoreNotification, this);
  {
    olvo::MutexLock hold(m_relayLock);
    m_relayOpen = true;
  }
  m_attached = true;
}

void SMainView::DetachFromDeviceHost() {
  if (!m_attached) return;
  m_attached = false;
  // Each removal waits for a call in progress, so once they return nothing
  // calls in; what was posted already is withdrawn with the view.
  Centre()->RemoveObserver(kDisconnectedNotification, this);
  Centre()->RemoveObserver(kStoreNotification, this);
  {
    olvo::MutexLock hold(m_relayLock);
    m_relayOpen = false;
  }
  for (FileStore* store : m_hookedStores) store->RemoveEventDelegate(this);
  m_hookedStores.clear();
  StopRecovery();
  SDeviceHost* host = Host();
  host->RemoveReceiver(this);
  if (host->m_mainView == this) host->m_mainView = nullptr;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Withdraw(this);
}

void SMainView::OnCreate() {
  const SMargin whole(0, 0, 0, 0);
  const SSize none(0, 0);
  m_home.delegate = this;
  m_home.Create(this, L"Dummy View", &whole, &none, TRUE);
  m_shown = Shown::kHome;
}

void SMainView::CreateChildren() {
  const SSize none(0, 0);
  const SMargin homeMargin(0, 52, 0, 0);
  const SMargin musicMargin(0, 8, 0, 0);
  m_connecting.Create(this, L"Connecting View", &homeMargin, &none, FALSE);
  m_fail.Create(this, L"Fail View", &homeMargin, &none, FALSE);
  m_music.Create(this, L"Music View", &musicMargin, &none, FALSE);
  m_music.SetMainViewDelegate(this);
  m_childrenCreated = TRUE;
}

void SMainView::ShowOnly(SSlideView* view, Shown which) {
  SSlideView* views[] = {&m_home, &m_connecting, &m_fail, &m_music};
  for (SSlideView* v : views) {
    // A view still waiting to show counts as shown: its show is cancelled.
    if (v != view && v->IsCreated() && (v->GetOwnVisible() || v->IsWaiting())) v->SetVisible(FALSE);
  }
  if (view != nullptr) view->SetVisible(TRUE);
  m_shown = which;
}

void SMainView::SetDeviceRows(UINT settingsState, bool balanceToo) {
  if (m_windowMenu == nullptr) return;
  m_windowMenu->SetItemState(605, settingsState);
  if (balanceToo) m_windowMenu->SetItemState(608, settingsState);
}

void SMainView::CloseMenuMarker() {
  if (m_menuHost == nullptr || m_menuHost->openMarker == -1) return;
  m_menuHost->openMarker = -1;
  m_menuHost->reopen = 1;
}

void SMainView::OnPropertyChanged(int propertyType) {
  OLVO_ASSERT_UI_THREAD();
  TLOG(1, L"(+) propertyType : %d", propertyType);
  if (propertyType == SDeviceHost::kPropertyStatus) ChangeDeviceStatus(Host()->GetDeviceStatus());
}

void SMainView::ChangeDeviceStatus(int status) {
  OLVO_ASSERT_UI_THREAD();
  if (status != kStatusNone && !m_childrenCreated) CreateChildren();
  if (status < 0 || status > kStatusHidden || status == 3 || status == 16 || status == 17) {
    // Not a status this view knows: nothing changes.
    TLOG(1, L"Device Status : %d", m_status);
    return;
  }
  m_status = status;
  if (status != kStatusReady) StopRecovery();
  // A firmware offer held for the pair's work goes with the pair.
  if (status != kStatusReady && status != kStatusHidden && m_childrenCreated) {
    m_music.GetDeviceInfoView().DropHeldFirmwareRecords();
  }
  if (status == kStatusNone) {
    ShowOnly(&m_home, Shown::kHome);
    if (SFileServiceManager* services = Host()->GetFileServiceManager()) services->m_listing = 0;
    SetDeviceRows(MF_DISABLED, true);
    CloseMenuMarker();
  } else if (status == 1 || status == 2) {
    m_connecting.SetOneSide(status == 2 ? TRUE : FALSE);
    ShowOnly(&m_connecting, Shown::kConnecting);
  } else if (IsFailureStatus(status)) {
    m_fail.SetFailType(SDeviceFailView::kConnectionFailed);
    ShowOnly(&m_fail, Shown::kFail);
  } else if (status == kStatusSeveral) {
    m_fail.SetFailType(SDeviceFailView::kSeveralDevices);
    ShowOnly(&m_fail, Shown::kFail);
  } else if (status == kStatusReady) {
    m_music.ClearSelection();
    m_music.UpdateDeviceInfo(1, 0);
    ShowOnly(&m_music, Shown::kMusic);
    if (!ReadySteps()) return;
  } else if (status == kStatusHidden) {
    m_music.UpdateDeviceInfo(0, 0);
    ShowOnly(nullptr, Shown::kNone);
  }
  TLOG(1, L"Device Status : %d", m_status);
}

// The steps of a ready pair; false when a recovery took over.
bool SMainView::ReadySteps() {
  SDeviceHost* host = Host();
  // An accepted recovery restarts the earbuds once its commands are done.
  if (CheckRecovery()) return false;
  // The question ran a loop of its own, in which the status may have moved on.
  if (m_status != kStatusReady) return false;
  const std::vector<CString> ids = host->GetDeviceIDList();
  if (DataStore* stores = Stores()) {
    for (const CString& id : ids) HookStore(stores->GetFileStore(id, kMusicStoreType));
  }
  SFileServiceManager* services = host->GetFileServiceManager();
  if (services == nullptr || services->m_listing.load() == 0) ReloadMusicLists();
  SetDeviceRows(0, false);
  CloseMenuMarker();
  StartFirmwareVersionQuery();
  return true;
}

void SMainView::HookStore(FileStore* store) {
  if (store == nullptr) return;
  for (FileStore* hooked : m_hookedStores) {
    if (hooked == store) return;
  }
  store->AddEventDelegate(this);
  m_hookedStores.push_back(store);
}

void SMainView::MainView_Changed(int view) {
  OLVO_ASSERT_UI_THREAD();
  if (m_status == kStatusNone && view != kHomeView) return;
  if (view == m_currentView) return;
  m_currentView = view;
  if (view == kHomeView) {
    ShowOnly(&m_home, Shown::kHome);
  } else if (view == kMusicView && m_childrenCreated) {
    m_music.UpdateSelectionInfo();
    m_music.UpdateMusicTableList();
    ShowOnly(&m_music, Shown::kMusic);
  }
}

BOOL SMainView::CheckRecovery() {
  OLVO_ASSERT_UI_THREAD();
  // A recovery under way (or its question) finishes first; its end
  // restarts the earbuds.
  if (m_recoveryRunning || m_askingRecovery) return TRUE;
  SDeviceHost* host = Host();
  const std::vector<CString> ids = host->GetDeviceIDList();
  DeviceController* controller = host->GetDeviceController();
  IDeviceLink* link = host->GetDeviceLink();
  if (ids.size() != 2 || controller == nullptr || link == nullptr) return FALSE;
  RecoveryPlan plan;
  plan.controller = controller;
  plan.a.id = ids[0];
  plan.b.id = ids[1];
  plan.a.device = controller->FindDevice(plan.a.id);
  plan.b.device = controller->FindDevice(plan.b.id);
  DeviceInfo* infoA = link->GetDeviceInfo(plan.a.id);
  DeviceInfo* infoB = link->GetDeviceInfo(plan.b.id);
  if (!plan.a.device || !plan.b.device || infoA == nullptr || infoB == nullptr) return FALSE;

  const CString recovery = host->GetRecoveryDevice();
  if (recovery.IsEmpty()) return FALSE;
  plan.master = HasMaster(recovery);

  m_askingRecovery = true;
  const int answer = AskRecovery(AfxGetStrRes(L"MNU_RecoverTitle"), AfxGetStrRes(L"MSG_RecoverDescription"));
  m_askingRecovery = false;
  // The question ran a loop of its own: the earbuds may have gone meanwhile.
  infoA = link->GetDeviceInfo(plan.a.id);
  infoB = link->GetDeviceInfo(plan.b.id);
  if (infoA == nullptr || infoB == nullptr || m_status != kStatusReady) return FALSE;
  if (answer == kAnswerOk) {
    plan.a.info = *infoA;
    plan.b.info = *infoB;
    auto relay = std::make_shared<olvoapp::RecoveryRelay>();
    {
      olvo::MutexLock hold(relay->lock);
      relay->target = this;
    }
    m_recovery = relay;
    m_recoveryRunning = true;
    olvoapp::ProgramWorkers::Instance().Add(
        std::thread([plan = std::move(plan), relay]() mutable { RunRecovery(std::move(plan), relay); }),
        [relay] { relay->Stop(); });
    return TRUE;
  }
  if (plan.master) {
    const bool aRight = infoA->rightFlag != 0;
    infoA->mainFlag = aRight ? 1 : 0;
    infoB->mainFlag = aRight ? 0 : 1;
  }
  host->m_recoveryDeclined = TRUE;
  return FALSE;
}

void SMainView::StopRecovery() {
  if (!m_recovery) return;
  TLOG(1, L"the recovery's remaining commands are dropped");
  m_recovery->Close();
  m_recovery.reset();
  m_recoveryRunning = false;
}

void SMainView::ApplyRecoveryRecord(const RecoveryRecord& record) {
  if (record.kind == RecoveryRecord::kDone) {
    m_recoveryRunning = false;
    m_recovery.reset();
    TLOG(1, L"the recovery's commands ended (%d)", record.completed ? 1 : 0);
    // An earbud removed meanwhile changed the status: nothing is restarted.
    if (record.completed && m_status == kStatusReady) StartModeCommandWorkers(Host()->GetDeviceIDList());
    return;
  }
  IDeviceLink* link = Host()->GetDeviceLink();
  DeviceInfo* info = link != nullptr ? link->GetDeviceInfo(record.deviceID) : nullptr;
  if (info == nullptr) return;
  if (record.kind == RecoveryRecord::kPeer) info->peerBtId = record.peer;
  if (record.kind == RecoveryRecord::kMain) info->mainFlag = record.main;
}

void SMainView::Event_Notified(int id, intptr_t arg) {
  (void)arg;
  if (id != kStoreNotification) return;
  // Serialised with the ready status's hooks on the user-interface thread.
  olvo::MutexLock hold(m_relayLock);
  if (!m_relayOpen) return;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kHookMainStoreMessage, 0), this);
  }
}

void SMainView::OnFileStoreEvent(int event, const std::shared_ptr<FileStoreItem>& item) {
  olvo::MutexLock hold(m_relayLock);
  if (event == kFileStoreRemovedOrChanged || !m_relayOpen) return;
  std::shared_ptr<DeviceFileInfo> record = item ? item->GetRecord() : nullptr;
  TLOG(1, L"the file %s was saved to the data store", record ? record->name : CString());
  // Counted here: a copy stores files far faster than the user-interface
  // thread needs to hear of them (the popup posts the refreshes they call for).
  m_music.ReportStoredFile(item);
}

void SMainView::OnDeviceTaskEnd(int taskKind) { m_music.OnDeviceTaskEnd(taskKind); }

void SMainView::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg == nullptr) return;
  switch (arg->message) {
    case kHookMainStoreMessage:
      if (m_attached) HookStore(Host()->GetMainMusicStore());
      break;
    case kRecoveryMessage:
      ApplyRecoveryRecord(*static_cast<RecoveryRecord*>(arg));
      break;
    default:
      break;
  }
}

void SMainView::ReloadMusicLists() { m_music.ReloadDeviceTracks(); }

void SMainView::StartFirmwareVersionQuery() { m_music.GetDeviceInfoView().StartFirmwareVersionQuery(); }

int SMainView::AskRecovery(const CString& title, const CString& message) {
  SWindowAgent* agent = GetFrameAgent();
  return SPopupDialog::ShowMessage(message.GetString(), title.GetString(), kButtonsOkCancel,
                                   agent != nullptr ? agent->GetFrame() : nullptr);
}

void SMainView::StartModeCommandWorkers(const std::vector<CString>& deviceIds) {
  olvoapp::StartModeCommandWorkers(Host()->GetDeviceController(), deviceIds);
}
