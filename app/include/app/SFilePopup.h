#pragma once
// The transfer popup: the modal progress dialog through which every
// transfer of files to the earbuds runs. Mode 0 adds the PC files the music
// view put into the device host's lists; mode 1 runs the balance sync of the
// sync engine; mode 2 is the firmware update; any other mode starts nothing.
//
// The popup listens to the file service manager while it works, turns task
// and job reports into a progress value and a text, and hands them to the
// user-interface thread through the dispatcher. It answers the same-name
// question of a running transfer and refreshes the music view that opened
// it as files arrive.
//
// Lifetime: on its opener's stack. The file service manager has one
// listener, and the web client's callback carries no context: a popup that
// opens while another still waits for its user would take the other's
// reports, and a firmware copy queued behind a transfer that waits for an
// answer would wait for ever. So work that starts a transfer of its own
// (the firmware offer and install) waits until no popup is alive
// (NotifyWhenNoneAlive), and only a firmware popup takes the web callback.
// The destructor (user-interface thread) leaves nothing that can reach the
// popup afterwards: the web callback is detached and waited out, the
// process-wide pointer the web callback uses is cleared under its lock, its
// threads are joined, the manager's listener is cleared when it is this
// popup, notification 1 is no longer observed and its queued dispatcher
// records are withdrawn.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/IMainViewDelegate.h"
#include "app/SFilePopupPanel.h"
#include "core/FileServiceDelegates.h"
#include "framework/SDispatcher.h"
#include "framework/SNotificationCenter.h"
#include "framework/controls/SDialogFrame.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"
#include "olvo/thread_annotations.h"
#include "tarnic/SWebApi.h"

class FileStoreItem;
class SDeviceHost;
class SFileServiceManager;
class SMusicManagerView;
class SyncEngine;
struct STransferTaskInfo;

// What a popup works with; a null entry means the process's own.
struct SFilePopupServices {
  SDeviceHost* host = nullptr;          // the earbuds, their item lists and the file service manager
  SNotificationCenter* centre = nullptr;  // notification 1, the earbuds' removal
};

