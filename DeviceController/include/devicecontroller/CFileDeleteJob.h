#pragma once
// Deletes a file from the earbud's volume and from its stores. Run on the
// job thread, it hands the deletion to the volume service and ends once the
// file is gone durably (its start and end events come together then).
#include "devicecontroller/CDeviceFileJob.h"

class CFileDeleteJob : public CDeviceFileJob {
 public:
  // `path` may begin with a storage prefix. timeoutSeconds 0: wait for the
  // deletion however long it takes.
  CFileDeleteJob(CString deviceID, CString path, int fallbackStorage, DeviceJobEventDelegate* receiver,
                 int timeoutSeconds);

 protected:
  // kDeviceJobPathMissing when there was nothing to delete,
  // kDeviceJobTimedOut when the time-out ran out.
  int Do() override;
  void OnCancel() override;
  bool StartsWithItsEnd() const override;
  void AwaitEarlierWork() override;

 private:
  CString m_path;
  const int m_fallbackStorage;
  const int m_timeoutSeconds;
};
