#pragma once
// Base of the jobs that work through the earbud's volume file service.
#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/IVolumeFileService.h"

class CDeviceFileJob : public CDeviceJob {
 public:
  CDeviceFileJob(int jobType, CString deviceID, DeviceJobEventDelegate* receiver, CString subject, int parallel);

 protected:
  // Takes the earbud's file service and withdraws any cancel left on it, so
  // that a cancel meant for an earlier job never stops this one.
  void OnRunning() override;
  // Stops the service's running operation, but only while this job runs.
  void OnCancel() override;

  // Null until the job runs, and when the earbud has no volume.
  IVolumeFileService* m_fileService = nullptr;
};
