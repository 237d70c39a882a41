#pragma once
// The jobs that work on the earbuds' files, and the rules that turn a folder
// and a file name into a path on an earbud.
//
// Device paths: an earbud's volume root followed by a device-relative path,
// which begins with "/" (the root folder is "/"). A caller's "\" counts as
// "/". A folder and a name are joined by JoinDevicePath, the one rule used
// on both sides of every comparison (the root folder gives "//name").
#include <list>
#include <vector>

#include "core/DeviceLink.h"
#include "core/FileServiceDelegates.h"
#include "core/SBaseJob.h"

struct STransferTaskInfo;

class SFileJob : public SBaseJob {
 public:
  SFileJob() = default;

  // Gives the job what it works with (the task's set-up).
  void SetContext(const FileServiceContext* context);

  // 1: do the work; anything else: skip the job. The base always works.
  virtual int CheckJobResult() { return 1; }
  // "/" + the folder without leading and trailing separators + "/" + the
  // name, renamed by GetDeviceFileName. An empty folder gives "//name".
  // The storage kind is not used.
  virtual CString MakeTargetPath(int storage, CString folder, CString name, int renameKind);
  // With rename kind 1, a ".mov" name (any case) ends in ".mp4" instead.
  virtual CString GetDeviceFileName(CString name, int renameKind);

  // A record's folder and name as one path: folder + "/" + name.
  static CString JoinDevicePath(const CString& folder, const CString& name);
  // A caller's folder or path with every "\" turned into "/".
  static CString ToDeviceSeparators(CString path);

  int m_storage = 4;                 // handed to the device link with every device job
  std::vector<CString> m_fileList;   // free-space: PC paths; delete: device-relative paths
  CString m_targetFolder;            // the folder on the earbuds, "/" separated
  CString m_sourcePath;              // the PC file of a transfer or a duplicate check
  UINT64 m_expectedSize = 0;         // the duplicate check's size ...
  int m_sizeKnown = 0;               // ... when this is 1
  int m_transferMode = 0;            // handed to the device link by the transfer job
  int m_listingFlags = 0;            // handed to the device link by the whole-volume listing job

 protected:
  void Do() override {}
  // Cancels every device job of this job that has not ended yet, each on
  // its own earbud.
  void Cancel() override;

  // The skip check at the start of Do: when CheckJobResult says skip, a
  // visible job reports its share as done; the job completes. True when the
  // job was skipped.
  bool SkipWhenChecked();
  // Ends a job that has nothing it could do: completed, and failed.
  void CompleteFailed();
  // The task's transfer record, when it has a valid one.
  STransferTaskInfo* ValidTransferInfo() const;
  const FileServiceContext& Context() const;

 private:
  const FileServiceContext* m_context = nullptr;
};

// Lists every earbud's files (one listing device job per earbud).
class SFileListingJob : public SFileJob {
 public:
  SFileListingJob() { SetJobName(L"FileListingJob"); }
  void SetJobInfo(int storage, int listingFlags, IJobEventDelegate* owner, IListingTaskEventDelegate* receiver,
                  std::vector<CString> deviceIDs);

 protected:
  void Do() override;
};

// Lists one folder of every earbud.
class STagetFolderListingJob : public SFileJob {
 public:
  STagetFolderListingJob() { SetJobName(L"FileListingJob"); }
  void SetJobInfo(int storage, CString folder, IJobEventDelegate* owner, IListingTaskEventDelegate* receiver,
                  std::vector<CString> deviceIDs);

  CString m_folder;  // device-relative

 protected:
  void Do() override;
};

// Copies one PC file to every earbud at the same time.
class SFileTransferToDeviceJob : public SFileJob {
 public:
  SFileTransferToDeviceJob() {
    SetJobName(L"FileTransferToDeviceJob");
    m_transferMode = 1;
  }
  void SetJobInfo(CString sourcePath, int storage, CString targetFolder, int transferMode, IJobEventDelegate* owner,
                  std::vector<CString> deviceIDs);
  // Skips a file found as a duplicate that is not to be overwritten.
  int CheckJobResult() override;

 protected:
  void Do() override;
  // The next file is written while this one's copies are flushed.
  bool MayOverlap() const override { return true; }
  // Queues the copy to that earbud again.
  bool RequeueDropped(const DeviceJobEvent& event) override;

 private:
  DeviceJobRequest RequestFor(const CString& deviceID) const;
};

// Refuses a transfer that does not fit on an earbud: cancels the task.
class SCheckFreeMemorySizeJob : public SFileJob {
 public:
  void SetJobInfo(int storage, IJobEventDelegate* owner, std::vector<CString> deviceIDs,
                  std::vector<CString> sourcePaths);

 protected:
  void Do() override;
};

// Deletes device-relative paths from every earbud.
class SFileDeleteJob : public SFileJob {
 public:
  void SetJobInfo(IJobEventDelegate* owner, std::vector<CString> deviceIDs, std::vector<CString> paths);
  int CheckJobResult() override;

  // At most this many files (of all earbuds) are queued and not yet ended;
  // more are queued as half of them end. Each earbud's files in flight are
  // flushed together: a wide window means few folder flushes, the largest
  // cost of a delete besides the unlinks.
  size_t m_deleteWindow = 8192;
  // Files of one earbud in one device job: one queue entry, one hand-off
  // and one end event a batch, not a file.
  size_t m_deleteBatch = 256;

 protected:
  void Do() override;
};

// Finds out whether the file is already on the earbuds and, when it is and
// no decision holds for every duplicate, asks the main window.
class SFileDuplicateJob : public SFileJob {
 public:
  void SetJobInfo(CString sourcePath, CString targetFolder, int storage, IJobEventDelegate* owner,
                  UINT64 expectedSize, int sizeKnown, std::vector<CString> deviceIDs);
  // The store type the check looks in for a PC file.
  static int StoreTypeOf(const CString& sourcePath);
  // The store keys a file at the device path `target` may be held under.
  static std::vector<CString> StoreKeysOf(const CString& target);

 protected:
  void Do() override;

 private:
  // Waits for each copy still being flushed before this check that goes to
  // the same name: its record must be in the stores before they are read.
  void AwaitEarlierCopiesOfSameName(int renameKind);
};
