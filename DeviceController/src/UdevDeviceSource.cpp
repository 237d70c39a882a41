/*
 * Finds USB devices, their ttys and their block devices through libudev and reports them to a
 * sink; a block device is reported once the mount table shows it mounted. Start opens the
 * descriptors and starts one thread, which first reports what is present and then polls a wake
 * eventfd, the udev monitor and the mount table. Other threads reach that loop through two atomic
 * flags and the eventfd. The maps of known devices belong to the thread until Stop has joined it.
 */
#include "devicecontroller/UdevDeviceSource.h"

#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "devicecontroller/MountTable.h"
#include "devicecontroller/USBHelper.h"
#include "olvo/sequence_check.h"
#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

namespace {

using Clock = std::chrono::steady_clock;

// libudev returns null for an attribute a device does not have; that becomes empty text here.
CString Text(const char* s) { return CString::FromUtf8(s ? s : ""); }

bool Is(const char* a, const char* b) { return a && b && std::string_view(a) == b; }

bool StartsWithPath(const std::string& path, const std::string& parent) {
  // The slash check keeps siblings apart: "/usb1/1-1" is the parent of "/usb1/1-1/tty" but not of
  // "/usb1/1-10".
  return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

// The usbID of a composite USB device, from its sysfs attributes.
CString UsbIdOf(udev_device* usb) {
  const WORD vid = USBHelper::HexToWord(Text(udev_device_get_sysattr_value(usb, "idVendor")));
  const WORD pid = USBHelper::HexToWord(Text(udev_device_get_sysattr_value(usb, "idProduct")));
  return USBHelper::MakeUsbId(vid, pid, Text(udev_device_get_sysattr_value(usb, "serial")),
                              Text(udev_device_get_sysname(usb)));
}

// The parent returned belongs to dev: it must not be unreferenced and is valid only as long as dev
// is.
udev_device* UsbParent(udev_device* dev) {
  return udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
}

}  // namespace

struct UdevDeviceSource::Impl {
  struct Block {
    CString usbId;
    dev_t devnum = 0;
    std::string devnode;
    std::string mountedAt;  // announced root; empty while not mounted
    // Start of the current time without a mount: when the device was first seen or last unmounted.
    // The warning is timed from here.
    Clock::time_point since;
    // Limits the warning to one for each time without a mount; CheckMount clears it on an unmount.
    bool warned = false;
  };

  std::string mountInfoPath;
  IDeviceSourceSink* sink = nullptr;
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  int wakeFd = -1;
  int mountFd = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> rescan{false};
  std::thread thread;

  // The monitor thread's own records, by sysfs path; Stop clears them
  // after the join.
  OLVO_SEQUENCE_CHECKER(monitorSequence);
  std::map<std::string, CString> usbDevices;
  std::map<std::string, CString> ttys;
  std::map<std::string, Block> blocks;

