#pragma once
// Copies a file of the PC into a folder of the earbud's volume.
#include "devicecontroller/CDeviceFileJob.h"

class CFileTransferJob : public CDeviceFileJob {
 public:
  // `targetFolder` may begin with a storage prefix. With `skip` set the job
  // copies nothing and succeeds.
  CFileTransferJob(CString deviceID, CString source, CString targetFolder, DeviceJobEventDelegate* receiver,
                   int overwrite, int parallel, int skip);

  const CString& GetTargetFolder() const { return m_targetFolder; }

 protected:
  // A copy the service reports as failed is tried five more times, a retry
  // pause apart; a cancel ends the pauses, and a cancelled or refused copy
  // is not tried again.
  int Do() override;

 private:
  const int m_direction = 0;  // PC to earbud, the only direction there is
  const int m_overwrite;
  const int m_skip;
  const CString m_source;
  CString m_targetFolder;
  const CString m_targetName;  // overrides the source's name when set
};
