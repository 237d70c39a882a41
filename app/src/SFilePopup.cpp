#include "app/SFilePopup.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/ProgramWorkers.h"
#include "app/SMusicManagerView.h"
#include "app/SOverwriteDialogContent.h"
#include "app/SWindowMainFrame.h"
#include "core/SDeviceFileTask.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "core/SyncEngine.h"
#include "devicecontroller/FileStore.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SGUIApp.h"
#include "framework/SItemList.h"
#include "framework/SWindowAgent.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SMenu.h"
#include "framework/controls/SMessagePanel.h"
#include "framework/host/IWindowHost.h"
#include "olvo/serving_wait.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace {

// The firmware popup, for the web callback (which carries no context).
// Every callback holds the lock while it finds the popup; the destructor
// clears the pointer under it.
olvo::Mutex g_thisLock;
SFilePopup* g_This OLVO_GUARDED_BY(g_thisLock) = nullptr;

// The popups alive, and who waits for none to be.
struct AliveRegistry {
  olvo::Mutex lock;
  int alive OLVO_GUARDED_BY(lock) = 0;
  std::vector<std::pair<IDispatcherInvokeDelegate*, int>> waiting OLVO_GUARDED_BY(lock);
};

AliveRegistry& Alive() {
  static AliveRegistry registry;
  return registry;
}

void TellWaiters(std::vector<std::pair<IDispatcherInvokeDelegate*, int>> waiting) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) return;
  for (const auto& [target, message] : waiting) dispatcher->Invoke(new SInvokeArgument(message, 0), target);
}

std::atomic<long long> g_lastCloseRequestUs{0};

SWindowFrame* MainWindow() {
  SGUIApp* app = SGUIApp::GetInstance();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

}  // namespace

SFilePopup::SFilePopup(SMusicManagerView* owner, SFilePopupServices services)
    : SDialogFrame(MainWindow()), m_owner(owner), m_services(services), m_webApi(&SFilePopup::WebApiCallback, true) {
  if (m_owner != nullptr) m_owner->SetFilePopup(this);
  if (SNotificationCenter* centre = Centre()) {
    m_observing = centre->AddObserver(STaskManager::eDeviceDisconnected, this);
  }
  AliveRegistry& registry = Alive();
  olvo::MutexLock hold(registry.lock);
  if (registry.alive > 0) TLOG(3, L"a transfer popup is open already");
  ++registry.alive;
}

bool SFilePopup::AnyAlive() {
  AliveRegistry& registry = Alive();
  olvo::MutexLock hold(registry.lock);
  return registry.alive > 0;
}

void SFilePopup::NotifyWhenNoneAlive(IDispatcherInvokeDelegate* target, int message) {
  AliveRegistry& registry = Alive();
  {
    olvo::MutexLock hold(registry.lock);
    if (registry.alive > 0) {
      auto same = std::find_if(registry.waiting.begin(), registry.waiting.end(),
                               [target](const auto& wait) { return wait.first == target; });
      if (same != registry.waiting.end()) {
        same->second = message;
      } else {
        registry.waiting.emplace_back(target, message);
      }
      return;
    }
  }
  TellWaiters({{target, message}});
}

void SFilePopup::ForgetNoneAliveWait(IDispatcherInvokeDelegate* target) {
  AliveRegistry& registry = Alive();
  olvo::MutexLock hold(registry.lock);
  std::erase_if(registry.waiting, [target](const auto& wait) { return wait.first == target; });
}

CString SFilePopup::AddingTitle(int fileCount) {
  CString count;
  count.Format(L"%d", fileCount);
  return AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 2, count, AfxGetStrRes(L"MNU_OlvoNuvik"));
}

