#pragma once
// Copies a file of the PC into a folder of the earbud's volume.
#include <mutex>

#include "devicecontroller/CDeviceFileJob.h"
#include "olvo/mutex.h"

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
  // is not tried again. Once the data is written the job thread moves on:
  // the job ends when the service has flushed the file (kResultPending).
  int Do() override;
  // Reaches the copy only while this job's data is being written.
  void OnCancel() override;

 private:
  DWORD Start(int storage, const CString& name);

  const int m_direction = 0;  // PC to earbud, the only direction there is
  const int m_overwrite;
  const int m_skip;
  const CString m_source;
  CString m_targetFolder;
  const CString m_targetName;  // overrides the source's name when set
  olvo::Mutex m_phaseLock;
  bool m_handedOver OLVO_GUARDED_BY(m_phaseLock) = false;  // the data is written
};
