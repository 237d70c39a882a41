// The music view's add and delete roads: the open-files dialog or a drop,
// the checks, the add worker and the transfer popup; the delete question,
// the delete task and the removal of the deleted rows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/MusicRoads.h"
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "app/SWindowMainFrame.h"
#include "core/DeleteLedger.h"
#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/SPcMediaInfo.h"
#include "core/STaskManager.h"
#include "framework/SItemList.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SOpenFilesDialog.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/MediaType.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace {

constexpr UINT kButtonsOk = 0;
constexpr UINT kRoadButtonsOkCancel = 1;
constexpr int kRoadAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kDocumentsFolder = 5;
// Threads that read the picked files' media properties at once.
constexpr size_t kPropertyReaders = 4;

// Whether two lists name the same earbuds, in any order.
bool SameEarbuds(std::vector<CString> a, std::vector<CString> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::vector<CString> ConnectedVolumeRoots(SDeviceHost* host) {
  std::vector<CString> roots;
  if (host == nullptr) return roots;
  for (const CString& id : host->GetDeviceIDList()) roots.push_back(host->GetDriveLetter(id));
  return roots;
}

}  // namespace

// ---------------------------------------------------------------- outward steps

int SMusicManagerView::PickFiles(std::vector<CString>* paths, const CString& filter, const CString& startFolder) {
  return ShowOpenFilesDialog(MainWindow(), paths, filter, startFolder, L"Open", TRUE, TRUE);
}

int SMusicManagerView::AskMessage(const CString& text, const CString& title, UINT buttons) {
  // Taken at once: a question asked while this one is open has none.
  return SPopupDialog::ShowMessage(text.GetString(), title.GetString(), buttons, nullptr, MainWindow(),
                                   std::exchange(m_answerHandler, nullptr));
}

void SMusicManagerView::AskThen(const CString& text, const CString& title, UINT buttons,
                                std::function<void(int)> act) {
  OLVO_ASSERT_UI_THREAD();
  // Shared by the click and the return: whichever comes first acts.
  auto pending = std::make_shared<std::function<void(int)>>(std::move(act));
  const auto once = [pending](int answer) {
    if (const std::function<void(int)> take = std::exchange(*pending, nullptr)) take(answer);
  };
  m_answerHandler = once;
  const int answer = AskMessage(text, title, buttons);
  m_answerHandler = nullptr;
  once(answer);
}

void SMusicManagerView::RunAddPopup() {
  SFilePopup popup(this);
  popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
  TLOG(1, L"SMusicManagerView: the transfer popup opens");
  popup.RunModal();
  TLOG(1, L"SMusicManagerView: the transfer popup closed");
}

// ---------------------------------------------------------------- adding

void SMusicManagerView::ShowAddFileDialog() {
  OLVO_ASSERT_UI_THREAD();
  TLOG(1, L"SMusicManagerView::ShowAddFileDialog");
  const CString filter = SUtil::GetMultimediaFileFilter(L"All supported media types", MEDIA_TYPE_AUDIO);
  CString start;
  {
    olvo::MutexLock hold(m_lock);
    if (m_lastAddFolder.IsEmpty()) m_lastAddFolder = EnvironVar::GetSpecialFolder(kDocumentsFolder, 1);
    start = m_lastAddFolder;
  }
  std::vector<CString> paths;
  if (PickFiles(&paths, filter, start) == kAnswerCancel) return;
  if (paths.empty()) {
    ShowAddNotAvailable();
    return;
  }
  StartAddFiles(paths);
}

void SMusicManagerView::AddDroppedFiles(const std::vector<CString>& paths) {
  OLVO_ASSERT_UI_THREAD();
  TLOG(1, L"SMusicManagerView::AddDroppedFiles %d files", static_cast<int>(paths.size()));
  if (paths.empty()) return;
  StartAddFiles(paths);
}

bool SMusicManagerView::TakesDrops() const { return !m_addPreparing && !SFilePopup::AnyAlive(); }

void SMusicManagerView::StartAddFiles(const std::vector<CString>& paths) {
  OLVO_ASSERT_UI_THREAD();
  if (m_addPreparing) {
    TLOG(1, L"SMusicManagerView: %d files ignored, the previous add is still being prepared",
         static_cast<int>(paths.size()));
    return;
  }
  {
    olvo::MutexLock hold(m_lock);
    m_pickedPaths = paths;
  }
  if (musicroads::AnyLiesOnVolume(paths, ConnectedVolumeRoots(SDeviceHost::GetInstance()))) {
    TLOG(1, L"SMusicManagerView: a picked file lies on an earbud");
    ShowAddNotAvailable();
    return;
  }
  m_addPreparing = true;
  // The worker has its own copy: a later pick cannot change what it reads.
  m_addWorker = std::jthread([this, copy = paths] { ExecuteAddFile(copy); });
}

