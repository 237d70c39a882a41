/*
 * Owns the job thread and passes it jobs, cancels, start and stop.
 */
#include "devicecontroller/CDeviceJobController.h"

#include "devicecontroller/CDeviceJob.h"
#include "tarnic/Log.h"

CDeviceJobController::~CDeviceJobController() {
  _Log(1, L"CDeviceJobController::~CDeviceJobController", __LINE__, L"-");
}

int CDeviceJobController::AddDeviceJob(int type, CDeviceJob* job) {
  if (!job) return -1;
  // Ownership passes here, before anything else is done with the job: the caller must not delete
  // it, whatever the result. A null job gives -1 instead.
  std::shared_ptr<CDeviceJob> owned(job);
  TLOG(1, L" => Type[%d]\tID[%d]", type, owned->GetJobID());
  return m_thread.AddJob(std::move(owned));
}

void CDeviceJobController::CancelDeviceJob(int jobID) { m_thread.CancelJob(jobID); }

bool CDeviceJobController::StartJobThread() {
  const bool started = m_thread.Start();
  if (started) m_thread.SetStarted(true);
  return started;
}

void CDeviceJobController::StopJobController() {
  _Log(1, L"CDeviceJobController::StopJobController", __LINE__, L" Wait for 3sec");
  m_thread.StopJobs();
}
