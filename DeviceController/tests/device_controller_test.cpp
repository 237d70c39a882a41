#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JobTestFakes.h"
#include "JobTestSupport.h"
#include "SimPairTimings.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"

namespace {

using earbudsim::Reply;
namespace fs = std::filesystem;

struct RaisedEvent {
  CString id;
  int event;
};

// The application's receiver: records every device event.
class RecordingDeviceEvents : public DeviceEventDelegate {
 public:
  void OnDeviceEvent(CString deviceID, int event) override {
    // Under the lock: a waiter may destroy this recorder once it sees the event.
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back({deviceID, event});
    m_changed.notify_all();
  }
  std::vector<int> EventsOf(const CString& id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<int> out;
    for (const auto& e : m_events)
      if (e.id == id) out.push_back(e.event);
    return out;
  }
  // "id:event ..." for failure messages.
  std::string Text() const {
    std::string out;
    for (const auto& e : All()) out += e.id.ToUtf8() + ":" + std::to_string(e.event) + " ";
    return out;
  }
  std::vector<RaisedEvent> All() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }
  bool WaitFor(const CString& id, int event, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& e : m_events)
        if (e.id == id && e.event == event) return true;
      return false;
    });
  }

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<RaisedEvent> m_events;
};

// For earbuds that stay silent to one command: its three tries end well
// before the side's wait does, and every answered exchange has a second,
// even on a busy machine (150 ms made a slow answer count as silence).
DeviceLinkTimings SilenceTimings() {
  DeviceLinkTimings t = dctest::SimPairTimings();
  t.exchangeTimeoutMs = 1000;
  t.sideWaitMs = 6000;
  return t;
}

earbudsim::Identity LeftSub(const char* serial) {
  earbudsim::Identity id;
  id.serial = serial;
  id.role = "SUB";
  id.side = "LEFT";
  id.btId = "00:11:22:33:44:66";
  id.peerBtId = "00:11:22:33:44:55";
  return id;
}

earbudsim::Identity RightMain(const char* serial) {
  earbudsim::Identity id;
  id.serial = serial;
  id.version = "2.0.1";
  id.model = "NUVIK-R";
  return id;
}

// The device controller on simulated earbuds: real pseudo-terminals, real
// folders as volumes, and the simulated device source under the detector.
class DeviceControllerTest : public ::testing::Test {
 protected:
  void MakeController(const DeviceLinkTimings& timings = dctest::SimPairTimings()) {
    auto source = std::make_unique<SimDeviceSource>();
    m_source = source.get();
    auto notifier = std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{});
    m_notifier = notifier.get();
    m_controller = std::make_unique<DeviceController>(std::move(notifier), timings);
    m_controller->SetDeviceEventDelegate(&m_events);
  }
  void TearDown() override {
    if (m_controller) m_controller->SetDeviceEventDelegate(nullptr);
    m_controller.reset();
  }

  earbudsim::SimulatedEarbud& AddEarbud(earbudsim::Identity identity) {
    m_earbuds.push_back(std::make_unique<earbudsim::SimulatedEarbud>(std::move(identity)));
    EXPECT_TRUE(m_earbuds.back()->Start());
    return *m_earbuds.back();
  }
  static SimUsbDevice Usb(const earbudsim::SimulatedEarbud& sim, bool mounted = true) {
    SimUsbDevice d;
    d.serial = sim.State().serial;
    d.tty = sim.TtyPath();
    d.volume = sim.VolumeDir();
    d.mounted = mounted;
    return d;
  }
  static CString Id(const earbudsim::SimulatedEarbud& sim) { return Usb(sim).UsbId(); }

  // One earbud plugged in and run up to Ready.
  CString ReadyEarbud(earbudsim::Identity identity = RightMain("SIMR")) {
    earbudsim::SimulatedEarbud& sim = AddEarbud(std::move(identity));
    m_source->Plug(Usb(sim));
    m_controller->Run();
    const CString id = Id(sim);
    EXPECT_TRUE(m_events.WaitFor(id, kDeviceReady));
    return id;
  }

  RecordingDeviceEvents m_events;
  std::vector<std::unique_ptr<earbudsim::SimulatedEarbud>> m_earbuds;
  SimDeviceSource* m_source = nullptr;   // owned by the notifier
  DeviceNotifier* m_notifier = nullptr;  // owned by the controller
  std::unique_ptr<DeviceController> m_controller;
};