SFilePopup::~SFilePopup() {
  OLVO_ASSERT_UI_THREAD();
  // From here on no record is acted on and no report posts one.
  m_dying = true;
  m_webApi.SetCallBackNull();
  m_isDeviceDisconnect = 1;
  {
    // No web report finds the popup from here on.
    olvo::MutexLock hold(g_thisLock);
    if (g_This == this) g_This = nullptr;
  }
  {
    // The reports under way (the firmware install may be unpacking in one)
    // and the worker end first. Either may wait for this thread meanwhile
    // (a synchronous request): it is answered while this one waits.
    olvo::MutexLock hold(m_endLock);
    olvo::WaitServing(hold, m_endLock, m_endChanged, [this]() OLVO_REQUIRES(m_endLock) {
      return m_webReports == 0 && (m_workerDone || !m_worker.joinable());
    });
  }
  if (m_worker.joinable()) m_worker.join();
  ClearListener();
  if (m_observing) Centre()->RemoveObserver(STaskManager::eDeviceDisconnected, this);
  if (m_owner != nullptr && m_owner->GetFilePopup() == this) m_owner->SetFilePopup(nullptr);
  m_owner = nullptr;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Withdraw(this);
  // The frame's destructor destroys a window still open without passing
  // through this class: its timer stops here.
  StopProgressTimer();
  m_popupPanel.SetPopup(nullptr);
  std::vector<std::pair<IDispatcherInvokeDelegate*, int>> waiting;
  {
    AliveRegistry& registry = Alive();
    olvo::MutexLock hold(registry.lock);
    if (--registry.alive == 0) waiting.swap(registry.waiting);
  }
  TellWaiters(std::move(waiting));
}

// ---------------------------------------------------------------- services

SDeviceHost* SFilePopup::Host() const {
  return m_services.host != nullptr ? m_services.host : SDeviceHost::GetInstance();
}

SFileServiceManager* SFilePopup::Services() const {
  SDeviceHost* host = Host();
  return host != nullptr ? host->GetFileServiceManager() : nullptr;
}

SNotificationCenter* SFilePopup::Centre() const {
  return m_services.centre != nullptr ? m_services.centre : SNotificationCenter::GetInstance();
}

void SFilePopup::EndWorker() {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  // The owner may use the worker's part again once it has joined the worker.
  OLVO_DETACH_SEQUENCE(m_workerSequence);
  olvo::MutexLock hold(m_endLock);
  m_workerDone = true;
  m_endChanged.notify_all();
}

void SFilePopup::ClearListener() {
  // Waits for a relay under way to this popup on another thread (relays
  // never wait for the user-interface thread); one on this thread, the
  // popup clearing itself from inside a report, goes on.
  if (SFileServiceManager* manager = Services()) manager->ClearListener(this);
}

void SFilePopup::StopListening() { ClearListener(); }

// ---------------------------------------------------------------- opening

int SFilePopup::OnCreate() {
  if (SDialogFrame::OnCreate() == -1) return -1;
  // The transfer starts before the popup's content is built and shown: its
  // reports reach the content through the dispatcher, after this returns.
  StartWork();
  const SMargin fill(0, 0, 0, 0);
  const SSize size(0, 0);
  m_popupPanel.SetMode(m_mode);
  m_popupPanel.Create(&GetContentArea(), CString(), &fill, &size, TRUE);
  m_popupPanel.SetPopup(this);
  m_popupPanel.SetMode(m_mode);
  // The transfer reports far more often than a frame (a copy to both
  // earbuds hundreds of times a second): the popup shows its latest
  // figures once per animation frame.
  // Only the progress part is then shown again.
  if (SWindowAgent* agent = GetAgent()) {
    agent->SetRepaintInterval(SAnimationScheduler::kFrameInterval);
    agent->SetPresentsRepaintedPart(true);
  }
  // Only the popup closes itself: no close button, and WM_CLOSE (Alt+F4,
  // the window's close command) is ignored until it does.
  GetTitleBar().SetCloseButtonShown(FALSE);
  GetTitleBar().GetCloseButton().SetVisible(FALSE);

  switch (m_mode) {
    case kAddTracks: {
      // The title shows from the first frame: the lists are ready before
      // the popup opens, and the worker only queues them.
      int count = 0;
      for (const auto& folder : PcPathsByFolder()) count += static_cast<int>(folder.second.size());
      SetTitle(AddingTitle(count));
      m_popupPanel.GetProgressView().SetVisible(TRUE);
      break;
    }
    case kBalanceSync:
      SetTitle(AfxGetStrRes(L"MNU_BalancingMemory"));
      break;
    case kFirmware:
      SetTitle(AfxGetStrRes(L"MNU_FUS_ProgressTitle"));
      m_popupPanel.ShowFirmwareLayout();
      m_popupPanel.SetFirmwareProgress(0);
      if (!TakeWebCallback()) {
        PostInstallFailed(L"another firmware update is open");
        break;
      }
      ChangePhase(kPhaseDownload);
      break;
    default:
      break;
  }
  return 0;
}

