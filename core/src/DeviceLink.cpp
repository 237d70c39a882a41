#include "core/DeviceLink.h"

#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "devicecontroller/DeviceController.h"
#include "tarnic/Log.h"

namespace {

// The device job `r` asks for; a batch's paths go to it whole. Null for a
// type the link does not make.
CDeviceJob* MakeDeviceJob(DeviceJobRequest& r, DeviceJobEventDelegate* receiver) {
  switch (r.type) {
    case kDeviceJobTransfer:
      return CDeviceJobFactory::CreateTransferJob(0, r.deviceID, r.source, r.target, receiver, r.overwrite,
                                                  r.parallel, r.skip);
    case kDeviceJobListing:
      return CDeviceJobFactory::CreateListingJob(r.deviceID, r.flags, r.storage, receiver);
    case kDeviceJobListingTargetPath:
      return CDeviceJobFactory::CreateListingTargetPathJob(r.deviceID, r.target, r.recursive, 0, receiver,
                                                           r.retryBudget, r.parallel);
    case kDeviceJobDelete:
      return r.targets.empty()
                 ? CDeviceJobFactory::CreateDeleteJob(r.deviceID, r.target, r.storage, receiver, r.timeoutSeconds)
                 : CDeviceJobFactory::CreateDeleteJob(r.deviceID, std::move(r.targets), r.storage, receiver,
                                                      r.timeoutSeconds, r.moreFollow);
    default:
      return nullptr;
  }
}

}  // namespace

int ControllerDeviceLink::QueueDeviceJob(DeviceJobRequest r, DeviceJobEventDelegate* receiver) {
  // Without a controller no job is made: a refused batch keeps its paths
  // for the results of its end.
  CDeviceJob* job = m_controller != nullptr ? MakeDeviceJob(r, receiver) : nullptr;
  if (job == nullptr) {
    // Reported as the link reports a refused job: started, then failed.
    TLOG(3, L"no device job of type %d for %s", r.type, r.deviceID);
    if (receiver != nullptr) {
      DeviceJobEvent event;
      event.JobID = -1;
      event.DeviceID = r.deviceID;
      event.DeviceJobType = r.type;
      event.DeviceJobEventType = kDeviceJobStarted;
      receiver->OnDeviceJobEvent(event);
      event.DeviceJobEventType = kDeviceJobEnded;
      event.DeviceJobError = kDeviceJobFailed;
      if (!r.targets.empty()) {
        // Every file of a refused batch is still there.
        event.Results = SameFileResults(r.targets, kDeviceJobFailed);
      }
      receiver->OnDeviceJobEvent(event);
    }
    return -1;
  }
  return m_controller->AddDeviceJob(r.deviceID, job);
}

void ControllerDeviceLink::CancelDeviceJob(CString deviceID, int jobID) {
  if (m_controller != nullptr) m_controller->CancelDeviceJob(deviceID, jobID);
}

int ControllerDeviceLink::GetStorageMemoryInfo(CString deviceID, int storage, StorageMemoryInfo* out) {
  if (m_controller == nullptr) return 0;
  return m_controller->GetStorageMemoryInfo(deviceID, storage, out, 1);
}

CString ControllerDeviceLink::GetVolumeRoot(CString deviceID) {
  if (m_controller == nullptr) return CString();
  std::shared_ptr<Device> device = m_controller->FindDevice(deviceID);
  return device ? device->GetVolumeRoot() : CString();
}

DeviceInfo* ControllerDeviceLink::GetDeviceInfo(CString deviceID) {
  // The controller makes an empty record for any id; only a connected
  // earbud has one here.
  if (m_controller == nullptr || !m_controller->FindDevice(deviceID)) return nullptr;
  return m_controller->GetDeviceInfo(deviceID);
}
