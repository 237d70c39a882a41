/*
 * Runs the music page: it builds the table, dock and loading veil, lists the earbuds' files, and
 * follows transfers and deletes to their end. ReloadDeviceTracks starts a listing; OnListingEvent
 * and OnDeviceJobEvent gather names and results, TakeStoreItems moves stored records into the
 * shown lists, and OnDeviceTaskEnd closes the task. Widgets belong to the user-interface thread,
 * so task code reaches them through Post or HandOver, which arrive in Dispatcher_Invoked. Names,
 * results and the current folder are guarded by m_lock, the synced count by s_dataStoreLock.
 */
#include "app/SMusicManagerView.h"

#include <algorithm>

#include "app/ProgramWorkers.h"
#include "app/SFilePopup.h"
#include "app/SMainTitleBar.h"
#include "app/SMenuHost.h"
#include "app/SWindowMainFrame.h"
#include "core/SDeviceHost.h"
#include "core/SyncEngine.h"
#include "devicecontroller/BaseStore.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/FileStore.h"
#include "devicecontroller/VolumeNames.h"
#include "framework/SGUIApp.h"
#include "framework/SItemList.h"
#include "framework/SWindowMessages.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace {

constexpr const wchar_t* kMusic = L"music";
constexpr int kListingProgressParam = 13;

// The earbud's record says it is the main earbud.
bool IsMainEarbud(const CString& deviceID) {
  // A missing host, link or record reads as not the main earbud, so files of an unknown device are
  // not taken for names on the main one.
  SDeviceHost* host = SDeviceHost::GetInstance();
  IDeviceLink* link = host != nullptr ? host->GetDeviceLink() : nullptr;
  const DeviceInfo* info = link != nullptr ? link->GetDeviceInfo(deviceID) : nullptr;
  return info != nullptr && info->mainFlag == 1;
}

std::vector<CString> ConnectedIds() {
  SDeviceHost* host = SDeviceHost::GetInstance();
  return host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
}

// The first connected earbud (one of the host's ready earbuds) is still
// plugged in: its controller still holds it, or (without a controller) the
// device link knows it. The controller's availability flag alone would not
// do: the one-side notice, raised for the first earbud when the second is
// slow to follow, clears it, and nothing sets it again once the second
// earbud makes the pair ready, so the table of a pair plugged one after the
// other would stay empty.
bool FirstEarbudAvailable(const std::vector<CString>& ids) {
  if (ids.empty()) return false;
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (host == nullptr) return false;
  if (DeviceController* controller = host->GetDeviceController()) {
    return controller->IsDeviceAvailable(ids[0]) != 0 || controller->FindDevice(ids[0]) != nullptr;
  }
  IDeviceLink* link = host->GetDeviceLink();
  return link != nullptr && link->GetDeviceInfo(ids[0]) != nullptr;
}

}  // namespace

// Where both locks are held, as in TakeStoreItems, this one is taken before m_lock. Taking them
// the other way round elsewhere could leave two threads waiting for each other.
olvo::Mutex SMusicManagerView::s_dataStoreLock;

SMusicManagerView::SMusicManagerView() : m_syncEngine(std::make_unique<SyncEngine>()) {}

// Unhooks the view from objects that may outlive it. The listener is cleared only if it is still
// this view, and the menu host is touched only if its model is one of the two menus that are freed
// with the view.
SMusicManagerView::~SMusicManagerView() {
  if (SDeviceHost* host = SDeviceHost::GetInstance()) {
    if (SFileServiceManager* files = host->GetFileServiceManager(); files != nullptr && files->GetListener() == this) {
      files->SetListener(nullptr);
    }
  }
  if (SWindowMainFrame* main = MainWindow()) main->RemoveCommandDelegate(this);
  if (SMenuHost* host = MenuHost(); host != nullptr && (host->model == m_menu.get() || host->model == m_previousMenu.get())) {
    host->CloseMenuFrame();
    host->model = nullptr;
  }
}

// The cast gives null when the application's main window is of another type, so callers must check
// the result even when a window exists.
SWindowMainFrame* SMusicManagerView::MainWindow() const {
  SGUIApp* app = SGUIApp::GetInstance();
  return app != nullptr ? dynamic_cast<SWindowMainFrame*>(app->GetMainWnd()) : nullptr;
}

SMenuHost* SMusicManagerView::MenuHost() const {
  SWindowMainFrame* main = MainWindow();
  return main != nullptr ? &main->GetMenuHost() : nullptr;
}

