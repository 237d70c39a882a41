#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "core/SJobThread.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {
using coretest::DeviceJobScript;
using coretest::FakeDeviceLink;
using coretest::RecordingOwner;
using coretest::ScriptedJob;

const CString kLeft = L"USB\\VID_1A2B&PID_3C4D\\LEFT";
const CString kRight = L"USB\\VID_1A2B&PID_3C4D\\RIGHT";
const CString kGone = L"USB\\VID_1A2B&PID_3C4D\\GONE";

DeviceJobEvent Ended(int type, int code, int id = 1) {
  DeviceJobEvent e;
  e.JobID = id;
  e.DeviceJobType = type;
  e.DeviceJobEventType = kDeviceJobEnded;
  e.DeviceJobError = code;
  return e;
}

// A job fed its device events by the test while _Do_ waits on a thread.
class FedJob {
 public:
  explicit FedJob(int earbuds, int filesPerEarbud = -1, int countMode = 1) {
    job.m_countMode = countMode;
    std::vector<CString> ids;
    for (int i = 0; i < earbuds; ++i) ids.push_back(i == 0 ? kLeft : kRight);
    job.SetDeviceIDs(ids);
    job.m_filesPerDevice = filesPerEarbud;
    job.SetOwner(&owner);
    done = std::async(std::launch::async, [this] { job._Do_(); });
    EXPECT_TRUE(coretest::WaitUntil([&] { return job.GetState() == JobRunning; }));
  }
  ~FedJob() {
    if (!Finished()) job._Cancel_();
    done.wait();
  }
  bool Finished() { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  bool WaitFinished() { return done.wait_for(coretest::kLongWait) == std::future_status::ready; }

  ScriptedJob job{ScriptedJob::Work::WaitForCancel};
  RecordingOwner owner;
  std::future<void> done;
};

using BaseJobTest = coretest::LiveObjectTest;

struct CompletionCase {
  const char* name;
  int earbuds, filesPerEarbud, type;
  std::vector<int> codes;  // of the end events, in order
  int completesAfter;      // the end event (1-based) that ends _Do_
  int state;               // the job's state at the end
  bool failed;
};

class BaseJobCompletionTest : public coretest::LiveObjectTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(BaseJobCompletionTest, EndEventsCompleteTheJobAsCounted) {
  const CompletionCase& c = GetParam();
  FedJob fed(c.earbuds, c.filesPerEarbud);
  for (size_t i = 0; i < c.codes.size(); ++i) {
    fed.job.OnDeviceJobEvent(Ended(c.type, c.codes[i], static_cast<int>(i) + 1));
    if (static_cast<int>(i) + 1 < c.completesAfter) {
      EXPECT_FALSE(fed.Finished()) << "after end " << i + 1;
    }
  }
  ASSERT_TRUE(fed.WaitFinished());
  EXPECT_EQ(fed.job.GetState(), c.state);
  EXPECT_EQ(fed.job.IsFailed(), c.failed);
  // Every event went upward, with its raw code.
  ASSERT_EQ(fed.owner.EventCount(), c.codes.size());
  EXPECT_EQ(fed.owner.events.back().DeviceJobError, c.codes.back());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseJobCompletionTest,
    ::testing::Values(
        CompletionCase{"TransferToTwoNeedsBoth", 2, -1, kDeviceJobTransfer, {0, 0}, 2, JobCompleted, false},
        CompletionCase{"DeleteTwoTimesThreeNeedsSix", 2, 3, kDeviceJobDelete, {0, 0, 0, 0, 0, 0}, 6, JobCompleted,
                       false},
        CompletionCase{"FailedTwoFails", 2, -1, kDeviceJobTransfer, {2, 0}, 2, JobCompleted, true},
        CompletionCase{"ExceptionFiveFails", 2, -1, kDeviceJobTransfer, {0, 5}, 2, JobCompleted, true},
        CompletionCase{"TimeOutFourteenFails", 1, -1, kDeviceJobDelete, {14}, 1, JobCompleted, true},
        CompletionCase{"AlreadyGoneEightSucceedsForADelete", 1, -1, kDeviceJobDelete, {8}, 1, JobCompleted, false},
        CompletionCase{"CancelledEndsTheWaitAtOnce", 2, -1, kDeviceJobTransfer, {1}, 1, JobCancelled, false},
        CompletionCase{"AnOtherTypeCompletesAtOnce", 2, -1, 9, {0}, 1, JobCompleted, false}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST_F(BaseJobTest, OutsideCountModeEveryEndCompletes) {
  FedJob fed(2, -1, /*countMode=*/0);
  fed.job.OnDeviceJobEvent(Ended(kDeviceJobTransfer, 0));
  EXPECT_TRUE(fed.WaitFinished());
  EXPECT_EQ(fed.job.GetState(), JobCompleted);
}

struct ProgressCase {
  const char* name;
  int index, count;
  std::vector<std::pair<UINT64, UINT64>> reports;
  std::vector<int> expected;
};

class BaseJobProgressTest : public coretest::LiveObjectTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(BaseJobProgressTest, PercentagesAreReportedOnceEach) {
  const ProgressCase& c = GetParam();
  FedJob fed(1);
  fed.job.m_visibleIndex = c.index;
  fed.job.m_visibleCount = c.count;
  for (const auto& [current, total] : c.reports) fed.job.OnProgressChanged(current, total);
  EXPECT_EQ(fed.owner.Percentages(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseJobProgressTest,
    ::testing::Values(ProgressCase{"ZeroIsNotReported", 0, 1, {{0, 100}, {10, 100}}, {10}},
                      ProgressCase{"RepeatsAreDropped", 0, 1, {{10, 100}, {10, 100}, {105, 1000}, {20, 100}}, {10, 20}},
                      ProgressCase{"SecondOfFourAtThirtyGivesThirtyTwo", 1, 4, {{30, 100}}, {32}},
                      ProgressCase{"TotalZeroGivesZero", 1, 4, {{30, 0}}, {}},
                      ProgressCase{"CountZeroGivesZero", 0, 0, {{30, 100}}, {}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST_F(BaseJobTest, CalculateProgressSlicesTheTaskByVisibleJobs) {
  ScriptedJob job;
  job.m_visibleIndex = 1;
  job.m_visibleCount = 4;
  EXPECT_EQ(job.CalculateProgress(30, 100), 32);
  EXPECT_EQ(job.CalculateProgress(100, 100), 50);
  EXPECT_EQ(job.CalculateProgress(30, 0), 0);
  job.m_visibleCount = 0;
  EXPECT_EQ(job.CalculateProgress(30, 100), 0);
}

TEST_F(BaseJobTest, ProgressAfterAFailureIsDropped) {
  FedJob fed(2);
  fed.job.m_visibleCount = 1;
  fed.job.OnProgressChanged(10, 100);
  fed.job.OnDeviceJobEvent(Ended(kDeviceJobTransfer, kDeviceJobFailed));
  fed.job.OnProgressChanged(50, 100);
  EXPECT_EQ(fed.owner.Percentages(), std::vector<int>{10});
}

TEST_F(BaseJobTest, EachEarbudsParallelProgressReachesAHundred) {
  // Both earbuds pass the same percentages: neither bar is left behind.
  FedJob fed(2);
  fed.job.m_visibleCount = 1;
  for (UINT64 p : {50u, 99u, 100u}) {
    fed.job.OnParallelProgressChanged(p, 100, kLeft);
    fed.job.OnParallelProgressChanged(p, 100, kRight);
  }
  EXPECT_EQ(fed.owner.Percentages(kLeft), (std::vector<int>{50, 99, 100}));
  EXPECT_EQ(fed.owner.Percentages(kRight), (std::vector<int>{50, 99, 100}));
}

TEST_F(BaseJobTest, ACancelBeforeTheStartKeepsDoFromRunning) {
  ScriptedJob job;
  job._Cancel_();
  job._Do_();
  EXPECT_EQ(job.doCalls.load(), 0);
  EXPECT_EQ(job.cancelCalls.load(), 0);
}

TEST_F(BaseJobTest, AJobWithoutAnOwnerStillCompletesAndReportsNothing) {
  FedJob fed(1);
  fed.job.SetOwner(nullptr);
  fed.job.OnProgressChanged(40, 100);
  fed.job.OnDeviceJobEvent(Ended(kDeviceJobTransfer, 0));
  EXPECT_TRUE(fed.WaitFinished());
  EXPECT_EQ(fed.owner.EventCount(), 0u);
  EXPECT_TRUE(fed.owner.Percentages().empty());
}

// Jobs on the fake device link, whose device jobs report on their own threads.
class BaseJobLinkTest : public coretest::LiveObjectTest {
 protected:
  void SetUp() override {
    link.AddDevice(kLeft);
    link.AddDevice(kRight);
  }
  std::unique_ptr<ScriptedJob> MakeJob(std::vector<CString> ids) {
    auto job = std::make_unique<ScriptedJob>(ScriptedJob::Work::DeviceJobs);
    job->SetDeviceLink(&link);
    job->SetDeviceIDs(std::move(ids));
    job->SetOwner(&owner);
    return job;
  }
  FakeDeviceLink link;
  RecordingOwner owner;
};

TEST_F(BaseJobLinkTest, ARefusedEarbudCountsOnceAsAFailedCompletion) {
  auto job = MakeJob({kGone, kRight});
  job->_Do_();
  EXPECT_EQ(job->GetState(), JobCompleted);
  EXPECT_TRUE(job->IsFailed());
  EXPECT_EQ(job->GetDeviceJobIDs().front(), -1);
  // Start and end of the refused one, start and end of the other.
  EXPECT_EQ(owner.EventCount(), 4u);
}

TEST_F(BaseJobLinkTest, ARefusedFirstEarbudDoesNotEndTheCountEarly) {
  // Counting the -1 twice would complete the job before the second earbud
  // was even asked.
  link.SetScript(kRight, DeviceJobScript{0, {}, false, /*hold=*/true});
  auto job = MakeJob({kGone, kRight});
  std::thread runner([&] { job->_Do_(); });
  ASSERT_TRUE(link.WaitForQueued(1));
  EXPECT_NE(job->GetState(), JobCompleted);
  link.Release(link.JobIDs().front());
  runner.join();
  EXPECT_EQ(job->GetState(), JobCompleted);
}

TEST_F(BaseJobLinkTest, ACountModeJobWithoutEarbudsFailsAtOnce) {
  auto job = MakeJob({});
  job->_Do_();
  EXPECT_TRUE(job->IsFailed());
  EXPECT_EQ(job->GetState(), JobCompleted);
}

TEST_F(BaseJobLinkTest, ACancelWhileQueuingReachesTheDeviceJobsQueuedAfterIt) {
  DeviceJobScript held{0, {}, false, true};
  link.SetScript(kLeft, held);
  link.SetScript(kRight, held);
  auto job = MakeJob({kLeft, kRight});
  job->afterQueue = [](ScriptedJob& j, size_t index) {
    if (index == 0) j._Cancel_();
  };
  job->_Do_();
  ASSERT_TRUE(link.WaitForEnded(2));  // neither is left running
  job->AwaitDeviceJobEnds();
  for (int id : link.JobIDs()) EXPECT_GE(link.CancelCallsOf(id), 1) << "device job " << id;
}

TEST_F(BaseJobLinkTest, AJobOutlivesTheCopyThatStillReportsAfterTheOtherEarbudWasCancelled) {
  // The left earbud is unplugged mid-copy (its device job ends cancelled)
  // while the right one still copies and reports to the job: the job's end
  // waits for the right's copy, and so does freeing it.
  DeviceJobScript copying{0, {}, true, true};
  link.SetScript(kLeft, copying);
  copying.slowToCancel = true;  // a copy notices a cancel only between blocks
  link.SetScript(kRight, copying);
  auto job = MakeJob({kLeft, kRight});
  job->m_visibleCount = 1;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    job->_Do_();
    done = true;
  });
  ASSERT_TRUE(link.WaitForQueued(2));
  const std::vector<int> ids = link.JobIDs();
  link.CancelDeviceJob(kLeft, ids[0]);
  // The other earbud's copy is cancelled too.
  EXPECT_TRUE(coretest::WaitUntil([&] { return link.CancelCallsOf(ids[1]) >= 1; }));
  link.Report(ids[1], 50, 100);  // reaches the job while it waits
  link.Report(ids[1], 100, 100);
  EXPECT_FALSE(done.load());
  link.Release(ids[1]);
  runner.join();
  EXPECT_EQ(job->GetState(), JobCancelled);

  // Freed as the job thread frees its jobs.
  SJobQueue owned;
  owned.Add(job.release());
  owned.FreeAllJobs();
  EXPECT_EQ(coretest::Live().jobs, 0);
}

TEST_F(BaseJobLinkTest, ATaskCancelThatMeetsAnUnplugStillCancelsTheOtherEarbudsCopy) {
  // The left earbud is unplugged mid-copy: its device job ends cancelled,
  // and the removal cancels the task's job. When that cancel comes after
  // the left's end but before the job thread woke up from it, the right
  // earbud's copy must still be cancelled: otherwise it goes on to its end
  // on an earbud whose task is over, and the job (with its task) cannot be
  // freed until it has.
  DeviceJobScript copying{0, {}, true, true};
  link.SetScript(kLeft, copying);
  link.SetScript(kRight, copying);
  auto job = MakeJob({kLeft, kRight});
  // The job thread is held inside Do, after both device jobs were queued,
  // until the unplug and the cancel are through.
  std::promise<void> queued, unplugged;
  std::shared_future<void> go = unplugged.get_future().share();
  job->afterQueue = [&](ScriptedJob&, size_t index) {
    if (index != 1) return;
    queued.set_value();
    go.wait();
  };
  std::thread runner([&] { job->_Do_(); });
  queued.get_future().wait();
  const std::vector<int> ids = link.JobIDs();
  link.CancelDeviceJob(kLeft, ids[0]);  // as the unplugged earbud's link does
  ASSERT_TRUE(link.WaitForEnded(1));
  ASSERT_EQ(job->GetState(), JobCancelled);
  job->_Cancel_();  // the removal's cancel of the running job
  unplugged.set_value();
  runner.join();
  EXPECT_GE(link.CancelCallsOf(ids[1]), 1) << "the right earbud's copy goes on";
  link.Release(ids[1]);  // a copy left running would end only here
  job->AwaitDeviceJobEnds();
}

// Each copy takes the cancel only at its release (between blocks, and then
// its partial file is removed): the job, and the task's end with it, comes
// after both earbuds' copies stopped, not while one is still written. The
// cancel comes from the user (the task's cancel of its job) or from an
// unplug (one earbud's copy ends cancelled, and the job cancels the other).
TEST_F(BaseJobLinkTest, ACancelledJobEndsOnlyOnceEveryEarbudsCopyHasStopped) {
  tarnic_test::LogSandbox warnings{3};
  for (const bool byUnplug : {false, true}) {
    SCOPED_TRACE(byUnplug ? "unplug" : "user's cancel");
    olvo::DebugOutputCapture log;
    FakeDeviceLink here;
    here.AddDevice(kLeft);
    here.AddDevice(kRight);
    DeviceJobScript copying{0, {}, true, true};
    copying.slowToCancel = true;
    DeviceJobScript unplugged = copying;
    unplugged.slowToCancel = false;
    here.SetScript(kLeft, byUnplug ? unplugged : copying);
    here.SetScript(kRight, copying);
    auto job = MakeJob({kLeft, kRight});
    job->SetDeviceLink(&here);
    std::future<int> stoppedAtItsEnd = std::async(std::launch::async, [&] {
      job->_Do_();
      return here.Stopped();
    });
    ASSERT_TRUE(here.WaitForQueued(2));
    const std::vector<int> ids = here.JobIDs();
    if (byUnplug) {
      here.CancelDeviceJob(kLeft, ids[0]);  // as the unplugged earbud's link does
      ASSERT_TRUE(here.WaitForEnded(1));
    } else {
      job->_Cancel_();
    }
    EXPECT_TRUE(coretest::WaitUntil([&] { return here.CancelCallsOf(ids[1]) >= 1; })) << "the right's copy goes on";
    // The copies stop only once _Do_ has either ended (too early) or woken
    // from the cancel and says it waits for them.
    const auto waitsForTheCopies = [&] {
      return log.Text().find("still waits for its device jobs to end") != std::string::npos;
    };
    ASSERT_TRUE(coretest::WaitUntil([&] {
      return waitsForTheCopies() || stoppedAtItsEnd.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_TRUE(waitsForTheCopies()) << "_Do_ ended while the copies went on";
    for (int id : ids) here.Release(id);
    EXPECT_EQ(stoppedAtItsEnd.get(), 2);
    EXPECT_EQ(job->GetState(), JobCancelled);
  }
}

// An owner whose progress call waits for `until` before it returns.
class OwnerHeldInItsCall : public RecordingOwner {
 public:
  explicit OwnerHeldInItsCall(std::shared_future<void> until) : m_until(std::move(until)) {}
  void OnProgressChanged(UINT64 progress, UINT64 total) override {
    RecordingOwner::OnProgressChanged(progress, total);
    m_until.wait();
  }

 private:
  std::shared_future<void> m_until;
};

// The job after one still in flight hears nothing until that one's device
// jobs have ended; their end lets its held reports go to its owner, outside
// the locks of both jobs. When the later job is freed while they go out (its
// task ended), freeing it waits until the release has let go of it.
TEST_F(BaseJobLinkTest, ALaterJobFreedWhileItsHeldReportsGoOutWaitsForThem) {
  link.SetScript(kLeft, DeviceJobScript{0, {}, false, /*hold=*/true});
  auto earlier = MakeJob({kLeft});
  std::thread runner([&] { earlier->_Do_(); });
  ASSERT_TRUE(coretest::WaitUntil([&] { return earlier->GetDeviceJobIDs().size() == 1; }));

  std::promise<void> freeing;
  OwnerHeldInItsCall laterOwner(freeing.get_future().share());
  auto later = std::make_unique<ScriptedJob>();
  later->SetOwner(&laterOwner);
  later->m_visibleCount = 1;
  // Runs first as the later job is freed, before its base part goes.
  later->onDelete = [&freeing](ScriptedJob&) { freeing.set_value(); };
  later->FollowJob(earlier.get());
  later->OnProgressChanged(50, 100);
  EXPECT_TRUE(laterOwner.Percentages().empty()) << "reported while the earlier job was in flight";

  // The earlier job's end lets the report go (on the link's thread), and
  // the owner's call lasts until the later job is being freed.
  link.Release(link.JobIDs().front());
  ASSERT_TRUE(coretest::WaitUntil([&] { return !laterOwner.Percentages().empty(); }));
  later.reset();
  runner.join();
  earlier->AwaitDeviceJobEnds();
  EXPECT_EQ(laterOwner.Percentages(), (std::vector<int>{50}));
  EXPECT_EQ(earlier->GetState(), JobCompleted);
}

TEST_F(BaseJobLinkTest, ParallelCopiesToBothEarbudsBothReachAHundred) {
  DeviceJobScript copying{0, {{50, 100}, {100, 100}}, true, false};
  link.SetScript(kLeft, copying);
  link.SetScript(kRight, copying);
  auto job = MakeJob({kLeft, kRight});
  job->m_visibleCount = 1;
  job->_Do_();
  job->AwaitDeviceJobEnds();
  EXPECT_EQ(job->GetState(), JobCompleted);
  EXPECT_EQ(owner.Percentages(kLeft), (std::vector<int>{50, 100}));
  EXPECT_EQ(owner.Percentages(kRight), (std::vector<int>{50, 100}));
}

}  // namespace
