// The flusher's groups: work that lands at next to no cost (a delete) takes
// into its group what is handed over while the group lands, so that one
// shared flush serves a whole burst; other work (a copy) keeps the group it
// was taken in, each sealed while the next is written.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JobTestFakes.h"
#include "devicecontroller/internal/FlushPipeline.h"

namespace {

// What the flusher did, in order: "land 2", "seal 0 1 2", "report 2".
class FlushTrace {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back(std::move(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

struct TracedWork : FlushPipeline::Work {
  TracedWork(int number, bool joins, FlushTrace& trace) : id(number), joinsLate(joins), log(trace) {}
  bool Land(bool abandoned) override {
    if (landing != nullptr) landing->Open();
    if (hold != nullptr) hold->Wait(dctest::kWorkWaitMs);
    log.Add("land " + std::to_string(id) + (abandoned ? " abandoned" : ""));
    return !fails;
  }
  void Report(bool /*sealed*/) override { log.Add("report " + std::to_string(id)); }
  bool JoinsLate() const override { return joinsLate; }

  const int id;
  const bool joinsLate;
  FlushTrace& log;
  bool fails = false;
  dctest::Gate* landing = nullptr;  // opened as it starts to land
  dctest::Gate* hold = nullptr;     // its landing waits for it
};

// "seal 0 1 2": the works a seal was given.
std::string SealLine(const std::vector<FlushPipeline::Work*>& landed) {
  std::string line = "seal";
  for (FlushPipeline::Work* work : landed) line += " " + std::to_string(static_cast<TracedWork*>(work)->id);
  return line;
}

struct JoinCase {
  const char* what;
  bool joins;
  int fails;  // the file whose landing fails, -1 for none
  std::vector<std::string> expected;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.what; }

class FlushPipelineJoinTest : public ::testing::TestWithParam<JoinCase> {};

// The first file is held in its landing while three more are handed over
// behind it.
TEST_P(FlushPipelineJoinTest, WhatIsHandedOverWhileAGroupLandsJoinsItOnlyForWorkThatJoinsLate) {
  const JoinCase& c = GetParam();
  FlushTrace trace;
  dctest::Gate landing, hold;
  {
    FlushPipeline pipeline({64, 1u << 20}, [&](const std::vector<FlushPipeline::Work*>& landed) {
      trace.Add(SealLine(landed));
      return true;
    });
    for (int i = 0; i < 4; ++i) {
      auto work = std::make_shared<TracedWork>(i, c.joins, trace);
      work->fails = i == c.fails;
      if (i == 0) {
        work->landing = &landing;
        work->hold = &hold;
      }
      pipeline.Hand(pipeline.Begin(), std::move(work), 0);
      if (i == 0) {
        ASSERT_TRUE(landing.Wait(dctest::kWorkWaitMs));
      }
    }
    hold.Open();
    pipeline.Drain();
  }
  EXPECT_EQ(trace.Lines(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FlushPipelineJoinTest,
    ::testing::Values(
        JoinCase{"deletes_share_one_seal",
                 true,
                 -1,
                 {"land 0", "land 1", "land 2", "land 3", "seal 0 1 2 3", "report 0", "report 1", "report 2",
                  "report 3"}},
        JoinCase{"copies_keep_their_group",
                 false,
                 -1,
                 {"land 0", "seal 0", "report 0", "land 1", "land 2", "land 3", "seal 1 2 3", "report 1", "report 2",
                  "report 3"}},
        // The file behind a failed one is abandoned, whether it joined the
        // group or comes in the next, and is in no seal.
        JoinCase{"a_failure_abandons_the_next_in_the_group",
                 true,
                 1,
                 {"land 0", "land 1", "land 2 abandoned", "land 3", "seal 0 3", "report 0", "report 1", "report 2",
                  "report 3"}},
        JoinCase{"a_failure_at_the_group_end_abandons_the_next_and_stops_joining",
                 true,
                 0,
                 {"land 0", "report 0", "land 1 abandoned", "land 2", "land 3", "seal 2 3", "report 1",
                  "report 2", "report 3"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A writer that says more deletes follow: the flusher, caught up with it,
// waits for them, and the burst ends with one seal however the writer's
// batches fall. A limit far beyond the test's own waits shows that nothing
// but the writer ends the wait.
class FlushPipelineHoldTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::hours kLongHold{1};

  FlushPipelineHoldTest()
      : pipeline({64, 1u << 20}, [this](const std::vector<FlushPipeline::Work*>& landed) {
          trace.Add(SealLine(landed));
          {
            std::lock_guard<std::mutex> hold(sealLock);
            ++seals;
          }
          sealed.notify_all();
          return true;
        }) {}

  // Hands deletes `from` to `to` - 1 over; returns once the last has begun
  // to land, so the flusher has caught up with the writer.
  void HandDeletes(int from, int to, size_t places = 0) {
    dctest::Gate landing;
    for (int i = from; i < to; ++i) {
      auto work = std::make_shared<TracedWork>(i, true, trace);
      if (i + 1 == to) work->landing = &landing;
      pipeline.Hand(pipeline.Begin(places), std::move(work), 0);
    }
    ASSERT_TRUE(landing.Wait(dctest::kWorkWaitMs));
  }
  bool AwaitSeals(int count) {
    std::unique_lock<std::mutex> hold(sealLock);
    return sealed.wait_for(hold, std::chrono::milliseconds(dctest::kWorkWaitMs), [&] { return seals >= count; });
  }

  FlushTrace trace;
  std::mutex sealLock;
  std::condition_variable sealed;
  int seals = 0;
  FlushPipeline pipeline;
};

TEST_F(FlushPipelineHoldTest, TheBatchesOfABurstShareOneSeal) {
  pipeline.HoldSeal(true, kLongHold);
  HandDeletes(0, 2);
  pipeline.HoldSeal(true, kLongHold);  // the next batch
  HandDeletes(2, 4);
  pipeline.HoldSeal(false);
  ASSERT_TRUE(AwaitSeals(1));
  pipeline.Drain();
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"land 0", "land 1", "land 2", "land 3", "seal 0 1 2 3",
                                                     "report 0", "report 1", "report 2", "report 3"}));
}

TEST_F(FlushPipelineHoldTest, AWaitingGroupIsSealedWhenAWriterOrADrainWaitsForIt) {
  struct Case {
    const char* what;
    std::function<void()> wait;
  };
  for (const Case& c : std::vector<Case>{
           // A writer whose next place waits for the group's files to end.
           {"begin", [this] { pipeline.Drop(pipeline.Begin(2)); }},
           {"drain", [this] { pipeline.Drain(); }},
           {"the limit", [this] { pipeline.HoldSeal(true, std::chrono::milliseconds(1)); }},
       }) {
    SCOPED_TRACE(c.what);
    const int before = seals;
    pipeline.HoldSeal(true, kLongHold);
    HandDeletes(0, 2, 2);
    c.wait();
    EXPECT_TRUE(AwaitSeals(before + 1));
    pipeline.HoldSeal(false);
    pipeline.Drain();
  }
}

TEST_F(FlushPipelineHoldTest, CopiesNeverWait) {
  pipeline.HoldSeal(true, kLongHold);
  pipeline.Hand(pipeline.Begin(), std::make_shared<TracedWork>(0, false, trace), 0);
  EXPECT_TRUE(AwaitSeals(1));
  pipeline.HoldSeal(false);
}

}  // namespace
