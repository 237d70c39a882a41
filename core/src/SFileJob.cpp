#include "core/SFileJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "UiHandoff.h"
#include "core/DeviceLink.h"
#include "core/SDeviceFileTask.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "devicecontroller/StoreType.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {
const FileServiceContext& NoContext() {
  static const FileServiceContext none;
  return none;
}
}  // namespace

// ---- SFileJob ----

void SFileJob::SetContext(const FileServiceContext* context) { m_context = context; }

const FileServiceContext& SFileJob::Context() const { return m_context != nullptr ? *m_context : NoContext(); }

CString SFileJob::ToDeviceSeparators(CString path) {
  path.Replace(L'\\', L'/');
  return path;
}

CString SFileJob::JoinDevicePath(const CString& folder, const CString& name) { return folder + L"/" + name; }

CString SFileJob::MakeTargetPath(int /*storage*/, CString folder, CString name, int renameKind) {
  folder = ToDeviceSeparators(std::move(folder));
  folder.Trim(L'/');
  return GetDeviceFileName(JoinDevicePath(L"/" + folder, name), renameKind);
}

CString SFileJob::GetDeviceFileName(CString name, int renameKind) {
  if (renameKind != 1 || SUtil::GetFileExtension(name).CompareNoCase(L".mov") != 0) return name;
  return name.Left(name.ReverseFind(L'.')) + L".mp4";
}

void SFileJob::Cancel() {
  // Every device job that has not ended, on its own earbud: a cancelled
  // deletion must stop deleting.
  TLOG(1, L"s_jID: %d", GetJobID());
  CancelPendingDeviceJobs();
  TLOG(1, L"e_jID: %d", GetJobID());
}

bool SFileJob::SkipWhenChecked() {
  if (CheckJobResult() == 1) return false;
  TLOG(1, L"job of task %d skipped", m_taskID.load());
  if (m_visible.load() == 1) SBaseJob::OnProgressChanged(100, 100);
  SignalCompleted();
  return true;
}

void SFileJob::CompleteFailed() {
  MarkFailed();
  if (m_lastJob.load() != 0 && TaskManager() != nullptr) {
    DeviceJobEvent event;
    event.DeviceJobEventType = kDeviceJobEnded;
    event.DeviceJobError = kDeviceJobFailed;
    TaskManager()->OnJobFailed(event, m_taskID.load());
  }
  SignalCompleted();
}

STransferTaskInfo* SFileJob::ValidTransferInfo() const {
  STaskManager* tasks = TaskManager() != nullptr ? TaskManager() : Context().tasks;
  if (tasks == nullptr) return nullptr;
  auto* info = dynamic_cast<STransferTaskInfo*>(tasks->GetTaskInfo(m_taskID.load()));
  return info != nullptr && info->valid == 1 ? info : nullptr;
}

// ---- Listing ----

void SFileListingJob::SetJobInfo(int storage, int listingFlags, IJobEventDelegate* owner,
                                 IListingTaskEventDelegate* receiver, std::vector<CString> deviceIDs) {
  m_storage = storage;
  m_listingFlags = listingFlags;
  SetOwner(owner);
  SetListingReceiver(receiver);
  SetDeviceIDs(std::move(deviceIDs));
  m_countMode = 1;
}

void SFileListingJob::Do() {
  if (SkipWhenChecked()) return;
  if (DeviceLink() == nullptr) return CompleteFailed();
  for (const CString& id : GetDeviceIDs()) {
    DeviceJobRequest r;
    r.type = kDeviceJobListing;
    r.deviceID = id;
    r.flags = m_listingFlags;
    r.storage = m_storage;
    SetDeviceJobID(DeviceLink()->QueueDeviceJob(r, this), id);
  }
}

void STagetFolderListingJob::SetJobInfo(int storage, CString folder, IJobEventDelegate* owner,
                                        IListingTaskEventDelegate* receiver, std::vector<CString> deviceIDs) {
  m_storage = storage;
  m_folder = ToDeviceSeparators(std::move(folder));
  SetOwner(owner);
  SetListingReceiver(receiver);
  SetDeviceIDs(std::move(deviceIDs));
  m_countMode = 1;
}

