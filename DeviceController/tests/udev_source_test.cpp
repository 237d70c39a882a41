// The libudev source against a mocked device tree. These tests need the
// umockdev preload library and run under umockdev-wrapper (a test of its
// own in CTest); run directly they skip themselves.
#include <gtest/gtest.h>

#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>

#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/UdevDeviceSource.h"
#include "DetectionTestSupport.h"
#include "olvo/testing/TempFolder.h"

// The mocked device tree is not ours to check: umockdev's testbed (on the
// test's thread, through GLib and its own libudev calls) and its preload
// library (under the source's monitor thread) share state without locks
// ThreadSanitizer can see, and libudev seeds its hash tables once per
// process from whichever thread comes first.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libudev.so\nrace:libumockdev.so\nrace:libumockdev-preload.so\nrace:libglib-2.0.so\n";
}

namespace {

// What a source reports, kept in order.
class RecordingSink : public IDeviceSourceSink {
 public:
  void OnPresent(std::vector<DeviceInterface> interfaces) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_present = std::move(interfaces);
    m_hasPresent = true;
    m_changed.notify_all();
  }
  void OnAdded(DeviceInterface iface) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_added.push_back(std::move(iface));
    m_changed.notify_all();
  }
  void OnRemoved(CString usbId) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_removed.push_back(usbId);
    m_changed.notify_all();
  }
  bool Wait(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(10), done);
  }
  std::vector<DeviceInterface> Present() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_present;
  }
  std::vector<DeviceInterface> Added() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_added;
  }
  std::vector<CString> Removed() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_removed;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_hasPresent = false;
  std::vector<DeviceInterface> m_present, m_added;
  std::vector<CString> m_removed;
};

const DeviceInterface* FindKind(const std::vector<DeviceInterface>& list, DeviceInterfaceKind kind) {
  for (const auto& i : list) {
    if (i.kind == kind) return &i;
  }
  return nullptr;
}

// A mocked device tree with an earbud built the way the kernel shows one:
// the composite USB device, its modem and mass-storage interfaces, a tty
// below the first and a disk below the second.
class UdevSourceTest : public ::testing::Test {
 protected:
  // libudev checks that each device it looks up by path lies on sysfs
  // (fstatfs on the path's descriptor). Under umockdev that check goes
  // through the preload library, which names the descriptor in a buffer
  // shared by all threads and taken without its lock: when the test's
  // thread (announcing a device) and the source's monitor thread (finding
  // a device's USB parent) check at once, one of them reads the other's
  // descriptor, the mocked device seems not to be on sysfs, and the lookup
  // fails ("failed to map fd to a path"; the announcement is then dropped:
  // "uevent_sender_send: No such device"). The mocked tree is sysfs by
  // construction, so the check is turned off for these cases (libudev's own
  // switch for testing), once, before any of their threads runs.
  static void SetUpTestSuite() {
    const char* verify = getenv("SYSTEMD_DEVICE_VERIFY_SYSFS");
    if (!verify || strcmp(verify, "0") != 0) setenv("SYSTEMD_DEVICE_VERIFY_SYSFS", "0", 1);
  }

  void SetUp() override {
    const char* preload = getenv("LD_PRELOAD");
    if (!preload || !strstr(preload, "libumockdev-preload")) GTEST_SKIP() << "needs umockdev-wrapper";
    m_testbed = umockdev_testbed_new();
    m_dir.emplace("olvo-mountinfo");
    m_mountInfo = *m_dir / "mountinfo";
    WriteMountInfo("");
  }
  void TearDown() override {
    if (m_source) m_source->Stop();
    if (m_testbed) g_object_unref(m_testbed);
    m_dir.reset();
  }

  void WriteMountInfo(const std::string& extra) {
    std::ofstream out(m_mountInfo);
    out << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" << extra;
  }
  std::string Mounted(const char* device, const char* root) {
    return std::string("95 22 ") + device + " / " + root + " rw,nosuid shared:50 - vfat /dev/sdb rw\n";
  }

  // Adds the earbud (or another device with other ids); the testbed
  // announces each device as it is added. Returns the sysfs paths, the USB
  // device first.
  std::vector<std::string> AddEarbud(const char* name = "1-1", const char* vid = "1a2b", const char* serial = "abc123",
                                     const char* tty = "ttyACM0", const char* disk = "sdb", const char* devnum = "8:16") {
    std::vector<gchar*> paths;
    gchar* usb = umockdev_testbed_add_device(m_testbed, "usb", name, nullptr,
                                             "idVendor", vid, "idProduct", "3c4d", "serial", serial, nullptr,
                                             "DEVTYPE", "usb_device", nullptr);
    const std::string iface0 = std::string(name) + ":1.0", iface2 = std::string(name) + ":1.2";
    gchar* modem = umockdev_testbed_add_device(m_testbed, "usb", iface0.c_str(), usb, "bInterfaceClass", "02", nullptr,
                                               "DEVTYPE", "usb_interface", nullptr);
    gchar* storage = umockdev_testbed_add_device(m_testbed, "usb", iface2.c_str(), usb, "bInterfaceClass", "08",
                                                 nullptr, "DEVTYPE", "usb_interface", nullptr);
    const std::string ttyNode = std::string("/dev/") + tty, diskNode = std::string("/dev/") + disk;
    const std::string numbers = devnum, major = numbers.substr(0, numbers.find(':')),
                      minor = numbers.substr(numbers.find(':') + 1);
    gchar* ttyPath = umockdev_testbed_add_device(m_testbed, "tty", tty, modem, "dev", "166:0", nullptr, "DEVNAME",
                                                 ttyNode.c_str(), "MAJOR", "166", "MINOR", "0", nullptr);
    gchar* diskPath = umockdev_testbed_add_device(m_testbed, "block", disk, storage, "dev", devnum, nullptr, "DEVNAME",
                                                  diskNode.c_str(), "DEVTYPE", "disk", "MAJOR", major.c_str(), "MINOR",
                                                  minor.c_str(), nullptr);
    std::vector<std::string> result;
    for (gchar* p : {usb, modem, storage, ttyPath, diskPath}) {
      result.push_back(p);
      g_free(p);
    }
    return result;
  }
  // Unplugs: the kernel removes the children first, the USB device last.
  void Unplug(const std::vector<std::string>& paths) {
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      umockdev_testbed_uevent(m_testbed, it->c_str(), "remove");
      umockdev_testbed_remove_device(m_testbed, it->c_str());
    }
  }

  void Start() {
    m_source = std::make_unique<UdevDeviceSource>(m_mountInfo);
    ASSERT_TRUE(m_source->Start(&m_sink));
    ASSERT_TRUE(m_sink.Wait([&] { return m_sink.m_hasPresent; }));
  }

  UMockdevTestbed* m_testbed = nullptr;
  std::optional<olvotest::TempFolder> m_dir;  // made once the test runs under the wrapper
  std::string m_mountInfo;
  RecordingSink m_sink;
  std::unique_ptr<UdevDeviceSource> m_source;
};

