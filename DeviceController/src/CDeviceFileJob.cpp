/*
 * Passes a job's cancel on to the device's file service. Both hooks run under the job lock, so a
 * cancel cannot fall between fetching the service and clearing its flag.
 */
#include "devicecontroller/CDeviceFileJob.h"

#include "tarnic/Log.h"

CDeviceFileJob::CDeviceFileJob(int jobType, CString deviceID, DeviceJobEventDelegate* receiver, CString subject,
                               int parallel)
    : CDeviceJob(jobType, std::move(deviceID), receiver, std::move(subject), parallel) {}

void CDeviceFileJob::OnRunning() {
  m_fileService = Device() ? Device()->GetUMSFileService() : nullptr;
  if (m_fileService) m_fileService->SetCancelFlag(0);
}

void CDeviceFileJob::OnCancel() {
  if (GetState() != kRunning || !m_fileService) return;
  m_fileService->SetCancelFlag(1);
  TLOG(1, L"DeviceFileJob Canceled");
}
