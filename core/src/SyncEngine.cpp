#include "core/SyncEngine.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/FileStore.h"
#include "devicecontroller/VolumeNames.h"
#include "tarnic/Log.h"

namespace {

// The folder of a file below the volume root: its record's relative folder
// without the leading "/" ("music"; "" in the root; "music/live" below).
CString FolderOf(const DeviceFileInfo& record) {
  const CString& folder = record.relativeFolder;
  return folder.GetLength() > 0 && folder[0] == L'/' ? folder.Mid(1) : folder;
}

// What makes two files the same for the sync: folder, name and size; the
// folder and the name as the earbuds' volumes compare them, so that
// "Music/a.mp3" on one earbud is "music/A.MP3" on the other.
struct FileKey {
  CString folder;
  CString name;
  UINT64 size;
  bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
  size_t operator()(const FileKey& key) const noexcept {
    const std::hash<CString> text;
    size_t h = text(key.folder);
    h ^= text(key.name) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= std::hash<UINT64>()(key.size) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
  }
};

FileKey KeyOf(const DeviceFileInfo& record) {
  return {volumenames::Folded(FolderOf(record)), volumenames::Folded(record.name), record.size};
}

// The store's record at `index`, read under its lock; null past the end or
// when the item is gone.
std::shared_ptr<DeviceFileInfo> RecordAt(FileStore* store, unsigned index, bool& pastEnd) {
  const std::shared_ptr<StoreItem> item = store->GetAt(index);  // the store holds no null item
  pastEnd = item == nullptr;
  const auto* file = dynamic_cast<const FileStoreItem*>(item.get());
  return file != nullptr ? file->GetRecord() : nullptr;
}

}  // namespace

SyncEngine::SyncEngine(SyncEngineServices services) : m_services(std::move(services)) {}

SyncEngine::~SyncEngine() {
  olvo::MutexLock hold(m_lock);
  m_source = nullptr;
  m_target = nullptr;
  m_list.clear();
  TLOG(1, L"Detroy Sync Engine!");
}

SDeviceHost* SyncEngine::Host() const {
  return m_services.host != nullptr ? m_services.host : SDeviceHost::GetInstance();
}

DataStore* SyncEngine::Stores() const {
  return m_services.stores != nullptr ? m_services.stores : DataStore::GetInstance();
}

BOOL SyncEngine::OnDeviceTaskEnd() {
  const std::vector<CString> ids = Host()->GetDeviceIDList();
  if (ids.size() < 2) return FALSE;
  IDeviceLink* link = Host()->GetDeviceLink();
  const DeviceInfo* first = link != nullptr ? link->GetDeviceInfo(ids[0]) : nullptr;
  const DeviceInfo* second = link != nullptr ? link->GetDeviceInfo(ids[1]) : nullptr;
  if (first == nullptr || second == nullptr) {
    TLOG(2, L"Sync Engine -> an earbud has no record; no sync");
    return FALSE;
  }
  // With both earbuds on one side, or both or neither main, the direction
  // of the copy is unknown: copying could go to the wrong earbud or to no
  // earbud at all.
  const bool oneRight = (first->rightFlag != 0) != (second->rightFlag != 0);
  const bool oneMain = (first->mainFlag == 1 && second->mainFlag == 0) || (first->mainFlag == 0 && second->mainFlag == 1);
  if (!oneRight || !oneMain) {
    TLOG(2, L"Sync Engine -> roles unclear (right %d/%d, main %d/%d); no sync", first->rightFlag, second->rightFlag,
         first->mainFlag, second->mainFlag);
    return FALSE;
  }
  olvo::MutexLock hold(m_lock);
  m_rightID = first->rightFlag != 0 ? ids[0] : ids[1];
  m_leftID = first->rightFlag != 0 ? ids[1] : ids[0];
  if (IsMainDeviceLocked()) {
    m_sourceID = m_rightID;
    m_targetID = m_leftID;
  } else {
    m_sourceID = m_leftID;
    m_targetID = m_rightID;
  }
  m_source = Stores()->GetFileStore(m_sourceID, StoreType_FileMusic);
  m_target = Stores()->GetFileStore(m_targetID, StoreType_FileMusic);
  CheckUpdateListLocked();
  m_itemCount = static_cast<int>(m_list.size());
  return m_itemCount != 0 ? TRUE : FALSE;
}

void SyncEngine::CheckUpdateList() {
  olvo::MutexLock hold(m_lock);
  CheckUpdateListLocked();
}

