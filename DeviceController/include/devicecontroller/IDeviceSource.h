#pragma once
// Where the detector learns of USB devices: libudev on a real system, a
// simulated source in tests and in the demo. A source only reports; the
// detector (DeviceNotifier) filters and pairs.
#include <vector>

#include "devicecontroller/DeviceInterface.h"
#include "olvo/cstring.h"

class IDeviceSourceSink {
 public:
  // Once, before anything else: every interface present at the start.
  virtual void OnPresent(std::vector<DeviceInterface> interfaces) = 0;
  // An interface came up (a volume: it was mounted).
  virtual void OnAdded(DeviceInterface iface) = 0;
  // The USB device with this usbID went away, and every interface with it.
  virtual void OnRemoved(CString usbId) = 0;

 protected:
  ~IDeviceSourceSink() = default;
};

class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;
  // Starts reporting to `sink`, from threads of the source. False, with a
  // log line, when the source cannot work at all. Called once.
  virtual bool Start(IDeviceSourceSink* sink) = 0;
  // Ends the reports: when it returns, no call to the sink runs or will
  // come, and every thread of the source has been joined. Idempotent.
  virtual void Stop() = 0;
};
