#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/testing/FakeHost.h"
#include "olvo/mutex.h"
#include "olvo/serving_wait.h"
#include "olvo/thread_annotations.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

std::atomic<int> g_liveRecords{0};

// A record that counts its instances, so a leak or a double delete shows.
struct CountedRecord : SInvokeArgument {
  CountedRecord(int message, intptr_t param, int sender_ = 0) : SInvokeArgument(message, param), sender(sender_) {
    ++g_liveRecords;
  }
  ~CountedRecord() override { --g_liveRecords; }
  int sender;
  std::string text = std::string(64, 'x');  // released with the record
};

struct Recorder : IDispatcherInvokeDelegate {
  std::vector<std::pair<int, intptr_t>> seen;  // (sender, param)
  std::function<void(SInvokeArgument*)> onInvoked;
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    auto* r = dynamic_cast<CountedRecord*>(arg);
    seen.emplace_back(r ? r->sender : -1, arg->param);
    if (onInvoked) onInvoked(arg);
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { g_liveRecords = 0; }
  void TearDown() override { EXPECT_EQ(g_liveRecords, 0); }
  fwtest::FakeHost host;
  SDispatcher dispatcher;
};

TEST_F(DispatcherTest, ThreeWorkersKeepTheirOrderAndEveryRecordIsDeletedOnce) {
  constexpr int kThreads = 3, kPerThread = 1000;
  Recorder r;
  r.onInvoked = [&](SInvokeArgument*) {
    if (r.seen.size() == kThreads * kPerThread) dispatcher.PostQuitMessage(7);
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) dispatcher.Invoke(new CountedRecord(1001, i, t), &r);
    });
  }
  EXPECT_EQ(dispatcher.Run(), 7);  // blocks while idle, woken by the invokes
  for (auto& w : workers) w.join();

  ASSERT_EQ(r.seen.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<intptr_t> next(kThreads, 0);
  for (const auto& [sender, param] : r.seen) {
    ASSERT_EQ(param, next[sender]) << "sender " << sender;
    ++next[sender];
  }
}

TEST_F(DispatcherTest, RecordsQueuedDuringDeliveryComeInTheNextPass) {
  Recorder r;
  r.onInvoked = [&](SInvokeArgument* arg) {
    if (arg->param < 3) dispatcher.Invoke(new CountedRecord(1, arg->param + 10), &r);
  };
  for (int i = 0; i < 3; ++i) dispatcher.Invoke(new CountedRecord(1, i), &r);
  dispatcher.ProcessInvokeQueue();
  ASSERT_EQ(r.seen.size(), 3u);  // the three queued, in order, in one pass
  EXPECT_EQ(r.seen[2].second, 2);
  dispatcher.ProcessInvokeQueue();
  ASSERT_EQ(r.seen.size(), 6u);
  EXPECT_EQ(r.seen[3].second, 10);
  EXPECT_EQ(r.seen[5].second, 12);
}

TEST_F(DispatcherTest, NullTargetLeavesTheRecordWithTheCaller) {
  auto* rec = new CountedRecord(1, 1);
  EXPECT_EQ(dispatcher.Invoke(rec, nullptr), 0);
  dispatcher.ProcessInvokeQueue();
  EXPECT_EQ(g_liveRecords, 1);
  EXPECT_EQ(rec->target, nullptr);
  delete rec;
}

TEST_F(DispatcherTest, InvokeOnTheUIThreadIsDeliveredOnlyByTheLoop) {
  Recorder r;
  dispatcher.Invoke(new CountedRecord(1, 5), &r);
  EXPECT_TRUE(r.seen.empty());
  host.PumpUntilIdle(dispatcher);
  EXPECT_EQ(r.seen.size(), 1u);
}

