/*
 * Runs scripted jobs through a job controller and its worker thread, and checks the events their
 * receiver records and the order in which the jobs ran. A job goes in through AddDeviceJob, waits
 * in the queue until the thread is started, and ends with an event that carries its result. Gates
 * hold a job at a known point, so that a cancel or a stop arrives while it runs and not before or
 * after. Job bodies run on the worker thread while the assertions run on the test's own, so the
 * shared run order sits behind a mutex, and tests wait for ends or for the stop before they read
 * it.
 */
#include <gtest/gtest.h>

#include <future>

#include "JobTestFakes.h"
#include "devicecontroller/CDeviceJobController.h"
#include "olvo/debug_output.h"

namespace {

using dctest::FunctionJob;
using dctest::RecordingReceiver;

class JobThreadTest : public ::testing::Test {
 protected:
  // A job that records its id in m_order when it runs.
  CDeviceJob* OrderedJob(std::shared_ptr<std::atomic<bool>> destroyed = {}) {
    // Tests never delete the returned job: AddDeviceJob takes it over, even when it refuses it. A
    // test that passes the flag can see the moment the job is freed.
    return new FunctionJob(
        L"A", &m_receiver,
        [this](FunctionJob& self) {
          std::lock_guard<std::mutex> lock(m_orderLock);
          m_order.push_back(self.GetJobID());
          // 0 is a normal end, which the first test expects to see reported as kDeviceJobSuccess.
          return 0;
        },
        kDeviceJobListing, 0, std::move(destroyed));
  }
  // A job that runs until it is cancelled.
  CDeviceJob* LongJob(dctest::Gate& started) {
    // The gate is captured by reference, so it has to outlive the start of the job. The tests wait
    // on it before they go on.
    return new FunctionJob(L"A", &m_receiver, [&started](FunctionJob& self) {
      started.Open();
      // The wait has no limit, so only a cancel ends this job. A stop that merely waited for the
      // running job would never return.
      return self.WaitForCancel(Event::kInfinite) ? 1 : 0;
    });
  }
  // Hands out a copy made under the lock, so callers can compare it while the worker thread may
  // still be adding to the original.
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(m_orderLock);
    return m_order;
  }

  RecordingReceiver m_receiver;
  std::mutex m_orderLock;
  std::vector<int> m_order;
  // Declared last and so destroyed first, while the receiver, the lock and the order that its jobs
  // refer to still exist.
  CDeviceJobController m_controller;
};

// Each job records its own id, so the two lists match only if all three jobs ran, once each and in
// the order they were queued.
TEST_F(JobThreadTest, JobsQueuedBeforeTheStartRunInOrder) {
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob()));
  EXPECT_TRUE(Order().empty());
  ASSERT_TRUE(m_controller.StartJobThread());
  EXPECT_FALSE(m_controller.StartJobThread()) << "a running thread is not started twice";
  // Waiting for the ends comes before reading the order: by then each job body has run and stored
  // its id.
  ASSERT_TRUE(m_receiver.WaitForEnds(3));
  EXPECT_EQ(Order(), ids);
  for (int id : ids) {
    const auto events = m_receiver.EventsOf(id);
    // A job leaves two recorded events, and the second is its end with the final result.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].DeviceJobError, kDeviceJobSuccess);
  }
}

// -1 stands only for a missing job here; a real job refused after a stop still gets a positive id.
TEST_F(JobThreadTest, NoJobGivesMinusOne) { EXPECT_EQ(m_controller.AddDeviceJob(kDeviceJobListing, nullptr), -1); }

TEST_F(JobThreadTest, StopOfAThreadNeverStartedSaysSo) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  // A bare thread without a controller. Its Stop still returns true, so the captured log is what
  // shows that there was nothing to stop.
  CJobThread thread;
  EXPECT_TRUE(thread.Stop());
  EXPECT_NE(capture.Text().find(" not running. status report."), std::string::npos);
}

