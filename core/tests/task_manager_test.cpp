#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "framework/SDispatcher.h"
#include "framework/SNotificationCenter.h"

namespace {
using coretest::DeviceJobScript;
using coretest::RecordingPlugin;
using coretest::ScriptedJob;
using coretest::SlowCancelJob;
using coretest::TestTask;
using coretest::WaitUntil;

constexpr DWORD kLongWaitMs = 60000;

class TaskManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    manager.reset();
    EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
  }
  // A task whose one job waits to be cancelled.
  TestTask* HeldTask(ScriptedJob** job = nullptr) {
    auto* task = new TestTask(manager.get());
    auto* held = new ScriptedJob(ScriptedJob::Work::WaitForCancel);
    task->Add(held);
    task->SetPluginReceiver(&plugin);
    if (job != nullptr) *job = held;
    return task;
  }
  TestTask* QuickTask() {
    auto* task = new TestTask(manager.get());
    task->Add(new ScriptedJob());
    task->SetPluginReceiver(&plugin);
    return task;
  }
  void Ready() { manager->Event_Notified(STaskManager::eDeviceReady, 0); }
  // The task is off the list, and what its removal tells (the creator's
  // end report, on the manager's worker right after it takes the task off)
  // has been told.
  bool Gone(int id) {
    const bool gone = WaitUntil([&] {
      manager->WaitUntilIdle();
      return manager->FindTask(id) == nullptr;
    });
    manager->WaitUntilIdle();
    return gone;
  }

  SNotificationCenter centre;
  RecordingPlugin plugin;
  coretest::FakeDeviceLink link;
  std::unique_ptr<STaskManager> manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
};

TEST_F(TaskManagerTest, TaskIdsCountUpAndAreNeverReused) {
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) {
    auto task = std::make_unique<TestTask>(manager.get());
    ids.push_back(task->GetTaskID());
    EXPECT_EQ(task->GetTaskState(), TaskWaiting);
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskManagerTest, ATaskAddedBeforeReadyWaitsForTheDevice) {
  TestTask* task = QuickTask();
  const int id = task->GetTaskID();
  manager->AddTask(task);
  EXPECT_EQ(task->GetTaskState(), TaskWaitingForDevice);
  EXPECT_EQ(task->startedEvents.load(), 0);
  Ready();
  EXPECT_TRUE(Gone(id));  // started, ran and was removed
  EXPECT_EQ(plugin.Ends(), std::vector<int>{id});
}

TEST_F(TaskManagerTest, OneReadyStartsEveryTaskWaitingForTheDevice) {
  ScriptedJob *a, *b;
  TestTask* first = HeldTask(&a);
  TestTask* second = HeldTask(&b);
  manager->AddTask(first);
  manager->AddTask(second);
  Ready();
  EXPECT_TRUE(WaitUntil([&] { return a->doCalls.load() == 1 && b->doCalls.load() == 1; }));
}

TEST_F(TaskManagerTest, WhileReadyTheSecondTaskWaitsUntilTheFirstIsRemoved) {
  Ready();
  ScriptedJob* job;
  TestTask* first = HeldTask(&job);
  TestTask* second = QuickTask();
  const int firstID = first->GetTaskID(), secondID = second->GetTaskID();
  manager->AddTask(first);
  manager->AddTask(second);
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  EXPECT_EQ(second->GetTaskState(), TaskWaiting);
  manager->CancelTask(firstID, false);
  EXPECT_TRUE(Gone(firstID));
  EXPECT_TRUE(Gone(secondID));
  // The cancel told the creator once, each removal once more.
  EXPECT_EQ(plugin.Ends(), (std::vector<int>{firstID, firstID, secondID}));
}

TEST_F(TaskManagerTest, CancellingATaskThatHasNotStartedRemovesIt) {
  TestTask* task = QuickTask();
  const int id = task->GetTaskID();
  manager->AddTask(task);
  manager->CancelTask(id, false);
  EXPECT_EQ(manager->FindTask(id), nullptr);
  manager->CancelTask(99, false);  // unknown: ignored
  manager->WaitUntilIdle();
  EXPECT_EQ(plugin.Ends(), std::vector<int>{id});
}