void STagetFolderListingJob::Do() {
  if (SkipWhenChecked()) return;
  if (DeviceLink() == nullptr) return CompleteFailed();
  for (const CString& id : GetDeviceIDs()) {
    // The link joins the earbud's root and this device-relative folder.
    DeviceJobRequest r;
    r.type = kDeviceJobListingTargetPath;
    r.deviceID = id;
    r.target = m_folder;
    r.recursive = 0;
    r.storage = m_storage;
    r.retryBudget = 0;
    r.parallel = 1;
    SetDeviceJobID(DeviceLink()->QueueDeviceJob(r, this), id);
  }
}

// ---- Transfer ----

void SFileTransferToDeviceJob::SetJobInfo(CString sourcePath, int storage, CString targetFolder, int transferMode,
                                          IJobEventDelegate* owner, std::vector<CString> deviceIDs) {
  m_sourcePath = std::move(sourcePath);
  m_storage = storage;
  m_targetFolder = ToDeviceSeparators(std::move(targetFolder));
  m_transferMode = transferMode;
  SetOwner(owner);
  SetDeviceIDs(std::move(deviceIDs));
  m_countMode = 1;
}

int SFileTransferToDeviceJob::CheckJobResult() {
  const STransferTaskInfo* info = ValidTransferInfo();
  if (info == nullptr) return 1;
  if (info->duplicate == 1 && info->overwrite == 0) return 0;
  if (info->skip != 0 && info->renameKind == 0) return 0;
  return 1;
}

void SFileTransferToDeviceJob::Do() {
  if (SkipWhenChecked()) return;
  if (m_sourcePath.IsEmpty()) {
    TLOG(3, L"_srcPathList.GetCount() > 0 is false");
    return CompleteFailed();
  }
  if (DeviceLink() == nullptr) return CompleteFailed();
  for (const CString& id : GetDeviceIDs()) SetDeviceJobID(DeviceLink()->QueueDeviceJob(RequestFor(id), this), id);
}

DeviceJobRequest SFileTransferToDeviceJob::RequestFor(const CString& deviceID) const {
  CString folder = m_targetFolder;
  folder.TrimLeft(L'/');
  // The link refuses a target outside this earbud's volume (an unknown
  // earbud has no root) and reports the device job failed.
  DeviceJobRequest r;
  r.type = kDeviceJobTransfer;
  r.deviceID = deviceID;
  r.source = m_sourcePath;
  r.target = Context().VolumeRoot(deviceID) + L"/" + folder;
  r.overwrite = 1;
  r.parallel = 1;
  return r;
}

bool SFileTransferToDeviceJob::RequeueDropped(const DeviceJobEvent& event) {
  if (DeviceLink() == nullptr || event.DeviceJobType != kDeviceJobTransfer) return false;
  SetDeviceJobID(DeviceLink()->QueueDeviceJob(RequestFor(event.DeviceID), this), event.DeviceID);
  return true;
}

// ---- Free space ----

void SCheckFreeMemorySizeJob::SetJobInfo(int storage, IJobEventDelegate* owner, std::vector<CString> deviceIDs,
                                         std::vector<CString> sourcePaths) {
  m_storage = storage;
  SetOwner(owner);
  SetDeviceIDs(std::move(deviceIDs));
  m_fileList.insert(m_fileList.end(), sourcePaths.begin(), sourcePaths.end());
  m_countMode = 1;
}