void SFilePopup::StartWork() {
  switch (m_mode) {
    case kAddTracks:
      OLVO_DETACH_SEQUENCE(m_workerSequence);
      m_worker = std::thread([this] {
        ExecuteTransferFile();
        EndWorker();
      });
      break;
    case kBalanceSync:
      if (SFileServiceManager* manager = Services()) manager->SetListener(this);
      OLVO_DETACH_SEQUENCE(m_workerSequence);
      m_worker = std::thread([this] {
        StartSync();
        EndWorker();
      });
      break;
    default:
      // The firmware download starts from the panel it reports to.
      break;
  }
}

std::vector<std::pair<CString, std::vector<CString>>> SFilePopup::PcPathsByFolder() const {
  std::vector<std::pair<CString, std::vector<CString>>> folders;
  SDeviceHost* host = Host();
  if (host == nullptr) return folders;
  for (const CString& folder : host->GetFolderList()) {
    SItemList* list = host->GetPcItemList(folder);
    if (list == nullptr) continue;
    std::vector<CString> paths;
    list->WithLocked([&](SItemList::Locked& rows) {
      for (SItem* item = rows.Begin(); item != nullptr; item = rows.Next()) {
        paths.push_back(item->GetText(L"FilePath"));
      }
    });
    folders.emplace_back(folder, std::move(paths));
  }
  return folders;
}

void SFilePopup::ExecuteTransferFile() {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  SDeviceHost* host = Host();
  SFileServiceManager* manager = Services();
  m_fileCount = 0;
  m_cancelled = 0;
  {
    olvo::MutexLock hold(m_storedLock);
    m_storedFiles.clear();
  }
  bool anyPath = false;
  if (host != nullptr && manager != nullptr) {
    // Each folder's own files: a folder never sends another's again.
    for (auto& [folder, paths] : PcPathsByFolder()) {
      // A popup closing already (cancelled before the worker came this far)
      // queues nothing that would run on without it.
      if (m_dying || m_closeRequested || AbortAsked()) continue;
      m_fileCount += static_cast<int>(paths.size());
      if (paths.empty()) continue;
      anyPath = true;
      PostProgress(0, paths.front());
      manager->SetListener(this);
      const int taskID =
          manager->TransferFileToDevice(0, folder, 0, nullptr, host->GetDeviceIDList(), std::move(paths));
      KeepTask(manager, taskID);
    }
  }
  {
    CString title = AddingTitle(m_fileCount.load());
    olvo::MutexLock hold(m_titleLock);
    m_titleText = std::move(title);
  }
  if (!m_dying) SDispatcher::GetInstance()->Invoke(new SInvokeArgument(kTitleCommand, 0), this);
  // No task was made, so no task end would ever close the popup.
  if (!anyPath) {
    TLOG(1, L"no file to add; the popup closes");
    RequestClose();
  }
}

void SFilePopup::KeepTask(SFileServiceManager* manager, int taskID) {
  if (taskID < 0) return;
  bool abort;
  {
    olvo::MutexLock hold(m_tasksLock);
    m_taskIDs.push_back(taskID);
    abort = m_abortAsked;
  }
  if (abort) manager->AbortTask(taskID);
}

bool SFilePopup::AbortAsked() {
  olvo::MutexLock hold(m_tasksLock);
  return m_abortAsked;
}