TEST_F(TaskManagerTest, ACancelBeforeTheThreadStartsEndsTheTaskAtOnceWhenItStarts) {
  auto task = std::make_unique<TestTask>(manager.get());
  auto* job = new ScriptedJob();
  task->Add(job);
  task->SetCurrentJobCancel();
  EXPECT_EQ(task->GetError(), JobErrorCancelled);
  EXPECT_EQ(task->GetJobThread()->RunQueue().Size(), 0u);
  task->StartThread();
  ASSERT_TRUE(task->GetEndEvent()->Wait(20000));
  EXPECT_EQ(job->doCalls.load(), 0);
  manager->WaitUntilIdle();  // the end report finds no such task in the list
  task->Shutdown();
}

// Each way the user cancels a running task returns before the running job
// has taken the cancel (which may wait seconds for the earbuds); the task
// ends afterwards.
TEST_F(TaskManagerTest, ACancelReturnsBeforeTheRunningJobHasTakenIt) {
  Ready();
  struct Case {
    const char* name;
    std::function<void(int)> cancel;
  };
  const Case cases[] = {
      {"cancel by id", [&](int id) { manager->CancelTask(id, false); }},
      {"cancel by id, silencing the task", [&](int id) { manager->CancelTask(id, true); }},
      {"abort by id", [&](int id) { EXPECT_TRUE(manager->AbortTask(id)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* task = new TestTask(manager.get());
    auto* job = new SlowCancelJob();
    task->Add(job);
    task->SetPluginReceiver(&plugin);
    const int id = task->GetTaskID();
    manager->AddTask(task);
    ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
    c.cancel(id);  // would wait for the release if it made the job's cancel itself
    ASSERT_TRUE(job->entered.Wait(kLongWaitMs));
    EXPECT_NE(manager->FindTask(id), nullptr);
    job->release.Set();
    EXPECT_TRUE(Gone(id));
    const std::vector<int> ends = plugin.Ends();
    EXPECT_EQ(std::count(ends.begin(), ends.end(), id), 2);  // the cancel's report and the removal's
  }
}

// The user aborts a copy to both earbuds: the creator hears of the task's end
// (the transfer's popup closes on it) only once both earbuds' copies have
// stopped, each taking the cancel only between blocks.
TEST_F(TaskManagerTest, AnAbortTellsTheCreatorOfTheEndOnlyOnceEveryEarbudsCopyHasStopped) {
  Ready();
  const CString left = L"USB\\VID_1A2B&PID_3C4D\\LEFT", right = L"USB\\VID_1A2B&PID_3C4D\\RIGHT";
  DeviceJobScript copying{0, {}, true, true};
  copying.slowToCancel = true;
  link.AddDevice(left);
  link.AddDevice(right);
  link.SetScript(left, copying);
  link.SetScript(right, copying);
  struct StoppedAtTheEnd : IPluginTaskEndEventDelegate {
    void OnPluginTaskEndEvent(int) override {
      std::lock_guard<std::mutex> hold(lock);
      stopped.push_back(link->Stopped());
    }
    void OnPluginTaskDisconnectEvent(int) override {}
    std::vector<int> Stopped() {
      std::lock_guard<std::mutex> hold(lock);
      return stopped;
    }
    coretest::FakeDeviceLink* link;
    std::mutex lock;
    std::vector<int> stopped;
  } creator;
  creator.link = &link;
  auto* task = new TestTask(manager.get());
  auto* copy = new ScriptedJob(ScriptedJob::Work::DeviceJobs);
  copy->SetDeviceLink(&link);
  copy->SetDeviceIDs({left, right});
  task->Add(copy);
  task->SetPluginReceiver(&creator);
  const int id = task->GetTaskID();
  manager->AddTask(task);
  ASSERT_TRUE(link.WaitForQueued(2));
  const std::vector<int> ids = link.JobIDs();
  EXPECT_TRUE(manager->AbortTask(id));
  for (int jobID : ids) EXPECT_TRUE(WaitUntil([&] { return link.CancelCallsOf(jobID) >= 1; }));
  manager->WaitUntilIdle();
  EXPECT_TRUE(creator.Stopped().empty()) << "told of the end while both earbuds are still written";
  for (int jobID : ids) link.Release(jobID);
  EXPECT_TRUE(Gone(id));
  // The abort's word and the removal's, each after both copies stopped.
  EXPECT_EQ(creator.Stopped(), (std::vector<int>{2, 2}));
}

// An aborted task freed before its end came (a manager going away stops the
// job thread, which then reports no end): the creator still hears of the
// end, once. The job takes no cancel until the job thread is being stopped
// without its end receiver.
TEST_F(TaskManagerTest, AnAbortedTaskFreedBeforeItsEndStillTellsTheCreatorOnce) {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  auto* task = new TestTask(nullptr);
  auto* job = new ScriptedJob(ScriptedJob::Work::WaitForCancel, [&](ScriptedJob&) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return open; });
  });
  task->Add(job);
  task->SetPluginReceiver(&plugin);
  task->StartThread();
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  task->OnTaskAborted();
  EXPECT_TRUE(plugin.Ends().empty()) << "told while its job still runs";
  std::thread deleter([&] { delete task; });
  // The job thread's stop cancels the job again once it has let go of the
  // task's end; the job is freed only after this latch opens.
  EXPECT_TRUE(WaitUntil([&] { return job->cancelCalls.load() >= 2; }));
  {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
  }
  changed.notify_all();
  deleter.join();
  EXPECT_EQ(plugin.Ends().size(), 1u);
}

