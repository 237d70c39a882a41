#pragma once
// The "Music View" of the main view, shown while both earbuds are ready: the
// device information header, the table of the tracks on the main earbud,
// the dock and the loading animation over the table while the earbuds are
// listed or tracks are prepared or deleted.
//
// The view lists the earbuds and keeps the table in step with the main
// earbud's music store. Task threads of the file services report here; they
// reach the user-interface thread through the dispatcher, waiting where the
// table must be refreshed before they go on. No lock of the view is held
// while a thread waits for the user-interface thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/SDeviceInfoView.h"
#include "app/SMusicManagerDockView.h"
#include "app/SMusicManagerTableView.h"
#include "core/FileServiceDelegates.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "framework/ICommandDelegate.h"
#include "framework/ITListViewDelegate.h"
#include "framework/SDispatcher.h"
#include "framework/SLoadingAnimationControl.h"
#include "framework/SSlideView.h"
#include "framework/controls/SMenu.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

class FileStoreItem;
class IMainViewDelegate;
class SDeviceHost;
class SDialogFrame;
class SFilePopup;
class SMenuHost;
class SWindowMainFrame;
class SyncEngine;

class SMusicManagerView : public SSlideView,
                          public IFileServiceManager,
                          public ITListViewDelegate,
                          public ICommandDelegate,
                          public IPopupMenuDelegate,
                          public ITTableColumnViewDelegate,
                          public IDispatcherInvokeDelegate,
                          public IMusicDockOwner,
                          public IMusicDropOwner {
 public:
  // Commands of the view (low word of WM_COMMAND).
  static constexpr UINT kSelectAllCommand = 242;
  static constexpr UINT kDeleteCommand = 244;
  static constexpr UINT kAddCommand = 261;
  static constexpr UINT kMenuDeleteCommand = 607;
  static constexpr UINT kReloadCommand = 608;
  // Dispatcher records: the listing's progress (param 13) and a task's end
  // (param: the address of its result code), both waited for; the balance
  // question and the add confirmation, posted; the loading animation shown.
  static constexpr int kListingProgress = 0x0400 + 10003;
  static constexpr int kTaskResult = 0x0400 + 10004;
  static constexpr int kBalanceSyncQuestion = 2025;
  static constexpr int kConfirmAdd = 2026;
  static constexpr int kShowLoading = 0x0400 + 10005;
  // The add worker's loading animation: shown with "Preparing...", hidden.
  static constexpr int kShowPreparing = 0x0400 + 10006;
  static constexpr int kHideLoading = 0x0400 + 10007;
  // A delete that waited for the pair has ended: the earbuds are listed.
  static constexpr int kReloadAfterDelete = 0x0400 + 10008;
  // Files of the delete under way have gone: the veil shows how many.
  static constexpr int kDeleteProgress = 0x0400 + 10009;
  // Task kinds of the file services.
  static constexpr int kListingTask = 1;
  static constexpr int kTransferTask = 2;
  static constexpr int kDeleteTask = 4;
  // Task results.
  static constexpr int kTracksAdded = 1;
  static constexpr int kTracksDeleted = 2;
  static constexpr int kListingDone = 3;

  SMusicManagerView();
  ~SMusicManagerView() override;
  SMusicManagerView(const SMusicManagerView&) = delete;
  SMusicManagerView& operator=(const SMusicManagerView&) = delete;

  CString GetClassName() const override { return L"SMusicManagerView"; }

  void SetMainViewDelegate(IMainViewDelegate* delegate) { m_mainViewDelegate = delegate; }
  void ClearSelection();
  // The track count into the header, then its refresh; with `refreshInfo`
  // the earbuds are read again and the thumbnail surfaces dropped.
  void UpdateDeviceInfo(int refreshInfo, int onlyTrackCount);
  // Lists the earbuds' music again (command 608 and the first ready status).
  void ReloadDeviceTracks() OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  void UpdateSelectionInfo();
  // Binds the current folder's list to the table.
  void UpdateMusicTableList() OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  // Takes the recorded main-earbud files into the shown lists: 3 goes on
  // from the files taken so far, any other value starts over.
  void UpdateDataStore(int kind) OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  // The end of a task on the user-interface thread (1 transfer, 2 delete,
  // 3 listing).
  void OnTaskResult(int code) OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  void SetEditMode(BOOL edit, BOOL hasSelection) override;

  // ---- the add and delete roads (the transfer popup's work)
  void ShowAddFileDialog() override;
  void AddDroppedFiles(const std::vector<CString>& paths) override;
  // No add is being prepared and no transfer popup is open.
  bool TakesDrops() const override;
  void ConfirmDeleteFiles() override OLVO_EXCLUDES(m_lock);
  void ConfirmAddFiles() OLVO_EXCLUDES(m_lock);
  void ExecuteDeleteFileComplete() OLVO_EXCLUDES(m_lock);
  // The balance question after a listing that left files for the other
  // earbud (user-interface thread): on OK the transfer popup's balance sync,
  // or the notice when the other earbud lacks room; any other answer enables
  // the window menu's reload item, from which the user can balance later.
  void ConfirmBalanceSync() OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  // The add road after a pick or a drop (user-interface thread): the
  // refusal when a file lies on an earbud, else the add worker on its own
  // copy of the paths. A pick while the worker still prepares is ignored.
  void StartAddFiles(const std::vector<CString>& paths) OLVO_EXCLUDES(m_lock);
  // The refusal of files the earbuds cannot take.
  void ShowAddNotAvailable();
  // The folder the open-files dialog starts in; empty before the first add.
  CString GetLastAddFolder() const OLVO_EXCLUDES(m_lock);
  std::vector<CString> GetPickedPaths() const OLVO_EXCLUDES(m_lock);
  UINT64 GetPickedTotalSize() const OLVO_EXCLUDES(m_lock);
  // Waits for the add worker, if one runs (tests; the destructor joins it).
  void JoinAddWorker();

  // ---- IFileServiceManager (task threads)
  void OnListingEvent(CString path, CString deviceID) override OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  void OnDeviceTaskStarted(int taskKind) override OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  // The file service manager's end of a task, passed on by the main view.
  void OnDeviceTaskEnd(int taskKind) override OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  void OnDeviceJobEvent(DeviceJobEvent event) override OLVO_EXCLUDES(m_lock, s_dataStoreLock);

  // ---- the table's reports, commands, the context menu
  void ListView_Selected(SItemsView* view, int selectedCount) override;
  void ListView_Executed(SItemsView* view, SItem* item) override;
  void ListView_Reserved(SItemsView* view) override { (void)view; }
  void Command_Executed(WPARAM wParam, LPARAM lParam) override;
  void PopupMenu_Requested(STTableView* table, SPoint* point) override;
  void TableColumnView_Clicked(STTableColumnView* header, const wchar_t* key, int order) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  BOOL OnKeyDown(UINT key, LPARAM flags) override;

  SDeviceInfoView& GetDeviceInfoView() { return m_deviceInfoView; }
  SMusicManagerTableView& GetTable() { return m_table; }
  SMusicManagerDockView& GetDock() { return m_dock; }
  SMusicManagerFuncView& GetFuncView() { return m_funcView; }
  SLoadingAnimationControl& GetLoading() { return m_loading; }
  SyncEngine* GetSyncEngine() const { return m_syncEngine.get(); }
  // The loading animation with "Preparing..." shown, or hidden
  // (user-interface thread).
  void ShowPreparing(BOOL show);
  SMenu* GetContextMenu() const { return m_menu.get(); }
  // The open transfer popup: the popup sets itself here while it lives.
  SFilePopup* GetFilePopup() const OLVO_EXCLUDES(m_popupLock) {
    olvo::MutexLock hold(m_popupLock);
    return m_filePopup;
  }
  // Waits for a stored file being reported to the popup it replaces.
  void SetFilePopup(SFilePopup* popup) OLVO_EXCLUDES(m_popupLock) {
    olvo::MutexLock hold(m_popupLock);
    m_filePopup = popup;
  }
  // A file store saved a file (on the store's thread): the open transfer
  // popup counts it there, without waking the user-interface thread per file.
  void ReportStoredFile(const std::shared_ptr<FileStoreItem>& item) OLVO_EXCLUDES(m_popupLock);

  // ---- what the view keeps (any thread)
  CString GetCurrentFolder() const OLVO_EXCLUDES(m_lock);
  int GetCurrentFolderIndex() const OLVO_EXCLUDES(m_lock);
  int GetSyncedCount() const OLVO_EXCLUDES(s_dataStoreLock);
  std::vector<CString> GetMainEarbudNames() const OLVO_EXCLUDES(m_lock);
  // How many listings of the earbuds the table took over so far.
  int GetListingsDone() const { return m_listingsDone.load(); }
  // When the table last took the rows of a finished delete away (the
  // monotonic clock, in microseconds; 0 before): its repaint follows on
  // the same turn of the loop.
  long long GetDeleteShownUs() const { return m_deleteShownUs.load(); }
  // The recorded job results' keys, in the order they first came.
  std::vector<CString> GetJobResultKeys() const OLVO_EXCLUDES(m_lock);
  // The device-relative paths a delete is about to remove; the job results
  // start empty with it.
  void SetDeleteList(std::vector<CString> paths) OLVO_EXCLUDES(m_lock);
  // The key of a job's result: the earbud and the file's full path, so that
  // files of one name in two folders stay apart.
  static CString JobResultKey(const DeviceJobEvent& event);
  static CString JobResultKey(const CString& deviceID, const CString& path);

 protected:
  void OnCreate() override;
  // The outward steps of the roads, replaced by tests: the open-files
  // dialog (its result, the paths appended), a message box (the pressed
  // button; a question asked through AskThen hands its answer over at the
  // click) and the modal transfer popup of an add.
  virtual int PickFiles(std::vector<CString>* paths, const CString& filter, const CString& startFolder);
  virtual int AskMessage(const CString& text, const CString& title, UINT buttons);
  virtual void RunAddPopup();
  // Runs a popup of the balance question modally: the transfer popup in its
  // balance mode or the not-enough-room notice.
  virtual void RunBalancePopup(SDialogFrame& popup);

 private:
  SWindowMainFrame* MainWindow() const;
  // Asks through AskMessage; `act` takes the answer exactly once, on this
  // thread: at the click or key that gives it, while the question still
  // zooms out (the work starts without waiting for it), else when the
  // question returns (a test's answer, a close without a button).
  void AskThen(const CString& text, const CString& title, UINT buttons, std::function<void(int)> act);
  // The balance question's answer: the popup of an OK, else the reload
  // item enabled.
  void RunBalanceAnswer(int answer) OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  SMenuHost* MenuHost() const;
  // The window menu's reload item: 0 enabled, 2 disabled.
  void SetReloadItemState(UINT state);
  // UpdateDataStore's work; `log` adds the progress line.
  void TakeStoreItems(int startMode, bool log) OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  // The current folder's rows, or null; made current first when none is.
  SItemList* CurrentList() OLVO_EXCLUDES(m_lock);
  // Whether the listing of every connected earbud ended and none failed.
  bool EveryListingSucceeded() const OLVO_EXCLUDES(m_lock);
  // The add worker's work: the PC rows of the picked files, then 2026.
  void ExecuteAddFile(std::vector<CString> paths) OLVO_EXCLUDES(m_lock);
  // The delete of `keys` (device-relative paths) on `pair`, the earbuds
  // connected when the user confirmed it: its names go into the file
  // services' delete ledger first (on disk before a file goes), then its
  // task is made, unless one of the pair has gone meanwhile or another
  // delete still runs: then it waits in the ledger for the pair's next
  // delete.
  void ExecuteDeleteFile(std::vector<CString> keys, std::vector<CString> pair) OLVO_EXCLUDES(m_lock);
  // The connected pair's owed names (a delete that missed an earbud, was cut
  // short, or waited for another) run now, and the earbuds are listed after
  // it; true when it was started. A delete still under way, or a pair that
  // owes nothing, starts nothing; another pair's names are left alone.
  bool ResumeDeleteForPair() OLVO_EXCLUDES(m_lock);
  // At a delete task's end (task thread): the files deleted on every earbud
  // of the pair are crossed off the ledger (when the pair stayed connected
  // throughout, a failure is the file's own, final; a file never tried stays
  // owed either way). True when the pair owes names this task did not hold
  // (a delete confirmed while it ran).
  bool SettleDelete() OLVO_EXCLUDES(m_lock);
  // A delete task of this view is listed by the task manager.
  bool DeleteUnderWay() const;
  // The veil's text of a delete: how many of its files have gone.
  void ShowDeleteProgress() OLVO_EXCLUDES(m_lock);
  // The beginnings of one earbud's job result keys: before its full paths
  // (the volume's root without a trailing "/") and before its
  // device-relative ones.
  struct DeleteKeys {
    CString full, relative;
  };
  // The result of the delete job for `key` on the earbud of `keys`, if one
  // came.
  std::optional<int> DeleteResultOf(const DeleteKeys& keys, const CString& key, CString& scratch) const
      OLVO_REQUIRES(m_lock);
  // Which of the delete list's keys were deleted on every earbud of `ids`
  // (with `failuresFinal`, or ended there in a failure; see
  // musicroads::DeletedKeys).
  std::vector<CString> DeletedOn(SDeviceHost* host, const std::vector<CString>& ids,
                                 bool failuresFinal = false) const OLVO_REQUIRES(m_lock);
  // One job's (or one file's of a batch) end, replacing an earlier one of
  // the same key in its place.
  void RecordJobResult(CString key, int error) OLVO_REQUIRES(m_lock);
  // Waits until the user-interface thread has handled the record (on that
  // thread it runs at once).
  void HandOver(int message, intptr_t param) OLVO_EXCLUDES(m_lock, s_dataStoreLock);
  void Post(int message, intptr_t param = 0) OLVO_EXCLUDES(m_lock, s_dataStoreLock);

  IMainViewDelegate* m_mainViewDelegate = nullptr;
  SMusicManagerFuncView m_funcView;
  SMusicManagerTableView m_table;
  SMusicManagerDockView m_dock;
  SDeviceInfoView m_deviceInfoView;
  SLoadingAnimationControl m_loading;
  std::unique_ptr<SyncEngine> m_syncEngine;
  std::unique_ptr<SMenu> m_menu;
  std::unique_ptr<SMenu> m_previousMenu;  // kept while a frame of it may still close
  // Held while a stored file is reported to the popup, so that the popup,
  // clearing itself here as it goes, never goes during a report.
  mutable olvo::Mutex m_popupLock;
  SFilePopup* m_filePopup OLVO_GUARDED_BY(m_popupLock) = nullptr;
  // Left by AskThen for the question AskMessage shows next (user-interface
  // thread).
  std::function<void(int)> m_answerHandler;
  std::atomic<bool> m_created{false};

  // Written by task threads and the user-interface thread.
  mutable olvo::Mutex m_lock;
  CString m_currentFolder OLVO_GUARDED_BY(m_lock);
  int m_currentFolderIndex OLVO_GUARDED_BY(m_lock) = -1;
  std::map<CString, int> m_folderFlags OLVO_GUARDED_BY(m_lock);
  std::vector<CString> m_mainNames OLVO_GUARDED_BY(m_lock);
  std::set<CString> m_mainNameSet OLVO_GUARDED_BY(m_lock);  // names as the volume compares them
  // How each earbud's listing of the last reload ended: true when it
  // succeeded, false when it failed.
  std::map<CString, bool> m_listingSucceeded OLVO_GUARDED_BY(m_lock);
  // Each job result's key and its event's error code (all that is read of
  // it), in first-come order: a large delete records one per file and earbud.
  // The key is held once, by the index (whose keys stay in place as it
  // grows): a large delete's keys are megabytes, written as the files go.
  std::vector<std::pair<const CString*, int>> m_jobResults OLVO_GUARDED_BY(m_lock);
  std::unordered_map<CString, size_t> m_jobIndex OLVO_GUARDED_BY(m_lock);  // key -> place
  std::vector<CString> m_deleteList OLVO_GUARDED_BY(m_lock);
  // The earbuds the delete under way was confirmed for (what it owes is
  // the ledger's).
  std::vector<CString> m_deleteTaskPair OLVO_GUARDED_BY(m_lock);
  // A progress of the delete is posted to the veil and not yet shown.
  std::atomic<bool> m_deleteProgressPosted{false};
  std::atomic<int> m_deleteTaskID{-1};
  std::atomic<bool> m_listAfterDelete{false};
  std::atomic<int> m_listingsDone{0};  // user-interface thread writes
  std::atomic<long long> m_deleteShownUs{0};  // user-interface thread writes
  // The lock that serialises every update of the shown lists from the main
  // earbud's store, whichever thread runs it (the view's own, not the
  // store's).
  static olvo::Mutex s_dataStoreLock;
  int m_syncedCount OLVO_GUARDED_BY(s_dataStoreLock) = 0;
  std::vector<CString> m_pickedPaths OLVO_GUARDED_BY(m_lock);
  CString m_lastAddFolder OLVO_GUARDED_BY(m_lock);
  UINT64 m_pickedTotalSize OLVO_GUARDED_BY(m_lock) = 0;
  std::atomic<bool> m_addPreparing{false};
  // Last, so that it is joined before anything it uses goes.
  std::jthread m_addWorker;
};
