#pragma once
// One interface of a USB device as the device sources report it: the USB
// device itself, its modem (the tty that carries the earbud's commands) or
// its volume (announced only once mounted, with its mount point).
#include <string>

#include "olvo/cstring.h"

enum class DeviceInterfaceKind { UsbDevice, Modem, Volume };

struct DeviceInterface {
  DeviceInterfaceKind kind = DeviceInterfaceKind::UsbDevice;
  // The usbID of the USB device the interface belongs to (upper case).
  CString usbId;
  // UsbDevice: its sysfs path; Modem: the tty device node ("/dev/ttyACM0");
  // Volume: the volume root (the mount point).
  CString path;
  // Names the interface among all those present (the sysfs path of the
  // tty or block device, or of the USB device itself).
  std::string key;
};

// "usb", "modem" or "volume", for log lines.
const wchar_t* DeviceInterfaceKindName(DeviceInterfaceKind kind);
