#pragma once
// The interfaces through which file work on the earbuds reports upward: a
// task to its creator, a device file task to its owner (the file service
// manager), and the file service manager to the user interface's listener.
// Also what the file services work with.
#include <vector>

#include "core/CoreTimings.h"
#include "core/SBaseJob.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class DataStore;
class IDeviceLink;
class STaskManager;

// The task's creator, told when the task is cancelled, removed or
// disconnected.
class IPluginTaskEndEventDelegate {
 public:
  virtual void OnPluginTaskEndEvent(int taskID) = 0;
  virtual void OnPluginTaskDisconnectEvent(int taskID) = 0;

 protected:
  ~IPluginTaskEndEventDelegate() = default;
};

// What a device file task is, as its owner hears it.
enum DeviceFileTaskKind : int {
  kTaskKindListing = 1,
  kTaskKindTransfer = 2,
  kTaskKindDelete = 4,
};

// The owner of a device file task: told when the task begins to run its
// jobs and when it has ended, with the task's kind (never its id).
class IDeviceFileTaskDelegate {
 public:
  virtual void OnDeviceTaskEnd(int taskKind) = 0;
  virtual void OnDataLoading(int taskKind) = 0;

 protected:
  ~IDeviceFileTaskDelegate() = default;
};

// The user interface's listener of the file service manager (a view or a
// popup). Every report has a default that does nothing. Reports come on
// task and device-link threads, one at a time.
class IFileServiceManager {
 public:
  virtual ~IFileServiceManager() = default;
  // A percentage of the task (current of total = 100).
  virtual void OnProgressChanged(UINT64 /*current*/, UINT64 /*total*/) {}
  // A file found on an earbud: its path and the earbud's device id.
  virtual void OnListingEvent(CString /*path*/, CString /*deviceID*/) {}
  virtual void OnDeviceTaskStarted(int /*taskKind*/) {}
  virtual void OnDeviceTaskEnd(int /*taskKind*/) {}
  virtual void OnDeviceJobEvent(DeviceJobEvent /*event*/) {}
  // One earbud's percentage in a transfer to both.
  virtual void OnParallelProgressChanged(UINT64 /*current*/, UINT64 /*total*/, CString /*deviceID*/) {}
  // A sync or an add was stopped and its own transfer aborted.
  virtual void OnSyncStopped() {}
  // A transfer task was cancelled or removed by the task manager.
  virtual void OnPluginTaskEndEvent(int /*taskID*/) {}
};

// What the file services' tasks and jobs work with. A null entry means the
// process's own.
struct FileServiceContext {
  IDeviceLink* link = nullptr;    // device jobs, storage sizes, volume roots (none: every earbud is unknown)
  STaskManager* tasks = nullptr;  // null: AfxGetTaskManager()
  DataStore* stores = nullptr;    // null: DataStore::GetInstance()
  // The earbud folders a listing covers (the device host's content types).
  std::vector<CString> contentTypes{CString(L"music")};
  CoreTimings timings = CoreTimings::Defaults();

  STaskManager* Tasks() const;
  DataStore* Stores() const;
  // The earbud's volume root, as SDeviceHost::GetDriveLetter answers it;
  // empty when the earbud is unknown or not mounted.
  CString VolumeRoot(const CString& deviceID) const;
};