// A native dialog's loop: records from other threads wait, counted holds
// nest, and the loop sleeps meanwhile instead of spinning on them.
TEST_F(DispatcherTest, HeldInvokesWaitForTheLastRelease) {
  Recorder r;
  dispatcher.HoldInvokes();
  dispatcher.HoldInvokes();
  std::thread worker([&] { dispatcher.Invoke(new CountedRecord(1, 5), &r); });
  worker.join();
  const int waits = host.WaitCount();
  host.PumpUntilIdle(dispatcher);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_GT(host.WaitCount(), waits);  // it went idle with the record queued
  dispatcher.ReleaseInvokes();
  host.PumpUntilIdle(dispatcher);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_TRUE(dispatcher.AreInvokesHeld());
  dispatcher.ReleaseInvokes();
  EXPECT_FALSE(dispatcher.AreInvokesHeld());
  host.PumpUntilIdle(dispatcher);
  EXPECT_EQ(r.seen.size(), 1u);
  dispatcher.ReleaseInvokes();  // one too many: nothing
  EXPECT_FALSE(dispatcher.AreInvokesHeld());
}

TEST_F(DispatcherTest, DestroyedReceiverGetsNothing) {
  Recorder survivor;
  auto doomed = std::make_unique<Recorder>();
  Recorder* doomedRaw = doomed.get();
  dispatcher.Invoke(new CountedRecord(1, 1), &survivor);
  dispatcher.Invoke(new CountedRecord(1, 2), doomedRaw);
  dispatcher.Invoke(new CountedRecord(1, 3), doomedRaw);
  dispatcher.Invoke(new CountedRecord(1, 4), &survivor);
  doomed.reset();
  EXPECT_EQ(g_liveRecords, 2);  // its records went with it
  dispatcher.ProcessInvokeQueue();
  ASSERT_EQ(survivor.seen.size(), 2u);
  EXPECT_EQ(survivor.seen[1].second, 4);
}

TEST_F(DispatcherTest, ReceiverDestroyedDuringThePassGetsNothing) {
  Recorder first;
  auto second = std::make_unique<Recorder>();
  first.onInvoked = [&](SInvokeArgument*) { second.reset(); };
  dispatcher.Invoke(new CountedRecord(1, 1), &first);
  dispatcher.Invoke(new CountedRecord(1, 2), second.get());
  dispatcher.ProcessInvokeQueue();  // ASan: nothing reaches the freed receiver
  EXPECT_EQ(first.seen.size(), 1u);
}

TEST_F(DispatcherTest, RecordsLeftAtDestructionAreDeletedUndelivered) {
  Recorder r;
  {
    fwtest::FakeHost innerHost;
    SDispatcher* inner = new SDispatcher();  // not the process's: this fixture's came first
    inner->Invoke(new CountedRecord(1, 1), &r);
    delete inner;
  }
  EXPECT_TRUE(r.seen.empty());
}

// After WM_QUIT records are still taken: a later drain delivers them, the
// dispatcher's end deletes the rest unseen.
TEST_F(DispatcherTest, RecordsInvokedAfterTheLoopEndedWaitForADrainOrTheEnd) {
  Recorder r;
  dispatcher.PostQuitMessage(0);
  ASSERT_EQ(host.PumpUntilIdle(dispatcher), 0);
  dispatcher.Invoke(new CountedRecord(1, 1), &r);
  EXPECT_TRUE(r.seen.empty());
  dispatcher.ProcessInvokeQueue();
  EXPECT_EQ(r.seen.size(), 1u);
  {
    fwtest::FakeHost innerHost;
    SDispatcher* inner = new SDispatcher();
    inner->PostQuitMessage(0);
    ASSERT_EQ(innerHost.PumpUntilIdle(*inner), 0);
    inner->Invoke(new CountedRecord(1, 2), &r);
    delete inner;
  }
  EXPECT_EQ(r.seen.size(), 1u);  // TearDown: and nothing leaked
}

// ---------------------------------------------------------------- InvokeSync

struct Answerer : IDispatcherInvokeDelegate {
  std::atomic<int> calls{0};
  std::thread::id thread;
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    ++calls;
    thread = std::this_thread::get_id();
    arg->result = arg->param * 2;
  }
};

