// The device host's program-update offer: the firmware offer's worker waits
// while it is open, and the wait ends when the offer closes or the program
// closes, whatever the order of the flag's read, the close and the wait.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "CoreTestKit.h"
#include "core/SDeviceHost.h"

namespace {

class DeviceHostOfferTest : public ::testing::Test {
 protected:
  // The wait on a thread of its own, as the firmware offer's worker runs it.
  std::future<bool> WaitOnWorker() {
    return std::async(std::launch::async, [this] { return deviceHost->WaitWhileUpdateOfferOpen(); });
  }
  static bool Ended(std::future<bool>& wait) {
    return wait.wait_for(coretest::kLongWait) == std::future_status::ready;
  }

  std::unique_ptr<SDeviceHost> deviceHost = std::make_unique<SDeviceHost>();
};

TEST_F(DeviceHostOfferTest, AClosedOfferDoesNotHoldTheWaiter) {
  EXPECT_FALSE(deviceHost->IsUpdateOfferOpen());
  EXPECT_TRUE(deviceHost->WaitWhileUpdateOfferOpen());
  deviceHost->OpenUpdateOffer();
  EXPECT_TRUE(deviceHost->IsUpdateOfferOpen());
  deviceHost->CloseUpdateOffer();
  deviceHost->CloseUpdateOffer();  // every road closes it; a second close is harmless
  EXPECT_FALSE(deviceHost->IsUpdateOfferOpen());
  EXPECT_TRUE(deviceHost->WaitWhileUpdateOfferOpen());
}

// How the wait on an open offer ends: the offer closes (go on) or the
// program closes (stop), each while the worker already waits.
struct OfferEnding {
  const char* name;
  bool programCloses;
  bool expected;
};

class DeviceHostOfferEndingTest : public DeviceHostOfferTest, public ::testing::WithParamInterface<OfferEnding> {};

TEST_P(DeviceHostOfferEndingTest, TheWaitEndsWithTheOfferOrTheProgram) {
  deviceHost->OpenUpdateOffer();
  std::future<bool> wait = WaitOnWorker();
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "an open offer holds";
  if (GetParam().programCloses) {
    deviceHost->SetClosing(true);
  } else {
    deviceHost->CloseUpdateOffer();
  }
  ASSERT_TRUE(Ended(wait));
  EXPECT_EQ(wait.get(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Endings, DeviceHostOfferEndingTest,
                         ::testing::Values(OfferEnding{"OfferCloses", false, true},
                                           OfferEnding{"ProgramCloses", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceHostOfferTest, AClearedClosingFlagWaitsForTheOfferAgain) {
  // An updater that could not be started: the program keeps running.
  deviceHost->SetClosing(true);
  EXPECT_TRUE(deviceHost->IsClosing());
  deviceHost->SetClosing(false);
  EXPECT_FALSE(deviceHost->IsClosing());
  deviceHost->OpenUpdateOffer();
  std::future<bool> wait = WaitOnWorker();
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  deviceHost->CloseUpdateOffer();
  ASSERT_TRUE(Ended(wait));
  EXPECT_TRUE(wait.get());
}

TEST_F(DeviceHostOfferTest, TheDestroyedHostIsClosing) {
  deviceHost->OpenUpdateOffer();
  std::future<bool> wait = WaitOnWorker();
  // The program's end: the closing flag ends the wait before the host goes.
  deviceHost->SetClosing(true);
  ASSERT_TRUE(Ended(wait));
  EXPECT_FALSE(wait.get());
}

// The worker has read the flag as open; the offer closes before it starts
// to wait. A wait that only listens for a later signal would never end.
TEST_F(DeviceHostOfferTest, AnOfferClosingBetweenTheReadAndTheWaitReleasesTheWorker) {
  deviceHost->OpenUpdateOffer();
  std::promise<void> read, closed;
  std::future<bool> wait = std::async(std::launch::async, [&] {
    const bool open = deviceHost->IsUpdateOfferOpen();
    read.set_value();
    closed.get_future().wait();
    return open ? deviceHost->WaitWhileUpdateOfferOpen() : true;
  });
  read.get_future().wait();
  deviceHost->CloseUpdateOffer();
  closed.set_value();
  ASSERT_TRUE(Ended(wait));
  EXPECT_TRUE(wait.get());
}

// The same race left to the scheduler, many times (run under the thread
// sanitizer too): every waiter ends, whichever side comes first.
TEST_F(DeviceHostOfferTest, RepeatedOpenCloseRacesNeverStrandAWaiter) {
  for (int round = 0; round < 300; ++round) {
    deviceHost->OpenUpdateOffer();
    std::future<bool> wait = std::async(std::launch::async, [this] {
      if (!deviceHost->IsUpdateOfferOpen()) return true;
      std::this_thread::yield();
      return deviceHost->WaitWhileUpdateOfferOpen();
    });
    std::thread closer([this, round] {
      if (round % 2 == 0) std::this_thread::yield();
      deviceHost->CloseUpdateOffer();
    });
    closer.join();
    ASSERT_TRUE(Ended(wait)) << "round " << round;
    EXPECT_TRUE(wait.get()) << "round " << round;
  }
}

}  // namespace