TEST_F(DeviceControllerTest, APairReachesReadyWithItsInformation) {
  DeviceLinkTimings timings = dctest::SimPairTimings();
  timings.secondEarbudWaitMs = 1000;
  MakeController(timings);
  const auto started = std::chrono::steady_clock::now();
  auto& right = AddEarbud(RightMain("SIMR"));
  auto& left = AddEarbud(LeftSub("SIML"));
  m_source->Plug(Usb(right));
  m_source->Plug(Usb(left));
  m_controller->Run();

  ASSERT_TRUE(m_events.WaitFor(Id(right), kDeviceReady)) << m_events.Text();
  ASSERT_TRUE(m_events.WaitFor(Id(left), kDeviceReady)) << m_events.Text();
  EXPECT_EQ(m_controller->GetDeviceCount(), 2);

  struct Expected {
    const earbudsim::SimulatedEarbud* sim;
    const wchar_t *model, *version;
    int main, right;
    const wchar_t *bt, *peer;
  } expected[] = {
      {&right, L"NUVIK-R", L"2.0.1", 1, 1, L"00:11:22:33:44:55", L"66:77:88:99:AA:BB"},
      {&left, L"OLVO-NUVIK", L"1.2.0", 0, 0, L"00:11:22:33:44:66", L"00:11:22:33:44:55"},
  };
  for (const Expected& e : expected) {
    const CString id = Id(*e.sim);
    SCOPED_TRACE(id.ToUtf8());
    EXPECT_EQ(m_events.EventsOf(id), (std::vector<int>{kDeviceConnecting, kDeviceReady}));
    EXPECT_EQ(m_controller->IsDeviceAvailable(id), 1);
    const DeviceInfo* info = m_controller->GetDeviceInfo(id);
    EXPECT_EQ(info->modelName, e.model);
    EXPECT_EQ(info->softwareVersion, e.version);
    EXPECT_EQ(info->mainFlag, e.main);
    EXPECT_EQ(info->rightFlag, e.right);
    EXPECT_EQ(info->btId, e.bt);
    EXPECT_EQ(info->peerBtId, e.peer);
    EXPECT_GT(info->totalBytes, 0u);
    EXPECT_GT(info->freeBytes, 0u);
    EXPECT_LE(info->freeBytes, info->totalBytes);
    StorageMemoryInfo sizes;
    EXPECT_EQ(m_controller->GetStorageMemoryInfo(id, 0, &sizes, 1), 1);
    EXPECT_EQ(sizes.totalBytes, info->totalBytes);
    EXPECT_EQ(e.sim->ReceivedLines(), (std::vector<std::string>{"0006", "0004", "0142", "0143", "0031", "0048"}));
  }

  // The ids the application writes to the other earbud are usable as they are.
  std::shared_ptr<Device> device = m_controller->FindDevice(Id(right));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->SetBtPeerId(m_controller->GetDeviceInfo(Id(left))->btId), 1);
  EXPECT_EQ(right.State().peerBtId, "00:11:22:33:44:66");

  // The second earbud came in time: the wait for it ended without a report.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(timings.secondEarbudWaitMs + 300));
  for (const auto& e : m_events.All()) EXPECT_NE(e.event, kDeviceConnectingOneSide);

  // A third earbud is refused: no event, no device.
  auto& third = AddEarbud(RightMain("SIMX"));
  m_source->Plug(Usb(third));
  m_notifier->Flush();
  EXPECT_TRUE(m_events.EventsOf(Id(third)).empty());
  EXPECT_EQ(m_controller->FindDevice(Id(third)), nullptr);
  EXPECT_EQ(m_controller->GetDeviceCount(), 2);
}