TEST_F(DispatcherTest, InvokeSyncFromAWorkerReturnsTheHandlersResult) {
  Answerer a;
  auto answer = std::async(std::launch::async, [&] {
    SInvokeArgument arg(3000, 21);
    const intptr_t r = dispatcher.InvokeSync(&arg, &a, -1);
    dispatcher.PostQuitMessage(0);
    return r;
  });
  dispatcher.Run();
  ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), 42);
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, InvokeSyncOnTheUIThreadCallsAtOnce) {
  Answerer a;
  SInvokeArgument arg(3000, 4);
  EXPECT_EQ(dispatcher.InvokeSync(&arg, &a, -1), 8);
  EXPECT_EQ(a.calls, 1);
}

// Waits (with a deadline) until a worker's InvokeSync has been queued: each
// queued call wakes the loop once.
void AwaitWake(fwtest::FakeHost& host, int before) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (host.WakeCount() == before && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(host.WakeCount(), before);
}

TEST_F(DispatcherTest, InvokeSyncReturnsTheCancelResultWhenTheLoopEnds) {
  Answerer a;
  dispatcher.PostQuitMessage(0);  // the loop will see WM_QUIT before the call
  const int wakes = host.WakeCount();
  auto answer = std::async(std::launch::async, [&] {
    SInvokeArgument arg(3000, 21);
    return dispatcher.InvokeSync(&arg, &a, -1);
  });
  AwaitWake(host, wakes);
  EXPECT_EQ(host.PumpUntilIdle(dispatcher), 0);
  ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), -1);
  EXPECT_EQ(a.calls, 0);

  SInvokeArgument late(3000, 1);  // after the end: cancelled at once
  auto lateAnswer = std::async(std::launch::async, [&] { return dispatcher.InvokeSync(&late, &a, -5); });
  ASSERT_EQ(lateAnswer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(lateAnswer.get(), -5);
}

TEST_F(DispatcherTest, CancelSyncInvokesFreesTheWaitingWorkerAndRefusesLaterCalls) {
  // The user-interface thread, about to wait for a worker, cancels the
  // worker's wait for it; the loop has not ended.
  Answerer a;
  const int wakes = host.WakeCount();
  auto answer = std::async(std::launch::async, [&] {
    SInvokeArgument arg(3000, 21);
    return dispatcher.InvokeSync(&arg, &a, -1);
  });
  AwaitWake(host, wakes);
  dispatcher.CancelSyncInvokes();
  ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), -1);

  SInvokeArgument late(3000, 1);
  auto lateAnswer = std::async(std::launch::async, [&] { return dispatcher.InvokeSync(&late, &a, -5); });
  ASSERT_EQ(lateAnswer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(lateAnswer.get(), -5);
  EXPECT_EQ(a.calls, 0);
}

TEST_F(DispatcherTest, InvokeSyncReturnsTheCancelResultWhenTheTargetIsDestroyed) {
  auto a = std::make_unique<Answerer>();
  const int wakes = host.WakeCount();
  auto answer = std::async(std::launch::async, [&, target = a.get()] {
    SInvokeArgument arg(3000, 21);
    return dispatcher.InvokeSync(&arg, target, -1);
  });
  AwaitWake(host, wakes);
  a.reset();
  ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), -1);
}

TEST_F(DispatcherTest, InvokeSyncIsAnsweredInsideANestedLoop) {
  // A receiver opens a "modal" level; a worker's InvokeSync must be answered
  // while it runs, and the answer then ends the modal level.
  Answerer a;
  SDispatcherFrame modal;
  std::future<intptr_t> answer;
  Recorder opener;
  opener.onInvoked = [&](SInvokeArgument*) {
    answer = std::async(std::launch::async, [&] {
      SInvokeArgument arg(3000, 5);
      const intptr_t r = dispatcher.InvokeSync(&arg, &a, -1);
      host.Script([&] { modal.m_continue = FALSE; });
      return r;
    });
    EXPECT_EQ(dispatcher.RunMessageLoop(&modal), 1);
  };
  dispatcher.Invoke(new CountedRecord(1, 0), &opener);
  host.PumpUntilIdle(dispatcher);
  ASSERT_TRUE(answer.valid());
  ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), 10);
}