void SMusicManagerView::OnCreate() {
  OLVO_ASSERT_UI_THREAD();
  if (SWindowMainFrame* main = MainWindow()) {
    main->AddCommandDelegate(this);
    // The view's keys, registered once: they act whichever view is shown.
    struct Key {
      BYTE flags;
      WORD key;
      WORD command;
    };
    constexpr BYTE kNoInvert = 0x02;  // kept for the table's spelling; no menu is flashed
    constexpr BYTE kCtrl = FVIRTKEY | kNoInvert | FCONTROL;
    constexpr BYTE kCtrlShift = kCtrl | FSHIFT;
    for (const Key& k : {Key{kCtrl, 'A', 242}, Key{kCtrlShift, 'A', 243}, Key{kCtrl, 'C', 240}, Key{kCtrl, 'V', 241},
                         Key{kCtrl, 'O', 261}, Key{kCtrlShift, 'O', 262}, Key{kCtrl, 'I', 233}}) {
      main->AddAccelerator(ACCEL{k.flags, k.key, k.command});
    }
    main->SetAccelerators();
  }

  // Columns are added before the table is created, so that SetEditMode, run from the table's
  // OnCreate, finds them. The -1 and 297 are the widths the table itself uses for these columns
  // outside edit mode and must be changed together with them.
  m_table.AddColumn(L"Checkbox", L"Checkbox", -1);
  m_table.AddColumn(L"Image", CString(), 44);
  m_table.AddColumn(L"FileName", AfxGetStrRes(L"MNU_Tovanta_Title"), 297);
  m_table.AddColumn(L"Artist", AfxGetStrRes(L"MNU_Tovanta_Artist"), 160);
  m_table.AddColumn(L"Album", AfxGetStrRes(L"MNU_Tovanta_Album"), 160);
  m_table.AddColumn(L"PlayLength", AfxGetStrRes(L"MNU_Tovanta_Time"), 93);
  m_table.AddColumn(L"FileSize", AfxGetStrRes(L"MNU_Size"), 102);
  m_table.popupMenuDelegate = this;
  m_table.listDelegate = this;
  m_table.ownerColumnDelegate = this;
  m_table.SetOwner(this);
  m_dock.SetOwner(this);

  {
    const SMargin m(0, 0, 0, -1);
    const SSize s(0, 113);
    m_deviceInfoView.Create(this, L"Olvo Nuvik info View", &m, &s, TRUE);
  }
  // The parts are stacked by these numbers: the info view takes 113, the header starts there and
  // is 40 high, so the rows begin at 153. The table's bottom margin of 51 is the dock's height.
  // The veil also starts at 113 and leaves the info view uncovered.
  m_table.headerHeight = 40;
  m_table.headerTop = 113;
  {
    const SMargin m(0, 153, 0, 51);
    const SSize s(0, 0);
    m_table.Create(L"Music Table View", this, &m, &s, 2);
  }
  {
    const SMargin m(0, -1, 0, 0);
    const SSize s(0, 51);
    m_dock.Create(this, L"Music Dock View", &m, &s, TRUE);
  }
  m_loading.SetKind(1);
  m_loading.SetBackgroundColor(0x46FFFFFF);
  m_loading.SetVeilTransparency(255);
  m_loading.SetText(L"Deleting ...");
  {
    const SMargin m(0, 113, 0, 0);
    const SSize s(0, 0);
    m_loading.Create(this, L"Animation Control", &m, &s, FALSE);
  }
  {
    // Flags start at 1, which ListView_Selected leaves alone; it acts on a folder whose flag is 0.
    olvo::MutexLock hold(m_lock);
    if (SDeviceHost* host = SDeviceHost::GetInstance()) {
      for (const CString& type : host->GetContentTypeList()) m_folderFlags[type] = 1;
    }
  }
  // Set last: until then HandOver returns without running its message and OnListingEvent posts no
  // progress, so neither reaches widgets that are still being made.
  m_created = true;
}

// ---------------------------------------------------------------- hand-offs

void SMusicManagerView::HandOver(int message, intptr_t param) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr || !m_created) return;
  // The argument is on the stack, and OnDeviceTaskEnd even passes the address of a local variable
  // through it. That holds because the call waits until the message is handled; such a pointer
  // must not go through Post.
  SInvokeArgument arg(message, param);
  dispatcher->InvokeSync(&arg, this);
}

// The argument is made on the heap, because it must outlive this call: the message is handled
// later. Without a dispatcher the message is dropped and nothing is allocated.
void SMusicManagerView::Post(int message, intptr_t param) {
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(message, param), this);
  }
}

