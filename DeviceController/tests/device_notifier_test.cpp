/*
 * Feeds a DeviceNotifier from a device source and compares the reports its delegate gets with an
 * expected list of texts: + or - for arrival or removal, then the id and, for arrivals, the kind
 * of report. Reports are delivered on a thread other than the test's, so the tests call Flush
 * before reading them or wait for a number of calls. The first fixture plugs and unplugs devices
 * in memory; the second lets the source follow description files in a folder. The last tests cover
 * which source is chosen and how a description is parsed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "DetectionTestSupport.h"
#include "JobTestSupport.h"
#include "TestSupport.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/DeviceSourceFactory.h"
#include "devicecontroller/SimDeviceSource.h"
#include "devicecontroller/UdevDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"
#include "olvo/debug_output.h"

namespace {

using dctest::RecordingDelegate;

// The vendor and product ids stay at the defaults of SimUsbDevice, which have to match the 1A2B
// and 3C4D that Id writes out.
SimUsbDevice Earbud(const std::string& serial, bool mounted = true) {
  SimUsbDevice d;
  d.serial = serial;
  d.tty = "/dev/pts/sim-" + serial;
  d.volume = "/tmp/volume-" + serial;
  d.mounted = mounted;
  return d;
}

std::string Id(const std::string& serial) { return "USB\\VID_1A2B&PID_3C4D\\" + serial; }

// A mounted earbud gives three reports in this order; without a volume the third is left out until
// it is mounted.
std::vector<std::string> Announced(const std::string& serial, bool withVolume = true) {
  std::vector<std::string> out = {"+" + Id(serial) + " usb", "+" + Id(serial) + " modem"};
  if (withVolume) out.push_back("+" + Id(serial) + " volume");
  return out;
}

// The fold over the comma operator appends the parts from left to right, so expected reports keep
// the order of the arguments.
template <class... V>
std::vector<std::string> Concat(const V&... parts) {
  std::vector<std::string> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

// The detector on a simulated source, with the built-in earbud ids.
class DeviceNotifierTest : public ::testing::Test {
 protected:
  DeviceNotifierTest() {
    auto source = std::make_unique<SimDeviceSource>();
    m_source = source.get();
    m_notifier = std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{});
    m_notifier->SetDelegate(&m_delegate);
  }
  ~DeviceNotifierTest() override { m_notifier->Shutdown(); }

  std::vector<std::string> Settled() {
    m_notifier->Flush();
    return m_delegate.Texts();
  }

  // Declared before the notifier and so destroyed after it, because the notifier is given a
  // pointer to it.
  RecordingDelegate m_delegate;
  SimDeviceSource* m_source = nullptr;  // owned by the notifier
  std::unique_ptr<DeviceNotifier> m_notifier;
};

TEST_F(DeviceNotifierTest, TwoEarbudsPresentAtStartAreAnnouncedInOrderOnOneThread) {
  // Plugged in the reverse of the expected order, so that the list below shows the reports sorted
  // rather than in plugging order.
  m_source->Plug(Earbud("SIM0002"));
  m_source->Plug(Earbud("SIM0001"));
  ASSERT_TRUE(m_notifier->Start());
  EXPECT_EQ(Settled(), Concat(Announced("SIM0001"), Announced("SIM0002")));

  const auto calls = m_delegate.Calls();
  ASSERT_FALSE(calls.empty());
  std::set<std::thread::id> threads;
  for (const auto& c : calls) threads.insert(c.thread);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(calls[1].path, L"/dev/pts/sim-SIM0001");
  EXPECT_EQ(calls[2].path, L"/tmp/volume-SIM0001");
}

TEST_F(DeviceNotifierTest, ThreeEarbudsAtStartGiveOneMultiDeviceReportUntilOneIsUnplugged) {
  m_source->Plug(Earbud("SIM0001", /*mounted=*/false));
  m_source->Plug(Earbud("SIM0002"));
  m_source->Plug(Earbud("SIM0003"));
  ASSERT_TRUE(m_notifier->Start());
  const auto first = Settled();
  ASSERT_EQ(first, std::vector<std::string>{"+ConnectMultiDevice usb"});
  EXPECT_TRUE(m_delegate.Calls()[0].path.empty());
  EXPECT_EQ(m_delegate.Calls()[0].usbId, L"ConnectMultiDevice");

  // Nothing comes out while three are counted, not even a late mount.
  m_source->Mount("SIM0001");
  // A fourth earbud changes nothing, and it stays out of the count: with SIM0003 gone, SIM0001 and
  // SIM0002 are announced but SIM0009 is not.
  m_source->Plug(Earbud("SIM0009"));
  EXPECT_EQ(Settled().size(), 1u);

  m_delegate.Clear();
  m_source->Unplug("SIM0003");
  // The late volume of the first earbud is announced with the rest.
  const auto after = Settled();
  std::vector<std::string> expected = {"-" + Id("SIM0003")};
  auto left = Concat(Announced("SIM0001"), Announced("SIM0002"));
  EXPECT_EQ(after.front(), expected.front());
  // The removal has to come first, but the order among the remaining reports is not fixed, hence
  // the multisets.
  EXPECT_EQ(std::multiset<std::string>(after.begin() + 1, after.end()),
            std::multiset<std::string>(left.begin(), left.end()));
}