void SyncEngine::CheckUpdateListLocked() {
  const std::vector<CString> folders = Host()->GetContentTypeList();
  m_list.clear();
  if (m_source == nullptr) return;
  // The target's files once, for look-ups by folder, name and size.
  std::unordered_set<FileKey, FileKeyHash> present;
  if (m_target != nullptr) {
    bool pastEnd = false;
    for (unsigned i = 0; !pastEnd; ++i) {
      const std::shared_ptr<DeviceFileInfo> record = RecordAt(m_target, i, pastEnd);
      if (record != nullptr) present.insert(KeyOf(*record));
    }
  }
  // A track a confirmed delete still owes on this pair is going, not
  // missing: it is never copied back.
  std::unordered_set<CString> owed;
  if (SFileServiceManager* manager = Host()->GetFileServiceManager()) {
    for (CString& name : manager->Ledger().Owed({m_sourceID, m_targetID})) owed.insert(std::move(name));
  }
  bool pastEnd = false;
  for (unsigned i = 0; !pastEnd; ++i) {
    const std::shared_ptr<DeviceFileInfo> record = RecordAt(m_source, i, pastEnd);
    if (record == nullptr) continue;
    if (!owed.empty() && owed.count(record->relativeFolder + L"/" + record->name) != 0) {
      TLOG(1, L"Sync Engine -> %s is being deleted: not copied", record->fullPath);
      continue;
    }
    const CString folder = FolderOf(*record);
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const CString& f) { return volumenames::SameName(f, folder); })) {
      continue;
    }
    if (present.count(KeyOf(*record)) != 0) continue;
    auto file = std::make_unique<SyncFileItem>();
    file->fullPath = record->fullPath;
    file->folder = folder;
    file->name = record->name;
    file->size = record->size;
    TLOG(1, L"Sync Engine -> to copy: %s", file->fullPath);
    m_list.push_back(std::move(file));
  }
}

BOOL SyncEngine::CheckFreeSpaceAvailable() {
  TLOG(1, L"Sync Engine -> Check free space available!");
  CString target;
  bool targetIsLeft;
  UINT64 needed = 0;
  {
    olvo::MutexLock hold(m_lock);
    target = m_targetID;
    targetIsLeft = m_targetID == m_leftID;
    for (const auto& file : m_list) needed += file->size;
  }
  std::atomic<int>& room = targetIsLeft ? m_roomLeft : m_roomRight;
  const CString root = Host()->GetDriveLetter(target);
  UINT64 freeBytes = 0;
  UINT64 totalBytes = 0;
  const int failed = root.IsEmpty()                   ? 1
                     : m_services.freeSpace != nullptr ? m_services.freeSpace(root, freeBytes, totalBytes)
                                                       : GetDriveFreeSpace(root, freeBytes, totalBytes);
  if (failed != 0) {
    // Not knowing the room is no room: the copy could fail half-way.
    TLOG(3, L"Sync Engine -> free space of %s (%s) cannot be read", target, root);
    room = 0;
    return FALSE;
  }
  if (needed > freeBytes) {
    TLOG(1, L"Sync Engine -> %llu bytes do not fit in %llu", static_cast<unsigned long long>(needed),
         static_cast<unsigned long long>(freeBytes));
    room = 0;
    return FALSE;
  }
  room = 1;
  return TRUE;
}

int SyncEngine::ExecuteSync() {
  // Held while the transfer is queued: a stop either empties the list
  // before (nothing is sent) or finds the queued task's id and aborts it.
  olvo::MutexLock hold(m_lock);
  std::vector<CString> paths;
  std::vector<UINT64> sizes;
  paths.reserve(m_list.size());
  sizes.reserve(m_list.size());
  for (const auto& file : m_list) {
    paths.push_back(file->fullPath);
    sizes.push_back(file->size);
  }
  if (paths.empty()) return 0;
  if (m_services.transfer != nullptr) {
    m_taskID = m_services.transfer(paths, sizes, m_targetID);
  } else if (SFileServiceManager* manager = Host()->GetFileServiceManager()) {
    m_taskID = manager->TransferFileToDevice(0, L"music", 0, &sizes, {m_targetID}, std::move(paths));
  }
  return 0;
}

void SyncEngine::StopSync() {
  TLOG(1, L"Sync Engine -> Stop Sync!");
  int taskID;
  {
    olvo::MutexLock hold(m_lock);
    m_source = nullptr;
    m_target = nullptr;
    m_list.clear();
    m_itemCount = 0;
    taskID = std::exchange(m_taskID, -1);
  }
  if (taskID < 0) return;
  // Outside the lock: the abort reaches the task, whose reports may ask
  // the engine.
  SFileServiceManager* manager = Host()->GetFileServiceManager();
  const bool aborted = m_services.abort != nullptr ? m_services.abort(taskID)
                                                   : manager != nullptr && manager->AbortTask(taskID);
  if (!aborted || manager == nullptr) return;
  manager->ReportSyncStopped();
}

BOOL SyncEngine::IsMainDevice() {
  olvo::MutexLock hold(m_lock);
  return IsMainDeviceLocked();
}

BOOL SyncEngine::IsMainDeviceLocked() {
  IDeviceLink* link = Host()->GetDeviceLink();
  const DeviceInfo* right = link != nullptr && !m_rightID.IsEmpty() ? link->GetDeviceInfo(m_rightID) : nullptr;
  return right != nullptr ? right->mainFlag : FALSE;
}

int SyncEngine::GetItemCount() const {
  olvo::MutexLock hold(m_lock);
  return m_itemCount;
}

std::vector<SyncFileItem> SyncEngine::GetSyncList() const {
  olvo::MutexLock hold(m_lock);
  std::vector<SyncFileItem> out;
  for (const auto& file : m_list) out.push_back(*file);
  return out;
}

CString SyncEngine::GetSourceID() const {
  olvo::MutexLock hold(m_lock);
  return m_sourceID;
}

CString SyncEngine::GetTargetID() const {
  olvo::MutexLock hold(m_lock);
  return m_targetID;
}