void SCheckFreeMemorySizeJob::Do() {
  IDeviceLink* link = DeviceLink();
  if (!m_fileList.empty() && link != nullptr) {
    for (const CString& id : GetDeviceIDs()) {
      StorageMemoryInfo sizes;
      if (link->GetStorageMemoryInfo(id, m_storage, &sizes) != 1) {
        TLOG(3, L"no storage sizes of %s", id);
        continue;
      }
      UINT64 sum = 0;
      for (const CString& path : m_fileList) {
        struct stat st {};
        if (::stat(path.ToUtf8().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          TLOG(3, L"Cannot open file %s", path);
          continue;
        }
        sum += static_cast<UINT64>(st.st_size);
      }
      if (sum > sizes.freeBytes) {
        TLOG(3, L"%llu bytes do not fit into %llu free on %s", sum, sizes.freeBytes, id);
        if (TaskManager() != nullptr) TaskManager()->CancelTask(m_taskID.load(), false);
        break;
      }
    }
  }
  SignalCompleted();
}

// ---- Delete ----

void SFileDeleteJob::SetJobInfo(IJobEventDelegate* owner, std::vector<CString> deviceIDs,
                                std::vector<CString> paths) {
  SetOwner(owner);
  SetDeviceIDs(std::move(deviceIDs));
  // The device link raises a delete's start with its end.
  RelayEndsOnly();
  for (CString& path : paths) {
    path = ToDeviceSeparators(std::move(path));
    if (path.IsEmpty() || path[0] != L'/') path = L"/" + path;
  }
  // Taken whole: a large delete's list is not copied path by path.
  m_fileList.insert(m_fileList.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  m_countMode = 1;
}

int SFileDeleteJob::CheckJobResult() {
  const STransferTaskInfo* info = ValidTransferInfo();
  if (info != nullptr && (info->duplicate == 0 || info->overwrite == 0)) return 0;
  return 1;
}

void SFileDeleteJob::Do() {
  if (SkipWhenChecked()) return;
  if (m_fileList.empty() || GetDeviceIDs().empty() || DeviceLink() == nullptr) {
    TLOG(3, L"_strDeviceID is null && _srcPathList.GetCount()");
    return CompleteFailed();
  }
  const std::vector<CString>& ids = GetDeviceIDs();
  std::vector<CString> roots;
  for (const CString& id : ids) roots.push_back(Context().VolumeRoot(id));
  // The files go in batches, one device job for each batch on each earbud,
  // and a window of batches at a time, topped up as they end: the earbuds
  // always have enough queued to delete in large groups, and what is held
  // for the deletion does not grow with the number of files. A cancel, or
  // an earbud that went, stops the queuing; the jobs queued are cancelled
  // then by the job's end.
  const size_t batch = std::max<size_t>(m_deleteBatch, 1);
  const size_t batches = (m_fileList.size() + batch - 1) / batch;
  // The job is complete once every earbud has ended each of its batches.
  m_filesPerDevice = static_cast<int>(batches);
  const size_t window = std::max<size_t>(m_deleteWindow / batch, ids.size());
  const size_t refill = (window + 1) / 2;
  // A batch queued with `open` jobs before it first waits for the window.
  const auto waitsForWindow = [&](size_t open) { return open + ids.size() > window; };
  DeviceJobRequest r;
  r.type = kDeviceJobDelete;
  r.storage = 0;
  r.timeoutSeconds = 0;
  size_t queued = 0;
  for (size_t from = 0; from < m_fileList.size(); from += batch) {
    if (waitsForWindow(queued)) {
      // Topped up once half the window has ended.
      if (!AwaitOpenBelow(refill)) return;
      queued = refill - 1;
    }
    if (IsCancelRequested() || GetState() == JobCancelled) return;
    const size_t to = std::min(from + batch, m_fileList.size());
    // The next batch is queued at once unless it waits for the window: the
    // earbud may then hold this one's flush for it.
    r.moreFollow = to < m_fileList.size() && !waitsForWindow(queued + ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      r.deviceID = ids[i];
      r.targets.clear();
      r.targets.reserve(to - from);
      for (size_t f = from; f < to; ++f) r.targets.push_back(roots[i] + m_fileList[f]);
      r.target = r.targets.front();
      SetDeviceJobID(DeviceLink()->QueueDeviceJob(std::move(r), this), ids[i]);
    }
    queued += ids.size();
  }
}

// ---- Duplicate check ----

void SFileDuplicateJob::SetJobInfo(CString sourcePath, CString targetFolder, int storage, IJobEventDelegate* owner,
                                   UINT64 expectedSize, int sizeKnown, std::vector<CString> deviceIDs) {
  m_sourcePath = std::move(sourcePath);
  m_targetFolder = ToDeviceSeparators(std::move(targetFolder));
  m_storage = storage;
  SetOwner(owner);
  m_expectedSize = expectedSize;
  m_sizeKnown = sizeKnown;
  SetDeviceIDs(std::move(deviceIDs));
  m_countMode = 1;
}

int SFileDuplicateJob::StoreTypeOf(const CString& sourcePath) {
  switch (SUtil::GetMultimediaType(sourcePath)) {
    case MEDIA_TYPE_AUDIO:
      return StoreType_FileMusic;
    case MEDIA_TYPE_VIDEO:
      return StoreType_FileVideo;
    case MEDIA_TYPE_IMAGE:
      return StoreType_FilePhoto;
    default:
      return StoreType_FileEtc;
  }
}

std::vector<CString> SFileDuplicateJob::StoreKeysOf(const CString& target) {
  // A record's path is its folder, "/" and its name; its key drops that "/"
  // when the folder already ends with one (the root folder is "/"), so a
  // path with "//" before its name has the key without it as well.
  std::vector<CString> keys{target};
  const int slash = target.ReverseFind(L'/');
  if (slash > 0 && target[slash - 1] == L'/') keys.push_back(target.Left(slash) + target.Mid(slash + 1));
  for (CString& key : keys) key.MakeUpper();
  return keys;
}

void SFileDuplicateJob::AwaitEarlierCopiesOfSameName(int renameKind) {
  const CString mine = SUtil::GetFilename(m_sourcePath, 1);
  AwaitEarlierJobsWhere([&](const SBaseJob& job) {
    const auto* earlier = dynamic_cast<const SFileTransferToDeviceJob*>(&job);
    if (earlier == nullptr) return false;
    const CString theirs = SUtil::GetFilename(earlier->m_sourcePath, 1);
    return mine.CompareNoCase(theirs) == 0 ||
           GetDeviceFileName(mine, renameKind).CompareNoCase(GetDeviceFileName(theirs, renameKind)) == 0;
  });
}

void SFileDuplicateJob::Do() {
  STransferTaskInfo* info = ValidTransferInfo();
  if (info != nullptr) {
    int duplicate = 0;
    const int storeType = StoreTypeOf(m_sourcePath);
    info->skip = 0;
    // The copies before this file may still be on their way into the
    // stores: one of the same name is waited for.
    AwaitEarlierCopiesOfSameName(info->renameKind);
    const CString target =
        MakeTargetPath(m_storage, m_targetFolder, SUtil::GetFilename(m_sourcePath, 1), info->renameKind);
    DataStore* stores = Context().Stores();
    for (const CString& id : GetDeviceIDs()) {
      FileStore* store = stores->GetFileStore(id, storeType);
      if (store == nullptr) continue;
      // The store's key index holds at most one file per path, whatever its
      // case: the candidate is looked up instead of walking every file.
      for (const CString& key : StoreKeysOf(target)) {
        const std::shared_ptr<FileStoreItem> item = store->FindItem(key);
        const std::shared_ptr<DeviceFileInfo> record = item ? item->GetRecord() : nullptr;
        if (!record || record->isFolder != 0 || record->storage != m_storage) continue;
        if (JoinDevicePath(record->relativeFolder, record->name).CompareNoCase(target) != 0) continue;
        if (m_sizeKnown != 0 && record->size != m_expectedSize) continue;
        duplicate = 1;
        break;
      }
      if (duplicate == 1) break;
    }
    info->duplicate = duplicate;
    if (duplicate == 1 && info->applyToAll == 0) {
      // The question comes after every report of the files before it.
      AwaitEarlierJob();
      info->duplicatePath = m_sourcePath;
      if (olvo::core::AskDuplicateFileQuestion(*info) != 1) {
        TLOG(1, L"the user declined %s: the transfer is cancelled", m_sourcePath);
        info->overwrite = 0;
        if (TaskManager() != nullptr) TaskManager()->CancelTask(m_taskID.load(), false);
      }
    }
  }
  SignalCompleted();
}