// One device is there at the start and differs in the vendor id, the other comes later and differs
// in the product id. Either mismatch keeps arrival and removal away from the delegate.
TEST_F(DeviceNotifierTest, AForeignDeviceOnlyLogs) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  SimUsbDevice foreign = Earbud("OTHER1");
  foreign.vendorId = 0x046D;
  m_source->Plug(foreign);
  ASSERT_TRUE(m_notifier->Start());
  SimUsbDevice otherModel = Earbud("OTHER2");
  otherModel.productId = 0x3C4E;
  m_source->Plug(otherModel);
  m_source->Unplug("OTHER1");
  m_source->Unplug("OTHER2");
  EXPECT_TRUE(Settled().empty());
  EXPECT_NE(capture.Text().find("USB\\VID_046D&PID_3C4D\\OTHER1"), std::string::npos);
  EXPECT_NE(capture.Text().find("USB\\VID_1A2B&PID_3C4E\\OTHER2"), std::string::npos);
}

TEST_F(DeviceNotifierTest, ArrivalsWhileStoppedAreDroppedButRemovalsArrive) {
  ASSERT_TRUE(m_notifier->Start());
  m_notifier->SetStopFlag();
  m_source->Plug(Earbud("SIM0001"));
  EXPECT_TRUE(Settled().empty());
  // A removal is reported even though its arrival was dropped, so a receiver must cope with the
  // removal of an id it has not seen.
  m_source->Unplug("SIM0001");
  EXPECT_EQ(Settled(), std::vector<std::string>{"-" + Id("SIM0001")});

  // Start again clears the flag only: nothing is enumerated a second time.
  m_delegate.Clear();
  ASSERT_TRUE(m_notifier->Start());
  m_source->Plug(Earbud("SIM0002"));
  EXPECT_EQ(Settled(), Announced("SIM0002"));
}

TEST_F(DeviceNotifierTest, StartTwiceEnumeratesOnce) {
  m_source->Plug(Earbud("SIM0001"));
  ASSERT_TRUE(m_notifier->Start());
  // Returns true again, but a second enumeration would show as six reports instead of three.
  ASSERT_TRUE(m_notifier->Start());
  EXPECT_EQ(Settled(), Announced("SIM0001"));
}