void SFilePopup::StartSync() {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  m_doneCount = 0;
  TLOG(1, L"Sync engine -> Start Sync!");
  if (m_syncEngine != nullptr) m_syncEngine->ExecuteSync();
}

// ---------------------------------------------------------------- reports

void SFilePopup::OnDeviceTaskStarted(int taskKind) {
  (void)taskKind;
  if (m_mode == kBalanceSync && m_syncEngine != nullptr) m_totalCount = m_syncEngine->GetItemCount();
}

void SFilePopup::OnDeviceJobEvent(DeviceJobEvent event) {
  if (event.DeviceJobEventType == kDeviceJobStarted) {
    int value;
    {
      olvo::MutexLock hold(m_progressLock);
      m_progressText = event.Subject;
      value = m_progressValue;
    }
    TLOG(1, L"Start transfering : %d / %d. File name: %s", m_doneCount.load() + 1, m_totalCount.load(),
         event.Subject);
    PostProgress(value, event.Subject);
  } else if (event.DeviceJobEventType == kDeviceJobEnded) {
    TLOG(1, L"Transfered : %d / %d. File name: %s", m_doneCount.load() + 1, m_totalCount.load(), event.Subject);
    ++m_doneCount;
    if (event.DeviceJobError == kDeviceJobCancelled) m_cancelled = 1;
    const int error = event.DeviceJobError;
    if (m_mode == kFirmware && (error == kDeviceJobFailed || error == kDeviceJobException || error == kDeviceJobTimedOut))
      m_copyFailed = 1;
  }
  if (event.DeviceJobType == kDeviceJobTransfer && m_owner != nullptr) {
    if (auto* listener = dynamic_cast<IFileServiceManager*>(m_owner)) listener->OnDeviceJobEvent(event);
  }
}

void SFilePopup::OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) {
  const int mode = m_mode;
  if (mode == kBalanceSync) {
    const int totalCount = m_totalCount;
    // No file to sync: nothing to show but 0.
    int value = 0;
    if (totalCount > 0) {
      value = m_doneCount * 100 / totalCount;
      if (total > 0) value += static_cast<int>(current * 100 / (total * static_cast<UINT64>(totalCount)));
    }
    CString text;
    {
      olvo::MutexLock hold(m_progressLock);
      m_progressValue = value;
      text = m_progressText;
    }
    PostProgress(value, text);
    return;
  }
  if (mode != kAddTracks && mode != kFirmware) return;
  if (m_cancelled) return;
  SDeviceHost* host = Host();
  const std::vector<CString> ids = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
  int value;
  CString text;
  {
    olvo::MutexLock hold(m_progressLock);
    m_devicePercent[deviceID] = static_cast<int>(current);
    if (ids.empty()) return;
    UINT64 sum = 0;
    for (const CString& id : ids) {
      auto found = m_devicePercent.find(id);
      if (found != m_devicePercent.end() && found->second > 0) sum += static_cast<UINT64>(found->second);
    }
    const UINT64 cap = ids.size() * total;
    if (sum >= cap) sum = cap;
    const int average = static_cast<int>(sum / ids.size());
    if (mode == kFirmware) {
      m_progressValue = average * 10 / 100 + 90;
      m_progressText.Empty();
    } else {
      m_progressValue = average;
    }
    value = m_progressValue;
    text = m_progressText;
  }
  PostProgress(value, text);
}

void SFilePopup::OnDeviceTaskEnd(int taskKind) {
  if (m_mode == kBalanceSync) {
    ClearListener();
    RequestClose();
    return;
  }
  if (taskKind != kTaskKindTransfer) return;
  {
    olvo::MutexLock hold(m_progressLock);
    m_progressValue = 0;
    m_progressText.Empty();
  }
  if (m_owner != nullptr) m_owner->OnDeviceTaskEnd(taskKind);
}

void SFilePopup::OnPluginTaskEndEvent(int taskID) {
  (void)taskID;
  if (m_mode == kAddTracks) {
    ClearListener();
    RequestClose();
  } else if (m_mode == kFirmware && !m_dying) {
    SDispatcher::GetInstance()->Invoke(new SInvokeArgument(kTaskEndCommand, m_cancelled), this);
  }
}