  ~Impl() { Close(); }
  void Close();
  void Run();
  void RunLoop();
  std::vector<DeviceInterface> Enumerate();
  // Records a device; the interface to report when it is one.
  std::optional<DeviceInterface> Take(udev_device* dev);
  void Handle(udev_device* dev);
  // Reports volumes mounted since the last look and notes unmounts.
  void CheckMounts();
  std::optional<DeviceInterface> CheckMount(const std::string& syspath, Block& block, const MountTable& table);
  bool Waiting(const Block& block) const;
  int NextWarningMs() const;
  void WarnUnmounted();
  void DrainMountFd();
};

void UdevDeviceSource::Impl::Close() {
  // The unref calls return null, so each pointer is released and cleared in one step, and Close
  // may run again from the destructor after Stop.
  if (monitor) monitor = udev_monitor_unref(monitor);
  if (context) context = udev_unref(context);
  if (wakeFd >= 0) close(wakeFd);
  if (mountFd >= 0) close(mountFd);
  wakeFd = mountFd = -1;
}

UdevDeviceSource::UdevDeviceSource(std::string mountInfoPath) : m_impl(std::make_unique<Impl>()) {
  m_impl->mountInfoPath = std::move(mountInfoPath);
}

UdevDeviceSource::~UdevDeviceSource() { Stop(); }

bool UdevDeviceSource::Start(IDeviceSourceSink* sink) {
  Impl& s = *m_impl;
  // A second Start while the thread runs changes nothing, and the first sink stays in use.
  if (s.thread.joinable()) return true;
  s.sink = sink;
  s.context = udev_new();
  s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!s.context || s.wakeFd < 0) {
    TLOG(3, L"libudev is not available: earbuds cannot be detected");
    s.Close();
    return false;
  }
  if (access("/run/udev/control", F_OK) != 0) {
    TLOG(3, L"the udev service is not running here: only earbuds present now are found, later ones are not");
  }
  // The monitor listens before the enumeration, so that nothing plugged in
  // between is missed; what both report is recorded once.
  s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
  if (s.monitor) {
    udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "usb", "usb_device");
    udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "tty", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "block", nullptr);
    // Without a monitor the source still starts and reports what is present.
    if (udev_monitor_enable_receiving(s.monitor) < 0) s.monitor = udev_monitor_unref(s.monitor);
  }
  if (!s.monitor) TLOG(3, L"cannot follow device events: earbuds plugged in later are not found");
  s.mountFd = open(s.mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.mountFd < 0) TLOG(3, L"cannot read the mount table %s: no volume is found", CString::FromUtf8(s.mountInfoPath));
  // An earlier Stop left this set, which would end the new thread's loop at once.
  s.stop.store(false);
  s.thread = std::thread(&Impl::Run, &s);
  return true;
}

void UdevDeviceSource::Stop() {
  Impl& s = *m_impl;
  if (!s.thread.joinable()) return;
  // Set before the eventfd is written, so the thread finds it when poll wakes; without the write,
  // poll could wait with no time limit.
  s.stop.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(s.wakeFd, &one, sizeof one);
  s.thread.join();
  // Descriptors and maps are released only after the join, since the thread uses them without a
  // lock.
  s.Close();
  s.usbDevices.clear();
  s.ttys.clear();
  s.blocks.clear();
}

void UdevDeviceSource::RescanMounts() {
  Impl& s = *m_impl;
  // The flag goes first, so the woken loop sees it. With no eventfd open it stays set until a loop
  // takes it up.
  s.rescan.store(true);
  if (s.wakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(s.wakeFd, &one, sizeof one);
  }
}

void UdevDeviceSource::Impl::Run() {
  olvo::PrepareSignalStack();
  OLVO_CHECK_SEQUENCE(monitorSequence);
  RunLoop();
  OLVO_DETACH_SEQUENCE(monitorSequence);  // a later Start runs a new thread
}

void UdevDeviceSource::Impl::RunLoop() {
  // Called on the monitor thread, so the sink gets the present devices before any OnAdded or
  // OnRemoved.
  sink->OnPresent(Enumerate());
  while (!stop.load()) {
    // poll skips entries with a negative descriptor, so a missing monitor or mount table simply
    // brings no events.
    pollfd fds[3] = {{wakeFd, POLLIN, 0},
                     {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0},
                     {mountFd, POLLPRI, 0}};
    // The time limit wakes the loop when the next warning is due, even if no event comes.
    const int ready = poll(fds, 3, NextWarningMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      TLOG(3, L"waiting for device events failed (%d)", errno);
      return;
    }
    if (stop.load()) return;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      // Reading sets the eventfd back to zero; otherwise poll would return at once from then on.
      [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
    }
    if (fds[1].revents & POLLIN) {
      // Everything queued now, so that a burst is handled in one go.
      while (udev_device* dev = udev_monitor_receive_device(monitor)) {
        Handle(dev);
        udev_device_unref(dev);
      }
    }
    const bool mountsChanged = (fds[2].revents & (POLLPRI | POLLERR)) != 0;
    // Read out before CheckMounts reads the table, so a change during that check flags it again
    // and leads to another look.
    if (mountsChanged) DrainMountFd();
    // When the table has changed, the exchange is not evaluated, so a rescan asked for at the same
    // time stays noted for the next pass.
    if (mountsChanged || rescan.exchange(false)) CheckMounts();
    WarnUnmounted();
  }
}

