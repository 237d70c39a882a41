#pragma once
// How the detector reports earbud interfaces to the device controller.
// Both operations are called on the detector's one hand-off thread, in the
// order the changes happened.
#include "devicecontroller/DeviceInterface.h"
#include "olvo/cstring.h"

class DeviceNotifierDelegate {
 public:
  // An interface of the earbud `usbID` is up. The usbID
  // "ConnectMultiDevice" with an empty interface reports that more than two
  // earbuds were present when detection started.
  virtual void Arrival(CString usbID, DeviceInterface iface) = 0;
  // The earbud `usbID` was unplugged.
  virtual void Remove(CString usbID) = 0;

 protected:
  ~DeviceNotifierDelegate() = default;
};
