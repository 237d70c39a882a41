/*
 * Checks that device events raised on a link thread reach the delegate on the loop's thread, in
 * order and unchanged. Raise sends them through the device controller from a short-lived thread;
 * SMainController queues a record for each, and the delegate hears nothing until PumpUntilIdle
 * runs the loop. RecordingHost keeps what arrives and checks the thread at each call. Destroying
 * the main controller before pumping must drop the queue, and a record handed over before
 * StartWith must be ignored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/SMainController.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "framework/testing/FakeHost.h"

namespace {

const CString kId = L"USB\\VID_1A2B&PID_3C4D\\SIM1";

class RecordingHost : public MainControllerDelegate {
 public:
  void OnDeviceEvent(CString deviceID, int event) override {
    EXPECT_TRUE(SDispatcher::GetInstance()->IsUIThread());
    events.emplace_back(deviceID, event);
  }
  std::vector<std::pair<CString, int>> events;
};

class MainControllerTest : public ::testing::Test {
 protected:
  void Raise(std::vector<int> events) {
    // On a device-link thread, as the controller raises them.
    std::thread linkThread([&] {
      for (int e : events) controller.InvokeDeviceEvent(kId, e);
    });
    // After the join all events have been raised, so a test can pump the loop or destroy the main
    // controller without racing the link thread.
    linkThread.join();
  }
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  DeviceController controller{nullptr};
  RecordingHost receiver;
};

TEST_F(MainControllerTest, EventsReachTheHostOnTheLoopInTheOrderRaisedAndUnchanged) {
  SMainController main;
  main.StartWith(&controller, &receiver);
  Raise({1, 5, 99, -3});
  EXPECT_TRUE(receiver.events.empty());  // nothing before the loop runs
  host.PumpUntilIdle(dispatcher);
  EXPECT_EQ(receiver.events, (std::vector<std::pair<CString, int>>{{kId, 1}, {kId, 5}, {kId, 99}, {kId, -3}}));
}

TEST_F(MainControllerTest, NothingReachesTheHostAfterTheControllerIsGone) {
  auto main = std::make_unique<SMainController>();
  main->StartWith(&controller, &receiver);
  Raise({1, 5});
  main.reset();  // the queued records are withdrawn (ASan: none is leaked)
  controller.InvokeDeviceEvent(kId, 6);  // the link no longer has a receiver
  host.PumpUntilIdle(dispatcher);
  EXPECT_TRUE(receiver.events.empty());
}

TEST_F(MainControllerTest, OtherRecordsAndNoReceiverChangeNothing) {
  SMainController main;
  // A record that is no device event. Calling Dispatcher_Invoked directly leaves the loop out, so
  // nothing has to be pumped here.
  SInvokeArgument other(2001, 0);
  main.Dispatcher_Invoked(&other);
  SDeviceEventArgument early(kId, 1);
  main.Dispatcher_Invoked(&early);  // no receiver yet
  main.StartWith(&controller, &receiver);
  main.Dispatcher_Invoked(&other);
  EXPECT_TRUE(receiver.events.empty());
  main.Dispatcher_Invoked(&early);
  EXPECT_EQ(receiver.events.size(), 1u);
}

TEST_F(MainControllerTest, StartMakesTheInstanceThatGetInstanceThenAnswers) {
  SMainController::Start(&controller, &receiver);
  SMainController* made = SMainController::GetInstance();
  EXPECT_EQ(made->GetDeviceController(), &controller);
  EXPECT_EQ(SMainController::GetInstance(), made);
  // Look-ups answer null for an earbud that is not connected.
  EXPECT_EQ(made->GetDeviceInfo(kId), nullptr);
  EXPECT_EQ(made->FindDevice(kId), nullptr);
  // The instance was given pointers to the fixture's controller and receiver, so it has to go
  // before they do.
  SMainController::DestroyInstance();
}

}  // namespace