const CString kEarbud = L"USB\\VID_1A2B&PID_3C4D\\ABC123";

TEST_F(UdevSourceTest, BothSidesOfAnEarbudPresentAtStartCarryOneUsbId) {
  AddEarbud();
  WriteMountInfo(Mounted("8:16", "/media/user/NUVIK\\040R"));
  Start();
  const auto present = m_sink.Present();
  const auto* usb = FindKind(present, DeviceInterfaceKind::UsbDevice);
  const auto* modem = FindKind(present, DeviceInterfaceKind::Modem);
  const auto* volume = FindKind(present, DeviceInterfaceKind::Volume);
  ASSERT_TRUE(usb && modem && volume) << present.size();
  EXPECT_EQ(usb->usbId, kEarbud);
  EXPECT_EQ(modem->usbId, kEarbud);
  EXPECT_EQ(volume->usbId, kEarbud);
  EXPECT_EQ(modem->path, CString(L"/dev/ttyACM0"));
  EXPECT_EQ(volume->path, CString(L"/media/user/NUVIK R"));
}

TEST_F(UdevSourceTest, ArrivalVolumeOnceMountedAndRemovalOfTheUsbDevice) {
  Start();
  EXPECT_TRUE(m_sink.Present().empty());
  const auto paths = AddEarbud();
  ASSERT_TRUE(m_sink.Wait([&] { return m_sink.m_added.size() >= 2; }));
  auto added = m_sink.Added();
  ASSERT_EQ(added.size(), 2u);  // no volume: it is not mounted
  EXPECT_EQ(added[0].kind, DeviceInterfaceKind::UsbDevice);
  EXPECT_EQ(added[1].kind, DeviceInterfaceKind::Modem);
  EXPECT_EQ(added[0].usbId, kEarbud);
  EXPECT_EQ(added[1].usbId, kEarbud);

  WriteMountInfo(Mounted("8:16", "/media/user/NUVIK"));
  m_source->RescanMounts();
  ASSERT_TRUE(m_sink.Wait([&] { return m_sink.m_added.size() >= 3; }));
  added = m_sink.Added();
  EXPECT_EQ(added[2].kind, DeviceInterfaceKind::Volume);
  EXPECT_EQ(added[2].usbId, kEarbud);
  EXPECT_EQ(added[2].path, CString(L"/media/user/NUVIK"));

  Unplug(paths);
  ASSERT_TRUE(m_sink.Wait([&] { return !m_sink.m_removed.empty(); }));
  EXPECT_EQ(m_sink.Removed(), std::vector<CString>{kEarbud});

  // Plugged in again (the kernel hands out new node names): all anew.
  AddEarbud("1-1", "1a2b", "abc123", "ttyACM1", "sdc", "8:32");
  WriteMountInfo(Mounted("8:32", "/media/user/NUVIK"));
  m_source->RescanMounts();
  ASSERT_TRUE(m_sink.Wait([&] { return m_sink.m_added.size() >= 6; }));
  added = m_sink.Added();
  EXPECT_EQ(added[5].kind, DeviceInterfaceKind::Volume);
}

// The whole detector on the real source: the earbud is announced, a
// foreign device is not.
TEST_F(UdevSourceTest, TheDetectorAnnouncesTheEarbudOnly) {
  AddEarbud();
  AddEarbud("2-1", "046d", "OTHER", "ttyACM1", "sdc", "8:32");
  WriteMountInfo(Mounted("8:16", "/media/user/NUVIK") + Mounted("8:32", "/media/user/STICK"));
  dctest::RecordingDelegate delegate;
  DeviceNotifier notifier(std::make_unique<UdevDeviceSource>(m_mountInfo), EarbudUsbIds{});
  notifier.SetDelegate(&delegate);
  ASSERT_TRUE(notifier.Start());
  ASSERT_TRUE(delegate.WaitForCalls(3));
  notifier.Flush();
  const std::string id = kEarbud.ToUtf8();
  EXPECT_EQ(delegate.Texts(), (std::vector<std::string>{"+" + id + " usb", "+" + id + " modem", "+" + id + " volume"}));
  notifier.Shutdown();
}

}  // namespace
