#pragma once
// The waits and pauses of the device link. The defaults are the product's
// values; tests shorten them so that whole connections run in seconds.
#include "olvo/types.h"

struct DeviceLinkTimings {
  DWORD secondEarbudWaitMs = 30000;    // the second earbud must follow the first within this
  DWORD sideWaitMs = 180000;           // each side (volume, COM port) of an earbud must come up within this
  DWORD exchangeTimeoutMs = 10000;     // the send and each receive of one command exchange
  DWORD commandPauseMs = 500;          // after each identification command, between battery reads
  int openTries = 10;                  // tries to open a busy COM port
  DWORD openRetryPauseMs = 3000;       // between those tries
  DWORD transferRetryPauseMs = 1000;   // between the tries of a failed copy to the volume
  DWORD cancelWaitMs = 3000;           // a cancel waits this long for a running device job to end

  static const DeviceLinkTimings& Defaults();
};
