#pragma once
// A device source of simulated earbuds, for the tests and the demo. Its
// devices are plugged in, mounted and unplugged by calls, or by the
// description files ("<serial>.earbud") that the earbud simulator writes
// into an announce folder: a file appearing plugs its earbud in, a file
// going away unplugs it.
//
// A description file holds "key=value" lines: vid and pid (hexadecimal),
// serial, tty (the terminal), volume (the volume folder) and optionally
// mounted=0 for a volume that is not mounted yet (rewrite the file with
// mounted=1 to mount it), and free=/total= byte counts (decimal) that the
// drive-space query answers for the volume while the earbud is plugged in.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/EarbudUsbIds.h"
#include "devicecontroller/IDeviceSource.h"
#include "olvo/types.h"

struct SimUsbDevice {
  WORD vendorId = EarbudUsbIds::kDefaultVendorId;
  WORD productId = EarbudUsbIds::kDefaultProductId;
  std::string serial;
  std::string tty;     // empty: no modem
  std::string volume;  // empty: no volume
  bool mounted = true;
  DriveSpaceFigures space;  // answered by GetDriveFreeSpace for `volume`

  CString UsbId() const;
  bool operator==(const SimUsbDevice&) const = default;
  // A description file's text; nothing when the serial is missing, an id
  // is no hexadecimal number, a byte count no decimal number, or the free
  // bytes exceed the total.
  static std::optional<SimUsbDevice> FromDescription(const std::string& text);
};

class SimDeviceSource final : public IDeviceSource {
 public:
  SimDeviceSource() = default;
  // Also follows the description files in `announceDir` (made when missing).
  explicit SimDeviceSource(std::string announceDir);
  ~SimDeviceSource() override;
  SimDeviceSource(const SimDeviceSource&) = delete;
  SimDeviceSource& operator=(const SimDeviceSource&) = delete;

  bool Start(IDeviceSourceSink* sink) override;
  void Stop() override;

  // The device comes in with its modem, and its volume when `mounted`. A
  // serial already plugged in is ignored. Before Start, the device counts
  // as present at the start.
  void Plug(const SimUsbDevice& device);
  // The volume of the plugged-in device with this serial is mounted now.
  void Mount(const std::string& serial);
  void Unplug(const std::string& serial);

 private:
  void ReportVolume(const SimUsbDevice& device);  // under m_lock
  void WatchThread(int inotifyFd);
  void ScanFolder();
  void ReadDescription(const std::string& fileName);
  void ForgetDescription(const std::string& fileName);

  const std::string m_announceDir;
  std::mutex m_lock;
  IDeviceSourceSink* m_sink = nullptr;             // guarded by m_lock
  bool m_started = false;                          // guarded by m_lock
  std::map<std::string, SimUsbDevice> m_devices;   // by serial; guarded by m_lock
  std::map<std::string, std::string> m_files;      // description file → serial; watch thread only
  std::thread m_watch;
  int m_stopFd = -1;
};
