#pragma once
// The three tasks the file service manager makes on the earbuds' files:
// listing, transfer to both earbuds, and deletion. The common base relays
// its jobs' reports to its owner, tells the owner when the task begins and
// ends, and can be detached from its owner.
#include <mutex>
#include <vector>

#include "core/FileServiceDelegates.h"
#include "core/SBaseTask.h"
#include "olvo/receiver_slot.h"

class SFileJob;

// The flags the jobs of one transfer task share with each other and with
// the duplicate-file question of the main window. Written on the task's job
// thread, and by the main window while that thread waits for its answer.
struct STransferTaskInfo : public SBaseTaskInfo {
  int overwrite = 0;   // 1: a file already on the earbuds is sent again; 0: skipped
  int applyToAll = 0;  // 1: the overwrite decision holds for every further duplicate
  int duplicate = 0;   // 1: the current file was found on the earbuds
  int valid = 0;       // 1 once the task filled the record; jobs consult it only then
  int renameKind = 0;  // 1 turns a ".mov" name into ".mp4"
  int skip = 0;        // cleared by every duplicate check
  CString duplicatePath;  // the file found on the earbuds, for the question
};

class SDeviceFileTask : public SBaseTask, public IJobEventDelegate, public IListingTaskEventDelegate {
 public:
  SDeviceFileTask(int taskKind, const FileServiceContext& context);
  ~SDeviceFileTask() override;

  // ITaskEndEventDelegate (job thread): tells the task receiver.
  void OnEndTaskEvent(int taskID) override;
  void OnTaskEvent(int taskID) override;
  // Clears the job and task receivers (the listing receiver stays).
  void ClearOnwerDelegateForTask() override;

  // IJobEventDelegate: the task kinds pass on their own device jobs' events.
  void OnDeviceJobEvent(DeviceJobEvent /*event*/) override {}
  void OnProgressChanged(UINT64 current, UINT64 total) override;
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override;
  // IListingTaskEventDelegate.
  void OnListingEvent() override {}
  void OnListingResult(CString path, CString deviceID) override;

  void SetJobReceiver(IJobEventDelegate* receiver);
  void SetTaskReceiver(IDeviceFileTaskDelegate* receiver);
  void SetListingReceiver(IListingTaskEventDelegate* receiver);

  int GetTaskKind() const { return m_taskKind; }
  // Every file task but a listing.
  bool StartedByUser() const override { return m_taskKind != kTaskKindListing; }
  const std::vector<CString>& GetDeviceIDs() const { return m_deviceIDs; }
  const FileServiceContext& Context() const { return m_context; }

 protected:
  // Gives the job the task's id, device link and task manager, makes this
  // task its owner, and adds it to the job thread (set-up only).
  void AddFileJob(SFileJob* job, bool visible);
  // Passes a device job's event to the job receiver.
  void RelayDeviceJobEvent(DeviceJobEvent event);

  const int m_taskKind;
  const FileServiceContext m_context;
  std::vector<CString> m_deviceIDs;  // set-up only

 private:
  // Called outside the task's locks; detaching the owner waits for a report
  // under way to it.
  olvo::ReceiverSlot<IJobEventDelegate> m_jobReceiver;
  olvo::ReceiverSlot<IDeviceFileTaskDelegate> m_taskReceiver;
  olvo::ReceiverSlot<IListingTaskEventDelegate> m_listingReceiver;
};

// Lists what is on the earbuds, or in some of their folders.
class SListingTask : public SDeviceFileTask {
 public:
  explicit SListingTask(const FileServiceContext& context) : SDeviceFileTask(kTaskKindListing, context) {}

  // Without `targetFolders` (null), one listing job over the whole volume;
  // with them, one listing job per folder, in their order.
  void SetListingInfo(int storage, IJobEventDelegate* receiver, const std::vector<CString>* targetFolders,
                      std::vector<CString> deviceIDs);

  void OnDeviceJobEvent(DeviceJobEvent event) override;
  void OnProgressChanged(UINT64 current, UINT64 total) override;

  int m_listingFlags = 0;  // set by the creator before SetListingInfo
};

// Copies a set of PC files to every earbud of the task.
class STransferToDeviceTask : public SDeviceFileTask {
 public:
  explicit STransferToDeviceTask(const FileServiceContext& context);

  // Builds one free-space check, then per file that is sent a duplicate
  // check and a transfer. `sizes` (may be null) are in the order of
  // `sourcePaths`; they are read during the call only.
  void SetParallelInfo(CString targetFolder, int storage, IJobEventDelegate* receiver, int allFiles,
                       const std::vector<UINT64>* sizes, std::vector<CString> deviceIDs,
                       std::vector<CString> sourcePaths);

  void OnDeviceJobEvent(DeviceJobEvent event) override;
  // The task's record, the same on every call.
  SBaseTaskInfo* GetTaskInfo() override;
  STransferTaskInfo* GetTransferInfo();

  const CString& GetTargetFolder() const { return m_targetFolder; }
  const std::vector<CString>& GetQueuedFiles() const { return m_queuedFiles; }

 private:
  CString m_firstDeviceID;
  std::vector<CString> m_queuedFiles;
  CString m_targetFolder;  // "/" separated
  int m_storage = 4;
};

// Deletes files from every earbud of the task.
class SDeleteDeviceFileTask : public SDeviceFileTask {
 public:
  explicit SDeleteDeviceFileTask(const FileServiceContext& context) : SDeviceFileTask(kTaskKindDelete, context) {}

  // One delete job over every path and earbud; it completes once every
  // path has been reported on every earbud.
  void SetDeleteInfo(IJobEventDelegate* receiver, std::vector<CString> deviceIDs, std::vector<CString> paths);

  void OnDeviceJobEvent(DeviceJobEvent event) override;
  void OnProgressChanged(UINT64 /*current*/, UINT64 /*total*/) override {}
  // The user confirmed the deletion on both earbuds: cut short, each
  // earbud would stop at other files, and the two would hold different
  // tracks.
  bool FinishesBeforeExit() const override { return true; }

  int GetFileCount() const { return m_fileCount; }

 private:
  int m_fileCount = 0;
};
