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

void WaitServing(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& ready) {
  WaitServer* server = g_server.load();
  if (server == nullptr || !server->IsServingThread()) {
    changed.wait(lock, ready);
    return;
  }
  std::mutex& mutex = *lock.mutex();
  while (!ready()) {
    // A request that comes while this thread sleeps wakes it. The wake
    // takes the waiter's lock, so that it cannot fall between the check
    // below and the sleep; it is set and taken back with that lock
    // released, since a requesting thread holds the server's own lock
    // while it wakes.
    lock.unlock();
    std::function<void()> previous = server->SetWake([&] {
      std::lock_guard<std::mutex> hold(mutex);
      changed.notify_all();
    });
    lock.lock();
    while (!ready()) {
      if (server->HasRequests()) {
        lock.unlock();
        server->AnswerRequests();
        lock.lock();
      } else {
        changed.wait(lock);
      }
    }
    lock.unlock();
    server->SetWake(std::move(previous));
    lock.lock();
  }
}

}  // namespace olvo