// The kernel flags a changed table until it is read again.
void UdevDeviceSource::Impl::DrainMountFd() {
  char buffer[4096];
  // Reading starts at the beginning again, because the last read left the position at the end.
  lseek(mountFd, 0, SEEK_SET);
  while (read(mountFd, buffer, sizeof buffer) > 0) {
  }
}

std::vector<DeviceInterface> UdevDeviceSource::Impl::Enumerate() {
  std::vector<DeviceInterface> present;
  // USB devices first, so that their usbIDs are known to their children.
  for (const char* subsystem : {"usb", "tty", "block"}) {
    udev_enumerate* one = udev_enumerate_new(context);
    if (!one) continue;
    udev_enumerate_add_match_subsystem(one, subsystem);
    udev_enumerate_scan_devices(one);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(one)) {
      udev_device* dev = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
      if (!dev) continue;
      if (auto iface = Take(dev)) present.push_back(std::move(*iface));
      udev_device_unref(dev);
    }
    udev_enumerate_unref(one);
  }
  if (mountFd >= 0) DrainMountFd();
  return present;
}

std::optional<DeviceInterface> UdevDeviceSource::Impl::Take(udev_device* dev) {
  const char* subsystem = udev_device_get_subsystem(dev);
  const std::string syspath = udev_device_get_syspath(dev);
  if (Is(subsystem, "usb")) {
    // Interfaces of a device also have the subsystem "usb" and are left out by their devtype. The
    // lookup drops a device that both the enumeration and the monitor bring.
    if (!Is(udev_device_get_devtype(dev), "usb_device") || usbDevices.count(syspath)) return std::nullopt;
    const CString usbId = UsbIdOf(dev);
    usbDevices[syspath] = usbId;
    return DeviceInterface{DeviceInterfaceKind::UsbDevice, usbId, CString::FromUtf8(syspath), syspath};
  }
  if (!Is(subsystem, "tty") && !Is(subsystem, "block")) return std::nullopt;
  if (ttys.count(syspath) || blocks.count(syspath)) return std::nullopt;
  udev_device* usb = UsbParent(dev);
  const char* devnode = udev_device_get_devnode(dev);
  if (!usb || !devnode) return std::nullopt;  // not on USB, or no device node
  const std::string usbPath = udev_device_get_syspath(usb);
  auto known = usbDevices.find(usbPath);
  // If the parent has not been recorded, its id is built from its own attributes in the same way.
  const CString usbId = known != usbDevices.end() ? known->second : UsbIdOf(usb);
  if (Is(subsystem, "tty")) {
    ttys[syspath] = usbId;
    return DeviceInterface{DeviceInterfaceKind::Modem, usbId, Text(devnode), syspath};
  }
  Block block;
  block.usbId = usbId;
  block.devnum = udev_device_get_devnum(dev);
  block.devnode = devnode;
  block.since = Clock::now();
  // CheckMount has to work on the entry in the map, not on the local copy, so that the mount it
  // notes is remembered.
  Block& stored = blocks[syspath] = block;
  auto volume = CheckMount(syspath, stored, MountTable::Read(mountInfoPath));
  if (!volume) {
    TLOG(1, L"volume %s of %s is not mounted yet: it is reported once it is mounted", Text(devnode), usbId);
  }
  return volume;
}

// Returns a volume only when its mount root is new or has changed. An unmount is logged and starts
// the waiting time afresh, but is not reported to the sink.
std::optional<DeviceInterface> UdevDeviceSource::Impl::CheckMount(const std::string& syspath, Block& block,
                                                                  const MountTable& table) {
  const auto mount = table.Find(block.devnum);
  if (!mount) {
    if (!block.mountedAt.empty()) {
      TLOG(1, L"volume %s of %s was unmounted from %s", Text(block.devnode.c_str()), block.usbId,
           CString::FromUtf8(block.mountedAt));
      block.mountedAt.clear();
      block.since = Clock::now();
      block.warned = false;
    }
    return std::nullopt;
  }
  // The same root has been reported already. A volume that moves from /media/a to /media/b is
  // reported again with the new root.
  if (mount->root == block.mountedAt) return std::nullopt;
  block.mountedAt = mount->root;
  if (mount->readOnly) {
    TLOG(3, L"volume %s of %s is mounted read-only at %s: nothing can be copied to it", Text(block.devnode.c_str()),
         block.usbId, CString::FromUtf8(mount->root));
  }
  TLOG(1, L"volume %s of %s is mounted at %s", Text(block.devnode.c_str()), block.usbId, CString::FromUtf8(mount->root));
  return DeviceInterface{DeviceInterfaceKind::Volume, block.usbId, CString::FromUtf8(mount->root), syspath};
}