void SMusicManagerView::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg == nullptr) return;
  switch (arg->message) {
    case kBalanceSyncQuestion:
      ConfirmBalanceSync();
      break;
    case kConfirmAdd:
      ConfirmAddFiles();
      break;
    case kListingProgress:
      if (arg->param == kListingProgressParam) {
        TLOG(1, L"SMusicManagerView listing progress: the table is refreshed");
        UpdateMusicTableList();
        UpdateDeviceInfo(0, 1);
      }
      break;
    case kTaskResult:
      // The parameter is the address of the sender's own variable, valid while HandOver waits, so
      // the code is read here and the address must not be kept.
      if (arg->param != 0) OnTaskResult(*reinterpret_cast<const int*>(arg->param));
      break;
    case kShowLoading:
      m_loading.SetText(AfxGetStrResFormat(L"MSG_RAZDataLoading", 1, AfxGetNameRes(L"MNU_OlvoNuvik")));
      m_loading.SetVisible(TRUE);
      break;
    case kShowPreparing:
      ShowPreparing(TRUE);
      break;
    case kHideLoading:
      ShowPreparing(FALSE);
      break;
    case kDeleteProgress:
      ShowDeleteProgress();
      break;
    case kReloadAfterDelete:
      // Unless the pair broke again: its return lists the earbuds then.
      if (SDeviceHost* host = SDeviceHost::GetInstance(); host != nullptr && host->GetDeviceIDList().size() >= 2) {
        ReloadDeviceTracks();
      }
      break;
    default:
      break;
  }
}

void SMusicManagerView::ShowPreparing(BOOL show) {
  OLVO_ASSERT_UI_THREAD();
  if (show) m_loading.SetText(AfxGetStrRes(L"FUS_MSG_Preparing"));
  m_loading.SetVisible(show);
}

// ---------------------------------------------------------------- commands and keys

void SMusicManagerView::Command_Executed(WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (LOWORD(wParam)) {
    case kSelectAllCommand:
      if (DeleteUnderWay()) break;  // the rows under the veil are going
      m_table.SelectAll();
      ListView_Selected(nullptr, -1);
      break;
    case kMenuDeleteCommand:
      if (SMenuHost* host = MenuHost()) host->CloseMenuFrame();
      [[fallthrough]];
    // The key and the context menu meet here. With nothing selected, or with a delete already
    // running, the command does nothing.
    case kDeleteCommand:
      if (m_table.GetSelectedCount() > 0 && !DeleteUnderWay()) ConfirmDeleteFiles();
      break;
    case kAddCommand:
      ShowAddFileDialog();
      break;
    default:
      break;
  }
}

// The Delete key is posted to the main window as a command, so it takes the same road as the menus
// and ends in Command_Executed. It counts as handled even when there is no window to post to.
// Other keys go to the parent.
BOOL SMusicManagerView::OnKeyDown(UINT key, LPARAM flags) {
  if (key == VK_DELETE) {
    if (SWindowMainFrame* main = MainWindow(); main != nullptr && SDispatcher::GetInstance() != nullptr) {
      SDispatcher::GetInstance()->PostMessage(main->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(kDeleteCommand, 1), 0);
    }
    return TRUE;
  }
  SWindowBase* parent = GetParent();
  return parent != nullptr ? parent->OnKeyDown(key, flags) : FALSE;
}

void SMusicManagerView::PopupMenu_Requested(STTableView* table, SPoint* point) {
  (void)table;
  SMenuHost* host = MenuHost();
  if (host == nullptr || point == nullptr) return;
  auto menu = std::make_unique<SMenu>(L"AppName");
  _SMenuItemInfo item;
  menu->items.push_back(*SMenu::AddItem(&item, kMenuDeleteCommand, AfxGetStrRes(L"MNU_Tovanta_Delete")));
  menu->Build();
  if (host->openMarker != 0) {
    host->openMarker = 0;
    host->reopen = 1;
  }
  // The host is pointed at the new model before the menus are moved along below. That move frees
  // the oldest menu, which the host must no longer name by then.
  host->model = menu.get();
  host->subMenuPosition = 0;
  // The model before the last may still be named by a closing frame.
  m_previousMenu = std::move(m_menu);
  m_menu = std::move(menu);
  host->TrackMenu(SMenuHost::kContextMenu, point, MainWindow());
}

// ---------------------------------------------------------------- edit mode and selection

