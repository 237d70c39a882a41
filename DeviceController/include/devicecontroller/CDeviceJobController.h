#pragma once
// Owns an earbud's job thread: the earbud's device object creates it, starts
// the thread once both of the earbud's interfaces are up, and stops it
// before the earbud's objects go.
#include "devicecontroller/CJobThread.h"

class CDeviceJob;

class CDeviceJobController {
 public:
  CDeviceJobController() = default;
  ~CDeviceJobController();
  CDeviceJobController(const CDeviceJobController&) = delete;
  CDeviceJobController& operator=(const CDeviceJobController&) = delete;

  // Takes the job over and queues it; its id, or -1 for no job.
  int AddDeviceJob(int type, CDeviceJob* job);
  // Cancels the queued or running job with that id; nothing when none.
  void CancelDeviceJob(int jobID);
  // Starts the job thread and records whether it started.
  bool StartJobThread();
  void StopJobController();

  CJobThread& JobThread() { return m_thread; }

 private:
  CJobThread m_thread;
};
