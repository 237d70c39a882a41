#pragma once
// The one way the jobs and the device host reach the device link: make and
// queue a device job, cancel one, read storage sizes, the volume root and an
// earbud's information record. Implemented over the real controller here,
// and by a fake in the tests.
#include <memory>
#include <vector>

#include "devicecontroller/DeviceEvents.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/DriveSpace.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class DeviceController;

// What a device job is to do; which fields count depends on `type`
// (kDeviceJobTransfer, kDeviceJobListing, kDeviceJobListingTargetPath,
// kDeviceJobDelete).
struct DeviceJobRequest {
  int type = kDeviceJobTransfer;
  CString deviceID;
  CString source;        // transfer: the PC file
  CString target;        // transfer and target listing: the folder; delete: the path
  // delete: when not empty, the paths of one batch (one device job whose
  // end event holds each file's end); `target` is then ignored
  std::vector<CString> targets;
  int overwrite = 1;     // transfer
  int parallel = 0;      // transfer and target listing: progress per earbud
  int skip = 0;          // transfer
  int flags = 0;         // listing
  int storage = 0;       // listing; delete: the fallback storage
  int timeoutSeconds = 0;  // delete
  // delete batch: the next batch of the same delete is queued right behind
  // it on this earbud
  bool moreFollow = false;
  int recursive = 0;       // target listing
  int retryBudget = 0;     // target listing
};

class IDeviceLink {
 public:
  virtual ~IDeviceLink() = default;
  // Queues a device job that reports to `receiver`; its id. -1 when the
  // earbud is unknown: the link has then already delivered the job's start
  // and failed end events, on the calling thread.
  virtual int QueueDeviceJob(DeviceJobRequest request, DeviceJobEventDelegate* receiver) = 0;
  virtual void CancelDeviceJob(CString deviceID, int jobID) = 0;
  // 1 with the sizes filled in, 0 when the earbud or its volume is missing.
  virtual int GetStorageMemoryInfo(CString deviceID, int storage, StorageMemoryInfo* out) = 0;
  // The mount point of the earbud's volume; empty when unknown or unmounted.
  virtual CString GetVolumeRoot(CString deviceID) = 0;
  // The record of a connected earbud; null for any other id.
  virtual DeviceInfo* GetDeviceInfo(CString deviceID) = 0;
};

// The link over the application's device controller (not owned).
class ControllerDeviceLink final : public IDeviceLink {
 public:
  explicit ControllerDeviceLink(DeviceController* controller) : m_controller(controller) {}

  int QueueDeviceJob(DeviceJobRequest request, DeviceJobEventDelegate* receiver) override;
  void CancelDeviceJob(CString deviceID, int jobID) override;
  int GetStorageMemoryInfo(CString deviceID, int storage, StorageMemoryInfo* out) override;
  CString GetVolumeRoot(CString deviceID) override;
  DeviceInfo* GetDeviceInfo(CString deviceID) override;

 private:
  DeviceController* m_controller;
};
