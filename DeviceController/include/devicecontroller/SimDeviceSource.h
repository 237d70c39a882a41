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
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/EarbudUsbIds.h"
#include "devicecontroller/IDeviceSource.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"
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

// Used from many threads: the tests (or the demo) plug and unplug from
// theirs while the watch thread follows the announce folder. The devices
// are under the lock; the sink is called outside it, in the order the
// changes were made (each change takes a turn, and its reports go out when
// every earlier change's have).
class SimDeviceSource final : public IDeviceSource {
 public:
  SimDeviceSource() = default;
  // Also follows the description files in `announceDir` (made when missing).
  explicit SimDeviceSource(std::string announceDir);
  ~SimDeviceSource() override;
  SimDeviceSource(const SimDeviceSource&) = delete;
  SimDeviceSource& operator=(const SimDeviceSource&) = delete;

  bool Start(IDeviceSourceSink* sink) override OLVO_EXCLUDES(m_lock);
  void Stop() override OLVO_EXCLUDES(m_lock);

  // The device comes in with its modem, and its volume when `mounted`. A
  // serial already plugged in is ignored. Before Start, the device counts
  // as present at the start.
  void Plug(const SimUsbDevice& device) OLVO_EXCLUDES(m_lock);
  // The volume of the plugged-in device with this serial is mounted now.
  void Mount(const std::string& serial) OLVO_EXCLUDES(m_lock);
  void Unplug(const std::string& serial) OLVO_EXCLUDES(m_lock);

 private:
  // What one change tells the sink, gathered under the lock.
  struct Reports {
    std::vector<DeviceInterface> added;
    std::vector<CString> removed;
  };
  void AddVolume(const SimUsbDevice& device, Reports& reports) const;
  // Takes the next turn; under the lock.
  uint64_t TakeTurn() OLVO_REQUIRES(m_lock) { return m_nextTurn++; }
  // Waits for the turn, tells the sink (when there is one) outside the
  // lock, and passes the turn on.
  void Deliver(uint64_t turn, const Reports& reports) OLVO_EXCLUDES(m_lock);
  void WatchThread(int inotifyFd);
  void ScanFolder();
  void ReadDescription(const std::string& fileName) OLVO_EXCLUDES(m_lock);
  void ForgetDescription(const std::string& fileName) OLVO_EXCLUDES(m_lock);

  const std::string m_announceDir;
  olvo::Mutex m_lock;
  std::condition_variable m_turnPassed;
  IDeviceSourceSink* m_sink OLVO_GUARDED_BY(m_lock) = nullptr;
  bool m_started OLVO_GUARDED_BY(m_lock) = false;
  std::map<std::string, SimUsbDevice> m_devices OLVO_GUARDED_BY(m_lock);  // by serial
  uint64_t m_nextTurn OLVO_GUARDED_BY(m_lock) = 0;  // the turn the next change takes
  uint64_t m_turn OLVO_GUARDED_BY(m_lock) = 0;      // the turn whose reports go out now
  // The description files, read by Start (before the watch thread) and
  // then by the watch thread alone.
  OLVO_SEQUENCE_CHECKER(m_filesSequence);
  std::map<std::string, std::string> m_files;  // description file → serial
  std::thread m_watch;
  int m_stopFd = -1;
};
