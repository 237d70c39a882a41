/*
 * Queues file jobs for a set of earbuds and carries what they report back to the receivers. A call
 * that sets up a task stores the device IDs and the job receiver, builds jobs with the task as
 * their owner, and passes them to AddFileJob, which ties each job to the task before the job
 * thread gets it. Job events return through OnDeviceJobEvent, where each task type lets through
 * only its own kinds, and RelayDeviceJobEvent moves them on. The jobs of one transfer also share
 * the task's STransferTaskInfo, so their order in the queue matters.
 */
#include "core/SDeviceFileTask.h"

#include <utility>

#include "core/SFileJob.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

// ---- SDeviceFileTask ----

SDeviceFileTask::SDeviceFileTask(int taskKind, const FileServiceContext& context)
    : SBaseTask(context.Tasks(), context.timings), m_taskKind(taskKind), m_context(context) {}

SDeviceFileTask::~SDeviceFileTask() {
  // The jobs report to this object until they are freed.
  Shutdown();
}

// The receiver hears of the end before the base class handles it. An ID other than this task's own
// skips the receiver but still reaches the base class.
void SDeviceFileTask::OnEndTaskEvent(int taskID) {
  TLOG(1, L"(+) %d", taskID);
  if (taskID == GetTaskID()) {
    m_taskReceiver.Call([&](IDeviceFileTaskDelegate& receiver) {
      TLOG(1, L" Before call TaskOwnerDelegate %d", taskID);
      receiver.OnDeviceTaskEnd(m_taskKind);
    });
  }
  TLOG(1, L"(-) %d", taskID);
  SBaseTask::OnEndTaskEvent(taskID);
}

// An ID of another task is dropped here altogether, unlike in OnEndTaskEvent.
void SDeviceFileTask::OnTaskEvent(int taskID) {
  if (taskID != GetTaskID()) return;
  m_taskReceiver.Call([&](IDeviceFileTaskDelegate& receiver) { receiver.OnDataLoading(m_taskKind); });
}

void SDeviceFileTask::ClearOnwerDelegateForTask() {
  TLOG(1, L"ClearOnwerDelegateForDeviceFileTask");
  m_jobReceiver.Set(nullptr);
  m_taskReceiver.Set(nullptr);
}

void SDeviceFileTask::OnProgressChanged(UINT64 current, UINT64 total) {
  m_jobReceiver.Call([&](IJobEventDelegate& receiver) { receiver.OnProgressChanged(current, total); });
}

void SDeviceFileTask::OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) {
  m_jobReceiver.Call([&](IJobEventDelegate& receiver) { receiver.OnParallelProgressChanged(current, total, deviceID); });
}

void SDeviceFileTask::OnListingResult(CString path, CString deviceID) {
  m_listingReceiver.Call([&](IListingTaskEventDelegate& receiver) { receiver.OnListingResult(path, deviceID); });
}

void SDeviceFileTask::RelayDeviceJobEvent(DeviceJobEvent event) {
  // Delivered once at most: moved on, not copied (a large delete relays
  // thousands).
  m_jobReceiver.Call([&](IJobEventDelegate& receiver) { receiver.OnDeviceJobEvent(std::move(event)); });
}

void SDeviceFileTask::SetJobReceiver(IJobEventDelegate* receiver) { m_jobReceiver.Set(receiver); }

void SDeviceFileTask::SetTaskReceiver(IDeviceFileTaskDelegate* receiver) { m_taskReceiver.Set(receiver); }

void SDeviceFileTask::SetListingReceiver(IListingTaskEventDelegate* receiver) { m_listingReceiver.Set(receiver); }

// The job is filled in completely before AddJob, because the job thread may run it from then on,
// and its Do() needs the link, the context and the task ID. The job gets the address of m_context,
// which must stay valid as long as the job uses it.
void SDeviceFileTask::AddFileJob(SFileJob* job, bool visible) {
  job->m_taskID = GetTaskID();
  job->m_visible = visible ? 1 : 0;
  job->SetContext(&m_context);
  job->SetDeviceLink(m_context.link);
  job->SetTaskManager(m_context.Tasks());
  GetJobThread()->AddJob(job);
}

// ---- SListingTask ----

void SListingTask::SetListingInfo(int storage, IJobEventDelegate* receiver,
                                  const std::vector<CString>* targetFolders, std::vector<CString> deviceIDs) {
  m_deviceIDs = std::move(deviceIDs);
  SetJobReceiver(receiver);
  // A null list asks for a single listing job without a folder. A list gets one job for each
  // folder, so an empty one queues nothing.
  if (targetFolders == nullptr) {
    auto* job = new SFileListingJob();
    // The task is passed twice: as the owner for job events and as the receiver of listing
    // results.
    job->SetJobInfo(storage, m_listingFlags, this, this, m_deviceIDs);
    AddFileJob(job, true);
    return;
  }
  for (const CString& folder : *targetFolders) {
    auto* job = new STagetFolderListingJob();
    job->SetJobInfo(storage, folder, this, this, m_deviceIDs);
    AddFileJob(job, true);
  }
}

void SListingTask::OnDeviceJobEvent(DeviceJobEvent event) {
  if (event.DeviceJobType == kDeviceJobListing || event.DeviceJobType == kDeviceJobListingTargetPath)
    RelayDeviceJobEvent(std::move(event));
}