TEST_F(DeviceControllerTest, OneEarbudWithoutItsVolumeGivesConnectingOneSideThenTimeOut) {
  DeviceLinkTimings timings = dctest::SimPairTimings();
  timings.secondEarbudWaitMs = 200;
  timings.sideWaitMs = 1200;
  MakeController(timings);
  auto& sim = AddEarbud(RightMain("SIM1"));
  m_source->Plug(Usb(sim, /*mounted=*/false));
  m_controller->Run();
  const CString id = Id(sim);
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceConnectTimeOut));
  EXPECT_EQ(m_events.EventsOf(id),
            (std::vector<int>{kDeviceConnecting, kDeviceConnectingOneSide, kDeviceConnectTimeOut}));
  EXPECT_EQ(m_controller->IsDeviceAvailable(id), 0);
  // It still counts as one of the two until it is unplugged.
  EXPECT_EQ(m_controller->GetDeviceCount(), 1);
  m_source->Unplug("SIM1");
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceRemoved));
  EXPECT_EQ(m_controller->GetDeviceCount(), 0);
}

TEST_F(DeviceControllerTest, IdentificationFollowsTheRetryRule) {
  struct Case {
    const char* name;
    const char* code;
    Reply reply;
    bool ready;
    std::vector<std::string> sent;
  } cases[] = {
      // An earbud that answers ERROR to an optional read still becomes ready.
      {"error to a read", "0031", Reply::Error(), true, {"0006", "0004", "0142", "0143", "0031", "0048"}},
      // Three failed tries of the third command: the rest is never sent.
      {"silent role", "0142", Reply::Silence(), false, {"0006", "0004", "0142", "0142", "0142"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeController(SilenceTimings());
    auto& sim = AddEarbud(RightMain("SIMI"));
    sim.SetReply(c.code, c.reply);
    m_source->Plug(Usb(sim));
    m_controller->Run();
    const CString id = Id(sim);
    ASSERT_TRUE(m_events.WaitFor(id, c.ready ? kDeviceReady : kDeviceConnectTimeOut));
    EXPECT_EQ(sim.ReceivedLines(), c.sent);
    if (c.ready) {
      EXPECT_TRUE(m_controller->GetDeviceInfo(id)->btId.IsEmpty());
    }
    TearDown();
    m_earbuds.clear();
  }
}

TEST_F(DeviceControllerTest, AFailedReconnectionKeepsEarlierValuesItDidNotRead) {
  MakeController(SilenceTimings());
  const CString id = ReadyEarbud();
  auto& sim = *m_earbuds.front();
  sim.SetReply("0006", Reply::Value("9.9.9"));
  sim.SetReply("0143", Reply::Silence());
  m_source->Unplug(sim.State().serial);
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceRemoved));
  m_source->Plug(Usb(sim));
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceConnectTimeOut));
  // Read once the earbud's threads have ended (the application reads after Ready).
  m_source->Unplug(sim.State().serial);
  m_notifier->Flush();
  const DeviceInfo* info = m_controller->GetDeviceInfo(id);
  EXPECT_EQ(info->softwareVersion, L"9.9.9");       // read again
  EXPECT_EQ(info->btId, L"00:11:22:33:44:55");      // from the first connection
  EXPECT_EQ(info->rightFlag, 1);
}