// Unplug and plug again in quick succession, with a slow receiver so that
// the reports queue up: they come out in the order they happened, so the
// receiver never keeps an earbud that is gone nor loses one that is there.
TEST_F(DeviceNotifierTest, QuickUnplugAndReplugKeepTheirOrder) {
  m_delegate.OnCall([] { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
  m_source->Plug(Earbud("SIM0001"));
  ASSERT_TRUE(m_notifier->Start());
  std::vector<std::string> expected = Announced("SIM0001");
  for (int i = 0; i < 25; ++i) {
    m_source->Unplug("SIM0001");
    m_source->Plug(Earbud("SIM0001"));
    // Each round adds one removal and three arrivals: with the first three, 25 rounds make 103
    // reports.
    expected.push_back("-" + Id("SIM0001"));
    auto again = Announced("SIM0001");
    expected.insert(expected.end(), again.begin(), again.end());
  }
  EXPECT_EQ(Settled(), expected);
}

TEST_F(DeviceNotifierTest, ClearingTheDelegateWaitsForACallUnderWay) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  m_delegate.OnCall([&] {
    // Blocks the first call alone; setting the promise a second time would throw.
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
  });
  ASSERT_TRUE(m_notifier->Start());
  m_source->Plug(Earbud("SIM0001"));
  entered.get_future().wait();
  auto cleared = std::async(std::launch::async, [&] { m_notifier->SetDelegate(nullptr); });
  // Here the timeout is the wanted outcome: SetDelegate has to stay blocked while the call is
  // held.
  EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(cleared.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Nothing reaches the receiver once clearing it has returned.
  const size_t seen = m_delegate.Calls().size();
  m_source->Plug(Earbud("SIM0002"));
  m_source->Unplug("SIM0001");
  m_notifier->Flush();
  EXPECT_EQ(m_delegate.Calls().size(), seen);
}

// The delegate is called outside the notifier's locks: from inside its
// call it may hand the reports to another delegate, which gets the next one.
TEST_F(DeviceNotifierTest, ADelegateMayReplaceItselfFromInsideItsCall) {
  RecordingDelegate second;
  std::atomic<bool> first{true};
  m_delegate.OnCall([&] {
    // Called from another thread, SetDelegate waits for the call under way; from inside that call
    // it must return, or it would wait for itself.
    if (first.exchange(false)) m_notifier->SetDelegate(&second);
  });
  ASSERT_TRUE(m_notifier->Start());
  m_source->Plug(Earbud("SIM0001"));
  m_notifier->Flush();
  EXPECT_EQ(m_delegate.Texts(), (std::vector<std::string>{"+" + Id("SIM0001") + " usb"}));
  EXPECT_EQ(second.Texts(), (std::vector<std::string>{"+" + Id("SIM0001") + " modem", "+" + Id("SIM0001") + " volume"}));
  // second is a local and dies before the fixture shuts the notifier down, so it has to be
  // detached first.
  m_notifier->SetDelegate(nullptr);
}

TEST_F(DeviceNotifierTest, NothingIsReportedAfterShutdown) {
  ASSERT_TRUE(m_notifier->Start());
  m_notifier->Shutdown();
  m_source->Plug(Earbud("SIM0001"));
  m_source->Unplug("SIM0001");
  // Flush must still return after Shutdown, and the fixture's destructor calls Shutdown once more.
  m_notifier->Flush();
  EXPECT_TRUE(m_delegate.Calls().empty());
  EXPECT_FALSE(m_notifier->Start());
}

// The running program on simulated earbuds: the earbud simulator writes one
// description file per earbud into a folder the source follows.
class AnnounceFolderTest : public ::testing::Test {
 protected:
  ~AnnounceFolderTest() override {
    if (m_notifier) m_notifier->Shutdown();
  }
  // Writes under a .tmp name and renames, so the source following the folder finds no half-written
  // .earbud file. The inner block closes the stream first; renaming earlier could publish a file
  // whose text is still in the buffer.
  void Describe(const earbudsim::SimulatedEarbud& e, const std::string& serial, const char* extra = "") {
    const std::string final = m_dir + "/" + serial + ".earbud", temp = final + ".tmp";
    {
      std::ofstream out(temp);
      out << "vid=1A2B\npid=3C4D\nserial=" << serial << "\ntty=" << e.TtyPath() << "\nvolume=" << e.VolumeDir()
          << "\n" << extra;
    }
    std::filesystem::rename(temp, final);
  }
  void StartOn(std::unique_ptr<IDeviceSource> source) {
    m_notifier = std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{});
    m_notifier->SetDelegate(&m_delegate);
    ASSERT_TRUE(m_notifier->Start());
  }

  dctest::TempFolder m_folder{"olvo-announce"};
  const std::string m_dir = m_folder.Path();
  RecordingDelegate m_delegate;
  std::unique_ptr<DeviceNotifier> m_notifier;
};

TEST_F(AnnounceFolderTest, PlugMountAndUnplugFollowTheDescriptionFiles) {
  earbudsim::SimulatedEarbud left, right;
  ASSERT_TRUE(left.Start());
  ASSERT_TRUE(right.Start());
  Describe(left, "SIM0001");
  std::unique_ptr<IDeviceSource> source;
  {
    dctest::ScopedEnv simulated(kSimulatedEarbudsVariable, m_dir);
    source = CreateDeviceSource();
  }
  ASSERT_NE(dynamic_cast<SimDeviceSource*>(source.get()), nullptr);
  StartOn(std::move(source));
  ASSERT_TRUE(m_delegate.WaitForCalls(3));
  EXPECT_EQ(m_delegate.Calls()[1].path, CString::FromUtf8(left.TtyPath()).str());
  EXPECT_EQ(m_delegate.Calls()[2].path, CString::FromUtf8(left.VolumeDir()).str());

  Describe(right, "SIM0002", "mounted=0\n");
  ASSERT_TRUE(m_delegate.WaitForCalls(5));
  // The same file rewritten with mounted=1 adds one report, the volume. The counts run 3, then 5
  // without a volume, 6 after the mount and 7 after the removal.
  Describe(right, "SIM0002", "mounted=1\n");
  ASSERT_TRUE(m_delegate.WaitForCalls(6));
  std::filesystem::remove(m_dir + "/SIM0001.earbud");
  ASSERT_TRUE(m_delegate.WaitForCalls(7));
  m_notifier->Flush();
  EXPECT_EQ(m_delegate.Texts(),
            Concat(Announced("SIM0001"), Announced("SIM0002", false),
                   std::vector<std::string>{"+" + Id("SIM0002") + " volume", "-" + Id("SIM0001")}));
}

TEST(DeviceSourceFactoryTest, UdevUnlessSimulatedEarbudsAreAsked) {
  dctest::ScopedEnv noSimulation(kSimulatedEarbudsVariable, nullptr);
  auto real = CreateDeviceSource();
  EXPECT_NE(dynamic_cast<UdevDeviceSource*>(real.get()), nullptr);
  // The folder given as an argument is enough, although the variable is unset.
  auto simulated = CreateDeviceSource("/tmp/olvo-announce-option");
  EXPECT_NE(dynamic_cast<SimDeviceSource*>(simulated.get()), nullptr);
}

TEST(SimUsbDeviceTest, DescriptionFiles) {
  auto d = SimUsbDevice::FromDescription("vid=04e8\npid=6860\nserial=R58\ntty=/dev/pts/3\nvolume=/tmp/v\nmounted=0\n");
  ASSERT_TRUE(d);
  // The lower-case 04e8 comes out as VID_04E8, so the id does not depend on how the description
  // spells it.
  EXPECT_EQ(d->UsbId(), CString(L"USB\\VID_04E8&PID_6860\\R58"));
  EXPECT_EQ(d->tty, "/dev/pts/3");
  EXPECT_FALSE(d->mounted);
  EXPECT_FALSE(SimUsbDevice::FromDescription("vid=1A2B\npid=3C4D\n"));           // no serial
  EXPECT_FALSE(SimUsbDevice::FromDescription("vid=zz\npid=3C4D\nserial=A\n"));   // no hex id
  // Five hex digits do not fit a 16-bit id.
  EXPECT_FALSE(SimUsbDevice::FromDescription("vid=12345\npid=3C4D\nserial=A\n"));
}

}  // namespace
