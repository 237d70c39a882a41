/*
 * Runs single jobs by calling _Do_ directly, with no job queue between, and checks what reaches
 * their receiver. The job turns the return value of its work, an exception or a cancel into a
 * started event, an ended event and a final state, with progress and listing results in between.
 * Where a job runs, the events are read after _Do_ has returned. Where a cancel or a delivery must
 * fall at a certain moment, a Gate holds one thread until another has got there.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

#include "JobTestFakes.h"
#include "olvo/debug_output.h"

namespace {

using dctest::FunctionJob;
using dctest::RecordingReceiver;

TEST(DeviceJob, StartAndEndEventsCarryTheResult) {
  struct Case {
    const char* name;
    std::function<int(FunctionJob&)> work;
    int endCode;
    int state;
  };
  // A work value of 2 is reported as kDeviceJobFailed, yet the state is kDone as after a success.
  // An exception is caught inside _Do_ and has its own end code and its own state.
  const Case cases[] = {
      {"success", [](FunctionJob&) { return 0; }, kDeviceJobSuccess, CDeviceJob::kDone},
      {"failure", [](FunctionJob&) { return 2; }, kDeviceJobFailed, CDeviceJob::kDone},
      {"throws", [](FunctionJob&) -> int { throw std::runtime_error("boom"); }, kDeviceJobException,
       CDeviceJob::kEndedByException},
  };
  for (const Case& c : cases) {
    RecordingReceiver receiver;
    FunctionJob job(L"USB\\VID_1&PID_2\\A", &receiver, c.work);
    job._Do_();
    const auto events = receiver.Events();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].DeviceJobEventType, kDeviceJobStarted) << c.name;
    EXPECT_EQ(events[0].DeviceJobError, 0) << c.name;
    EXPECT_EQ(events[1].DeviceJobEventType, kDeviceJobEnded) << c.name;
    EXPECT_EQ(events[1].DeviceJobError, c.endCode) << c.name;
    for (const DeviceJobEvent& e : events) {
      EXPECT_EQ(e.JobID, job.GetJobID()) << c.name;
      EXPECT_EQ(e.DeviceID, CString(L"USB\\VID_1&PID_2\\A")) << c.name;
      EXPECT_EQ(e.DeviceJobType, kDeviceJobListing) << c.name;
      EXPECT_EQ(e.Subject, CString(L"subject")) << c.name;
    }
    EXPECT_EQ(job.GetState(), c.state) << c.name;
    EXPECT_EQ(job.calls.load(), 1) << c.name;
  }
}

// Both events still come, so a receiver that pairs starts with ends stays balanced. The start
// event of a job that ran carries 0; here it carries kDeviceJobCancelled already.
TEST(DeviceJob, CancelledWhileQueuedNeverRuns) {
  RecordingReceiver receiver;
  FunctionJob job(L"A", &receiver, nullptr);
  job.Cancel();
  job._Do_();
  EXPECT_EQ(job.calls.load(), 0);
  EXPECT_EQ(job.cancels.load(), 0) << "a queued job has no work to tell";
  const auto events = receiver.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].DeviceJobError, kDeviceJobCancelled);
  EXPECT_EQ(events[1].DeviceJobError, kDeviceJobCancelled);
  EXPECT_EQ(job.GetState(), CDeviceJob::kCancelledBeforeStart);
}

TEST(DeviceJob, RefusedJobGetsBothEventsAndNeverRuns) {
  RecordingReceiver receiver;
  FunctionJob job(L"A", &receiver, nullptr);
  job.Refuse(kDeviceJobFailed);
  EXPECT_EQ(job.calls.load(), 0);
  const auto events = receiver.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].DeviceJobEventType, kDeviceJobStarted);
  EXPECT_EQ(events[1].DeviceJobEventType, kDeviceJobEnded);
  EXPECT_EQ(events[1].DeviceJobError, kDeviceJobFailed);
}

TEST(DeviceJob, IdsAreUniqueAcrossThreads) {
  std::vector<std::future<std::vector<int>>> makers;
  for (int t = 0; t < 8; ++t) {
    // launch::async forces real threads; the default policy may defer the lambdas, which would
    // then run one after another inside get() and prove nothing about concurrent ids.
    makers.push_back(std::async(std::launch::async, [] {
      std::vector<int> ids;
      // Each job is a temporary that is gone before the next is made, so an id may not be handed
      // out again after its job was destroyed.
      for (int i = 0; i < 200; ++i) ids.push_back(FunctionJob(L"A", nullptr, nullptr).GetJobID());
      return ids;
    }));
  }
  std::set<int> all;
  for (auto& m : makers)
    for (int id : m.get()) all.insert(id);
  // 8 threads with 200 ids each make 1600; a single duplicate would leave 1599. The set is sorted,
  // so its first element is the smallest id.
  EXPECT_EQ(all.size(), 1600u);
  EXPECT_GT(*all.begin(), 0);
}

TEST(DeviceJob, CancelFromInsideTheJobDoesNotWaitForItself) {
  // A cancel that waited for its own job would hang for ten minutes.
  auto device = std::make_shared<dctest::FakeJobDevice>(L"A", L"/media/olvo/NUVIK", nullptr);
  // 600000 ms is ten times the 60 seconds waited for below, so a job waiting for itself shows up
  // there as a timeout.
  device->timings.cancelWaitMs = 600000;
  dctest::ScopedJobDevice lookup(device);
  RecordingReceiver receiver;
  FunctionJob job(L"A", &receiver, [](FunctionJob& self) {
    self.Cancel();
    self.Cancel();
    return self.IsCancelRequested() ? 1 : 0;
  });
  auto done = std::async(std::launch::async, [&] { job._Do_(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(job.cancels.load(), 2);
  // The work returned 1, but the cancel request decides the result, not the return value.
  EXPECT_EQ(job.GetResult(), kDeviceJobCancelled);
}

TEST(DeviceJob, CancelOfARunningJobWaitsUntilItEnded) {
  RecordingReceiver receiver;
  dctest::Gate started;
  FunctionJob job(L"A", &receiver, [&](FunctionJob& self) {
    started.Open();
    EXPECT_TRUE(self.WaitForCancel(Event::kInfinite));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // winding down takes a moment
    return 1;
  });
  std::thread runner([&] { job._Do_(); });
  // Without this the cancel could come before the work began and test the queued case instead.
  ASSERT_TRUE(started.Wait());
  job.Cancel();
  // Read before the join: afterwards the job has ended in any case and the state would say nothing
  // about Cancel.
  EXPECT_EQ(job.GetState(), CDeviceJob::kDone) << "Cancel returned before the job ended";
  runner.join();
  EXPECT_EQ(receiver.Events().back().DeviceJobError, kDeviceJobCancelled);
}

TEST(DeviceJob, JobWithoutItsEarbudKeepsTheDeviceIdItWasGiven) {
  RecordingReceiver receiver;  // no lookup installed: the earbud is unknown
  FunctionJob job(L"USB\\VID_AAAA&PID_BBBB\\GONE", &receiver, nullptr);
  job._Do_();
  for (const DeviceJobEvent& e : receiver.Events()) EXPECT_EQ(e.DeviceID, CString(L"USB\\VID_AAAA&PID_BBBB\\GONE"));
}

TEST(DeviceJob, ElapsedTimeIsLogged) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  FunctionJob job(L"A", nullptr, [](FunctionJob&) { return 2; });
  job._Do_();
  const std::string expected = "Device Job(" + std::to_string(job.GetJobID()) + ") Completed = ";
  const std::string log = capture.Text();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  EXPECT_NE(log.find("sec, Result = 2"), std::string::npos) << log;
}

// ---- Progress and listing results ----

TEST(DeviceJobProgress, TransferProgressNeverHoldsUpTheCopyAndTheLastFigureArrives) {
  RecordingReceiver receiver;
  dctest::Gate release;
  // The first delivery is held here until all 1000 reports were made. If OnProgress waited for its
  // delivery, the copy could not get to release.Open().
  receiver.SetProgressHook([&](UINT64, UINT64) { release.Wait(); });
  std::thread::id copyThread;
  std::atomic<bool> copied{false};
  FunctionJob job(
      L"A", &receiver,
      [&](FunctionJob& self) {
        copyThread = std::this_thread::get_id();
        for (UINT64 i = 1; i <= 1000; ++i) self.OnProgress(i, 1000);
        copied = true;
        // Opened before the work returns, so that the job's end can deliver the figure still
        // pending.
        release.Open();
        return 0;
      },
      kDeviceJobTransfer);
  job._Do_();
  EXPECT_TRUE(copied.load());
  const auto reports = receiver.ProgressReports();
  ASSERT_GE(reports.size(), 1u);
  EXPECT_LE(reports.size(), 3u) << "reports that arrive during a delivery are folded";
  EXPECT_EQ(reports.back().current, 1000u) << "the final figure reaches the receiver";
  for (const auto& r : reports) EXPECT_NE(r.thread, copyThread);
  // Nothing after the end event.
  EXPECT_EQ(receiver.ProgressReports().size(), reports.size());
}

TEST(DeviceJobProgress, NoDeliveryAfterACancel) {
  RecordingReceiver receiver;
  dctest::Gate inDelivery, release;
  receiver.SetProgressHook([&](UINT64, UINT64) {
    inDelivery.Open();
    release.Wait();
  });
  FunctionJob job(
      L"A", &receiver,
      [&](FunctionJob& self) {
        self.OnProgress(1, 10);
        EXPECT_TRUE(inDelivery.Wait());
        // These nine reports pile up behind the held delivery of figure 1, and the cancel has to
        // discard them.
        for (UINT64 i = 2; i <= 10; ++i) self.OnProgress(i, 10);
        return self.WaitForCancel(Event::kInfinite) ? 1 : 0;
      },
      kDeviceJobTransfer);
  std::thread runner([&] { job._Do_(); });
  ASSERT_TRUE(inDelivery.Wait());
  // Cancel waits for the running job to end, so it needs its own thread; called here it would
  // block before release.Open().
  std::thread canceller([&] { job.Cancel(); });
  // The delivery is let go after the request is seen, since before it the pending figure could
  // still go out.
  ASSERT_TRUE(dctest::WaitUntil([&] { return job.IsCancelRequested(); }));
  release.Open();
  canceller.join();
  runner.join();
  const auto reports = receiver.ProgressReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].current, 1u);
}

// The job type picks the thread: a transfer's progress arrives on another thread, that of a
// listing or delete on the job's own. The parallel flag decides the device id: with 1 the receiver
// gets DEV, with 0 an empty text.
TEST(DeviceJobProgress, RouteByParallelFlagAndJobType) {
  struct Case {
    const char* name;
    int type;
    int parallel;
    bool onJobThread;
  };
  const Case cases[] = {
      {"transfer", kDeviceJobTransfer, 0, false},
      {"parallel transfer", kDeviceJobTransfer, 1, false},
      {"listing", kDeviceJobListing, 0, true},
      {"parallel delete", kDeviceJobDelete, 1, true},
  };
  for (const Case& c : cases) {
    RecordingReceiver receiver;
    std::thread::id jobThread;
    FunctionJob job(
        L"DEV", &receiver,
        [&](FunctionJob& self) {
          jobThread = std::this_thread::get_id();
          self.OnProgress(5, 10);
          return 0;
        },
        c.type, c.parallel);
    job._Do_();
    const auto reports = receiver.ProgressReports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].current, 5u) << c.name;
    EXPECT_EQ(reports[0].total, 10u) << c.name;
    EXPECT_EQ(reports[0].deviceID, CString(c.parallel ? L"DEV" : L"")) << c.name;
    EXPECT_EQ(reports[0].thread == jobThread, c.onJobThread) << c.name;
  }
}

// Replacing the progress receiver moves the progress alone; started and ended events still go to
// the receiver given at construction.
TEST(DeviceJobProgress, ReplacedProgressReceiverGetsTheProgress) {
  RecordingReceiver events, progress;
  FunctionJob job(L"A", &events, [](FunctionJob& self) {
    self.OnProgress(1, 2);
    return 0;
  });
  job.SetProgressDelegate(&progress);
  job._Do_();
  EXPECT_EQ(progress.ProgressReports().size(), 1u);
  EXPECT_TRUE(events.ProgressReports().empty());
  EXPECT_EQ(events.Events().size(), 2u);
}

TEST(DeviceJobProgress, ListingResultsCarryTheDeviceId) {
  RecordingReceiver receiver;
  FunctionJob job(L"DEV", &receiver, [](FunctionJob& self) {
    self.AddListingResult(L"/Music/a.mp3");
    self.AddListingResult(L"//b.mp3");
    return 0;
  });
  job._Do_();
  EXPECT_EQ(receiver.Listed(), (std::vector<CString>{L"DEV|/Music/a.mp3", L"DEV|//b.mp3"}));
}

}  // namespace