class SFilePopup : public SDialogFrame,
                   public IFileServiceManager,
                   public INotificationCenterDelegate,
                   public IDispatcherInvokeDelegate,
                   public IMainViewDelegate {
 public:
  static constexpr int kAddTracks = SFilePopupPanel::kAddTracks;
  static constexpr int kBalanceSync = SFilePopupPanel::kBalanceSync;
  static constexpr int kFirmware = SFilePopupPanel::kFirmware;
  static constexpr double kWidth = 450;
  static constexpr double kHeight = 172;

  // Dispatcher commands of the popup.
  static constexpr int kProgressCommand = 3037;
  static constexpr int kTitleCommand = 3038;
  static constexpr int kCloseCommand = 3039;
  // The popup's own: the music view's refresh after stored files, and the
  // end screen of the firmware copy.
  static constexpr int kRefreshOwnerCommand = 3042;
  static constexpr int kTaskEndCommand = 3043;
  static constexpr UINT kCloseTimer = 3333;
  static constexpr UINT kCloseDelayMs = 200;
  // While reports come, the figures are shown once per interval by this
  // timer instead of a record per report. Longer than the frame interval,
  // so that the repaint each tick asks for is never held back by the
  // window's repaint interval (which would wake the thread again). A copy
  // names a new file nearly every tick, faster than anyone reads, and each
  // new name is shaped, painted and shown: twelve a second keep the bar
  // moving smoothly at half the work of twenty-five. The end, a close or a
  // title shows the last figures at once, so nothing waits for a tick.
  static constexpr UINT kProgressTimer = 3334;
  static constexpr UINT kProgressIntervalMs = 80;
  static constexpr UINT kBalanceSyncMenuItem = 608;

  explicit SFilePopup(SMusicManagerView* owner, SFilePopupServices services = {});
  ~SFilePopup() override;

  // ---- the popups alive, for work that must not start beside one
  // Whether a transfer popup of any mode is alive (constructed and not yet
  // destroyed).
  static bool AnyAlive();
  // Queues `message` to `target` through the dispatcher once no transfer
  // popup is alive (at once when none is). One wait per target.
  static void NotifyWhenNoneAlive(IDispatcherInvokeDelegate* target, int message);
  // `target` goes: it is told nothing more.
  static void ForgetNoneAliveWait(IDispatcherInvokeDelegate* target);
  // The title of the add: "Adding N tracks to ...".
  static CString AddingTitle(int fileCount);
  // When a transfer popup last asked to close (its work over), on the
  // monotonic clock in microseconds; 0 before any did.
  static long long LastCloseRequestUs();

  // ---- set by the opener before the modal run
  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }
  void SetSyncEngine(SyncEngine* engine) { m_syncEngine = engine; }
  SyncEngine* GetSyncEngine() const { return m_syncEngine; }
  // The firmware package's address; a popup never given one (opened for
  // its panel alone) downloads nothing.
  void SetDownloadUrl(const CString& url) {
    m_downloadUrl = url;
    m_hasDownloadUrl = true;
  }
  // The files of the sync (mode 1): read from the sync engine when its
  // task starts.
  void SetTotalCount(int count) { m_totalCount = count; }

  // ---- IFileServiceManager (task and job threads, one relay at a time)
  void OnDeviceTaskStarted(int taskKind) override;
  void OnDeviceTaskEnd(int taskKind) override OLVO_EXCLUDES(m_progressLock);
  void OnDeviceJobEvent(DeviceJobEvent event) override OLVO_EXCLUDES(m_progressLock);
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override
      OLVO_EXCLUDES(m_progressLock);
  void OnPluginTaskEndEvent(int taskID) override;

  // Notification 1 (a pool thread): the web callback and the listener go.
  void Event_Notified(int id, intptr_t arg) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override OLVO_EXCLUDES(m_progressLock, m_titleLock);

  // The data store saved a transferred file (a file store's worker thread).
  // Every 10 files per connected earbud the music view is refreshed, posted
  // to the user-interface thread.
  void OnFileStored(const std::shared_ptr<FileStoreItem>& item) OLVO_EXCLUDES(m_storedLock);
  // The same-name question of a transfer's duplicate job, asked over the
  // popup (user-interface thread): the pressed button, 1 to go on, with the
  // overwrite and apply-to-all answers written into the record.
  int AskSameNameFile(STransferTaskInfo* info);

  // Any thread: the close is requested (command 3039).
  void RequestClose();
  // User-interface thread: closes an open question, refreshes the owner as
  // the mode says and closes the dialog after 200 ms.
  void OnClosePopup();
  // Any thread: the figures the bar shows next. A report that finds the
  // popup idle queues command 3037, which shows them at once and starts the
  // progress timer; reports while a record waits or the timer runs only
  // store their figures, and each tick shows the latest (the timer stops,
  // and the next report queues a record again, after a tick with nothing
  // new). The last figures always show.
  void PostProgress(int value, const CString& text) OLVO_EXCLUDES(m_progressLock);
  void SetPopupTitle(const CString& text);
  // Aborts the tasks this popup's add made, and no other work queued
  // meanwhile (a delete, a listing, a firmware copy); a popup that no
  // longer hears the manager closes at once instead.
  void CancelTransfer() OLVO_EXCLUDES(m_tasksLock);
  // The popup is the manager's listener no more (when it still is).
  void StopListening();
  // A box opened (TRUE) or closed (FALSE) over the popup: the popup's
  // window ignores input meanwhile.
  void SetDimmed(BOOL on) override;

  // ---- the panel's cancel paths
  void SetCancelled() { m_cancelled = 1; }
  void ResetDoneCount() { m_doneCount = 0; }
  void StopSync();
  // The firmware download stops: no more web reports reach the popup.
  void DetachWebCallback() { m_webApi.SetCallBackNull(); }
  void SetCancle() { m_cancle = 1; }

  SFilePopupPanel& GetPanel() { return m_popupPanel; }
  SMusicManagerView* GetOwnerView() const { return m_owner; }
  int GetCancelled() const { return m_cancelled.load(); }
  int GetDoneCount() const { return m_doneCount.load(); }
  int GetCancle() const { return m_cancle.load(); }
  int GetFileCount() const { return m_fileCount.load(); }
  // The progress record: value and text.
  std::pair<int, CString> GetProgress() OLVO_EXCLUDES(m_progressLock);
  size_t GetStoredFileCount() OLVO_EXCLUDES(m_storedLock);
  BOOL IsCloseTimerRunning() const { return m_closeTimerRunning; }
  BOOL IsProgressTimerRunning() const { return m_progressTimerRunning; }
  // How many progress records the popup has queued.
  int GetProgressRecordCount() const { return m_progressRecords.load(); }
  // How often the popup has refreshed its owner view.
  int GetOwnerRefreshCount() const { return m_ownerRefreshes.load(); }

  // The web client's callback; reaches the live popup, if any.
  static bool WebApiCallback(WEBAPI_DATA* data);

  // ---- the firmware mode: download, check, unpack and copy to the earbuds
  static constexpr int kNetworkErrorCommand = 3040;
  static constexpr int kInstallFailedCommand = 3041;
  static constexpr int kDownloadProgressCommand = 3044;
  static constexpr int kPhaseDownload = 1;
  static constexpr int kPhaseInstall = 2;
  // Phase 1 (user-interface thread) starts the download; phase 2 (the
  // download's worker, under the web lock) gives the package its name,
  // checks and unpacks it and queues the copy. A package that cannot be
  // named, renamed, checked or unpacked ends the update with the failure
  // message.
  void ChangePhase(int phase);
  int GetPhase() const { return m_phase.load(); }
  // Any thread: the download's percentage as nine tenths of the bar; a
  // report that does not move the bar posts nothing.
  void SetDownloadProgress(int percent);
  // The package, download and unpack paths in the product folder; FALSE
  // when the address names no plain package file.
  BOOL GetPackagePath(CString& package, CString& download, CString& unpack) const;
  // User-interface thread: the network-error question; OK downloads anew
  // from 0, any other answer closes the popup.
  void AskDownloadRetry();
  // The OK of the end screen: the product folder goes, and the earbuds are
  // restarted ("9999") only when every copy job succeeded.
  void FinishFirmwareUpdate();
  // 1 once a copy job to an earbud failed.
  int GetCopyFailed() const { return m_copyFailed.load(); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int OnCreate() override;

 private:
  void OnTimer(UINT id);
  // The mode's transfer: the add's or the balance's worker.
  void StartWork();
  // User-interface thread. Shows the figures stored since the last shown
  // ones and runs the owner's refresh that came due meanwhile; FALSE when
  // there was neither (with `idleWhenNone`, the next report then queues a
  // record).
  bool ShowPendingProgress(bool idleWhenNone) OLVO_EXCLUDES(m_progressLock);
  // Nothing on the user-interface thread shows the stored figures any more:
  // the next report queues a record, and a refresh left for them is posted
  // on its own.
  void ReleaseProgressQueue() OLVO_EXCLUDES(m_progressLock);
  // After a record: reports from here on wait for the timer's tick.
  void StartProgressTimer();
  // A tick: the figures stored meanwhile show, or the timer stops.
  void OnProgressTick();
  void KillProgressTimer();
  // The timer stops while it may still have had figures to show (the
  // window goes): a later report queues a record.
  void StopProgressTimer();
  // Mode 0: hands the PC files of the device host's lists to the manager.
  void ExecuteTransferFile() OLVO_EXCLUDES(m_storedLock, m_titleLock, m_tasksLock);
  // The add's task `taskID` is the popup's; a cancel that came while it
  // was being made aborts it now.
  void KeepTask(SFileServiceManager* manager, int taskID) OLVO_EXCLUDES(m_tasksLock);
  bool AbortAsked() OLVO_EXCLUDES(m_tasksLock);
  // The "FilePath" of every item of the device host's PC lists, by folder
  // in the host's folder order.
  std::vector<std::pair<CString, std::vector<CString>>> PcPathsByFolder() const;
  // Mode 1: runs the sync engine's transfer.
  void StartSync();
  void RefreshOwner();
  // The owner's refresh for the files stored so far (user-interface thread).
  void RefreshOwnerForStoredFiles();
  SDeviceHost* Host() const;
  SFileServiceManager* Services() const;
  SNotificationCenter* Centre() const;
  // The listener is cleared when it is this popup.
  void ClearListener();

  std::atomic<int> m_cancelled{0};
  SFilePopupPanel m_popupPanel;
  olvo::Mutex m_progressLock;  // only the progress records and the percentages
  int m_progressValue OLVO_GUARDED_BY(m_progressLock) = 0;
  CString m_progressText OLVO_GUARDED_BY(m_progressLock);
  std::map<CString, int> m_devicePercent OLVO_GUARDED_BY(m_progressLock);
  int m_shownValue OLVO_GUARDED_BY(m_progressLock) = 0;  // the figures shown next
  CString m_shownText OLVO_GUARDED_BY(m_progressLock);
  bool m_progressFresh OLVO_GUARDED_BY(m_progressLock) = false;  // they are not shown yet
  // A command 3037 waits in the dispatcher, or the progress timer runs:
  // either shows the figures a report stores.
  bool m_progressQueued OLVO_GUARDED_BY(m_progressLock) = false;
  // The owner's refresh waits for that record or tick (never posted alone
  // while one is coming).
  bool m_refreshDue OLVO_GUARDED_BY(m_progressLock) = false;
  std::atomic<int> m_progressRecords{0};
  SMusicManagerView* m_owner;
  SFilePopupServices m_services;
  std::atomic<int> m_mode{0};
  SyncEngine* m_syncEngine = nullptr;
  std::atomic<int> m_doneCount{0};
  std::atomic<int> m_totalCount{0};
  olvo::Mutex m_storedLock;
  std::vector<CString> m_storedFiles OLVO_GUARDED_BY(m_storedLock);
  CString m_downloadUrl;
  bool m_hasDownloadUrl = false;
  std::atomic<int> m_fileCount{0};
  // The tasks the add made (the worker) and the user's cancel of them
  // (the user-interface thread): a task is made either before the cancel
  // takes the list or after it, when its maker aborts it.
  olvo::Mutex m_tasksLock;
  std::vector<int> m_taskIDs OLVO_GUARDED_BY(m_tasksLock);
  bool m_abortAsked OLVO_GUARDED_BY(m_tasksLock) = false;
  olvo::Mutex m_titleLock;
  CString m_titleText OLVO_GUARDED_BY(m_titleLock);
  std::atomic<int> m_cancle{0};
  std::atomic<int> m_isDeviceDisconnect{0};
  std::atomic<int> m_phase{0};
  SWebApi m_webApi;
  // The web reports come on the request threads of the web client: one
  // thread per download, and a retry's download may report while the
  // failed one's last report still runs. So the popup's part of them is
  // meant for many threads: flags and figures are atomic, and the install
  // is claimed under this lock (held only to claim it and to let it go).
  olvo::Mutex m_installLock;
  bool m_installing OLVO_GUARDED_BY(m_installLock) = false;  // an install runs
  std::atomic<bool> m_dying{false};
  std::atomic<bool> m_closeRequested{false};  // RequestClose was called
  std::thread m_worker;
  // What the destructor waits for, as states: the web reports under way
  // and the worker's end. Meanwhile the user-interface thread answers the
  // synchronous requests of other threads (olvo/serving_wait.h).
  olvo::Mutex m_endLock;
  std::condition_variable m_endChanged;
  int m_webReports OLVO_GUARDED_BY(m_endLock) = 0;
  bool m_workerDone OLVO_GUARDED_BY(m_endLock) = false;
  void EndWorker();  // the worker's last step
  // The worker (m_worker) runs the transfer's start alone, in sequence.
  OLVO_SEQUENCE_CHECKER(m_workerSequence);
  std::atomic<int> m_ownerRefreshes{0};
  // A refresh of the owner is queued and has not run yet: it reads the store
  // when it runs, so it stands for every file stored meanwhile.
  std::atomic<bool> m_refreshQueued{false};
  // The firmware mode's own steps (the download's worker thread).
  bool OnFirmwareWebReport(const WEBAPI_DATA& data);
  // The web callback reaches this popup from now on; false when another
  // firmware popup has it.
  bool TakeWebCallback();
  // Claims the install; false when one runs already.
  bool ClaimInstall() OLVO_EXCLUDES(m_installLock);
  void InstallPackage() OLVO_EXCLUDES(m_installLock);
  void SendBinaryToDevice(const CString& package, const CString& unpack) OLVO_EXCLUDES(m_installLock);
  // Command 3041: the failure message, then the popup closes.
  void PostInstallFailed(const wchar_t* why);
  void ShowInstallFailed();
  void ShowFirmwareEnd(int cancelled);
  std::atomic<int> m_copyFailed{0};
  std::atomic<int> m_downloadShown{-1};  // the bar value last posted by the download
  BOOL m_closeTimerRunning = FALSE;
  BOOL m_progressTimerRunning = FALSE;  // user-interface thread
  BOOL m_closeStarted = FALSE;
  BOOL m_observing = FALSE;
};
