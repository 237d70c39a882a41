/*
 * Drives two ways of telling observers about a change. The notification centre delivers posted ids
 * on a thread of its own, so those tests collect results in a locked journal and post a marker to
 * learn when earlier posts have been delivered. The property notifier tells its receivers directly
 * when called on the test thread, and through the dispatcher's loop when called from a worker, so
 * those tests pump the host before they look at the log. Both parts also cover removal while a
 * delivery is under way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/SNotificationCenter.h"
#include "framework/SNotifyPropertyChanged.h"
#include "framework/SWaitableEvent.h"
#include "framework/testing/FakeHost.h"

namespace {

// Bounds each wait, so a lost delivery fails the test instead of hanging it.
constexpr DWORD kDeadlineMs = 10000;
// Must stay apart from the ids the tests register, or a marker would also reach their observers.
constexpr int kFlushId = 999;

// Every observer writes into one shared journal, so the order across
// observers shows.
struct Journal {
  std::mutex lock;
  std::vector<std::string> lines;
  // Locked because observers write from the delivering thread while the test thread may read.
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(std::move(s));
  }
  // Returns a copy and leaves the journal filled, so a later call sees the earlier lines too.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(lock);
    return lines;
  }
};

struct Observer : INotificationCenterDelegate {
  Observer(std::string name_, Journal& j) : name(std::move(name_)), journal(j) {}
  void Event_Notified(int id, intptr_t arg) override {
    // A non-zero argument adds "!", so an expected "A:0" also demands that the argument arrived as
    // zero.
    journal.Add(name + ":" + std::to_string(id) + (arg != 0 ? "!" : ""));
    // Runs after the line is written, so an observer that removes itself here has still recorded
    // this call.
    if (during) during(id);
  }
  std::string name;
  Journal& journal;
  std::function<void(int)> during;
};

// Posts a marker and waits for it: everything posted before has been
// delivered once it arrives.
struct Flusher : INotificationCenterDelegate {
  // Automatic reset makes one arrival satisfy one wait. A second Flush in the same test therefore
  // waits for its own marker and not for the first one.
  SWaitableEvent arrived{SWaitableEvent::Reset::Automatic};
  void Event_Notified(int, intptr_t) override { arrived.Set(); }
};

class NotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(centre.AddObserver(kFlushId, &flusher)); }
  void Flush() {
    centre.PostNotification(kFlushId);
    ASSERT_TRUE(flusher.arrived.Wait(kDeadlineMs));
  }
  Journal journal;
  Flusher flusher;
  // Declared last and so destroyed first, while the flusher and the journal it reaches still
  // exist.
  SNotificationCenter centre;
};

// C is registered between A and B but under another id, so the result shows both the filter by id
// and the order within one id.
TEST_F(NotificationCenterTest, OnlyTheObserversOfThePostedIdInRegistrationOrder) {
  Observer a("A", journal), b("B", journal), c("C", journal), d("D", journal);
  EXPECT_TRUE(centre.AddObserver(0, &a));
  EXPECT_TRUE(centre.AddObserver(1, &c));
  EXPECT_TRUE(centre.AddObserver(0, &b));
  EXPECT_TRUE(centre.AddObserver(2, &d));
  centre.PostNotification(0);
  Flush();
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"A:0", "B:0"}));
}

TEST_F(NotificationCenterTest, PostsAreDeliveredInPostOrder) {
  Observer a("A", journal);
  centre.AddObserver(1, &a);
  centre.AddObserver(2, &a);  // told once per post, whatever it holds
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    // Alternating ids expose any merging or grouping: the journal has to read A:2, A:1, A:2 and so
    // on for all 200 posts.
    const int id = (i % 2 == 0) ? 2 : 1;  // ready, then disconnected, ...
    centre.PostNotification(id);
    expected.push_back("A:" + std::to_string(id));
  }
  Flush();
  EXPECT_EQ(journal.Take(), expected);
}

TEST_F(NotificationCenterTest, DuplicateRegistrationIsRefusedAndDeliversOnce) {
  Observer a("A", journal);
  EXPECT_TRUE(centre.AddObserver(5, &a));
  EXPECT_FALSE(centre.AddObserver(5, &a));
  centre.PostNotification(5);
  Flush();
  EXPECT_EQ(journal.Take(), std::vector<std::string>{"A:5"});
}

TEST_F(NotificationCenterTest, RemovalEndsDeliveryAndUnknownPairsChangeNothing) {
  Observer a("A", journal), b("B", journal);
  centre.AddObserver(3, &a);
  centre.RemoveObserver(3, &b);  // never registered
  centre.RemoveObserver(4, &a);  // other id
  centre.PostNotification(3);
  // Lets the first post arrive while A is still registered. Without this wait the removal below
  // could overtake it and leave the journal empty.
  Flush();
  centre.RemoveObserver(3, &a);
  centre.PostNotification(3);
  Flush();
  EXPECT_EQ(journal.Take(), std::vector<std::string>{"A:3"});
}

// The first post tells A, which leaves, then B, which removes C before its turn. The second post
// finds only B, which gives A:7, B:7, B:7. A is registered again under 107, an id that is not
// posted, so it adds no line.
TEST_F(NotificationCenterTest, ObserverRemovingItselfOrOthersDuringDelivery) {
  Observer a("A", journal), b("B", journal), c("C", journal);
  a.during = [&](int id) { centre.RemoveObserver(id, &a); };  // itself
  b.during = [&](int id) {
    centre.RemoveObserver(id, &c);  // a later one: not told any more
    centre.AddObserver(id + 100, &a);  // the table can change: no lock held
  };
  for (auto* o : {&a, &b, &c}) centre.AddObserver(7, o);
  centre.PostNotification(7);
  centre.PostNotification(7);
  Flush();
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"A:7", "B:7", "B:7"}));
}

TEST_F(NotificationCenterTest, RemoveObserverWaitsForACallInProgress) {
  SWaitableEvent entered, release;
  std::atomic<bool> finished{false};
  Observer slow("S", journal);
  slow.during = [&](int) {
    entered.Set();
    release.Wait(kDeadlineMs);
    // Set as the last step of the call, so seeing it true after the removal shows that the whole
    // call had ended.
    finished = true;
  };
  centre.AddObserver(8, &slow);
  centre.PostNotification(8);
  // The call has to be under way before the removal starts. Otherwise the observer could be
  // dropped without being called and the flag would stay false.
  ASSERT_TRUE(entered.Wait(kDeadlineMs));
  // The release needs another thread because the test thread is about to block in RemoveObserver.
  // The delay lets it get there first, so a removal that did not wait would find the flag still
  // false.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.Set();
  });
  centre.RemoveObserver(8, &slow);
  EXPECT_TRUE(finished);  // the observer may now be destroyed safely
  releaser.join();
}

// ---------------------------------------------------------------- properties

struct Receiver : IReceiverPropertyChanged {
  Receiver(std::string name_, std::vector<std::string>& log_) : name(std::move(name_)), log(log_) {}
  void OnPropertyChanged(int type) override { log.push_back(name + ":" + std::to_string(type)); }
  std::string name;
  // Needs no lock: in these tests receivers run on the test thread, either directly or while it
  // pumps.
  std::vector<std::string>& log;
};

class PropertyChangedTest : public ::testing::Test {
 protected:
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  // Declared after the host and the dispatcher, so both exist before it and outlast it.
  SNotifyPropertyChanged notifier;
  std::vector<std::string> log;
  Receiver first{"1", log}, second{"2", log};
};

TEST_F(PropertyChangedTest, OnTheUIThreadEveryReceiverIsToldBeforeTheCallReturns) {
  EXPECT_TRUE(notifier.AddReceiver(&first));
  EXPECT_TRUE(notifier.AddReceiver(&second));
  EXPECT_FALSE(notifier.AddReceiver(&first));
  notifier.NotifyPropertyChanged(30);
  EXPECT_EQ(log, (std::vector<std::string>{"1:30", "2:30"}));
}

TEST_F(PropertyChangedTest, FromAWorkerTheReceiversAreToldByTheLoopInOrder) {
  notifier.AddReceiver(&first);
  notifier.AddReceiver(&second);
  std::thread worker([&] {
    notifier.NotifyPropertyChanged(0);
    notifier.NotifyPropertyChanged(31);
  });
  worker.join();
  // The worker has finished, yet nobody has been told: its calls only queued the changes. The pump
  // then tells both receivers of change 0 before change 31.
  EXPECT_TRUE(log.empty());
  host.PumpUntilIdle(dispatcher);
  EXPECT_EQ(log, (std::vector<std::string>{"1:0", "2:0", "1:31", "2:31"}));
}

TEST_F(PropertyChangedTest, ARemovedReceiverIsNotToldEvenDuringATelling) {
  // The first receiver removes itself and the second while it is told; a
  // third, added behind them, is still told once.
  std::vector<std::string> seen;
  Receiver third{"3", log};
  struct Remover : IReceiverPropertyChanged {
    SNotifyPropertyChanged* notifier;
    IReceiverPropertyChanged* other;
    std::vector<std::string>* seen;
    void OnPropertyChanged(int) override {
      seen->push_back("r");
      notifier->RemoveReceiver(this);
      notifier->RemoveReceiver(other);
    }
  } remover;
  remover.notifier = &notifier;
  remover.other = &second;
  remover.seen = &seen;
  notifier.AddReceiver(&remover);
  notifier.AddReceiver(&second);
  notifier.AddReceiver(&third);
  notifier.NotifyPropertyChanged(0);
  EXPECT_EQ(seen, std::vector<std::string>{"r"});
  EXPECT_EQ(log, std::vector<std::string>{"3:0"});
  // False shows that the removal made from inside the telling took effect. Once the third is
  // removed as well, the next change finds no receiver and the log stays as it was.
  EXPECT_FALSE(notifier.RemoveReceiver(&second));
  EXPECT_TRUE(notifier.RemoveReceiver(&third));
  notifier.NotifyPropertyChanged(1);
  EXPECT_EQ(log, std::vector<std::string>{"3:0"});
}

TEST_F(PropertyChangedTest, OtherMessageIdsAreIgnored) {
  notifier.AddReceiver(&first);
  // Carries the same value as the genuine change below, so only the message id can decide which of
  // them is told.
  SInvokeArgument other(1001, 5);
  notifier.Dispatcher_Invoked(&other);
  SInvokeArgument change(SNotifyPropertyChanged::kPropertyChangedMessage, 5);
  notifier.Dispatcher_Invoked(&change);
  EXPECT_EQ(log, std::vector<std::string>{"1:5"});
}

TEST_F(PropertyChangedTest, ANotifierDestroyedWithChangesQueuedIsNotCalled) {
  auto doomed = std::make_unique<SNotifyPropertyChanged>();
  doomed->AddReceiver(&first);
  std::thread worker([&] { doomed->NotifyPropertyChanged(1); });
  // Joining first guarantees that the change is already queued when the notifier is destroyed.
  worker.join();
  doomed.reset();
  host.PumpUntilIdle(dispatcher);  // ASan: nothing reaches the freed notifier
  EXPECT_TRUE(log.empty());
}

}  // namespace
