/*
 * Simulates the arrival and removal of USB earbuds, which are plugged in by direct calls or
 * described by .earbud files in a watched folder. The folder scan and the watch thread turn files
 * into Plug, Mount and Unplug calls; these change m_devices under m_lock and report to the sink
 * outside it. Turns keep the reports in order: a number is taken in the locked section that
 * changes the devices, and the report waits until that number is due. Start reports what is
 * already there as one batch, and Stop waits until no turn is outstanding.
 */
#include "devicecontroller/SimDeviceSource.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "devicecontroller/USBHelper.h"
#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

namespace {

const char kSuffix[] = ".earbud";

bool IsDescriptionFile(const std::string& name) {
  // sizeof counts the closing null, hence the - 1. The name must be longer than the suffix, so a
  // file called just ".earbud" is not taken.
  return name.size() > sizeof kSuffix - 1 && name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) == 0;
}

bool ParseHexId(const std::string& text, WORD& id) {
  // HexToWord stops at a bad digit and drops high bits without failing, so length and digits are
  // checked first. A "0x" in front is refused too, as x is no hex digit.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  id = USBHelper::HexToWord(CString::FromUtf8(text));
  return true;
}

bool ParseByteCount(const std::string& text, std::optional<UINT64>& count) {
  // The largest 64-bit number has 20 digits; one of 20 digits that is still too large, such as
  // twenty nines, is caught by ERANGE below. Signs and blanks, which strtoull would accept, are
  // refused by the digit check.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  count = value;
  return true;
}

bool HasFigures(const SimUsbDevice& d) { return !d.volume.empty() && (d.space.freeBytes || d.space.totalBytes); }

}  // namespace

CString SimUsbDevice::UsbId() const {
  // The "SIM-" text stands where a real device has its port path: MakeUsbId uses it when the
  // serial has a character unfit for an id, such as a blank.
  return USBHelper::MakeUsbId(vendorId, productId, CString::FromUtf8(serial), L"SIM-" + CString::FromUtf8(serial));
}

// Reads key=value lines. Lines without "=" and unknown keys are skipped, and the last of a
// repeated key counts. A malformed id or byte count, a missing serial, or more free than total
// bytes rejects the whole description.
std::optional<SimUsbDevice> SimUsbDevice::FromDescription(const std::string& text) {
  SimUsbDevice d;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "vid") {
      if (!ParseHexId(value, d.vendorId)) return std::nullopt;
    } else if (key == "pid") {
      if (!ParseHexId(value, d.productId)) return std::nullopt;
    } else if (key == "serial") {
      d.serial = value;
    } else if (key == "tty") {
      d.tty = value;
    } else if (key == "volume") {
      d.volume = value;
    } else if (key == "mounted") {
      d.mounted = value != "0";
    } else if (key == "free") {
      if (!ParseByteCount(value, d.space.freeBytes)) return std::nullopt;
    } else if (key == "total") {
      if (!ParseByteCount(value, d.space.totalBytes)) return std::nullopt;
    }
  }
  if (d.serial.empty()) return std::nullopt;
  if (d.space.freeBytes && d.space.totalBytes && *d.space.freeBytes > *d.space.totalBytes) return std::nullopt;
  return d;
}

SimDeviceSource::SimDeviceSource(std::string announceDir) : m_announceDir(std::move(announceDir)) {}

SimDeviceSource::~SimDeviceSource() { Stop(); }