void SFilePopup::Event_Notified(int id, intptr_t arg) {
  (void)arg;
  if (id != STaskManager::eDeviceDisconnected) return;
  TLOG(1, L"the earbuds were removed: the transfer popup stops listening");
  m_webApi.SetCallBackNull();
  ClearListener();
}

void SFilePopup::OnFileStored(const std::shared_ptr<FileStoreItem>& item) {
  if (m_dying) return;
  const std::shared_ptr<DeviceFileInfo> record = item ? item->GetRecord() : nullptr;
  size_t stored;
  {
    olvo::MutexLock hold(m_storedLock);
    m_storedFiles.push_back(record ? record->name : CString());
    stored = m_storedFiles.size();
  }
  SDeviceHost* host = Host();
  const size_t earbuds = host != nullptr ? host->GetDeviceIDList().size() : 0;
  if (earbuds == 0 || stored % (10 * earbuds) != 0) return;
  // The store waits for this call to end, and the user-interface thread may
  // be waiting for the store: the refresh is posted, never waited for. One
  // still queued reads the store when it runs, so it shows these files too.
  if (m_refreshQueued.exchange(true)) return;
  {
    // Figures are on their way to the user-interface thread (a record
    // queued, or the timer running): the refresh runs with them. A copy
    // stores files far faster than a person reads a table, and this wakes
    // the thread once per tick instead of once per few files.
    olvo::MutexLock hold(m_progressLock);
    if (m_progressQueued) {
      m_refreshDue = true;
      return;
    }
  }
  SDispatcher::GetInstance()->Invoke(new SInvokeArgument(kRefreshOwnerCommand, 0), this);
}

// ---------------------------------------------------------------- the user-interface thread

void SFilePopup::PostProgress(int value, const CString& text) {
  if (m_dying) return;
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) return;
  // The transfer reports far more often than the bar can show (a copy to
  // both earbuds hundreds of times a second): the figures are kept here,
  // and the user-interface thread is woken only when nothing will show them
  // otherwise.
  {
    olvo::MutexLock hold(m_progressLock);
    m_shownValue = value;
    m_shownText = text;
    m_progressFresh = true;
    if (m_progressQueued) return;
    m_progressQueued = true;
  }
  ++m_progressRecords;
  dispatcher->Invoke(new SInvokeArgument(kProgressCommand, 0), this);
}

bool SFilePopup::ShowPendingProgress(bool idleWhenNone) {
  int value;
  CString text;
  bool fresh;
  bool refresh;
  {
    olvo::MutexLock hold(m_progressLock);
    fresh = std::exchange(m_progressFresh, false);
    refresh = std::exchange(m_refreshDue, false);
    if (!fresh && !refresh) {
      // Checked and cleared together: a report in between would otherwise
      // find the flag still set, and its figures would wait for a tick that
      // never comes.
      if (idleWhenNone) m_progressQueued = false;
      return false;
    }
    value = m_shownValue;
    text = m_shownText;
  }
  if (fresh) {
    m_popupPanel.UpdateProgress(value, text);
    m_popupPanel.GetCancelButton().SetEnabled(TRUE);
  }
  if (refresh) RefreshOwnerForStoredFiles();
  return true;
}

void SFilePopup::ReleaseProgressQueue() {
  bool refresh;
  {
    olvo::MutexLock hold(m_progressLock);
    m_progressQueued = false;
    refresh = std::exchange(m_refreshDue, false);
  }
  if (!refresh || m_dying) return;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kRefreshOwnerCommand, 0), this);
  }
}

void SFilePopup::RefreshOwnerForStoredFiles() {
  // Cleared before the store is read: a file stored from here on asks for
  // a refresh of its own.
  m_refreshQueued = false;
  if (m_owner == nullptr) return;
  ++m_ownerRefreshes;
  m_owner->UpdateDataStore(1);
  m_owner->OnTaskResult(1);
}