// A job that gives up its own task (the files do not fit, the user declined
// an overwrite): the jobs after it never run.
TEST_F(TaskManagerTest, AJobCancellingItsOwnTaskKeepsTheNextJobsFromRunning) {
  Ready();
  auto* task = new TestTask(manager.get());
  STaskManager* tasks = manager.get();
  std::atomic<int> firstRuns{0}, secondRuns{0};  // the jobs are freed with the task
  auto* first = new ScriptedJob(ScriptedJob::Work::CompleteAtOnce, [tasks, &firstRuns](ScriptedJob& self) {
    ++firstRuns;
    tasks->CancelTask(self.m_taskID.load(), false);
  });
  auto* second = new ScriptedJob(ScriptedJob::Work::CompleteAtOnce, [&secondRuns](ScriptedJob&) { ++secondRuns; });
  task->Add(first);
  task->Add(second);
  task->SetPluginReceiver(&plugin);
  const int id = task->GetTaskID();
  manager->AddTask(task);
  EXPECT_TRUE(Gone(id));
  EXPECT_EQ(firstRuns.load(), 1);
  EXPECT_EQ(secondRuns.load(), 0);
}

TEST_F(TaskManagerTest, CancelWithDetachSilencesTheRunningJob) {
  Ready();
  ScriptedJob* job;
  TestTask* task = HeldTask(&job);
  coretest::RecordingOwner owner;
  job->SetOwner(&owner);
  const int id = task->GetTaskID();
  manager->AddTask(task);
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  manager->CancelTask(id, true);
  EXPECT_EQ(job->GetOwner(), nullptr);
  job->OnProgressChanged(50, 100);  // what the running job still reports
  EXPECT_TRUE(owner.Percentages().empty());
  EXPECT_TRUE(Gone(id));
}

// A receiver whose report under way asks the manager something: the cancel
// that silences it (the window closing) waits for that report without the
// manager's lock.
class AskingOwner : public IJobEventDelegate, public IDispatcherInvokeDelegate {
 public:
  void OnDeviceJobEvent(DeviceJobEvent) override {}
  void OnParallelProgressChanged(UINT64, UINT64, CString) override {}
  void OnProgressChanged(UINT64, UINT64) override {
    inside = true;
    // Answered by the user-interface thread only once the cancel there
    // waits for this report.
    SInvokeArgument arg(1, 0);
    SDispatcher::GetInstance()->InvokeSync(&arg, this, -1);
    asking = std::thread([this] {
      ask();
      std::lock_guard<std::mutex> hold(m_lock);
      answered = true;
      m_changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(m_lock);
    answeredInTime = m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return answered; });
  }
  void Dispatcher_Invoked(SInvokeArgument* arg) override { arg->result = 1; }
  // Whether the manager answered while the report waited.
  bool AnsweredInTime() {
    std::lock_guard<std::mutex> hold(m_lock);
    return answeredInTime;
  }

