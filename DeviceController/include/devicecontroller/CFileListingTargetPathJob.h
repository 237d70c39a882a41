#pragma once
// Lists one folder of the earbud's volume into its stores.
#include "devicecontroller/CDeviceFileJob.h"

class CFileListingTargetPathJob : public CDeviceFileJob {
 public:
  // `targetFolder` is relative to the volume root and may begin with a
  // storage prefix; trailing separators are dropped. `unused` is the
  // creator's and is not kept.
  CFileListingTargetPathJob(CString deviceID, CString targetFolder, int recursive, int unused,
                            DeviceJobEventDelegate* receiver, int retryBudget, int parallel);

  const CString& GetTargetFolder() const { return m_targetFolder; }

 protected:
  // One try, and one more at once for each further 100 of the retry budget.
  // A folder that is not there is listed empty, at once.
  int Do() override;

 private:
  CString m_targetFolder;
  const int m_recursive;
  const int m_retryBudget;
};