void SMusicManagerView::SetEditMode(BOOL edit, BOOL hasSelection) {
  m_dock.GetDeleteButton().SetEnabled(hasSelection ? TRUE : FALSE);
  m_dock.SetButtonMode(edit ? FALSE : TRUE);
  m_table.SetEditMode(edit);
  // Leaving edit mode drops the selection; entering it keeps what is selected.
  if (!edit) m_table.DeselectAll();
  if (SDeviceHost* host = SDeviceHost::GetInstance()) host->SortItems(L"FileName", 1);
}

void SMusicManagerView::TableColumnView_Clicked(STTableColumnView* header, const wchar_t* key, int order) {
  (void)header;
  (void)key;
  (void)order;
  // A click on a column header, whichever it is, turns edit mode on if there are rows. It never
  // turns it off.
  if (m_table.GetItemCount() > 0) SetEditMode(TRUE, m_table.GetSelectedCount() > 0 ? TRUE : FALSE);
}

// The count passed in is ignored and the table is asked instead. Callers that only want the header
// and the delete button brought up to date pass a null view, which leaves the folder's flag and
// the rows' IsManaged values as they are.
void SMusicManagerView::ListView_Selected(SItemsView* view, int selectedCount) {
  (void)selectedCount;
  SItemList* list = nullptr;
  if (SDeviceHost* host = SDeviceHost::GetInstance()) list = host->GetDataSourceMusicManager(GetCurrentFolder());
  // The header shows the number of ticked rows, so it is redrawn at each change of the selection.
  m_table.GetHeader().Invalidate();
  m_dock.GetDeleteButton().SetEnabled(m_table.GetSelectedCount() > 0 ? TRUE : FALSE);
  bool unmark = false;
  {
    olvo::MutexLock hold(m_lock);
    auto flag = m_folderFlags.find(m_currentFolder);
    if (flag != m_folderFlags.end() && flag->second == 0 && view != nullptr) {
      flag->second = 1;
      unmark = true;
    }
  }
  // The decision was made under m_lock, but the rows are changed after its release, so m_lock is
  // not held while waiting for the list's own lock. As the flag is now 1, later selections skip
  // this walk over the rows.
  if (unmark && list != nullptr) {
    list->WithLocked([](SItemList::Locked& rows) {
      SItemData managed;
      managed.SetInt(0);
      for (int i = 0; SItem* row = rows.GetAt(i); ++i) row->SetValue(L"IsManaged", managed);
    });
    list->RowsChanged();
  }
}

void SMusicManagerView::ListView_Executed(SItemsView* view, SItem* item) {
  if (view != &m_table) return;
  if (item == nullptr) {
    TLOG(3, L"Can't open file because item = NULL");
    return;
  }
  // The path is tried as it stands first. Otherwise it is taken as a path on the first connected
  // earbud: the root loses its closing slashes because the path is expected to begin with one, so
  // "/x/" and "/Music/a.mp3" give "/x/Music/a.mp3". An empty root opens nothing.
  const CString path = item->GetText(L"FilePath");
  if (SUtil::FileExist(path)) {
    SUtil::FileOpenWidthDefaultProgram(path, 1);
    return;
  }
  const std::vector<CString> ids = ConnectedIds();
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (ids.empty() || host == nullptr) return;
  CString root = host->GetDriveLetter(ids[0]);
  root.TrimRight(L'/');
  if (root.IsEmpty()) return;
  SUtil::FileOpenWidthDefaultProgram(root + path, 1);
}

void SMusicManagerView::ClearSelection() { m_table.DeselectAll(); }

void SMusicManagerView::UpdateSelectionInfo() {
  m_dock.GetDeleteButton().SetEnabled(m_table.GetSelectedCount() > 0 ? TRUE : FALSE);
  std::vector<CString> keys;
  // The selection's keys are file paths, since UpdateMusicTableList sets the list with FilePath as
  // its key; hence the lookup by that column. A key whose row is gone still counts as a selected
  // file but adds no size.
  m_table.GetSelection().GetSelectedKeys(keys);
  UINT64 total = 0;
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (SItemList* list = host != nullptr ? host->GetDataSourceMusicManager(GetCurrentFolder()) : nullptr) {
    list->WithLocked([&](SItemList::Locked& rows) {
      for (const CString& key : keys) {
        if (SItem* row = rows.FindItem(L"FilePath", key)) total += SFileSizeTableCell::SizeOf(row->Find(L"FileSize"));
      }
    });
  }
  m_funcView.SetSelectionInfo(static_cast<int>(keys.size()), total);
  if (host != nullptr) host->PrepareFolderLists();
}

