#pragma once
// The usbID: the one key of an earbud, "USB\VID_xxxx&PID_yyyy\SERIAL" in
// upper case, shared by every interface of one composite USB device (its
// tty and its volume). Pure text helpers; no state, any thread.
#include "olvo/cstring.h"
#include "olvo/types.h"

class USBHelper {
 public:
  USBHelper() = delete;

  // The usbID of a USB device with these ids. `serial` is the device's
  // serial number text; when it is empty or unusable as a key part (a
  // character outside printable ASCII, a '\', '/', '&', '#', '?' or ','), the
  // device's port path `portPath` (its sysfs name, as "1-4.2") stands in,
  // so the key stays unique among the devices plugged in.
  static CString MakeUsbId(WORD vid, WORD pid, const CString& serial, const CString& portPath);

  // The vendor and product id in an identifier ("VID_1A2B", "PID_3C4D"),
  // 0 when absent. The id ends before the next '&', '#', '\' or '?'.
  static WORD GetVID(CString id);
  static WORD GetPID(CString id);

  // Hexadecimal digits after an optional "0x", up to the first other
  // character; the low 16 bits. "1a2b" gives 0x1A2B, "12G4" 0x12, "" 0.
  static WORD HexToWord(CString text);
};
