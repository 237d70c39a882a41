#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "core/SJobThread.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {
using coretest::ScriptedJob;

// What the job thread told its task, in order ("start 7", "end 7").
class RecordingTask : public ITaskEndEventDelegate {
 public:
  void OnEndTaskEvent(int taskID) override { Add("end " + std::to_string(taskID)); }
  void OnTaskEvent(int taskID) override { Add("start " + std::to_string(taskID)); }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  bool WaitForEnd() {
    return coretest::WaitUntil([&] {
      for (const auto& c : Calls())
        if (c.rfind("end", 0) == 0) return true;
      return false;
    });
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(std::move(call));
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// What a job saw of the thread when it ran.
struct Seen {
  int index, count, last;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) { *os << "{" << s.index << "," << s.count << "," << s.last << "}"; }

class JobThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    thread.reset();
    EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
  }
  // Adds a job that records what it saw and in which order it ran.
  ScriptedJob* AddRecordingJob(int visible) {
    const int number = static_cast<int>(jobs.size());
    auto* job = new ScriptedJob(ScriptedJob::Work::CompleteAtOnce, [this, number](ScriptedJob& j) {
      std::lock_guard<std::mutex> hold(lock);
      order.push_back(number);
      seen.push_back({j.m_visibleIndex.load(), j.m_visibleCount.load(), j.m_lastJob.load()});
    });
    job->m_visible = visible;
    jobs.push_back(job);
    thread->AddJob(job);
    return job;
  }
  void Start() {
    thread->SetTaskID(7);
    thread->SetEndEventDelegate(&task);
    ASSERT_TRUE(thread->Start());
  }

  std::unique_ptr<SJobThread> thread = std::make_unique<SJobThread>(coretest::FastTimings());
  RecordingTask task;
  std::vector<ScriptedJob*> jobs;
  std::mutex lock;
  std::vector<int> order;
  std::vector<Seen> seen;
};

struct VisibilityCase {
  const char* name;
  std::vector<int> visible;  // per job
  int fixedCount;            // 0: none
  std::vector<Seen> expected;
};