TEST_F(DeviceControllerTest, CommandsOfAReadyEarbud) {
  MakeController();
  const CString id = ReadyEarbud();
  earbudsim::SimulatedEarbud& sim = *m_earbuds.front();
  std::shared_ptr<Device> device = m_controller->FindDevice(id);
  ASSERT_NE(device, nullptr);

  EXPECT_DOUBLE_EQ(device->GetBatteryLevel(), 3.9);
  EXPECT_EQ(device->SendModeCommand(2), 1);
  EXPECT_EQ(sim.State().role, "SUB");
  EXPECT_EQ(device->SetBtPeerId(L"AA:BB:CC:DD:EE:FF"), 1);
  EXPECT_EQ(sim.State().peerBtId, "AA:BB:CC:DD:EE:FF");

  struct BatteryCase {
    const char* raw;
    double level;
  } battery[] = {
      {"0050,85\r\nOK\r\n", 85.0},
      {"0050,4.1V\r\nOK\r\n", 4.1},
      {"0050,\r\nOK\r\n", 0.0},
      {"0050, 3.7 V\r\nOK\r\n", 3.7},
  };
  for (const BatteryCase& c : battery) {
    sim.SetReply("0050", Reply::Raw(c.raw));
    EXPECT_DOUBLE_EQ(device->GetBatteryLevel(), c.level) << c.raw;
  }

  // A refusal is a failed command, not a success; a mode out of range
  // sends nothing.
  const size_t before = sim.Received().size();
  sim.SetReply("0140", Reply::Error());
  EXPECT_EQ(device->SendModeCommand(1), 0);
  sim.SetReply("0047", Reply::Error());
  EXPECT_EQ(device->SetBtPeerId(L"11:22"), 0);
  EXPECT_EQ(device->SendModeCommand(4), 1);
  EXPECT_EQ(sim.Received().size(), before + 1 + 3);

  // An id that would break the command line is refused before sending.
  for (const wchar_t* bad : {L"AA\"; 9999", L"AA\r\n9999", L"AA\n"}) EXPECT_EQ(device->SetBtPeerId(bad), 0);
  EXPECT_EQ(sim.Received().size(), before + 4);
  sim.ClearReplies();
  EXPECT_EQ(device->SetBtPeerId(L""), 1);
  EXPECT_EQ(sim.ReceivedLines().back(), "0047\"\"");
}

// An earbud that answers a command after its exchange gave up: the late
// reply reaches the port while the next command waits for its own. The
// earbud keeps the late reply until the next command comes, so that it is
// late whatever the machine's load (a reply merely slower than the wait is
// taken when the waiting thread starts late).
TEST_F(DeviceControllerTest, ALateReplyIsNeverTakenAsTheNextCommands) {
  MakeController(SilenceTimings());  // an exchange gives up after a second
  const CString id = ReadyEarbud();
  earbudsim::SimulatedEarbud& sim = *m_earbuds.front();
  std::shared_ptr<Device> device = m_controller->FindDevice(id);
  ASSERT_NE(device, nullptr);
  struct Case {
    const char* name;
    const char* silentCode;  // its first command goes unanswered
    std::string lateReply;
    int pauseMs;  // between the late reply and the next command's own
    std::function<void()> giveUp;  // the command whose exchange runs out of time
  };
  const Case cases[] = {
      {"a mode command's OK", "0140", "0140\r\nOK\r\n", 50, [&] { EXPECT_EQ(device->SendModeCommand(1), 0); }},
      // Its second try is answered at once.
      {"a peer id write's OK, in one piece with the next reply", "0047", "0047\r\nOK\r\n", 0,
       [&] { EXPECT_EQ(device->SetBtPeerId(L"AA"), 1); }},
      {"an error", "9999", "9999\r\nERROR\r\n", 50, [&] { EXPECT_EQ(device->SendModeCommand(3), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.SetReply(c.silentCode, Reply::Silence().Times(1));
    sim.SetReply("0050", Reply::Value("3.9V").AfterLateReply(c.lateReply, c.pauseMs).Times(1));
    c.giveUp();
    // The level read is the earbud's own, not the late reply's code (which
    // reads as 140, 47 or 9999).
    EXPECT_DOUBLE_EQ(device->GetBatteryLevel(), 3.9);
    sim.ClearReplies();
  }
}

TEST_F(DeviceControllerTest, CommandsFromSeveralThreadsEachGetTheirOwnReply) {
  MakeController();
  const CString id = ReadyEarbud();
  earbudsim::SimulatedEarbud& sim = *m_earbuds.front();
  std::shared_ptr<Device> device = m_controller->FindDevice(id);
  ASSERT_NE(device, nullptr);
  // Slow answers, so that the threads' commands overlap.
  sim.SetReply("0050", Reply::Value("3.7V").After(5));
  sim.SetReply("0047", Reply::Raw("0047\r\nOK\r\n").After(5));
  constexpr int kRounds = 15;
  std::atomic<int> wrongLevels{0}, failedModes{0}, failedWrites{0};
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) wrongLevels += device->GetBatteryLevel() == 3.7 ? 0 : 1;
  });
  std::thread moder([&] {
    for (int i = 0; i < kRounds; ++i) failedModes += device->SendModeCommand(3) == 1 ? 0 : 1;
  });
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) failedWrites += device->SetBtPeerId(L"AA:BB") == 1 ? 0 : 1;
  });
  reader.join();
  moder.join();
  writer.join();
  EXPECT_EQ(wrongLevels.load(), 0);
  EXPECT_EQ(failedModes.load(), 0);
  EXPECT_EQ(failedWrites.load(), 0);
  EXPECT_EQ(sim.Received().size(), 6u + 3 * kRounds) << "one exchange per command, none retried";
}