void SMusicManagerView::UpdateDeviceInfo(int refreshInfo, int onlyTrackCount) {
  int count = 0;
  if (SDeviceHost* host = SDeviceHost::GetInstance()) {
    if (SItemList* list = host->GetDataSourceMusicManager(GetCurrentFolder())) count = list->GetCount();
  }
  m_deviceInfoView.SetTrackCount(count);
  m_deviceInfoView.RefreshInfo(refreshInfo ? TRUE : FALSE, onlyTrackCount ? TRUE : FALSE);
  // A full refresh also drops the prepared thumbnails, so they are drawn afresh from their
  // pictures.
  if (refreshInfo) m_table.GetThumbnailCache().Clear();
}

// ---------------------------------------------------------------- task events

void SMusicManagerView::OnDeviceTaskStarted(int taskKind) {
  // The animation is a widget: the user-interface thread shows it.
  if (taskKind == kListingTask) Post(kShowLoading);
}

CString SMusicManagerView::JobResultKey(const DeviceJobEvent& event) {
  return JobResultKey(event.DeviceID, event.Subject);
}

// Device "A" with "/Music/a.mp3" gives "A|/Music/a.mp3", 1 + 1 + 12 = 14 characters reserved. The
// device is part of the key so that the same path on two earbuds keeps two results.
CString SMusicManagerView::JobResultKey(const CString& deviceID, const CString& path) {
  // Made in one allocation: a large delete makes one for every file.
  std::wstring key;
  key.reserve(static_cast<size_t>(deviceID.GetLength() + 1 + path.GetLength()));
  key += deviceID.str();
  key += L'|';
  key += path.str();
  return CString(std::move(key));
}

void SMusicManagerView::OnDeviceJobEvent(DeviceJobEvent event) {
  if (event.DeviceJobEventType != kDeviceJobEnded) return;
  if (event.Results) {
    // A batch of deletes: each file's own end, under one hold of the lock.
    {
      olvo::MutexLock hold(m_lock);
      for (const DeviceFileResult& file : *event.Results) {
        RecordJobResult(JobResultKey(event.DeviceID, file.path), file.result);
      }
    }
    // The veil counts the files gone, from the first batch on; one record
    // waits at a time.
    if (event.DeviceJobType == kDeviceJobDelete && !m_deleteProgressPosted.exchange(true)) Post(kDeleteProgress);
    return;
  }
  // A deleted file is no name on the main earbud.
  const bool main = event.DeviceJobType != kDeviceJobDelete && IsMainEarbud(event.DeviceID);
  const CString name = main ? SUtil::GetFilename(event.Subject, 1) : CString();
  // The name and the key are worked out before the lock is taken, so it is held for the
  // bookkeeping alone and not across the question to the device host.
  CString key = JobResultKey(event);
  olvo::MutexLock hold(m_lock);
  // The first event of an earbud sets its outcome, and later ones can only turn it to false:
  // success, failure, success ends as false.
  if (event.DeviceJobType == kDeviceJobListing || event.DeviceJobType == kDeviceJobListingTargetPath) {
    // One failed folder fails the earbud's whole listing.
    auto [outcome, first] = m_listingSucceeded.emplace(event.DeviceID, event.DeviceJobError == kDeviceJobSuccess);
    if (!first && event.DeviceJobError != kDeviceJobSuccess) outcome->second = false;
  }
  // The list and the set are filled together and cleared together. The list keeps the names as
  // spelled, in order of arrival; the set holds their folded forms for the lookup in
  // TakeStoreItems.
  if (main) {
    m_mainNames.push_back(name);
    m_mainNameSet.insert(volumenames::Folded(name));
  }
  RecordJobResult(std::move(key), event.DeviceJobError);
}

// Call with m_lock held. The index maps a key to its position in m_jobResults: with three results
// a new key gets position 3, and the same key again overwrites that entry, so the size counts
// distinct keys. Each result points at the key stored in m_jobIndex, so an index entry must not be
// erased while its result remains.
void SMusicManagerView::RecordJobResult(CString key, int error) {
  const auto [at, added] = m_jobIndex.try_emplace(std::move(key), m_jobResults.size());
  if (added) {
    m_jobResults.emplace_back(&at->first, error);
  } else {
    m_jobResults[at->second].second = error;  // replaced in its place
  }
}

