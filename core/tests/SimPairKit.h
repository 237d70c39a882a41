#pragma once
// What the tests on a simulated pair of earbuds share: link timings that
// wait generously, an earbud's identity, and its USB description.
#include "devicecontroller/DeviceLinkTimings.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"

namespace coretest {

inline DeviceLinkTimings PairTimings() {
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

inline earbudsim::Identity Bud(const char* serial, const char* role, const char* side, const char* bt,
                               const char* peer) {
  earbudsim::Identity id;
  id.serial = serial;
  id.role = role;
  id.side = side;
  id.btId = bt;
  id.peerBtId = peer;
  return id;
}

inline SimUsbDevice UsbOf(const earbudsim::SimulatedEarbud& bud) {
  SimUsbDevice d;
  d.serial = bud.State().serial;
  d.tty = bud.TtyPath();
  d.volume = bud.VolumeDir();
  return d;
}

}  // namespace coretest
