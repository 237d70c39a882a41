// The device host, the main controller and the task manager on the device
// link with a simulated pair of earbuds: real pseudo-terminals, folders as
// volumes, the simulated device source under the detector.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "SimPairKit.h"
#include "core/SDeviceHost.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"

namespace {
using coretest::WaitUntil;

using coretest::SimBud;

class StatusSpy : public IReceiverPropertyChanged {
 public:
  explicit StatusSpy(SDeviceHost& host) : m_host(host) {}
  void OnPropertyChanged(int type) override {
    if (type == SDeviceHost::kPropertyStatus) statuses.push_back(m_host.GetDeviceStatus());
  }
  std::vector<int> statuses;

 private:
  SDeviceHost& m_host;
};

class OrderSpy : public INotificationCenterDelegate {
 public:
  explicit OrderSpy(SNotificationCenter& centre) : m_centre(centre) {
    m_centre.AddObserver(1, this);
    m_centre.AddObserver(2, this);
  }
  ~OrderSpy() override {
    m_centre.RemoveObserver(1, this);
    m_centre.RemoveObserver(2, this);
  }
  void Event_Notified(int id, intptr_t) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ids.push_back(id);
  }
  std::vector<int> Ids() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ids;
  }

 private:
  SNotificationCenter& m_centre;
  mutable std::mutex m_lock;
  std::vector<int> m_ids;
};

// Reads the task's error when the disconnection is reported.
class DisconnectSpy : public IPluginTaskEndEventDelegate {
 public:
  void OnPluginTaskEndEvent(int) override { ++ends; }
  void OnPluginTaskDisconnectEvent(int) override {
    errorAtReport = task->GetError();
    ++disconnects;
  }
  SBaseTask* task = nullptr;
  std::atomic<int> ends{0}, disconnects{0}, errorAtReport{-1};
};

TEST(HostEndToEndTest, APairComesReadyRunsAWaitingTaskAndAnUnplugEndsItDisconnected) {
  olvotest::UserSandbox user;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  OrderSpy order(centre);

  auto source = std::make_unique<SimDeviceSource>();
  SimDeviceSource* sim = source.get();
  // The task's receivers outlive the manager, which frees the task (and
  // its job, whose copies report to them until they have ended).
  coretest::RecordingOwner owner;
  DisconnectSpy plugin;
  auto controller = std::make_unique<DeviceController>(
      std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{}), coretest::SimPairTimings());
  ControllerDeviceLink link(controller.get());
  // The pause before an ended task is removed lets the removal that ended
  // it arrive first, as in the program.
  CoreTimings timings = coretest::FastTimings();
  timings.removalPauseMs = 5000;
  auto manager = std::make_unique<STaskManager>(&centre, timings);
  DeviceHostServices services{&link, controller.get(), &centre, manager.get()};
  auto deviceHost = std::make_unique<SDeviceHost>(services);
  StatusSpy statuses(*deviceHost);
  deviceHost->AddReceiver(&statuses);
  auto main = std::make_unique<SMainController>();

  // A copy of a large (sparse) file to both earbuds, added before any earbud.
  olvotest::TempFolder pc;
  const std::string big = pc / "big.wav";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 8LL << 30), 0);
    ::close(fd);
  }
  earbudsim::SimulatedEarbud right(SimBud("SIMR", "MAIN", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"));
  earbudsim::SimulatedEarbud left(SimBud("SIML", "SUB", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55"));
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(left.Start());
  auto usb = [](const earbudsim::SimulatedEarbud& bud) {
    SimUsbDevice d;
    d.serial = bud.State().serial;
    d.tty = bud.TtyPath();
    d.volume = bud.VolumeDir();
    return d;
  };
  const CString rightID = usb(right).UsbId(), leftID = usb(left).UsbId();

  auto* task = new coretest::TestTask(manager.get());
  auto* copy = new coretest::ScriptedJob(coretest::ScriptedJob::Work::DeviceJobs);
  copy->SetDeviceLink(&link);
  copy->SetDeviceIDs({rightID, leftID});
  copy->SetOwner(&owner);
  copy->m_visibleCount = 1;
  copy->completeRequest = [&](DeviceJobRequest& r) {
    r.source = CString::FromUtf8(big);
    r.target = CString::FromUtf8((r.deviceID == rightID ? right : left).VolumeDir() + "/Music");
    r.parallel = 1;
  };
  task->Add(copy);
  plugin.task = task;
  task->SetPluginReceiver(&plugin);
  manager->AddTask(task);
  EXPECT_EQ(task->GetTaskState(), TaskWaitingForDevice);

  auto pumpUntil = [&](const std::function<bool()>& done) {
    return WaitUntil([&] {
      host.PumpUntilIdle(dispatcher);
      return done();
    });
  };

  deviceHost->SetDeviceStatus(0);
  main->StartWith(controller.get(), deviceHost.get());
  sim->Plug(usb(right));
  sim->Plug(usb(left));
  ASSERT_TRUE(pumpUntil([&] { return deviceHost->GetDeviceIDList().size() == 2; }));
  EXPECT_EQ(statuses.statuses.front(), 1);
  EXPECT_EQ(statuses.statuses.back(), 12);
  EXPECT_EQ(deviceHost->GetRecoveryDevice(), CString());
  ASSERT_TRUE(WaitUntil([&] { return !order.Ids().empty(); }));
  EXPECT_EQ(order.Ids(), std::vector<int>{2});

  // The waiting task started on ready and copies to both.
  ASSERT_TRUE(WaitUntil([&] { return !owner.Percentages(rightID).empty() || !owner.Percentages(leftID).empty(); }));
  EXPECT_EQ(task->GetTaskState(), TaskRunning);

  // One earbud is unplugged mid-copy.
  left.Unplug();
  sim->Unplug(left.State().serial);
  ASSERT_TRUE(pumpUntil([&] { return deviceHost->GetDeviceIDList().size() == 1; }));
  EXPECT_EQ(deviceHost->GetDeviceStatus(), 0);
  ASSERT_TRUE(WaitUntil([&] { return order.Ids().size() == 3; }));
  EXPECT_EQ(order.Ids(), (std::vector<int>{2, 2, 1}));
  ASSERT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; }))
      << "task state " << task->GetTaskState() << ", job state " << copy->GetState();
  EXPECT_EQ(plugin.disconnects.load(), 1);
  EXPECT_EQ(plugin.errorAtReport.load(), JobErrorDisconnected);
  EXPECT_FALSE(manager->IsDeviceReady());

  // Shut down in the program's order; every thread is joined.
  const size_t told = statuses.statuses.size();
  main.reset();  // removes the right earbud too; nobody hears of it
  host.PumpUntilIdle(dispatcher);
  EXPECT_EQ(statuses.statuses.size(), told);
  EXPECT_EQ(deviceHost->GetDeviceIDList(), std::vector<CString>{rightID});
  deviceHost->JoinRemovalWorkers();
  manager.reset();
  deviceHost->RemoveReceiver(&statuses);
  deviceHost.reset();
  controller.reset();
  EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
}

}  // namespace