// The long job is queued first and occupies the single thread, so the two behind it cannot have
// begun when the stop comes.
TEST_F(JobThreadTest, StopDuringALongJobCancelsItAndCompletesTheQueuedOnesWithoutRunningThem) {
  dctest::Gate started;
  const int longID = m_controller.AddDeviceJob(kDeviceJobListing, LongJob(started));
  const int queued1 = m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  const int queued2 = m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  ASSERT_TRUE(m_controller.StartJobThread());
  ASSERT_TRUE(started.Wait());
  // Run on another thread so that the test can limit the stop to ten seconds. The future's
  // destructor waits for the task, so its references to the fixture stay valid.
  auto stop = std::async(std::launch::async, [&] { m_controller.StopJobController(); });
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(m_controller.JobThread().IsStillActive());
  EXPECT_TRUE(Order().empty()) << "no queued job ran after the stop";
  EXPECT_EQ(m_receiver.EventsOf(longID).back().DeviceJobError, kDeviceJobCancelled);
  for (int id : {queued1, queued2}) {
    const auto events = m_receiver.EventsOf(id);
    ASSERT_EQ(events.size(), 2u) << "its creator must learn that it will not run";
    EXPECT_EQ(events[1].DeviceJobEventType, kDeviceJobEnded);
    EXPECT_EQ(events[1].DeviceJobError, kDeviceJobCancelled);
  }
  EXPECT_EQ(m_controller.JobThread().QueuedJobs(), 0u);
}

TEST_F(JobThreadTest, JobRefusedAfterTheStopGetsItsEventsAndIsFreed) {
  for (bool started : {false, true}) {
    // A new controller for each round, since the stopped state is what is tested: once with a
    // thread that never ran, once with one that did.
    CDeviceJobController controller;
    if (started) {
      ASSERT_TRUE(controller.StartJobThread());
    }
    controller.StopJobController();
    // Shared with the job, so the flag can still be read after the job itself is gone.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    const int id = controller.AddDeviceJob(kDeviceJobListing, OrderedJob(destroyed));
    EXPECT_GT(id, 0) << "the id is still returned";
    // Checked with no wait in between: the refused job must be freed by the time AddDeviceJob
    // returns.
    EXPECT_TRUE(destroyed->load()) << "started=" << started;
    const auto events = m_receiver.EventsOf(id);
    ASSERT_EQ(events.size(), 2u) << "started=" << started;
    EXPECT_EQ(events[1].DeviceJobError, kDeviceJobCancelled);
    EXPECT_TRUE(Order().empty());
  }
}

TEST_F(JobThreadTest, CancelByIdReachesQueuedAndRunningJobsOnly) {
  dctest::Gate started;
  const int longID = m_controller.AddDeviceJob(kDeviceJobListing, LongJob(started));
  const int queuedID = m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  // Cancelled before the thread starts, so the job is certain to be still in the queue.
  m_controller.CancelDeviceJob(queuedID);
  ASSERT_TRUE(m_controller.StartJobThread());
  ASSERT_TRUE(started.Wait());
  m_controller.CancelDeviceJob(longID);
  ASSERT_TRUE(m_receiver.WaitForEnds(2));
  EXPECT_EQ(m_receiver.EventsOf(longID).back().DeviceJobError, kDeviceJobCancelled);
  // The first event already carries the cancelled result, whereas the running job shows it in its
  // last one.
  EXPECT_EQ(m_receiver.EventsOf(queuedID).front().DeviceJobError, kDeviceJobCancelled);
  EXPECT_TRUE(Order().empty());
  EXPECT_FALSE(m_controller.JobThread().CancelJob(longID)) << "a finished job is no longer known";
  EXPECT_FALSE(m_controller.JobThread().CancelJob(987654));
}

TEST_F(JobThreadTest, AJobThatThrowsDoesNotEndTheThread) {
  // Its end is counted by the wait for two ends below, so a job that throws must still report that
  // it ended.
  m_controller.AddDeviceJob(kDeviceJobListing,
                            new FunctionJob(L"A", &m_receiver, [](FunctionJob&) -> int { throw std::bad_alloc(); }));
  const int next = m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  ASSERT_TRUE(m_controller.StartJobThread());
  ASSERT_TRUE(m_receiver.WaitForEnds(2));
  EXPECT_EQ(Order(), std::vector<int>{next});
}

// Cancels race the jobs' own completion; the sanitizer builds check that no
// cancel touches a freed job.
TEST_F(JobThreadTest, CancelRacingCompletionIsClean) {
  // Started before the jobs are added, so that some may be running or finished by the time the
  // cancels arrive.
  ASSERT_TRUE(m_controller.StartJobThread());
  constexpr int kJobs = 200;
  std::vector<int> ids;
  for (int i = 0; i < kJobs; ++i) {
    ids.push_back(m_controller.AddDeviceJob(
        kDeviceJobListing, new FunctionJob(L"A", &m_receiver, [](FunctionJob& self) {
          self.OnProgress(1, 2);
          // The request is looked at once only, so a cancel that comes later leaves the job a
          // success. Both results are therefore accepted below.
          return self.IsCancelRequested() ? 1 : 0;
        })));
  }
  // One thread goes through the ids forwards and the other backwards, so each job is cancelled
  // twice and at different stages. The list is complete by now and only read, so it needs no lock.
  std::thread canceller([&] {
    for (int id : ids) m_controller.CancelDeviceJob(id);
  });
  std::thread canceller2([&] {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) m_controller.CancelDeviceJob(*it);
  });
  canceller.join();
  canceller2.join();
  ASSERT_TRUE(m_receiver.WaitForEnds(kJobs));
  for (int id : ids) {
    const auto events = m_receiver.EventsOf(id);
    // Two cancels must not produce a second end, and the OnProgress call adds no recorded event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].DeviceJobError == kDeviceJobSuccess || events[1].DeviceJobError == kDeviceJobCancelled);
  }
}