TEST_F(DeviceControllerTest, ATransferQueuedThroughTheControllerLandsOnTheVolume) {
  MakeController();
  const CString id = ReadyEarbud();
  const std::string volume = m_earbuds.front()->VolumeDir();
  dctest::TempFolder pc;
  dctest::WriteFile(pc / "song.mp3", std::string(200000, 'x'));

  dctest::RecordingReceiver receiver;
  const std::string target = volume + "/Music/Album";
  CDeviceJob* job = CDeviceJobFactory::CreateTransferJob(0, id, CString::FromUtf8(pc / "song.mp3"),
                                                         CString::FromUtf8(target), &receiver, 1, 0);
  const int jobID = m_controller->AddDeviceJob(id, job);
  ASSERT_GE(jobID, 0);
  ASSERT_TRUE(receiver.WaitForEnds(1));
  const auto events = receiver.EventsOf(jobID);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back().DeviceJobError, kDeviceJobSuccess);
  EXPECT_EQ(dctest::ReadFile(target + "/song.mp3"), std::string(200000, 'x'));

  // An earbud that is not there: the job ends as failed at once.
  dctest::RecordingReceiver lost;
  CDeviceJob* orphan = CDeviceJobFactory::CreateTransferJob(0, L"USB\\VID_1A2B&PID_3C4D\\NONE",
                                                            CString::FromUtf8(pc / "song.mp3"),
                                                            CString::FromUtf8(target), &lost, 1, 0);
  EXPECT_EQ(m_controller->AddDeviceJob(L"USB\\VID_1A2B&PID_3C4D\\NONE", orphan), -1);
  ASSERT_EQ(lost.Events().size(), 2u);
  EXPECT_EQ(lost.Events().back().DeviceJobError, kDeviceJobFailed);
  // The receivers must outlive the earbud's job thread.
  m_controller.reset();
}

