#pragma once
// The creators the application's jobs call. Each returns a new job that the
// caller hands to the device controller, which from then on owns it.
#include <vector>

#include "devicecontroller/DeviceJobEvent.h"
#include "olvo/cstring.h"

class CDeviceJob;

class CDeviceJobFactory {
 public:
  // direction 0: PC to earbud.
  static CDeviceJob* CreateTransferJob(int direction, CString deviceID, CString source, CString targetFolder,
                                       DeviceJobEventDelegate* receiver, int overwrite, int parallel, int skip = 0);
  static CDeviceJob* CreateDeleteJob(CString deviceID, CString path, int fallbackStorage,
                                     DeviceJobEventDelegate* receiver, int timeoutSeconds);
  // Many files of one earbud in one job; its end event holds each file's end.
  // `moreFollow`: the next batch of the same delete is queued right behind.
  static CDeviceJob* CreateDeleteJob(CString deviceID, std::vector<CString> paths, int fallbackStorage,
                                     DeviceJobEventDelegate* receiver, int timeoutSeconds, bool moreFollow = false);
  static CDeviceJob* CreateListingJob(CString deviceID, int flags, int storage, DeviceJobEventDelegate* receiver);
  static CDeviceJob* CreateListingTargetPathJob(CString deviceID, CString targetFolder, int recursive, int unused,
                                                DeviceJobEventDelegate* receiver, int retryBudget, int parallel);
};
