/*
 * Makes the transfer, delete and listing jobs and returns each as a bare pointer that the caller
 * owns until it hands it on, as to AddDeviceJob, which takes it over. Each creator returns null
 * when there is no memory for the job object, and AddDeviceJob answers that with -1.
 */
#include "devicecontroller/CDeviceJobFactory.h"

#include <new>

#include "devicecontroller/CFileDeleteJob.h"
#include "devicecontroller/CFileListingJob.h"
#include "devicecontroller/CFileListingTargetPathJob.h"
#include "devicecontroller/CFileTransferJob.h"

CDeviceJob* CDeviceJobFactory::CreateTransferJob(int /*direction*/, CString deviceID, CString source,
                                                 CString targetFolder, DeviceJobEventDelegate* receiver,
                                                 int overwrite, int parallel, int skip) {
  // The nothrow form covers only the memory of the object itself; an exception from the job's
  // constructor still reaches the caller. The direction is ignored, so it has no effect on the
  // job.
  return new (std::nothrow) CFileTransferJob(deviceID, source, targetFolder, receiver, overwrite, parallel, skip);
}

CDeviceJob* CDeviceJobFactory::CreateDeleteJob(CString deviceID, CString path, int fallbackStorage,
                                               DeviceJobEventDelegate* receiver, int timeoutSeconds) {
  return new (std::nothrow) CFileDeleteJob(deviceID, path, fallbackStorage, receiver, timeoutSeconds);
}

CDeviceJob* CDeviceJobFactory::CreateDeleteJob(CString deviceID, std::vector<CString> paths, int fallbackStorage,
                                               DeviceJobEventDelegate* receiver, int timeoutSeconds,
                                               bool moreFollow) {
  // Unlike the single-path form, this one takes a whole list for one job and passes on whether
  // more follow.
  return new (std::nothrow)
      CFileDeleteJob(std::move(deviceID), std::move(paths), fallbackStorage, receiver, timeoutSeconds, moreFollow);
}

CDeviceJob* CDeviceJobFactory::CreateListingJob(CString deviceID, int flags, int storage,
                                                DeviceJobEventDelegate* receiver) {
  return new (std::nothrow) CFileListingJob(deviceID, flags, storage, receiver);
}

CDeviceJob* CDeviceJobFactory::CreateListingTargetPathJob(CString deviceID, CString targetFolder, int recursive,
                                                          int unused, DeviceJobEventDelegate* receiver,
                                                          int retryBudget, int parallel) {
  return new (std::nothrow)
      CFileListingTargetPathJob(deviceID, targetFolder, recursive, unused, receiver, retryBudget, parallel);
}