void SFilePopup::StartProgressTimer() {
  IHostWindow* window = GetSafeHwnd() != nullptr ? GetHostWindow() : nullptr;
  if (window != nullptr) {
    window->SetTimer(kProgressTimer, kProgressIntervalMs);
    m_progressTimerRunning = TRUE;
    return;
  }
  // No window to time the figures: the next report queues a record again.
  ReleaseProgressQueue();
}

void SFilePopup::OnProgressTick() {
  if (!ShowPendingProgress(true)) KillProgressTimer();
}

void SFilePopup::KillProgressTimer() {
  if (!m_progressTimerRunning) return;
  if (IHostWindow* window = GetSafeHwnd() != nullptr ? GetHostWindow() : nullptr) window->KillTimer(kProgressTimer);
  m_progressTimerRunning = FALSE;
}

void SFilePopup::StopProgressTimer() {
  if (!m_progressTimerRunning) return;
  KillProgressTimer();
  ReleaseProgressQueue();
}

long long SFilePopup::LastCloseRequestUs() { return g_lastCloseRequestUs.load(); }

void SFilePopup::RequestClose() {
  g_lastCloseRequestUs = olvoapp::ProgramTimings::NowUs();
  m_closeRequested = true;
  m_webApi.SetCallBackNull();
  if (m_dying) return;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kCloseCommand, 0), this);
  }
}

void SFilePopup::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (m_dying) return;
  if (arg->message == kProgressCommand) {
    ShowPendingProgress(false);
    StartProgressTimer();
    return;
  }
  if (arg->message == kRefreshOwnerCommand) {
    // The owner's refresh changes nothing in the popup: the figures wait for
    // their own tick (shown here, a new file name would be measured and laid
    // out many times for each one the window gets to paint).
    RefreshOwnerForStoredFiles();
    return;
  }
  // Figures reported before this command show before it acts (the end
  // screen's 100 is never followed by an older figure).
  ShowPendingProgress(false);
  switch (arg->message) {
    case kTitleCommand: {
      CString title;
      {
        olvo::MutexLock hold(m_titleLock);
        title = m_titleText;
      }
      SetPopupTitle(title);
      break;
    }
    case kCloseCommand:
      OnClosePopup();
      break;
    case kTaskEndCommand:
      ShowFirmwareEnd(static_cast<int>(arg->param));
      break;
    case kDownloadProgressCommand:
      m_popupPanel.SetFirmwareProgress(static_cast<int>(arg->param));
      break;
    case kNetworkErrorCommand:
      AskDownloadRetry();
      break;
    case kInstallFailedCommand:
      ShowInstallFailed();
      break;
    default:
      break;
  }
}

void SFilePopup::OnClosePopup() {
  OLVO_ASSERT_UI_THREAD();
  // Several ends may ask (a task end and a removal): the popup closes once.
  if (m_closeStarted) return;
  m_closeStarted = TRUE;
  m_popupPanel.SetClosing();
  AfxCloseMessageBox();
  if (auto* main = dynamic_cast<SWindowMainFrame*>(MainWindow())) {
    if (SMenu* menu = main->GetTitleBar().GetWindowMenu()) menu->SetItemState(kBalanceSyncMenuItem, 0);
  }
  // The close delay runs from here: the owner's refresh (a sort and a new
  // table of every track) is made meanwhile, not before it.
  if (IHostWindow* window = GetHostWindow()) {
    window->SetTimer(kCloseTimer, kCloseDelayMs);
    m_closeTimerRunning = TRUE;
  }
  if (m_owner != nullptr) {
    const bool refresh = m_mode == kAddTracks || (m_mode != kBalanceSync && m_cancelled == 0);
    if (refresh) RefreshOwner();
  }
}

void SFilePopup::RefreshOwner() {
  ++m_ownerRefreshes;
  m_owner->UpdateDataStore(1);
  if (SDeviceHost* host = Host()) host->MatchPcAndDeviceItems();
  m_owner->OnTaskResult(1);
}

LRESULT SFilePopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) OnTimer(static_cast<UINT>(wParam));
  // The timer goes with the window; a later report queues a record.
  if (message == WM_DESTROY) StopProgressTimer();
  return SDialogFrame::WindowProc(message, wParam, lParam);
}

