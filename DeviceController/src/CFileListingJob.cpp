/*
 * Lists a device's volume root through the file service, passing the job itself along, and maps
 * the service's outcome to a job result.
 */
#include "devicecontroller/CFileListingJob.h"

#include "tarnic/Log.h"

CFileListingJob::CFileListingJob(CString deviceID, int /*flags*/, int /*storage*/, DeviceJobEventDelegate* receiver)
    : CDeviceFileJob(kDeviceJobListing, std::move(deviceID), receiver, CString(), 0) {}

int CFileListingJob::Do() {
  const CString root = Device() ? Device()->GetVolumeRoot() : CString();
  if (!m_fileService || root.IsEmpty()) {
    TLOG(3, L"FileListing - Do Fail!");
    return kDeviceJobFailed;
  }
  TLOG(1, L"FileListing - Do Start!");
  const DWORD result = m_fileService->ListFile(root, 1, this, 1);
  TLOG(1, L"FileListing - Do End!");
  // Comes before the result, so a listing cut short by a cancel is not reported as failed.
  if (IsCancelRequested()) return kDeviceJobCancelled;
  return result == kUmsSuccess ? kDeviceJobSuccess : kDeviceJobFailed;
}
