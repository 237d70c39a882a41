#pragma once
// What the device link tells the application about its earbuds: numbered
// device events, and each earbud's information record.
#include "olvo/cstring.h"
#include "olvo/types.h"

// The device events, reported per device id (the earbud's usbID).
enum DeviceEvent : int {
  kDeviceConnecting = 1,         // the earbud's connection started
  kDeviceConnectingOneSide = 2,  // the second earbud did not follow the first in time
  kDeviceReady = 5,              // both sides up, identified, job thread running
  kDeviceRemoved = 6,            // unplugged, or every earbud removed
  kDeviceConnectTimeOut = 10,    // a side did not come up in time, or the volume failed
  kDeviceErrorMultiDevice = 18,  // more than two earbuds at the start; id "ConnectMultiDevice"
};

// An earbud counts as available after these events and as unavailable after
// any other.
inline bool IsAvailableAfter(int event) { return event == 1 || event == 3 || event == 4 || event == 5; }

// What the device link knows of one earbud. Strings start empty, numbers 0.
struct DeviceInfo {
  CString modelName;       // 0004
  CString softwareVersion; // 0006
  int mainFlag = 0;        // 0142: 1 main earbud, 0 sub earbud
  int rightFlag = 0;       // 0143: 1 right earbud, 0 left
  UINT64 totalBytes = 0;   // of the volume
  UINT64 freeBytes = 0;
  CString btId;            // 0031
  CString peerBtId;        // 0048
};

// The application's receiver of device events. Called on whichever thread
// raises the event; it must return quickly and hand the event on.
class DeviceEventDelegate {
 public:
  virtual ~DeviceEventDelegate() = default;
  virtual void OnDeviceEvent(CString deviceID, int event) = 0;
};

// Receiver of storage sizes; the device link itself never calls it.
class MemoryEventDelegate {
 public:
  virtual ~MemoryEventDelegate() = default;
  virtual void OnMemoryInfoEvent(int storage, UINT64 totalBytes, UINT64 freeBytes) = 0;
  virtual void OnMemoryStatusEvent(int a, int b) = 0;
};