  std::function<void()> ask;
  std::atomic<bool> inside{false};
  std::thread asking;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool answered = false;        // guarded by m_lock
  bool answeredInTime = false;  // guarded by m_lock
};

TEST_F(TaskManagerTest, ACancelSilencingAReceiverLetsItsReportUnderWayAskTheManager) {
  SDispatcher dispatcher;  // this thread: the user-interface thread
  Ready();
  ScriptedJob* job;
  TestTask* task = HeldTask(&job);
  const int id = task->GetTaskID();
  AskingOwner owner;
  std::atomic<bool> found{false};
  owner.ask = [&] { found = manager->FindTask(id) != nullptr; };
  job->SetOwner(&owner);
  // The cancelled task and its job are deleted on the manager's thread:
  // the job's owner is read as it goes.
  struct JobEnd {
    std::atomic<bool> deleted{false};
    std::atomic<IJobEventDelegate*> owner{nullptr};
  };
  auto end = std::make_shared<JobEnd>();
  job->onDelete = [end](ScriptedJob& gone) {
    end->owner = gone.GetOwner();
    end->deleted = true;
  };
  manager->AddTask(task);
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  std::thread report([&] { job->OnProgressChanged(50, 100); });
  ASSERT_TRUE(WaitUntil([&] { return owner.inside.load(); }));
  manager->CancelTask(id, true);
  report.join();
  owner.asking.join();
  EXPECT_TRUE(owner.AnsweredInTime()) << "the report asked the manager while the cancel held its lock";
  EXPECT_TRUE(found.load());
  EXPECT_TRUE(Gone(id));
  ASSERT_TRUE(WaitUntil([&] { return end->deleted.load(); }));
  EXPECT_EQ(end->owner.load(), nullptr);
}

TEST_F(TaskManagerTest, ADisconnectDuringARunningJobLetsItFinishThenEndsWithSeven) {
  TestTask task(manager.get());
  auto* first = new ScriptedJob(ScriptedJob::Work::WaitForCancel);
  auto* second = new ScriptedJob();
  task.Add(first);
  task.Add(second);
  task.StartThread();
  ASSERT_TRUE(WaitUntil([&] { return first->doCalls.load() == 1; }));
  task.SetCurrentJobDisconnect();
  EXPECT_EQ(first->cancelCalls.load(), 0);  // not cancelled: its device jobs end it
  first->SignalCompleted();
  ASSERT_TRUE(task.GetEndEvent()->Wait(20000));
  EXPECT_EQ(second->doCalls.load(), 0);
  EXPECT_EQ(task.GetError(), JobErrorDisconnected);
  manager->WaitUntilIdle();
  task.Shutdown();
}

TEST_F(TaskManagerTest, ADisconnectDeletesWaitingAndEndedTasksAndReclaimsTheRunningOneAfterItsEnd) {
  Ready();
  ScriptedJob* job;
  TestTask* running = HeldTask(&job);
  const int runningID = running->GetTaskID();
  manager->AddTask(running);
  TestTask* waiting = QuickTask();
  const int waitingID = waiting->GetTaskID();
  manager->AddTask(waiting);
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  EXPECT_EQ(waiting->GetTaskState(), TaskWaiting);

  manager->Event_Notified(STaskManager::eDeviceDisconnected, 0);
  EXPECT_FALSE(manager->IsDeviceReady());
  EXPECT_EQ(manager->GetTaskCount(), 0u);
  // The running one's job is cancelled, so it ends and is reclaimed.
  ASSERT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; }));
  EXPECT_EQ(plugin.Disconnects(), std::vector<int>{runningID});
  EXPECT_TRUE(plugin.Ends().empty());
  (void)waitingID;
}