void SListingTask::OnProgressChanged(UINT64 current, UINT64 total) {
  TLOG(1, L"SListingTask::OnProgressChanged() when ListingFile");
  SDeviceFileTask::OnProgressChanged(current, total);
}

// ---- STransferToDeviceTask ----

STransferToDeviceTask::STransferToDeviceTask(const FileServiceContext& context)
    : SDeviceFileTask(kTaskKindTransfer, context) {
  SetTaskInfo(std::make_unique<STransferTaskInfo>());
}

SBaseTaskInfo* STransferToDeviceTask::GetTaskInfo() { return SBaseTask::GetTaskInfo(); }

// The static_cast holds because the constructor installs an STransferTaskInfo; setting another
// info type later would break it.
STransferTaskInfo* STransferToDeviceTask::GetTransferInfo() {
  return static_cast<STransferTaskInfo*>(SBaseTask::GetTaskInfo());
}

// Queues the space check first, then a duplicate check and a copy for each file. The duplicate
// check writes its answer into the shared info, and the copy behind it reads that answer in
// CheckJobResult(), so the two must stay next to each other. With allFiles 0 and two paths, one of
// them of media type 0, three jobs are queued while the visible count is fixed at 2.
void STransferToDeviceTask::SetParallelInfo(CString targetFolder, int storage, IJobEventDelegate* receiver,
                                            int allFiles, const std::vector<UINT64>* sizes,
                                            std::vector<CString> deviceIDs, std::vector<CString> sourcePaths) {
  TLOG(1, L"SetParallelInfo: %d files", static_cast<int>(sourcePaths.size()));
  m_deviceIDs = std::move(deviceIDs);
  m_firstDeviceID = m_deviceIDs.empty() ? CString() : m_deviceIDs.front();
  m_storage = storage;
  m_targetFolder = SFileJob::ToDeviceSeparators(std::move(targetFolder));
  SetJobReceiver(receiver);
  // Skipped files count too: the progress runs over every file asked for.
  GetJobThread()->SetFixedVisibleCount(static_cast<int>(sourcePaths.size()));

  STransferTaskInfo* info = GetTransferInfo();
  // ValidTransferInfo() ignores the info until valid is 1. With allFiles 1, duplicates are
  // overwritten without a question; with 0, a duplicate makes its check ask the user first.
  info->valid = 1;
  info->overwrite = allFiles;
  info->applyToAll = allFiles;

  // Goes ahead of the copies because it cancels the whole task when the files' total size exceeds
  // the free space of an earbud.
  auto* check = new SCheckFreeMemorySizeJob();
  check->SetJobInfo(m_storage, this, m_deviceIDs, sourcePaths);
  AddFileJob(check, false);

  // For the root folder the duplicate check builds a path such as "//a.mp3", which StoreKeysOf()
  // also looks up as "/A.MP3".
  const CString folder = m_targetFolder.IsEmpty() ? CString(L"/") : m_targetFolder;
  for (size_t i = 0; i < sourcePaths.size(); ++i) {
    const CString& path = sourcePaths[i];
    if (SUtil::GetMultimediaType(path) == 0 && allFiles != 1) {
      TLOG(1, L"not a media file, skipped: %s", path);
      continue;
    }
    m_queuedFiles.push_back(path);
    // The size of this very file: the sizes follow the source list.
    const bool sized = sizes != nullptr && i < sizes->size();
    auto* duplicate = new SFileDuplicateJob();
    // Without a known size the check goes by path alone; with one, a stored file of the same path
    // but another size is no duplicate.
    duplicate->SetJobInfo(path, folder, m_storage, this, sized ? (*sizes)[i] : 0, sized ? 1 : 0, m_deviceIDs);
    AddFileJob(duplicate, false);

    auto* transfer = new SFileTransferToDeviceJob();
    transfer->SetJobInfo(path, m_storage, folder, 0, this, m_deviceIDs);
    AddFileJob(transfer, true);
  }
}

void STransferToDeviceTask::OnDeviceJobEvent(DeviceJobEvent event) {
  // Copied rather than moved, since the log line below still reads the event.
  if (event.DeviceJobType == kDeviceJobTransfer) RelayDeviceJobEvent(event);
  TLOG(1, L"JobID = [%d]\tDeviceID = [%s]\tDeviceJobType = [%d]\ttDeviceJobEventType = [%d]\tDeviceJobError = [%d]",
       event.JobID, event.DeviceID, event.DeviceJobType, event.DeviceJobEventType, event.DeviceJobError);
}

// ---- SDeleteDeviceFileTask ----

void SDeleteDeviceFileTask::SetDeleteInfo(IJobEventDelegate* receiver, std::vector<CString> deviceIDs,
                                          std::vector<CString> paths) {
  SetJobReceiver(receiver);
  m_deviceIDs = std::move(deviceIDs);
  // Counted before the paths are moved into the job.
  m_fileCount = static_cast<int>(paths.size());
  auto* job = new SFileDeleteJob();
  job->SetJobInfo(this, m_deviceIDs, std::move(paths));
  AddFileJob(job, true);
}

void SDeleteDeviceFileTask::OnDeviceJobEvent(DeviceJobEvent event) {
  if (event.DeviceJobType == kDeviceJobDelete) RelayDeviceJobEvent(std::move(event));
}
