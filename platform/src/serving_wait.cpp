#include "olvo/serving_wait.h"

#include <atomic>
#include <utility>

namespace olvo {

namespace {

// Installed and removed by the server's owner, on the serving thread, while
// no wait is in progress.
std::atomic<WaitServer*> g_server{nullptr};

}  // namespace

void InstallWaitServer(WaitServer* server) { g_server.store(server); }

void RemoveWaitServer(WaitServer* server) { g_server.compare_exchange_strong(server, nullptr); }

namespace {

// What the wait does with the caller's lock, for either kind of lock.
struct StandardHold {
  std::unique_lock<std::mutex>& lock;
  void Unlock() { lock.unlock(); }
  void Lock() { lock.lock(); }
  void Sleep(std::condition_variable& changed) { changed.wait(lock); }
  void SleepUntil(std::condition_variable& changed, const std::function<bool()>& ready) { changed.wait(lock, ready); }
  std::function<void()> Waker(std::condition_variable& changed) {
    std::mutex& mutex = *lock.mutex();
    return [&mutex, &changed] {
      std::lock_guard<std::mutex> hold(mutex);
      changed.notify_all();
    };
  }
};

// Lets go and retakes the caller's hold, which the analysis cannot follow
// through a reference (see Wait below).
struct AnnotatedHold {
  MutexLock& lock;
  Mutex& mutex;
  void Unlock() OLVO_NO_THREAD_SAFETY_ANALYSIS { lock.Unlock(); }
  void Lock() OLVO_NO_THREAD_SAFETY_ANALYSIS { lock.Lock(); }
  void Sleep(std::condition_variable& changed) { lock.Wait(changed); }
  void SleepUntil(std::condition_variable& changed, const std::function<bool()>& ready) { lock.Wait(changed, ready); }
  std::function<void()> Waker(std::condition_variable& changed) {
    Mutex& held = mutex;
    return [&held, &changed] {
      MutexLock hold(held);
      changed.notify_all();
    };
  }
};

// The analysis cannot follow a lock that is let go and taken again through
// the hold object the caller passed: the caller holds the lock on entry and
// on return, which its own annotations state.
template <class Hold>
void Wait(Hold hold, std::condition_variable& changed, const std::function<bool()>& ready)
    OLVO_NO_THREAD_SAFETY_ANALYSIS {
  WaitServer* server = g_server.load();
  if (server == nullptr || !server->IsServingThread()) {
    hold.SleepUntil(changed, ready);
    return;
  }
  while (!ready()) {
    // A request that comes while this thread sleeps wakes it. The wake
    // takes the waiter's lock, so that it cannot fall between the check
    // below and the sleep; it is set and taken back with that lock
    // released, since a requesting thread holds the server's own lock
    // while it wakes.
    hold.Unlock();
    std::function<void()> previous = server->SetWake(hold.Waker(changed));
    hold.Lock();
    while (!ready()) {
      if (server->HasRequests()) {
        hold.Unlock();
        server->AnswerRequests();
        hold.Lock();
      } else {
        hold.Sleep(changed);
      }
    }
    hold.Unlock();
    server->SetWake(std::move(previous));
    hold.Lock();
  }
}

}  // namespace

void WaitServing(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& ready) {
  Wait(StandardHold{lock}, changed, ready);
}

void WaitServing(MutexLock& lock, Mutex& mutex, std::condition_variable& changed,
                 const std::function<bool()>& ready) {
  Wait(AnnotatedHold{lock, mutex}, changed, ready);
}

}  // namespace olvo