TEST_F(TaskManagerTest, AnEndedTaskAtADisconnectIsToldAndDeleted) {
  // A pause long enough that the end report waits while the removal comes.
  CoreTimings slow = coretest::FastTimings();
  slow.removalPauseMs = 60000;
  manager = std::make_unique<STaskManager>(&centre, slow);
  Ready();
  TestTask* task = QuickTask();
  const int id = task->GetTaskID();
  manager->AddTask(task);
  ASSERT_TRUE(WaitUntil([&] { return task->GetTaskState() == TaskRanToCompletion; }));
  manager->DeviceNotifiedEvent();
  manager.reset();  // the pause ends with the manager
  EXPECT_EQ(plugin.Disconnects(), std::vector<int>{id});
}

TEST_F(TaskManagerTest, BothRemovalPathsRacingGiveErrorSevenAndOneReportEveryTime) {
  for (int run = 0; run < 50; ++run) {
    Ready();
    ScriptedJob* job;
    TestTask* task = HeldTask(&job);
    const int id = task->GetTaskID();
    manager->AddTask(task);
    ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
    std::atomic<int> errorSeen{-1};
    struct ErrorSpy : IPluginTaskEndEventDelegate {
      RecordingPlugin* inner;
      SBaseTask* task;
      std::atomic<int>* error;
      void OnPluginTaskEndEvent(int taskID) override { inner->OnPluginTaskEndEvent(taskID); }
      void OnPluginTaskDisconnectEvent(int taskID) override {
        *error = task->GetError();
        inner->OnPluginTaskDisconnectEvent(taskID);
      }
    } spy;
    spy.inner = &plugin;
    spy.task = task;
    spy.error = &errorSeen;
    task->SetPluginReceiver(&spy);
    std::thread notified([&] { manager->Event_Notified(STaskManager::eDeviceDisconnected, 0); });
    std::thread worker([&] { manager->DeviceNotifiedEvent(); });
    notified.join();
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; })) << "run " << run;
    EXPECT_EQ(errorSeen.load(), JobErrorDisconnected) << "run " << run;
    const auto disconnects = plugin.Disconnects();
    EXPECT_EQ(std::count(disconnects.begin(), disconnects.end(), id), 1) << "run " << run;
    EXPECT_TRUE(plugin.Ends().empty()) << "run " << run;
  }
}

// One removal reaches the manager by two paths, and the second may come late:
// after the earbud is back and new work was added (a delete resumed for the
// pair). The late one is the same removal: the new work runs on, and the
// next removal takes it.
TEST_F(TaskManagerTest, TheLaterPathOfARemovalLeavesTheWorkAddedSinceTheFirst) {
  const struct {
    const char* what;
    bool workerFirst;
  } cases[] = {{"the worker first, the notice late", true}, {"the notice first, the worker late", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
    Ready();
    const std::function<void()> byWorker = [&] { manager->DeviceNotifiedEvent(); };
    const std::function<void()> byNotice = [&] { manager->Event_Notified(STaskManager::eDeviceDisconnected, 0); };
    const size_t disconnectsBefore = plugin.Disconnects().size();
    (c.workerFirst ? byWorker : byNotice)();
    Ready();  // the earbud is back
    ScriptedJob* job;
    TestTask* resumed = HeldTask(&job);
    const int id = resumed->GetTaskID();
    manager->AddTask(resumed);
    ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
    (c.workerFirst ? byNotice : byWorker)();
    if (!c.workerFirst) Ready();  // a late notice's "not ready" is followed by the return's "ready"
    manager->WaitUntilIdle();
    EXPECT_NE(manager->FindTask(id), nullptr) << "the late path took the work added after the removal";
    EXPECT_EQ(job->cancelCalls.load(), 0);
    EXPECT_EQ(plugin.Disconnects().size(), disconnectsBefore);
    // The next removal, by either path first, takes it.
    byWorker();
    byNotice();
    ASSERT_TRUE(Gone(id));
    const std::vector<int> disconnects = plugin.Disconnects();
    EXPECT_EQ(std::count(disconnects.begin() + static_cast<std::ptrdiff_t>(disconnectsBefore), disconnects.end(), id), 1);
    manager.reset();
  }
}

TEST_F(TaskManagerTest, StopTaskManagerCancelsRunningTasksAndReclaimsThemAfterTheirEnd) {
  Ready();
  ScriptedJob* job;
  TestTask* running = HeldTask(&job);
  manager->AddTask(running);
  manager->AddTask(QuickTask());
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  const int id = running->GetTaskID();
  manager->StopTaskManager(false);
  EXPECT_EQ(manager->GetTaskCount(), 0u);
  EXPECT_EQ(plugin.Ends(), std::vector<int>{id});  // the cancel; the job may be gone already
  EXPECT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; }));
}