void UdevDeviceSource::Impl::CheckMounts() {
  OLVO_CHECK_SEQUENCE(monitorSequence);
  const MountTable table = MountTable::Read(mountInfoPath);
  for (auto& [syspath, block] : blocks) {
    if (auto iface = CheckMount(syspath, block, table)) sink->OnAdded(std::move(*iface));
  }
}

void UdevDeviceSource::Impl::Handle(udev_device* dev) {
  OLVO_CHECK_SEQUENCE(monitorSequence);
  const char* action = udev_device_get_action(dev);
  const std::string syspath = udev_device_get_syspath(dev);
  // Removal of a USB device drops its ttys and block devices by path and is reported once, by
  // usbID. Their own remove events find nothing if they come later.
  if (Is(action, "remove")) {
    auto usb = usbDevices.find(syspath);
    if (usb != usbDevices.end()) {
      // Copied, because the erase below destroys the entry.
      const CString usbId = usb->second;
      usbDevices.erase(usb);
      std::erase_if(ttys, [&](const auto& e) { return StartsWithPath(e.first, syspath); });
      std::erase_if(blocks, [&](const auto& e) { return StartsWithPath(e.first, syspath); });
      sink->OnRemoved(usbId);
      return;
    }
    // A tty or block device that goes by itself is forgotten without a report.
    ttys.erase(syspath);
    blocks.erase(syspath);
    return;
  }
  if (Is(action, "add")) {
    if (auto iface = Take(dev)) sink->OnAdded(std::move(*iface));
    return;
  }
  if (Is(action, "change")) {
    auto block = blocks.find(syspath);
    // Change events for anything but a recorded block device are ignored.
    if (block == blocks.end()) return;
    if (auto iface = CheckMount(syspath, block->second, MountTable::Read(mountInfoPath))) sink->OnAdded(std::move(*iface));
  }
}

// A block device of a USB device whose other block device is mounted (the
// disk of a mounted partition) waits for nothing.
bool UdevDeviceSource::Impl::Waiting(const Block& block) const {
  if (!block.mountedAt.empty() || block.warned) return false;
  // With the disk sdb unmounted and its partition sdb1 mounted, both share one usbID, so sdb is
  // not waiting and gives no warning.
  return std::none_of(blocks.begin(), blocks.end(), [&](const auto& e) {
    return e.second.usbId == block.usbId && !e.second.mountedAt.empty();
  });
}

// Gives poll its time limit: the time to the earliest warning, or -1 for no limit when no volume
// is waiting.
int UdevDeviceSource::Impl::NextWarningMs() const {
  std::optional<Clock::time_point> next;
  for (const auto& [syspath, block] : blocks) {
    if (!Waiting(block)) continue;
    const auto at = block.since + std::chrono::milliseconds(kUnmountedWarningMs);
    if (!next || at < *next) next = at;
  }
  if (!next) return -1;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
  // The cast cuts fractions off, so 0.6 ms left would become 0 and poll would return too early,
  // again and again; one more millisecond wakes it after the deadline. A deadline already past
  // gives 0.
  return static_cast<int>(std::clamp<long long>(ms + 1, 0, kUnmountedWarningMs));
}

void UdevDeviceSource::Impl::WarnUnmounted() {
  const auto now = Clock::now();
  for (auto& [syspath, block] : blocks) {
    if (!Waiting(block)) continue;
    if (now < block.since + std::chrono::milliseconds(kUnmountedWarningMs)) continue;
    // This also takes the block out of NextWarningMs; otherwise its past deadline would keep the
    // time limit at 0 and the loop would spin.
    block.warned = true;
    TLOG(3, L"volume %s of %s is still not mounted: mount it (for example in the file manager) to reach the earbud's files",
         Text(block.devnode.c_str()), block.usbId);
  }
}
