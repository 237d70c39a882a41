#pragma once
// The device source of a real system: libudev. It enumerates the USB
// devices, ttys and block devices present at the start, then follows the
// kernel's device events and the mount table. A tty or block device is tied
// to its USB device by their common parent (the composite "usb_device"), so
// both sides of one earbud carry the same usbID. A volume is reported only
// once its block device is mounted, with the mount point as its root;
// until then a log line says it is waiting (and a louder one when it stays
// unmounted). Only the removal of the USB device itself is reported.
//
// Start and Stop come one at a time (the detector serialises them);
// RescanMounts may come from any thread. The records of what was seen are
// the monitor thread's alone (checked in debug builds) and the sink is
// called on that thread, under no lock.
#include <memory>
#include <string>

#include "devicecontroller/IDeviceSource.h"

class UdevDeviceSource final : public IDeviceSource {
 public:
  static constexpr int kUnmountedWarningMs = 10000;

  // `mountInfoPath`: the mount table to read (the process's own by default).
  explicit UdevDeviceSource(std::string mountInfoPath = "/proc/self/mountinfo");
  ~UdevDeviceSource() override;
  UdevDeviceSource(const UdevDeviceSource&) = delete;
  UdevDeviceSource& operator=(const UdevDeviceSource&) = delete;

  bool Start(IDeviceSourceSink* sink) override;
  void Stop() override;

  // Reads the mount table again now. The kernel's table is followed by
  // itself; a table kept in an ordinary file is read only on this call.
  void RescanMounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