// The program's close waits for the task that runs, or runs next, when it
// is one to finish (a delete): until it ended, or went with its earbud, or
// the manager stopped. Other work, and a delete that only waits for a
// device, is not waited for.
TEST_F(TaskManagerTest, TheWaitForWorkToFinishEndsWithTheTaskThatMustFinish) {
  enum class Ender { TheTaskEnds, ARemoval, TheStop };
  const struct {
    const char* what;
    Ender ender;
  } cases[] = {{"the task ends", Ender::TheTaskEnds}, {"a removal", Ender::ARemoval}, {"the stop", Ender::TheStop}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
    Ready();
    ScriptedJob* job;
    TestTask* running = HeldTask(&job);
    running->finishesBeforeExit = true;
    manager->AddTask(running);
    ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
    EXPECT_TRUE(manager->HasWorkToFinish());
    EXPECT_FALSE(manager->WaitForWorkToFinish(50));  // it runs on
    std::atomic<bool> waited{false};
    std::thread closing([&] { waited = manager->WaitForWorkToFinish(kLongWaitMs); });
    switch (c.ender) {
      case Ender::TheTaskEnds:
        job->SignalCompleted();
        break;
      case Ender::ARemoval:
        manager->DeviceNotifiedEvent();
        break;
      case Ender::TheStop:
        manager->StopTaskManager(false);
        break;
    }
    closing.join();
    EXPECT_TRUE(waited.load());
    EXPECT_FALSE(manager->HasWorkToFinish());
    manager.reset();
  }
}

TEST_F(TaskManagerTest, OnlyATaskToFinishThatRunsOrRunsNextIsWaitedFor) {
  // Queued behind other work: that work runs first, and is not waited for.
  Ready();
  ScriptedJob* listing;
  TestTask* first = HeldTask(&listing);
  TestTask* deletion = HeldTask();
  deletion->finishesBeforeExit = true;
  manager->AddTask(first);
  manager->AddTask(deletion);
  ASSERT_TRUE(WaitUntil([&] { return listing->doCalls.load() == 1; }));
  EXPECT_FALSE(manager->HasWorkToFinish());
  EXPECT_TRUE(manager->WaitForWorkToFinish(kLongWaitMs));
  // Once the other work is removed, the delete runs next: it is waited for.
  manager->CancelTask(first->GetTaskID(), false);
  EXPECT_TRUE(WaitUntil([&] { return manager->HasWorkToFinish(); }));
  manager->StopTaskManager(false);

  // Waiting for a device that is not there: nothing would start it.
  manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  TestTask* waiting = QuickTask();
  waiting->finishesBeforeExit = true;
  manager->AddTask(waiting);
  EXPECT_EQ(waiting->GetTaskState(), TaskWaitingForDevice);
  EXPECT_FALSE(manager->HasWorkToFinish());
  EXPECT_TRUE(manager->WaitForWorkToFinish(kLongWaitMs));
}

