#pragma once
// The device link's waits for tests on simulated earbuds: short pauses
// between commands, and bounds generous enough for a loaded machine, so a
// test waits for what happens rather than for a fixed time.
#include "devicecontroller/DeviceLinkTimings.h"

namespace dctest {

inline DeviceLinkTimings SimPairTimings() {
  DeviceLinkTimings t;
  t.secondEarbudWaitMs = 60000;
  t.sideWaitMs = 20000;
  t.exchangeTimeoutMs = 3000;
  t.commandPauseMs = 5;
  t.openTries = 3;
  t.openRetryPauseMs = 100;
  t.cancelWaitMs = 3000;
  return t;
}

}  // namespace dctest