TEST_F(DispatcherTest, AServingWaitAnswersTheWaitingCallsAfterTheirThreadsEarlierRecordsAndNothingElse) {
  // The user-interface thread waits for another thread's work (a receiver's
  // removal, a destructor) while workers block in InvokeSync on it. It
  // answers them, each after the records its own thread queued first; the
  // records of a thread that does not wait, and its own, stay queued: no
  // handler of theirs runs inside the wait. The loop then delivers them in
  // the order they came.
  constexpr int kSyncMessage = 3001, kWorkers = 2, kBystander = 9, kUIThread = 0;
  struct Answers {
    olvo::Mutex lock;
    std::condition_variable changed;
    int answered OLVO_GUARDED_BY(lock) = 0;
    bool gaveUp OLVO_GUARDED_BY(lock) = false;
  } state;
  Recorder r;
  r.onInvoked = [&](SInvokeArgument* arg) {
    if (arg->message != kSyncMessage) return;
    olvo::MutexLock hold(state.lock);
    ++state.answered;
    state.changed.notify_all();
  };
  std::thread([&] {
    dispatcher.Invoke(new CountedRecord(1, 1, kBystander), &r);
    dispatcher.Invoke(new CountedRecord(1, 2, kBystander), &r);
  }).join();
  dispatcher.Invoke(new CountedRecord(1, 3, kUIThread), &r);
  std::vector<std::thread> workers;
  for (int w = 1; w <= kWorkers; ++w) {
    workers.emplace_back([&, w] {
      dispatcher.Invoke(new CountedRecord(1, 10 * w, w), &r);
      dispatcher.Invoke(new CountedRecord(1, 10 * w + 1, w), &r);
      CountedRecord call(kSyncMessage, 10 * w + 2, w);
      dispatcher.InvokeSync(&call, &r, -1);
    });
  }
  // A fault fails the case instead of hanging it.
  std::thread watchdog([&] {
    olvo::MutexLock hold(state.lock);
    const auto allAnswered = [&]() OLVO_REQUIRES(state.lock) { return state.answered == kWorkers; };
    if (!hold.WaitFor(state.changed, kDeadline, allAnswered)) {
      state.gaveUp = true;
      state.changed.notify_all();
    }
  });
  // Read once the wait ends: the watchdog gives up only while not all are
  // answered, and answers are never taken back.
  bool gaveUp = false;
  {
    olvo::MutexLock hold(state.lock);
    olvo::WaitServing(hold, state.lock, state.changed,
                      [&]() OLVO_REQUIRES(state.lock) { return state.answered == kWorkers || state.gaveUp; });
    gaveUp = state.gaveUp;
  }
  watchdog.join();
  if (gaveUp) dispatcher.CancelSyncInvokes();
  for (std::thread& t : workers) t.join();
  ASSERT_FALSE(gaveUp) << "the waiting calls were not answered";

  std::vector<std::vector<intptr_t>> during(kWorkers + 1);
  for (const auto& [sender, param] : r.seen) {
    ASSERT_TRUE(sender >= 1 && sender <= kWorkers) << "record " << param << " of thread " << sender
                                                   << " was delivered inside the wait";
    during[sender].push_back(param);
  }
  for (int w = 1; w <= kWorkers; ++w) {
    EXPECT_EQ(during[w], (std::vector<intptr_t>{10 * w, 10 * w + 1, 10 * w + 2})) << "worker " << w;
  }

  const size_t before = r.seen.size();
  dispatcher.ProcessInvokeQueue();
  const std::vector<std::pair<int, intptr_t>> after(r.seen.begin() + static_cast<std::ptrdiff_t>(before),
                                                    r.seen.end());
  EXPECT_EQ(after, (std::vector<std::pair<int, intptr_t>>{{kBystander, 1}, {kBystander, 2}, {kUIThread, 3}}));
}

}  // namespace