// A stop cancels the running tasks and silences them outside the manager's
// lock: each of those call-outs may wait (for the earbuds, for another
// thread) while that thread asks the manager.
TEST_F(TaskManagerTest, StopTaskManagerAsksNoCallOutToWaitUnderItsLock) {
  Ready();
  struct SilencingWaits : TestTask, coretest::Gate {
    using TestTask::TestTask;
    void ClearOnwerDelegateForTask() override { Pass(); }
  };
  struct CreatorWaits : coretest::RecordingPlugin, coretest::Gate {
    void OnPluginTaskEndEvent(int taskID) override {
      if (!passed.exchange(true)) Pass();
      RecordingPlugin::OnPluginTaskEndEvent(taskID);
    }
    std::atomic<bool> passed{false};
  };
  enum class Where { JobCancel, SilencingHook, CreatorReport };
  struct Case {
    const char* name;
    Where where;
    bool detach;
  };
  const Case cases[] = {
      {"the running job's cancel waits for the earbuds", Where::JobCancel, false},
      {"the task's silencing waits", Where::SilencingHook, true},
      {"the creator's end report waits", Where::CreatorReport, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreatorWaits creator;
    SilencingWaits* task = new SilencingWaits(manager.get());
    auto* job = new SlowCancelJob();
    job->release.Set();  // held only where the case says
    task->release.Set();
    task->Add(job);
    task->SetPluginReceiver(&creator);
    coretest::Gate* gate = nullptr;
    switch (c.where) {
      case Where::JobCancel: gate = job; break;
      case Where::SilencingHook: gate = task; break;
      case Where::CreatorReport: gate = &creator; break;
    }
    if (gate != &creator) creator.passed = true;
    gate->release.ResetEvent();
    manager->AddTask(task);
    ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
    std::thread stop([&] { manager->StopTaskManager(c.detach); });
    EXPECT_TRUE(gate->entered.Wait(kLongWaitMs));
    EXPECT_TRUE(coretest::AnsweredWhileHeld(*gate, [&] { manager->GetTaskCount(); }))
        << "the stop held the manager's lock while its call-out waited";
    stop.join();
    EXPECT_TRUE(WaitUntil([&] {
      manager->WaitUntilIdle();
      return coretest::Live().tasks == 0;
    }));
  }
}

TEST_F(TaskManagerTest, DestroyingTheManagerJoinsARunningTask) {
  Ready();
  ScriptedJob* job;
  manager->AddTask(HeldTask(&job));
  ASSERT_TRUE(WaitUntil([&] { return job->doCalls.load() == 1; }));
  manager.reset();  // TearDown checks that nothing is left
}

TEST_F(TaskManagerTest, OnlyAFailedCodeMarksTheTaskFailed) {
  Ready();
  ScriptedJob* job;
  TestTask* task = HeldTask(&job);
  const int id = task->GetTaskID();
  manager->AddTask(task);
  DeviceJobEvent event;
  event.DeviceJobError = kDeviceJobCancelled;
  manager->OnJobFailed(event, id);
  EXPECT_EQ(task->GetError(), JobErrorNone);
  event.DeviceJobError = kDeviceJobFailed;
  manager->OnJobFailed(event, id);
  EXPECT_EQ(task->GetError(), JobErrorFailed);
}

// The user's work: a task the user asked for, running or waiting its turn
// behind the program's own work; neither before it is listed nor after
// its end.
TEST_F(TaskManagerTest, UserWorkIsATaskTheUserAskedForThatRunsOrWaits) {
  Ready();
  ScriptedJob* ownJob = nullptr;
  TestTask* own = HeldTask(&ownJob);  // the program's own, a listing
  manager->AddTask(own);
  ASSERT_TRUE(WaitUntil([&] { return ownJob->doCalls.load() == 1; }));
  EXPECT_FALSE(manager->HasUserWork());
  TestTask* user = HeldTask();
  user->startedByUser = true;
  const int userID = user->GetTaskID();
  EXPECT_FALSE(manager->HasUserWork()) << "not listed yet";
  manager->AddTask(user);
  EXPECT_TRUE(manager->HasUserWork()) << "waiting its turn";
  manager->CancelTask(own->GetTaskID(), false);
  EXPECT_TRUE(manager->HasUserWork()) << "running";
  manager->CancelTask(userID, false);
  EXPECT_TRUE(Gone(userID));
  EXPECT_FALSE(manager->HasUserWork()) << "ended";
}

// An abort by id racing the task's removal: it reaches the task while it is
// listed, or finds it gone, never a task being destroyed.
TEST_F(TaskManagerTest, AnAbortNeverReachesATaskBeingDestroyed) {
  for (int run = 0; run < 50; ++run) {
    auto* task = new TestTask(manager.get());
    task->Add(new ScriptedJob(ScriptedJob::Work::WaitForCancel));
    const int id = task->GetTaskID();
    manager->AddTask(task);
    std::thread aborter([&] { manager->AbortTask(id); });
    manager->CancelTask(id, true);
    aborter.join();
    manager->WaitUntilIdle();
    EXPECT_EQ(manager->FindTask(id), nullptr);
  }
}

}  // namespace