void SMusicManagerView::OnDeviceTaskEnd(int taskKind) {
  size_t results, deletes;
  {
    // Only the counts are taken under the lock. It must be free again before HandOver, which waits
    // for the user-interface thread, whose handlers take m_lock themselves.
    olvo::MutexLock hold(m_lock);
    results = m_jobResults.size();
    deletes = m_deleteList.size();
  }
  TLOG(1, L"SMusicManagerView::OnDeviceTaskEnd taskType : %d, SessionCount : %d", taskKind, static_cast<int>(results));
  switch (taskKind) {
    case kListingTask: {
      // Rows are moved during the listing at every tenth stored file, so the rest is taken here:
      // of 47 files, those after the 40th. It comes before the hand-over, which shows the finished
      // list.
      TakeStoreItems(3, false);
      int code = kListingDone;
      HandOver(kTaskResult, reinterpret_cast<intptr_t>(&code));
      if (SDeviceHost* host = SDeviceHost::GetInstance()) {
        const std::vector<CString> folders = host->GetFolderList();
        olvo::MutexLock hold(m_lock);
        if (m_currentFolderIndex == -1 && !folders.empty()) {
          m_currentFolderIndex = 0;
          m_currentFolder = folders.front();
        }
      }
      // The balance compares what the two listings found: after a failed
      // one, the files it missed would be copied over what is there.
      if (!EveryListingSucceeded()) {
        TLOG(1, L"SMusicManagerView::OnDeviceTaskEnd a listing failed: no balance");
      } else if (m_syncEngine->OnDeviceTaskEnd()) {
        TLOG(1, L"SMusicManagerView::OnDeviceTaskEnd Start thread sync!");
        Post(kBalanceSyncQuestion);
      }
      break;
    }
    case kTransferTask: {
      int code = kTracksAdded;
      HandOver(kTaskResult, reinterpret_cast<intptr_t>(&code));
      break;
    }
    case kDeleteTask: {
      // Names confirmed while this delete ran wait in the ledger: they run
      // next, through the listing's start, which runs what the pair owes.
      const bool more = SettleDelete();
      // Complete means one result per file and connected earbud: 5 files on 2 earbuds need 10.
      // Both counts were read at the top, before SettleDelete ran, so they describe the delete
      // that has just ended.
      if (results == deletes * ConnectedIds().size()) ExecuteDeleteFileComplete();
      // A delete that waited for the pair: the earbuds are listed once it
      // is over, never while it still deletes.
      if (m_listAfterDelete.exchange(false) || more) Post(kReloadAfterDelete);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- listing and the shown lists

void SMusicManagerView::ReloadDeviceTracks() {
  OLVO_ASSERT_UI_THREAD();
  // The pair is back with a delete that did not reach both earbuds: it runs
  // first, and this listing follows it.
  if (ResumeDeleteForPair()) return;
  // OnTaskResult sets this state back to 0 when the listing is done.
  SetReloadItemState(2);
  {
    // Emptied before the listing starts, since its events add to all three; an outcome left from
    // the last listing would otherwise count for this one.
    olvo::MutexLock hold(m_lock);
    m_mainNames.clear();
    m_mainNameSet.clear();
    m_listingSucceeded.clear();
  }
  {
    olvo::MutexLock hold(s_dataStoreLock);
    // Without this reset TakeStoreItems would return early while the store is shorter than before:
    // with 50 synced and 20 files stored, it would see nothing new.
    m_syncedCount = 0;
  }
  const std::vector<CString> ids = ConnectedIds();
  if (DataStore* store = DataStore::GetInstance()) {
    for (const CString& id : ids) store->RemoveAllOfDevice(id, 0);
  }
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (host != nullptr) host->ClearDeviceLists();
  UpdateDataStore(1);
  UpdateMusicTableList();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  if (files == nullptr) return;
  // The listener is set before the listing is asked for, so that its first events are not missed.
  files->SetListener(this);
  files->ListDeviceFiles(ids);
}

void SMusicManagerView::OnListingEvent(CString path, CString deviceID) {
  if (!IsMainEarbud(deviceID)) return;  // the other earbud's files are never shown
  {
    // The name is recorded before UpdateDataStore below, because TakeStoreItems passes on a record
    // only if its folded name is in the set.
    const CString name = SUtil::GetFilename(path, 1);
    olvo::MutexLock hold(m_lock);
    m_mainNames.push_back(name);
    m_mainNameSet.insert(volumenames::Folded(name));
  }
  unsigned count = 0;
  if (SDeviceHost* host = SDeviceHost::GetInstance()) {
    if (FileStore* store = host->GetMainMusicStore()) count = store->GetCount();
  }
  // Refreshing at 10, 20, 30 and so on keeps a long listing from rebuilding the table for every
  // file. A count of 0 passes too, but then there is nothing to take from the store.
  if (count % 10 != 0) return;
  UpdateDataStore(3);
  // Posted, not waited for: the listing goes on while the table shows the
  // rows so far (in order: the listing's end is handed over after it).
  if (m_created) Post(kListingProgress, kListingProgressParam);
}

// The lock is held through the call and not just for the test, so code that takes the same lock
// cannot withdraw the popup in between.
void SMusicManagerView::ReportStoredFile(const std::shared_ptr<FileStoreItem>& item) {
  olvo::MutexLock hold(m_popupLock);
  if (m_filePopup != nullptr) m_filePopup->OnFileStored(item);
}

void SMusicManagerView::UpdateDataStore(int kind) { TakeStoreItems(kind, true); }

// Returns at once when the store holds no more than was already synced. Mode 3 goes on from the
// synced count: with 40 synced and 47 stored it handles positions 40 to 46 and then records 47.
// Other modes start again from position 0.
void SMusicManagerView::TakeStoreItems(int startMode, bool log) {
  olvo::MutexLock hold(s_dataStoreLock);
  SDeviceHost* host = SDeviceHost::GetInstance();
  FileStore* store = host != nullptr ? host->GetMainMusicStore() : nullptr;
  if (store == nullptr) return;
  const auto countOf = [store] { return store->GetCount(); };
  const unsigned n = countOf();
  if (m_syncedCount >= 0 && static_cast<unsigned>(m_syncedCount) >= n) return;
  const unsigned start = startMode == 3 ? static_cast<unsigned>(std::max(0, m_syncedCount)) : 0;
  if (log) TLOG(1, L"SMusicManagerView::UpdateDataStore synced %d of %d", m_syncedCount, static_cast<int>(n));
  const std::vector<CString> ids = ConnectedIds();
  // The count is read anew at each step, because the store may grow or shrink meanwhile. The
  // earbud is also asked about at each step, so rows are no longer added once it is unplugged.
  for (unsigned i = start; i < countOf(); ++i) {
    if (!FirstEarbudAvailable(ids)) continue;
    const std::shared_ptr<StoreItem> item = store->GetAt(i);  // null once past the end
    const auto* file = dynamic_cast<const FileStoreItem*>(item.get());
    const std::shared_ptr<DeviceFileInfo> record = file != nullptr ? file->GetRecord() : nullptr;
    if (record == nullptr) continue;
    bool known;
    {
      olvo::MutexLock names(m_lock);
      known = m_mainNameSet.count(volumenames::Folded(record->name)) > 0;
    }
    if (known) host->AddDataStoreItemDevice(kMusic, item.get());
  }
  m_syncedCount = static_cast<int>(countOf());
}

bool SMusicManagerView::EveryListingSucceeded() const {
  const std::vector<CString> ids = ConnectedIds();
  olvo::MutexLock hold(m_lock);
  // An earbud without an entry counts as failed: no listing event has ended for it, so what it
  // holds is unknown.
  for (const CString& id : ids) {
    const auto outcome = m_listingSucceeded.find(id);
    if (outcome == m_listingSucceeded.end() || !outcome->second) return false;
  }
  return true;
}

// Chooses the first folder if none has been chosen yet. The folder's name is copied under m_lock
// and the list is looked up after its release. Null means no host, no folders or no list for that
// folder.
SItemList* SMusicManagerView::CurrentList() {
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (host == nullptr) return nullptr;
  const std::vector<CString> folders = host->GetFolderList();
  if (folders.empty()) return nullptr;
  CString folder;
  {
    olvo::MutexLock hold(m_lock);
    if (m_currentFolderIndex == -1) {
      m_currentFolderIndex = 0;
      m_currentFolder = folders.front();
    }
    folder = m_currentFolder;
  }
  SItemList* list = host->GetDataSourceMusicManager(folder);
  if (list == nullptr) TLOG(1, L"SMusicManagerView::UpdateMusicTableList no item list for %s", folder);
  return list;
}

void SMusicManagerView::UpdateMusicTableList() {
  OLVO_ASSERT_UI_THREAD();
  SItemList* list = CurrentList();
  if (list == nullptr) return;
  // Setting the list lays the table out for its rows.
  m_table.SetItemList(list, L"FilePath");
  int rows;
  {
    // Counted under the lock the store's hand-over holds while it adds
    // rows: a listing going on meanwhile is never counted ahead of them.
    olvo::MutexLock hold(s_dataStoreLock);
    rows = list->GetCount();
    m_syncedCount = rows;
  }
  TLOG(1, L"SMusicManagerView::UpdateMusicTableList %d rows in %s", rows, GetCurrentFolder());
}

void SMusicManagerView::SetReloadItemState(UINT state) {
  SWindowMainFrame* main = MainWindow();
  SMenu* menu = main != nullptr ? main->GetTitleBar().GetWindowMenu() : nullptr;
  if (menu == nullptr) return;
  menu->SetItemState(kReloadCommand, state);  // the window builds its menu as it opens
}

// Whatever the code, the track count is refreshed at the end.
void SMusicManagerView::OnTaskResult(int code) {
  OLVO_ASSERT_UI_THREAD();
  switch (code) {
    case kTracksAdded:
      if (SDeviceHost* host = SDeviceHost::GetInstance()) host->SortItems(L"FileName", 1);
      UpdateMusicTableList();
      break;
    case kTracksDeleted:
      m_table.ResetRecordedSelectedCount();
      // Edit mode is left only when the delete emptied the table; with rows remaining the user
      // stays in it.
      if (m_table.GetItemCount() == 0) SetEditMode(FALSE, FALSE);
      m_loading.SetVisible(FALSE);
      m_dock.GetDeleteButton().SetEnabled(FALSE);
      UpdateMusicTableList();
      ListView_Selected(nullptr, -1);
      m_deleteShownUs = olvoapp::ProgramTimings::NowUs();
      break;
    case kListingDone:
      ++m_listingsDone;
      SetReloadItemState(0);
      if (SWindowMainFrame* main = MainWindow()) main->SetFocus();
      if (SMenuHost* host = MenuHost(); host != nullptr && host->openMarker != -1) {
        host->openMarker = -1;
        host->reopen = 1;
      }
      m_loading.SetVisible(FALSE);
      // Sorted before the table takes the list, so the rows are laid out in their final order.
      if (SDeviceHost* host = SDeviceHost::GetInstance()) host->SortItems(L"FileName", 1);
      UpdateSelectionInfo();
      UpdateMusicTableList();
      SetEditMode(FALSE, FALSE);
      break;
    default:
      break;
  }
  UpdateDeviceInfo(0, 0);
}

// ---------------------------------------------------------------- the roads of the transfer popup

// ShowAddFileDialog, AddDroppedFiles, ConfirmDeleteFiles, ConfirmAddFiles and
// ExecuteDeleteFileComplete: SMusicManagerRoads.cpp.

// ConfirmBalanceSync and the popups it runs: SMusicManagerBalance.cpp.

// ---------------------------------------------------------------- state read by others

CString SMusicManagerView::GetCurrentFolder() const {
  // Returned as a copy made under the lock, because OnDeviceTaskEnd may set the folder while a
  // caller is still using the name.
  olvo::MutexLock hold(m_lock);
  return m_currentFolder;
}

int SMusicManagerView::GetCurrentFolderIndex() const {
  olvo::MutexLock hold(m_lock);
  return m_currentFolderIndex;
}

int SMusicManagerView::GetSyncedCount() const {
  olvo::MutexLock hold(s_dataStoreLock);
  return m_syncedCount;
}

std::vector<CString> SMusicManagerView::GetMainEarbudNames() const {
  olvo::MutexLock hold(m_lock);
  return m_mainNames;
}

std::vector<CString> SMusicManagerView::GetJobResultKeys() const {
  olvo::MutexLock hold(m_lock);
  std::vector<CString> keys;
  // The keys themselves are copied, not the pointers, which lead into m_jobIndex and end when
  // SetDeleteList clears it.
  for (const auto& r : m_jobResults) keys.push_back(*r.first);
  return keys;
}

// Must run before the delete starts: OnDeviceTaskEnd compares the number of results with this
// list, so results left from earlier tasks would spoil the count. Results and index are cleared
// together because the results point into the index. For 300 files, room for 600 results is set
// aside.
void SMusicManagerView::SetDeleteList(std::vector<CString> paths) {
  olvo::MutexLock hold(m_lock);
  m_deleteList = std::move(paths);
  m_jobResults.clear();
  m_jobIndex.clear();
  // A result per file on each of the two earbuds, recorded as they come.
  m_jobResults.reserve(2 * m_deleteList.size());
  m_jobIndex.reserve(2 * m_deleteList.size());
}
