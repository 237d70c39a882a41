// Mode command 3 to every earbud on the program's registered workers, against
// simulated earbuds on the real device link.
#include <chrono>
#include <future>

#include "SimPairKit.h"
#include "app/ModeCommandWorker.h"
#include "app/ProgramWorkers.h"

namespace {

using earbudsim::Reply;
using olvoapp::ProgramWorkers;

std::string Lines(const earbudsim::SimulatedEarbud& bud) {
  std::string all;
  for (const std::string& l : bud.ReceivedLines()) all += l + " ";
  return all;
}

size_t Count(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : bud.ReceivedLines()) n += l == line ? 1 : 0;
  return n;
}

class ModeCommandWorkerTest : public ::testing::Test {
 protected:
  ~ModeCommandWorkerTest() override { ProgramWorkers::Instance().StopAndJoinAll(); }
  // Both earbuds plugged, identified and ready for jobs, as they are when
  // the program sends the command (the device host's whole path runs).
  bool Ready() { return pair.PlugBoth(); }
  coretest::SimPair pair{true};
};

TEST_F(ModeCommandWorkerTest, EachEarbudReceivesNineNineNineNineOnce) {
  ASSERT_TRUE(Ready());
  const size_t before = ProgramWorkers::Instance().Count();
  EXPECT_EQ(olvoapp::StartModeCommandWorkers(pair.controller.get(), pair.Ids()), 2u);
  EXPECT_EQ(ProgramWorkers::Instance().Count(), before + 2) << "registered, not detached";
  ASSERT_TRUE(coretest::WaitUntil([&] { return Count(pair.right, "9999") >= 1 && Count(pair.left, "9999") >= 1; }))
      << "right: " << Lines(pair.right) << "\nleft: " << Lines(pair.left);
  ProgramWorkers::Instance().StopAndJoinAll();
  EXPECT_EQ(Count(pair.right, "9999"), 1u);
  EXPECT_EQ(Count(pair.left, "9999"), 1u);
}

TEST_F(ModeCommandWorkerTest, AnEmptyListOrAnUnknownEarbudSendsNothing) {
  ASSERT_TRUE(Ready());
  const size_t before = ProgramWorkers::Instance().Count();
  EXPECT_EQ(olvoapp::StartModeCommandWorkers(pair.controller.get(), {}), 0u);
  EXPECT_EQ(ProgramWorkers::Instance().Count(), before);
  olvoapp::StartModeCommandWorkers(pair.controller.get(), {CString(L"no such earbud")});
  ProgramWorkers::Instance().StopAndJoinAll();
  EXPECT_EQ(Count(pair.right, "9999"), 0u);
  EXPECT_EQ(Count(pair.left, "9999"), 0u);
}

TEST_F(ModeCommandWorkerTest, ExitWhileAnEarbudIsSilentEndsTheWorkers) {
  ASSERT_TRUE(Ready());
  pair.right.SetReply("9999", Reply::Silence());
  olvoapp::StartModeCommandWorkers(pair.controller.get(), pair.Ids());
  ASSERT_TRUE(coretest::WaitUntil([&] { return Count(pair.right, "9999") == 1; }));
  // The exit's order: detection stops and the ports close, then the workers
  // are joined.
  pair.controller->StopThread();
  pair.controller->RemoveAllDevices(false);
  auto joined = std::async(std::launch::async, [] { ProgramWorkers::Instance().StopAndJoinAll(); });
  EXPECT_EQ(joined.wait_for(coretest::kLongWait), std::future_status::ready) << "a silent earbud holds up the exit";
  EXPECT_EQ(ProgramWorkers::Instance().Count(), 0u);
}

}  // namespace
