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

// The analysis cannot follow a lock that is let go and taken again through
// the hold object the caller passed: the caller holds the lock on entry and
// on return, which the declaration states.
void WaitServing(MutexLock& lock, Mutex& mutex, std::condition_variable& changed,
                 const std::function<bool()>& ready) OLVO_NO_THREAD_SAFETY_ANALYSIS {
  WaitServer* server = g_server.load();
  if (server == nullptr || !server->IsServingThread()) {
    lock.Wait(changed, ready);
    return;
  }
  while (!ready()) {
    // A request that comes while this thread sleeps wakes it. The wake
    // takes the waiter's lock, so that it cannot fall between the check
    // below and the sleep; it is set and taken back with that lock
    // released, since a requesting thread holds the server's own lock
    // while it wakes.
    lock.Unlock();
    std::function<void()> previous = server->SetWake([&mutex, &changed] {
      MutexLock hold(mutex);
      changed.notify_all();
    });
    lock.Lock();
    while (!ready()) {
      if (server->HasRequests()) {
        lock.Unlock();
        server->AnswerRequests();
        lock.Lock();
      } else {
        lock.Wait(changed);
      }
    }
    lock.Unlock();
    server->SetWake(std::move(previous));
    lock.Lock();
  }
}

}  // namespace olvo
