#pragma once
// The waits of the task machinery, injectable so that tests run in
// milliseconds. The defaults are the program's values.
#include "olvo/types.h"

struct CoreTimings {
  DWORD jobThreadStopMs = 1000;  // a job thread's stop waits this long per try
  DWORD removalPauseMs = 100;    // the task manager's pause before it stops an ended task
  DWORD taskEndWaitMs = 3000;    // StopTaskManager waits this long for each task's end

  static const CoreTimings& Defaults();
};