void SFilePopup::OnTimer(UINT id) {
  if (id == kProgressTimer && !m_dying) {
    OnProgressTick();
    return;
  }
  if (id != kCloseTimer) return;
  if (IHostWindow* window = GetHostWindow()) window->KillTimer(kCloseTimer);
  m_closeTimerRunning = FALSE;
  CloseDialog(TRUE);
}

void SFilePopup::SetPopupTitle(const CString& text) {
  SetTitle(text);
  MarkDirty();
}

void SFilePopup::SetDimmed(BOOL on) {
  if (GetSafeHwnd() == nullptr) return;
  GetFramePanel().SetEnabled(on ? FALSE : TRUE);
}

void SFilePopup::CancelTransfer() {
  SFileServiceManager* manager = Services();
  // A popup that no longer hears the manager (the earbuds went, or another
  // listener took over) would wait for a task end that never reaches it:
  // its Cancel closes it at once.
  const bool hearing = manager != nullptr && manager->GetListener() == this;
  if (manager != nullptr && hearing) {
    // The add's own tasks by their ids: the task made last may be other
    // work queued since.
    std::vector<int> own;
    {
      olvo::MutexLock hold(m_tasksLock);
      m_abortAsked = true;
      own = m_taskIDs;
    }
    for (const int id : own) manager->AbortTask(id);
    manager->ReportSyncStopped();
  }
  if (!hearing) {
    TLOG(1, L"the transfer popup hears no task: its cancel closes it");
    RequestClose();
  }
}

void SFilePopup::StopSync() {
  if (m_syncEngine != nullptr) m_syncEngine->StopSync();
}

int SFilePopup::AskSameNameFile(STransferTaskInfo* info) {
  OLVO_ASSERT_UI_THREAD();
  if (info == nullptr) return 0;
  SOverwriteDialogContent content;
  content.SetFilePath(info->duplicatePath);
  int overwrite = 1;
  int applyToAll = 0;
  const int result = content.ShowDialog(&overwrite, &applyToAll, this);
  if (result == 1) {
    info->overwrite = overwrite;
    info->applyToAll = applyToAll;
  }
  return result;
}

std::pair<int, CString> SFilePopup::GetProgress() {
  olvo::MutexLock hold(m_progressLock);
  return {m_progressValue, m_progressText};
}

size_t SFilePopup::GetStoredFileCount() {
  olvo::MutexLock hold(m_storedLock);
  return m_storedFiles.size();
}

// ---------------------------------------------------------------- web client

bool SFilePopup::TakeWebCallback() {
  olvo::MutexLock hold(g_thisLock);
  if (g_This != nullptr && g_This != this) {
    TLOG(3, L"a firmware update is open already: this one starts nothing");
    return false;
  }
  g_This = this;
  return true;
}

bool SFilePopup::WebApiCallback(WEBAPI_DATA* data) {
  olvo::MutexLock live(g_thisLock);
  SFilePopup* popup = g_This;
  if (popup == nullptr || data == nullptr) return false;
  // Counted while the popup is still found, the report is waited for by
  // the destructor, so the popup stays alive without the process-wide lock
  // (the install may take long).
  {
    olvo::MutexLock counted(popup->m_endLock);
    ++popup->m_webReports;
  }
  live.Unlock();
  struct Ended {
    SFilePopup* popup;
    ~Ended() {
      olvo::MutexLock counted(popup->m_endLock);
      --popup->m_webReports;
      popup->m_endChanged.notify_all();
    }
  } ended{popup};
  // A removed pair or a cancel refuses every further report.
  if (popup->m_isDeviceDisconnect) {
    TLOG(1, L"g_This->_isDeviceDisconnect =  %d", popup->m_isDeviceDisconnect.load());
    return false;
  }
  if (popup->m_cancle || popup->m_dying) {
    TLOG(1, L"g_This->_cancle =  %d", popup->m_cancle.load());
    return false;
  }
  return popup->OnFirmwareWebReport(*data);
}