TEST_F(DeviceControllerTest, UnplugDuringACopyEndsTheJobAndLeavesNoFile) {
  MakeController();
  const CString id = ReadyEarbud();
  const std::string volume = m_earbuds.front()->VolumeDir();
  dctest::TempFolder pc;
  const std::string source = pc / "big.wav";
  {
    const int fd = ::open(source.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 8LL << 30), 0);  // sparse: reads as zeros, takes no disk
    ::close(fd);
  }
  std::shared_ptr<Device> held = m_controller->FindDevice(id);

  dctest::RecordingReceiver receiver;
  std::mutex lock;
  std::condition_variable copying;
  bool progressed = false;
  receiver.SetProgressHook([&](UINT64 current, UINT64) {
    if (current == 0) return;
    std::lock_guard<std::mutex> hold(lock);
    progressed = true;
    copying.notify_all();
  });
  const std::string target = volume + "/Music";
  const int jobID = m_controller->AddDeviceJob(
      id, CDeviceJobFactory::CreateTransferJob(0, id, CString::FromUtf8(source), CString::FromUtf8(target),
                                               &receiver, 1, 0));
  ASSERT_GE(jobID, 0);
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(copying.wait_for(hold, std::chrono::seconds(20), [&] { return progressed; }));
  }
  m_earbuds.front()->Unplug();
  m_source->Unplug(m_earbuds.front()->State().serial);
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceRemoved));
  ASSERT_TRUE(receiver.WaitForEnds(1));
  EXPECT_NE(receiver.EventsOf(jobID).back().DeviceJobError, kDeviceJobSuccess);
  EXPECT_EQ(m_events.EventsOf(id), (std::vector<int>{kDeviceConnecting, kDeviceReady, kDeviceRemoved}));
  EXPECT_EQ(m_controller->FindDevice(id), nullptr);
  EXPECT_EQ(m_controller->IsDeviceAvailable(id), 0);

  // Nothing of the copy is left on the volume, under any name.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(volume))
    if (entry.is_regular_file()) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.front();

  // The device a caller still holds stays valid, shut down.
  EXPECT_EQ(held->SendModeCommand(1), 0);
  EXPECT_DOUBLE_EQ(held->GetBatteryLevel(), 0.0);
  EXPECT_EQ(held->GetDeviceID(), id);
}

TEST_F(DeviceControllerTest, UnplugDuringIdentificationReportsNothingAfterRemoved) {
  // The reply, and the exchange's time-out, come long after the removal
  // may: the running exchange must be cancelled, not waited out.
  DeviceLinkTimings timings = dctest::SimPairTimings();
  timings.exchangeTimeoutMs = 600000;
  MakeController(timings);
  auto& sim = AddEarbud(RightMain("SIMU"));
  sim.SetReply("0142", Reply::Value("MAIN").After(600000));
  m_source->Plug(Usb(sim));
  m_controller->Run();
  ASSERT_TRUE(sim.WaitForCommands(3, 10000));
  m_source->Unplug("SIMU");
  const CString id = Id(sim);
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceRemoved));
  m_controller.reset();
  EXPECT_EQ(m_events.EventsOf(id), (std::vector<int>{kDeviceConnecting, kDeviceRemoved}));
}

TEST_F(DeviceControllerTest, MoreThanTwoAtStartGiveOneMultiDeviceEvent) {
  MakeController();
  for (const char* serial : {"SIMA", "SIMB", "SIMC"}) {
    SimUsbDevice d;
    d.serial = serial;
    m_source->Plug(d);
  }
  m_controller->Run();
  m_notifier->Flush();
  const auto all = m_events.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, DeviceController::kMultiDeviceId);
  EXPECT_EQ(all[0].event, kDeviceErrorMultiDevice);
  EXPECT_EQ(m_controller->GetDeviceCount(), 0);
}

TEST_F(DeviceControllerTest, ReplugInQuickSuccessionLeavesOneWorkingDevice) {
  MakeController();
  const CString id = ReadyEarbud();
  auto& sim = *m_earbuds.front();
  for (int i = 0; i < 3; ++i) {
    m_source->Unplug(sim.State().serial);
    m_source->Plug(Usb(sim));
  }
  m_notifier->Flush();
  ASSERT_TRUE(m_events.WaitFor(id, kDeviceReady));
  // Wait for the last connection to come up.
  for (int i = 0; i < 200 && m_events.EventsOf(id).back() != kDeviceReady; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_events.EventsOf(id).back(), kDeviceReady);
  EXPECT_EQ(m_controller->GetDeviceCount(), 1);
  std::shared_ptr<Device> device = m_controller->FindDevice(id);
  ASSERT_NE(device, nullptr);
  EXPECT_DOUBLE_EQ(device->GetBatteryLevel(), 3.9);
}