class JobThreadVisibilityTest : public JobThreadTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(JobThreadVisibilityTest, JobsRunInOrderWithTheirVisiblePlace) {
  const VisibilityCase& c = GetParam();
  for (int v : c.visible) AddRecordingJob(v);
  if (c.fixedCount > 0) thread->SetFixedVisibleCount(c.fixedCount);
  Start();
  ASSERT_TRUE(task.WaitForEnd());
  std::vector<int> expectedOrder;
  for (size_t i = 0; i < c.visible.size(); ++i) expectedOrder.push_back(static_cast<int>(i));
  EXPECT_EQ(order, expectedOrder);
  EXPECT_EQ(seen, c.expected);
  EXPECT_EQ(task.Calls(), (std::vector<std::string>{"start 7", "end 7"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobThreadVisibilityTest,
    ::testing::Values(
        VisibilityCase{"OneJobIsTheLast", {1}, 0, {{0, 1, 1}}},
        VisibilityCase{"OnlyTheLastOfThreeIsVisible", {0, 0, 1}, 0, {{0, 1, 0}, {0, 1, 0}, {0, 1, 1}}},
        VisibilityCase{"ThreeVisibleCountUp", {1, 1, 1}, 0, {{0, 3, 0}, {1, 3, 0}, {2, 3, 1}}},
        VisibilityCase{"AFixedCountOfFiveWins", {1, 0, 1}, 5, {{0, 5, 0}, {1, 5, 0}, {1, 5, 1}}}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

TEST_F(JobThreadTest, AThreadWithoutJobsEndsItsTaskAtOnceWithoutStarting) {
  Start();
  ASSERT_TRUE(task.WaitForEnd());
  EXPECT_EQ(task.Calls(), std::vector<std::string>{"end 7"});
}

TEST_F(JobThreadTest, ACancelDuringTheSecondOfFourJobsEndsTheTaskAfterIt) {
  ScriptedJob* first = AddRecordingJob(1);
  auto* second = new ScriptedJob(ScriptedJob::Work::WaitForCancel);
  jobs.push_back(second);
  thread->AddJob(second);
  ScriptedJob* third = AddRecordingJob(1);
  ScriptedJob* fourth = AddRecordingJob(1);
  Start();
  ASSERT_TRUE(coretest::WaitUntil([&] { return second->doCalls.load() == 1; }));
  // As a task's cancel does: the run queue first, then the current job.
  thread->RunQueue().Clear();
  thread->CancelCurrentJob();
  ASSERT_TRUE(task.WaitForEnd());
  EXPECT_EQ(first->doCalls.load(), 1);
  EXPECT_EQ(second->cancelCalls.load(), 1);
  EXPECT_EQ(third->doCalls.load(), 0);
  EXPECT_EQ(fourth->doCalls.load(), 0);
  EXPECT_EQ(task.Calls(), (std::vector<std::string>{"start 7", "end 7"}));
}

// Stop waits a bounded time (20 ms here): the body may still be returning
// from the end it has just told, on a loaded machine for longer than that.
// Stop must not hang, and the body then ends on its own.
TEST_F(JobThreadTest, StopOnAnEndedThreadReturnsAndKeepsTheJobsUntilDestruction) {
  AddRecordingJob(1);
  Start();
  ASSERT_TRUE(task.WaitForEnd());
  EXPECT_TRUE(thread->Stop());
  EXPECT_TRUE(coretest::WaitUntil([&] { return !thread->IsStillActive(); }));
  EXPECT_EQ(coretest::Live().jobs, 1);  // freed by the destructor only
}

TEST_F(JobThreadTest, AJobAddedAfterTheQueueRanDryIsKeptButNeverRun) {
  Start();
  ASSERT_TRUE(task.WaitForEnd());
  ScriptedJob* late = AddRecordingJob(1);
  // The loop waits again instead of finding its queue event set for ever.
  EXPECT_FALSE(thread->RunQueue().Event().IsSet());
  EXPECT_EQ(thread->RunQueue().Size(), 0u);
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(late->doCalls.load(), 0);
}

// A job's cancel may wait seconds for the earbuds: the thread's other users
// (a silencing) do not wait for it meanwhile, and the job is not let go
// before its cancel has returned.
TEST_F(JobThreadTest, ACancelWaitingForTheEarbudsHoldsNoLockOfTheThread) {
  auto* job = new coretest::SlowCancelJob();
  thread->AddJob(job);
  Start();
  ASSERT_TRUE(coretest::WaitUntil([&] { return job->doCalls.load() == 1; }));
  std::thread cancel([&] { thread->CancelCurrentJob(); });
  EXPECT_TRUE(job->entered.Wait(60000));
  EXPECT_TRUE(coretest::AnsweredWhileHeld(*job, [&] { thread->DetachDelegates(); }))
      << "the cancel held the thread's lock while it waited";
  cancel.join();
  ASSERT_TRUE(task.WaitForEnd());
  EXPECT_EQ(job->cancelCalls.load(), 1);
}

TEST_F(JobThreadTest, DestroyingARunningThreadCancelsTheJobAndWaitsForIt) {
  // The job lets go only after a stop time-out has passed: nothing is
  // freed while its thread still runs it (ASan).
  tarnic_test::LogSandbox warnings{3};
  olvo::DebugOutputCapture log;
  std::atomic<bool> letGo{false};
  auto* stubborn = new ScriptedJob(ScriptedJob::Work::CompleteAtOnce, [&](ScriptedJob&) {
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  thread->AddJob(stubborn);
  Start();
  ASSERT_TRUE(coretest::WaitUntil([&] { return stubborn->doCalls.load() == 1; }));
  std::thread releaser([&] {
    (void)coretest::WaitUntil(
        [&] { return log.Text().find("Thread clean up timeout occur report.") != std::string::npos; });
    letGo = true;
  });
  thread.reset();
  releaser.join();
  EXPECT_TRUE(letGo.load());
}

}  // namespace