bool SimDeviceSource::Start(IDeviceSourceSink* sink) {
  int inotifyFd = -1;
  // With no folder name nothing is watched, and devices come from direct calls alone.
  if (!m_announceDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(m_announceDir, ec);
    inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotifyFd < 0 || m_stopFd < 0 ||
        inotify_add_watch(inotifyFd, m_announceDir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
      TLOG(3, L"cannot watch the folder of simulated earbuds %s", CString::FromUtf8(m_announceDir));
      if (inotifyFd >= 0) close(inotifyFd);
      return false;
    }
    TLOG(1, L"simulated earbuds are announced in %s", CString::FromUtf8(m_announceDir));
    // The watch is set before this scan, so a file written in between is not missed; if both see
    // it, ReadDescription finds it unchanged. Before m_started is set, Plug only records the
    // device.
    ScanFolder();  // what is there now counts as present at the start
  }
  std::vector<DeviceInterface> present;
  IDeviceSourceSink* told = nullptr;
  {
    olvo::MutexLock hold(m_lock);
    m_sink = sink;
    m_started = true;
    for (const auto& [serial, d] : m_devices) {
      const CString usbId = d.UsbId();
      present.push_back({DeviceInterfaceKind::UsbDevice, usbId, L"/sim/" + CString::FromUtf8(serial), "sim:" + serial});
      if (!d.tty.empty()) present.push_back({DeviceInterfaceKind::Modem, usbId, CString::FromUtf8(d.tty), "sim:" + serial + "/tty"});
      if (!d.volume.empty() && d.mounted) {
        present.push_back({DeviceInterfaceKind::Volume, usbId, CString::FromUtf8(d.volume), "sim:" + serial + "/volume"});
      }
    }
    // The present interfaces go first: the turn is held until they are told.
    const uint64_t turn = TakeTurn();
    hold.Wait(m_turnPassed, [&]() OLVO_REQUIRES(m_lock) { return m_turn == turn; });
    // The wait gives up the lock, so the sink is read again here in case Stop has cleared it
    // meanwhile.
    told = m_sink;
  }
  if (told) told->OnPresent(std::move(present));
  {
    olvo::MutexLock hold(m_lock);
    ++m_turn;
  }
  m_turnPassed.notify_all();
  if (inotifyFd >= 0) {
    OLVO_DETACH_SEQUENCE(m_filesSequence);  // the watch thread reads the files from now on
    m_watch = std::thread(&SimDeviceSource::WatchThread, this, inotifyFd);
  }
  return true;
}

// The watch thread is joined before m_stopFd is closed, because it polls that descriptor.
void SimDeviceSource::Stop() {
  if (m_watch.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_stopFd, &one, sizeof one);
    m_watch.join();
  }
  if (m_stopFd >= 0) {
    close(m_stopFd);
    m_stopFd = -1;
  }
  // No report goes out from now on; one under way ends first.
  olvo::MutexLock hold(m_lock);
  m_sink = nullptr;
  // Equal counters mean that each turn taken has been passed on. A sink that called Stop from its
  // own callback would wait here for itself.
  hold.Wait(m_turnPassed, [&]() OLVO_REQUIRES(m_lock) { return m_turn == m_nextTurn; });
}

// With turns 5 and 6 taken by two threads, the holder of 6 waits here until the holder of 5 has
// reported and raised m_turn. The sink is called without the lock, so it may call Plug or Unplug
// from another thread meanwhile without blocking on m_lock for the length of the report.
void SimDeviceSource::Deliver(uint64_t turn, const Reports& reports) {
  IDeviceSourceSink* sink = nullptr;
  {
    olvo::MutexLock hold(m_lock);
    hold.Wait(m_turnPassed, [&]() OLVO_REQUIRES(m_lock) { return m_turn == turn; });
    sink = m_started ? m_sink : nullptr;
  }
  if (sink) {
    for (const DeviceInterface& iface : reports.added) sink->OnAdded(iface);
    for (const CString& usbId : reports.removed) sink->OnRemoved(usbId);
  }
  {
    olvo::MutexLock hold(m_lock);
    // Passed on even when there was no sink to tell; otherwise all later turns would wait forever.
    ++m_turn;
  }
  // Several threads may wait, each for a different turn, so all are woken to check.
  m_turnPassed.notify_all();
}

void SimDeviceSource::Plug(const SimUsbDevice& device) {
  Reports reports;
  uint64_t turn = 0;
  {
    olvo::MutexLock hold(m_lock);
    // A serial already present keeps its first device, and nothing is reported.
    if (!m_devices.emplace(device.serial, device).second) {
      TLOG(1, L"simulated earbud %s is already plugged in", CString::FromUtf8(device.serial));
      return;
    }
    // The figures are in place before the volume is reported, so they are there when the sink
    // hears of it.
    if (HasFigures(device)) SetDriveSpaceFigures(CString::FromUtf8(device.volume), device.space);
    // Before Start the device is only recorded; Start then includes it in the present ones.
    if (!m_started) return;
    // Taken under the same lock as the change to m_devices, so reports go out in the order of the
    // changes.
    turn = TakeTurn();
  }
  const CString usbId = device.UsbId();
  reports.added.push_back({DeviceInterfaceKind::UsbDevice, usbId, L"/sim/" + CString::FromUtf8(device.serial), "sim:" + device.serial});
  if (!device.tty.empty()) {
    reports.added.push_back({DeviceInterfaceKind::Modem, usbId, CString::FromUtf8(device.tty), "sim:" + device.serial + "/tty"});
  }
  if (device.mounted) AddVolume(device, reports);
  Deliver(turn, reports);
}