TEST_F(JobThreadTest, ExitRequestDuringAJobEndsTheLoopAfterIt) {
  dctest::Gate started, release;
  m_controller.AddDeviceJob(kDeviceJobListing, new FunctionJob(L"A", &m_receiver, [&](FunctionJob&) {
                              started.Open();
                              // Waits for the gate alone and never looks at the cancel request,
                              // which is what makes the stop's bounded wait run out.
                              release.Wait();
                              return 0;
                            }));
  m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture log;
  ASSERT_TRUE(m_controller.StartJobThread());
  ASSERT_TRUE(started.Wait());
  // A job that ignores its cancel: the stop's bounded wait runs out, and the
  // stop still waits for the thread rather than leave it running. The job
  // ends only once the stop has said its wait gave up (or has returned).
  auto stop = std::async(std::launch::async, [&] { m_controller.StopJobController(); });
  const auto waitGaveUp = [&] { return log.Text().find("Thread clean up timeout occur report.") != std::string::npos; };
  // Also ends when the stop returns early, so that failure shows at once in the next two checks
  // instead of after the full wait.
  ASSERT_TRUE(dctest::WaitUntil(
      [&] { return waitGaveUp() || stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(waitGaveUp());
  // A wait of zero seconds only asks for the state: timeout means that the stop has not returned
  // yet.
  EXPECT_EQ(stop.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the stop left the thread running";
  release.Open();
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(m_controller.JobThread().IsStillActive());
  EXPECT_TRUE(Order().empty());
}

// The thread forgets each job as it ends, without walking the others: a
// long queue leaves no entry behind, and a job whose work outlasts its Do
// stays cancellable until that work ends it.
TEST_F(JobThreadTest, EndedJobsAreForgottenAndAPendingOneOnlyOnceItEnds) {
  std::shared_ptr<CDeviceJob> held;  // the work that goes on after Do
  const int pendingID = m_controller.AddDeviceJob(
      kDeviceJobTransfer, new FunctionJob(L"A", &m_receiver, [&held](FunctionJob& self) {
        // Keeps the job alive after its Do has returned. The job is first in the queue, so the
        // wait for the 300 later ends also guarantees that this pointer is set before the test
        // uses it.
        held = self.shared_from_this();
        return FunctionJob::kPending;
      }));
  constexpr int kJobs = 300;
  for (int i = 0; i < kJobs; ++i) m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  ASSERT_TRUE(m_controller.StartJobThread());
  ASSERT_TRUE(m_receiver.WaitForEnds(kJobs));
  // Looks up to 1000 times, 10 ms apart, so about ten seconds at most, because an end may be
  // reported before the thread has forgotten the job.
  const auto findableBecomes = [&](size_t n) {
    for (int i = 0; i < 1000 && m_controller.JobThread().FindableJobs() != n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_controller.JobThread().FindableJobs() == n;
  };
  EXPECT_TRUE(findableBecomes(1)) << "only the pending job is left";
  EXPECT_TRUE(m_controller.JobThread().CancelJob(pendingID));

  // Ends the job from the test's thread, as outside work would, and brings the number of ends to
  // 301.
  static_cast<FunctionJob*>(held.get())->EndPending(0);
  held.reset();
  ASSERT_TRUE(m_receiver.WaitForEnds(kJobs + 1));
  // The next job's end looks at the pending ones again.
  m_controller.AddDeviceJob(kDeviceJobListing, OrderedJob());
  ASSERT_TRUE(m_receiver.WaitForEnds(kJobs + 2));
  EXPECT_TRUE(findableBecomes(0));
  EXPECT_FALSE(m_controller.JobThread().CancelJob(pendingID));
  // 300 queued jobs and the one added last make 301; the pending job records no id.
  EXPECT_EQ(Order().size(), static_cast<size_t>(kJobs + 1));
}

}  // namespace