TEST(DeviceControllerState, AvailabilityFollowsTheEvents) {
  DeviceController controller(nullptr);
  const CString id = L"USB\\VID_1A2B&PID_3C4D\\X";
  EXPECT_EQ(controller.IsDeviceAvailable(id), 0);
  struct Step {
    int event;
    int available;
  } steps[] = {{1, 1}, {2, 0}, {5, 1}, {10, 0}, {3, 1}, {6, 0}, {4, 1}, {18, 0}};
  for (const Step& s : steps) {
    controller.InvokeDeviceEvent(id, s.event);
    EXPECT_EQ(controller.IsDeviceAvailable(id), s.available) << s.event;
  }
}

// A receiver that runs `onEvent` on every event.
struct CallingReceiver : DeviceEventDelegate {
  std::function<void(int)> onEvent;
  void OnDeviceEvent(CString, int event) override {
    if (onEvent) onEvent(event);
  }
};

// Removes every earbud (untold) on a thread of its own, as the program
// closing does, and waits for that from wherever Start is called.
class RemovalOfEveryEarbud {
 public:
  explicit RemovalOfEveryEarbud(DeviceController& controller) : m_controller(controller) {}
  ~RemovalOfEveryEarbud() { Join(); }
  // True when the removal ended within `limit`.
  bool StartAndWait(std::chrono::seconds limit) {
    m_thread = std::thread([this] {
      m_controller.RemoveAllDevices(false);
      std::lock_guard<std::mutex> hold(m_lock);
      m_done = true;
      m_changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, limit, [&] { return m_done; });
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  DeviceController& m_controller;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_thread;
};

// The receiver is called outside the controller's locks: from inside its
// call it may hand the events to another receiver and raise one itself.
TEST(DeviceControllerState, AReceiverMayReplaceItselfAndRaiseAnEventFromInsideItsCall) {
  struct Receiver : DeviceEventDelegate {
    std::function<void(int)> onEvent;
    std::vector<int> events;
    void OnDeviceEvent(CString, int event) override {
      events.push_back(event);
      if (onEvent) onEvent(event);
    }
  } first, second;
  DeviceController controller(nullptr);
  const CString id = L"USB\\VID_1A2B&PID_3C4D\\X";
  first.onEvent = [&](int event) {
    if (event != kDeviceRemoved) return;
    controller.SetDeviceEventDelegate(&second);
    controller.InvokeDeviceEvent(id, kDeviceConnectTimeOut);
  };
  controller.SetDeviceEventDelegate(&first);
  controller.InvokeDeviceEvent(id, kDeviceReady);
  controller.InvokeDeviceEvent(id, kDeviceRemoved);
  controller.InvokeDeviceEvent(id, kDeviceReady);
  EXPECT_EQ(first.events, (std::vector<int>{kDeviceReady, kDeviceRemoved}));
  EXPECT_EQ(second.events, (std::vector<int>{kDeviceConnectTimeOut, kDeviceReady}));
  controller.SetDeviceEventDelegate(nullptr);
}

// The program closing shuts the earbuds down on its own thread while an
// earbud's removal is being told: the receiver of the removal may wait for
// that thread (as it waits for the user-interface thread), so the removal
// is told after the controller's locks are released.
TEST(DeviceControllerState, TheReceiverOfARemovalMayWaitForTheEarbudsBeingShutDownElsewhere) {
  struct Case {
    const char* name;
    std::function<void(DeviceController&, const CString&)> remove;
  };
  const Case cases[] = {
      {"unplugged", [](DeviceController& c, const CString& id) { c.Remove(id); }},
      {"all removed, told", [](DeviceController& c, const CString&) { c.RemoveAllDevices(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallingReceiver receiver;
    DeviceController controller(nullptr);
    const CString id = L"USB\\VID_1A2B&PID_3C4D\\X";
    RemovalOfEveryEarbud closing(controller);
    bool waited = false;
    int removals = 0;
    receiver.onEvent = [&](int event) {
      if (event != kDeviceRemoved) return;
      if (++removals > 1) return;
      waited = closing.StartAndWait(std::chrono::seconds(60));
    };
    controller.SetDeviceEventDelegate(&receiver);
    DeviceInterface usb;
    usb.usbId = id;
    controller.Arrival(id, usb);
    EXPECT_EQ(controller.GetDeviceCount(), 1);
    c.remove(controller, id);
    closing.Join();
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(waited) << "the removal was told under a lock the shut-down needs";
    EXPECT_EQ(controller.GetDeviceCount(), 0);
    controller.SetDeviceEventDelegate(nullptr);
  }
}

// An earbud is shut down (its threads joined) outside the controller's
// arrival lock: an event the earbud raises meanwhile may wait for another
// thread that removes every earbud, which takes that lock.
TEST(DeviceControllerState, AnEarbudsEventMayWaitForRemovingEveryEarbudWhileItIsRemoved) {
  const CString id = L"USB\\VID_1A2B&PID_3C4D\\X";
  CallingReceiver receiver;
  DeviceController controller(nullptr);
  RemovalOfEveryEarbud closing(controller);
  bool sawRemoval = false, waited = false;
  receiver.onEvent = [&](int event) {
    // On the earbud's connection thread, once: wait until the removal has
    // taken the earbud (it is about to join this thread), then for a
    // removal of every earbud on another thread.
    if (event != kDeviceConnecting) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (controller.FindDevice(id) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    sawRemoval = !controller.FindDevice(id);
    waited = closing.StartAndWait(std::chrono::seconds(20));
  };
  controller.SetDeviceEventDelegate(&receiver);
  DeviceInterface usb;
  usb.usbId = id;
  controller.Arrival(id, usb);
  controller.Remove(id);
  closing.Join();
  EXPECT_TRUE(sawRemoval);
  EXPECT_TRUE(waited) << "the earbud was shut down under the lock that removing every earbud takes";
  controller.SetDeviceEventDelegate(nullptr);
}

TEST(DeviceControllerState, AnUnknownIdGetsOneEmptyRecord) {
  DeviceController controller(nullptr);
  DeviceInfo* first = controller.GetDeviceInfo(L"A");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->modelName.IsEmpty());
  EXPECT_EQ(first->totalBytes, 0u);
  first->modelName = L"kept";
  EXPECT_EQ(controller.GetDeviceInfo(L"A"), first);
  EXPECT_NE(controller.GetDeviceInfo(L"B"), first);
  EXPECT_EQ(controller.FindDevice(L"A"), nullptr);
  StorageMemoryInfo sizes;
  EXPECT_EQ(controller.GetStorageMemoryInfo(L"A", 0, &sizes, 1), 0);
}

TEST(DeviceReply, ValueBetweenCommaAndOk) {
  struct Case {
    const wchar_t* reply;
    const wchar_t* value;
  } cases[] = {
      {L"0006,1.2.0\r\nOK\r\n", L"1.2.0\r\n"},
      {L"1.2.0OK", L"1.2.0"},      // no comma: from the start
      {L"0006,1.2.0", L""},        // no OK
      {L"OK,value", L""},          // OK before the comma
      {L"0006,a,b OK", L"a,b "},   // only the first comma counts
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(Device::ParseReply(c.reply), c.value) << CString(c.reply).ToUtf8();
}

}  // namespace
