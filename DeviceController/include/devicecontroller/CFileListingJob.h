#pragma once
// Lists every file of the earbud's volume into its stores.
#include "devicecontroller/CDeviceFileJob.h"

class CFileListingJob : public CDeviceFileJob {
 public:
  // The whole volume is listed: the creator's flags and storage say nothing
  // more and are not kept.
  CFileListingJob(CString deviceID, int flags, int storage, DeviceJobEventDelegate* receiver);

 protected:
  // Registers the root folder too, so that files in it can be deleted from
  // the stores later. A listing that fails is a failure: an unreadable
  // earbud must not look like an empty one.
  int Do() override;
};
