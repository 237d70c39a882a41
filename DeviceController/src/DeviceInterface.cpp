/*
 * Gives each interface kind a short name for the log, with "?" as fallback.
 */
#include "devicecontroller/DeviceInterface.h"

const wchar_t* DeviceInterfaceKindName(DeviceInterfaceKind kind) {
  switch (kind) {
    case DeviceInterfaceKind::UsbDevice: return L"usb";
    case DeviceInterfaceKind::Modem: return L"modem";
    case DeviceInterfaceKind::Volume: return L"volume";
  }
  return L"?";
}