void SMusicManagerView::ShowAddNotAvailable() {
  AskMessage(musicroads::NotAvailableText(), AfxGetStrRes(L"MNU_Notify"), kButtonsOk);
}

void SMusicManagerView::ExecuteAddFile(std::vector<CString> paths) {
  OLVO_ASSERT_NOT_UI_THREAD();
  CString folder;
  {
    olvo::MutexLock hold(m_lock);
    if (!paths.empty()) m_lastAddFolder = SUtil::GetFolderPath(paths.front());
    m_pickedTotalSize = 0;
    folder = m_currentFolder;
  }
  Post(kShowPreparing);
  // Time on the wall: the work waits for the disk more than it computes.
  const auto started = std::chrono::steady_clock::now();
  SDeviceHost* host = SDeviceHost::GetInstance();
  UINT64 total = 0;
  if (host != nullptr) {
    host->ClearPcItemLists();
    // Each file's media properties are read by the first free reader (the
    // reads wait for the disk more than they compute); the rows go to the
    // device host in the order picked.
    std::vector<SItem> rows(paths.size());
    std::atomic<size_t> next{0};
    const auto read = [&] {
      for (size_t i = next++; i < paths.size(); i = next++) SPcMediaInfo::CreateItemFromFile(paths[i], rows[i]);
    };
    {
      std::vector<std::jthread> readers;
      for (size_t n = 1; n < std::min<size_t>(paths.size(), kPropertyReaders); ++n) readers.emplace_back(read);
      read();
    }
    for (SItem& row : rows) {
      total += SFileSizeTableCell::SizeOf(row.Find(L"FileSize"));
      if (row.GetText(L"Title").IsEmpty()) row.SetValue(L"Title", SItemData(row.GetText(L"FileName")));
      host->AddDataStoreItemPC(folder, row);
    }
  }
  {
    olvo::MutexLock hold(m_lock);
    m_pickedTotalSize = total;
  }
  TLOG(1, L"SMusicManagerView::ExecuteAddFile %d files in %d ms", static_cast<int>(paths.size()),
       static_cast<int>(
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
  Post(kHideLoading);
  Post(kConfirmAdd);  // the add counts as prepared until this is handled
}

void SMusicManagerView::ConfirmAddFiles() {
  OLVO_ASSERT_UI_THREAD();
  // A pick handled before this record would have refilled the PC lists
  // under the check; from here on the next pick may start.
  m_addPreparing = false;
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (host == nullptr) return;
  bool prepared = false;
  for (const CString& folder : host->GetFolderList()) prepared = prepared || host->GetPcItemList(folder) != nullptr;
  const UINT64 room = musicroads::SmallestFreeSpace(ConnectedVolumeRoots(host));
  if (!prepared) return;
  UINT64 total;
  {
    olvo::MutexLock hold(m_lock);
    total = m_pickedTotalSize;
  }
  if (!musicroads::Fits(total, room)) {
    TLOG(1, L"SMusicManagerView: %llu bytes do not fit into %llu", static_cast<unsigned long long>(total),
         static_cast<unsigned long long>(room));
    AskMessage(AfxGetStrRes(L"MSG_StopFileTransport"), AfxGetStrRes(L"MNU_Notify"), kButtonsOk);
    return;
  }
  {
    olvo::MutexLock hold(m_lock);
    m_folderFlags[m_currentFolder] = 0;
  }
  RunAddPopup();
}

CString SMusicManagerView::GetLastAddFolder() const {
  olvo::MutexLock hold(m_lock);
  return m_lastAddFolder;
}

std::vector<CString> SMusicManagerView::GetPickedPaths() const {
  olvo::MutexLock hold(m_lock);
  return m_pickedPaths;
}

UINT64 SMusicManagerView::GetPickedTotalSize() const {
  olvo::MutexLock hold(m_lock);
  return m_pickedTotalSize;
}

void SMusicManagerView::JoinAddWorker() {
  if (m_addWorker.joinable()) m_addWorker.join();
}

// ---------------------------------------------------------------- deleting

void SMusicManagerView::ConfirmDeleteFiles() {
  OLVO_ASSERT_UI_THREAD();
  TLOG(1, L"SMusicManagerView::ConfirmDeleteFiles");
  // Under the veil of a delete nothing is asked: the rows it shows are
  // going.
  if (DeleteUnderWay()) {
    TLOG(1, L"SMusicManagerView: a delete runs; no other is asked for");
    return;
  }
  // The earbuds whose tracks the user sees as the question opens: the
  // delete is for both, also when one goes while the question is open.
  SDeviceHost* host = SDeviceHost::GetInstance();
  std::vector<CString> pair = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
  const CString title = AfxGetStrResFormat(L"MSG_DeleteMusicFromDevice", 1, AfxGetStrRes(L"MNU_OlvoNuvik"));
  AskThen(AfxGetStrRes(L"MSG_DeleteSelectedFile"), title, kRoadButtonsOkCancel, [this, &pair](int answer) {
    if (answer != kRoadAnswerOk) return;
    // The keys are read here, on the thread that owns the table.
    std::vector<CString> keys;
    m_table.GetSelection().GetSelectedKeys(keys);
    ExecuteDeleteFile(std::move(keys), std::move(pair));
  });
}

bool SMusicManagerView::DeleteUnderWay() const {
  SDeviceHost* host = SDeviceHost::GetInstance();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  STaskManager* tasks = files != nullptr ? files->GetContext().Tasks() : nullptr;
  const int underWay = m_deleteTaskID.load();
  return tasks != nullptr && underWay >= 0 && tasks->FindTask(underWay) != nullptr;
}

void SMusicManagerView::ExecuteDeleteFile(std::vector<CString> keys, std::vector<CString> pair) {
  OLVO_ASSERT_UI_THREAD();
  if (keys.empty()) return;
  SDeviceHost* host = SDeviceHost::GetInstance();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  if (files == nullptr) return;
  // On disk before the first file goes: a program ended mid-way (a signal,
  // a crash, a kill) leaves the two earbuds unlike, and the next start with
  // the pair finishes the delete from the ledger. A delete added to what
  // the pair owes already keeps both.
  keys = files->Ledger().Add(pair, keys);
  if (keys.empty()) return;
  const std::vector<CString> ids = host->GetDeviceIDList();
  if (!SameEarbuds(ids, pair)) {
    // An earbud went while the question was open: deleting on the other one
    // alone would leave the two holding different tracks.
    TLOG(1, L"SMusicManagerView: the delete of %d files waits for both earbuds", static_cast<int>(keys.size()));
    return;
  }
  if (DeleteUnderWay()) {
    // Its end runs what the pair owes then.
    TLOG(1, L"SMusicManagerView: the delete of %d files waits for the delete under way",
         static_cast<int>(keys.size()));
    return;
  }
  {
    olvo::MutexLock hold(m_lock);
    m_deleteTaskPair = pair;
  }
  m_loading.SetText(AfxGetStrResFormat(L"MSG_DeleteMusicFromDevice", 1, AfxGetNameRes(L"MNU_OlvoNuvik")));
  m_loading.SetVisible(TRUE);
  SetDeleteList(keys);
  files->SetListener(this);
  files->DeleteDeviceFiles(ids, std::move(keys));
  m_deleteTaskID = files->m_lastTaskID.load();
}

bool SMusicManagerView::ResumeDeleteForPair() {
  OLVO_ASSERT_UI_THREAD();
  SDeviceHost* host = SDeviceHost::GetInstance();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  if (files == nullptr) return false;
  // A delete task still listed settles its files at its end.
  if (DeleteUnderWay()) return false;
  // Only the pair's own names: another pair's wait for that pair.
  const std::vector<CString> pair = host->GetDeviceIDList();
  if (pair.size() != 2 || !musicroads::PairConnected(host, pair)) return false;
  std::vector<CString> keys = files->Ledger().Owed(pair);
  if (keys.empty()) return false;
  TLOG(1, L"SMusicManagerView: the delete of %d files runs on both earbuds again", static_cast<int>(keys.size()));
  m_listAfterDelete = true;
  ExecuteDeleteFile(std::move(keys), pair);
  return true;
}

bool SMusicManagerView::SettleDelete() {
  SDeviceHost* host = SDeviceHost::GetInstance();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  if (files == nullptr) return false;
  std::vector<CString> pair;
  {
    olvo::MutexLock hold(m_lock);
    pair = m_deleteTaskPair;
  }
  const bool whole = musicroads::PairConnected(host, pair);
  // With the pair there throughout, a file's failure is its own and final;
  // a file the delete never reached (it was cut short as the program
  // ended) is still owed either way.
  std::vector<CString> settled;
  std::unordered_set<CString> held;
  {
    olvo::MutexLock hold(m_lock);
    settled = DeletedOn(host, pair, whole);
    held.insert(m_deleteList.begin(), m_deleteList.end());
  }
  DeleteLedger& ledger = files->Ledger();
  ledger.Settle(pair, settled);
  const std::vector<CString> owed = ledger.Owed(pair);
  size_t left = 0, others = 0;
  for (const CString& key : owed) ++(held.count(key) != 0 ? left : others);
  if (left > 0) {
    TLOG(1,
         whole ? L"SMusicManagerView: the delete was cut short; %d files wait for the next run"
               : L"SMusicManagerView: an earbud went during the delete; %d files wait for both earbuds",
         static_cast<int>(left));
  }
  return whole && others > 0;
}

void SMusicManagerView::ShowDeleteProgress() {
  OLVO_ASSERT_UI_THREAD();
  m_deleteProgressPosted = false;
  if (!m_loading.GetOwnVisible() || !DeleteUnderWay()) return;
  size_t results, files;
  {
    olvo::MutexLock hold(m_lock);
    results = m_jobResults.size();
    files = m_deleteList.size();
  }
  const size_t earbuds = std::max<size_t>(ConnectedVolumeRoots(SDeviceHost::GetInstance()).size(), 1);
  CString text = AfxGetStrResFormat(L"MSG_DeleteMusicFromDevice", 1, AfxGetNameRes(L"MNU_OlvoNuvik"));
  CString count;
  count.Format(L"  %d / %d", static_cast<int>(std::min(results / earbuds, files)), static_cast<int>(files));
  m_loading.SetText(text + count);
  m_loading.Invalidate();
}

std::optional<int> SMusicManagerView::DeleteResultOf(const DeleteKeys& keys, const CString& key,
                                                     CString& scratch) const {
  // A delete job reports the file by its full path on the earbud's volume;
  // the row's key is the path below the volume's root. The full path is
  // looked up first: it is what every delete reports, and a large delete
  // looks up thousands, each joined in the caller's `scratch` (no
  // allocation a look-up once it has grown).
  for (const CString* prefix : {&keys.full, &keys.relative}) {
    scratch.str().assign(prefix->str()).append(key.str());
    const auto found = m_jobIndex.find(scratch);
    if (found != m_jobIndex.end()) return m_jobResults[found->second].second;
  }
  return std::nullopt;
}

std::vector<CString> SMusicManagerView::DeletedOn(SDeviceHost* host, const std::vector<CString>& ids,
                                                 bool failuresFinal) const {
  // Each earbud's keys' beginnings once, not once for every file.
  std::map<CString, DeleteKeys> prefixes;
  for (const CString& id : ids) {
    CString root = host != nullptr ? host->GetDriveLetter(id) : CString();
    while (root.GetLength() > 0 && root[root.GetLength() - 1] == L'/') root.Delete(root.GetLength() - 1);
    prefixes[id] = {JobResultKey(id, root), JobResultKey(id, CString())};
  }
  CString scratch;
  return musicroads::DeletedKeys(m_deleteList, ids, [&](const CString& id, const CString& key) {
    m_lock.AssertHeld();  // DeletedKeys runs it here, under the lock
    return DeleteResultOf(prefixes[id], key, scratch);
  }, failuresFinal);
}

void SMusicManagerView::ExecuteDeleteFileComplete() {
  TLOG(1, L"SMusicManagerView::ExecuteDeleteFileComplete");
  SDeviceHost* host = SDeviceHost::GetInstance();
  SItemList* list = host != nullptr ? host->GetDataSourceMusicManager(GetCurrentFolder()) : nullptr;
  const std::vector<CString> ids = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
  std::vector<CString> deleted;
  // The delete's records are emptied here and freed, with the rows taken
  // out of the list, only once the table shows the rows gone: a large
  // delete's are tens of thousands of strings.
  std::vector<CString> deleteList;
  std::vector<std::pair<const CString*, int>> jobResults;
  std::unordered_map<CString, size_t> jobIndex;
  SItemList::Removed rows;
  {
    olvo::MutexLock hold(m_lock);
    deleted = DeletedOn(host, ids);
    deleteList.swap(m_deleteList);
    jobResults.swap(m_jobResults);
    jobIndex.swap(m_jobIndex);
  }
  if (list != nullptr) {
    // One pass over the rows for all the deleted files.
    const int removed = list->RemoveItems(L"FilePath", std::unordered_set<CString>(std::make_move_iterator(deleted.begin()),
                                                                                 std::make_move_iterator(deleted.end())),
                                        &rows);
    TLOG(1, L"removed the rows of %d deleted files", removed);
  }
  // No lock of the view is held while the table is refreshed.
  int code = kTracksDeleted;
  HandOver(kTaskResult, reinterpret_cast<intptr_t>(&code));
}