void SimDeviceSource::AddVolume(const SimUsbDevice& device, Reports& reports) const {
  if (device.volume.empty()) return;
  reports.added.push_back({DeviceInterfaceKind::Volume, device.UsbId(), CString::FromUtf8(device.volume), "sim:" + device.serial + "/volume"});
}

// Only a known device that is not mounted yet is changed and reported; other calls do nothing.
void SimDeviceSource::Mount(const std::string& serial) {
  olvo::MutexLock hold(m_lock);
  auto it = m_devices.find(serial);
  if (it == m_devices.end() || it->second.mounted) return;
  it->second.mounted = true;
  if (!m_started) return;
  Reports reports;
  AddVolume(it->second, reports);
  const uint64_t turn = TakeTurn();
  // Deliver takes m_lock itself and waits for its turn, so the lock has to be free here.
  hold.Unlock();
  Deliver(turn, reports);
}

void SimDeviceSource::Unplug(const std::string& serial) {
  olvo::MutexLock hold(m_lock);
  auto it = m_devices.find(serial);
  if (it == m_devices.end()) return;
  // Built before the erase, since the report needs the id after the entry is gone.
  const CString usbId = it->second.UsbId();
  if (HasFigures(it->second)) ClearDriveSpaceFigures(CString::FromUtf8(it->second.volume));
  m_devices.erase(it);
  if (!m_started) return;
  const uint64_t turn = TakeTurn();
  hold.Unlock();
  Reports reports;
  reports.removed.push_back(usbId);
  Deliver(turn, reports);
}

void SimDeviceSource::ScanFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_announceDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsDescriptionFile(name)) ReadDescription(name);
  }
}

// Brings the devices in line with one file, compared with the device it announced before. The same
// content does nothing, a volume that became mounted is reported alone, and any other change
// unplugs and plugs again. A file that cannot be parsed changes nothing, so a device it announced
// earlier stays.
void SimDeviceSource::ReadDescription(const std::string& fileName) {
  OLVO_CHECK_SEQUENCE(m_filesSequence);
  std::ifstream in(m_announceDir + "/" + fileName);
  std::ostringstream text;
  text << in.rdbuf();
  const auto device = SimUsbDevice::FromDescription(text.str());
  if (!device) {
    TLOG(3, L"%s describes no simulated earbud", CString::FromUtf8(fileName));
    return;
  }
  auto known = m_files.find(fileName);
  if (known != m_files.end()) {
    std::optional<SimUsbDevice> before;
    {
      olvo::MutexLock hold(m_lock);
      auto it = m_devices.find(known->second);
      if (it != m_devices.end()) before = it->second;
    }
    if (before && *before == *device) return;
    if (before && !before->mounted && device->mounted) {
      // Compares with the mounted flag put back: if "mounted=0" became "mounted=1" and all else is
      // equal, only the volume is added. A change from 1 to 0 goes through Unplug and Plug.
      SimUsbDevice unmounted = *device;
      unmounted.mounted = false;
      if (unmounted == *before) {
        Mount(device->serial);
        return;
      }
    }
    Unplug(known->second);  // changed otherwise: as if plugged in anew
  }
  m_files[fileName] = device->serial;
  Plug(*device);
}

// The file is gone by now, so the serial comes from m_files; a file that never announced a device
// is ignored.
void SimDeviceSource::ForgetDescription(const std::string& fileName) {
  OLVO_CHECK_SEQUENCE(m_filesSequence);
  auto known = m_files.find(fileName);
  if (known == m_files.end()) return;
  Unplug(known->second);
  m_files.erase(known);
}

void SimDeviceSource::WatchThread(int inotifyFd) {
  olvo::PrepareSignalStack();
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the folder events, so Stop does not wait for queued files to be read.
    if (fds[1].revents) break;
    const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
    // The descriptor does not block, so a read that brings nothing just leads back to poll.
    if (n <= 0) continue;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      // A record is its header plus len bytes of padded name. Stepping on before the checks below
      // keeps a skipped event from being looked at forever.
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->len == 0) continue;
      const std::string name = ev->name;
      if (!IsDescriptionFile(name)) continue;
      if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) ForgetDescription(name);
      else ReadDescription(name);
    }
  }
  close(inotifyFd);
  // Gives up the claim on m_files, so that a later Start may scan the folder from its own thread.
  OLVO_DETACH_SEQUENCE(m_filesSequence);
}
