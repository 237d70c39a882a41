/*
 * Keeps the program's background threads in one locked list so that they can be stopped and joined
 * together, and offers a join that keeps serving the waiting thread, and shortened waits for fast
 * runs.
 */
#include "app/ProgramWorkers.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include "olvo/serving_wait.h"

namespace olvoapp {

ProgramWorkers& ProgramWorkers::Instance() {
  static ProgramWorkers workers;
  return workers;
}

void ProgramWorkers::Add(std::thread worker, std::function<void()> stop) {
  olvo::MutexLock hold(m_lock);
  m_workers.push_back(Worker{std::move(worker), std::move(stop)});
}

void ProgramWorkers::StopAndJoinAll() {
  // Repeats until the list is found empty, since a worker may add another while it is being
  // joined.
  for (;;) {
    std::vector<Worker> taken;
    {
      olvo::MutexLock hold(m_lock);
      // The list is taken out under the lock and joined without it, so a worker that calls Add
      // cannot deadlock.
      taken.swap(m_workers);
    }
    if (taken.empty()) return;
    for (Worker& w : taken) {
      // All are told to stop before the first join, so they wind down side by side.
      if (w.stop) w.stop();
    }
    for (Worker& w : taken) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
}

size_t ProgramWorkers::Count() const {
  olvo::MutexLock hold(m_lock);
  return m_workers.size();
}

void JoinWhileServing(const std::function<void()>& join) {
  // The state is this call's own and outlives the helper, which is joined
  // before the return.
  struct Joining {
    olvo::Mutex lock;
    std::condition_variable changed;
    bool joined OLVO_GUARDED_BY(lock) = false;
  } state;
  std::thread helper([&] {
    join();
    olvo::MutexLock hold(state.lock);
    state.joined = true;
    state.changed.notify_all();
  });
  {
    olvo::MutexLock hold(state.lock);
    olvo::WaitServing(hold, state.lock, state.changed, [&]() OLVO_REQUIRES(state.lock) { return state.joined; });
  }
  helper.join();
}

namespace {
std::atomic<bool> g_fast{false};
}  // namespace

void ProgramTimings::ReadEnvironment() {
#ifdef OLVO_TEST_DRIVER
  const char* value = std::getenv(kFastVariable);
  g_fast.store(value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0);
#endif
}

bool ProgramTimings::IsFast() { return g_fast.load(); }

void ProgramTimings::SetFast(bool fast) { g_fast.store(fast); }

unsigned ProgramTimings::FixedWaitMs(unsigned ms) {
  if (!g_fast.load()) return ms;
  // In fast mode 250 becomes 2, and anything below 100 becomes 1.
  return ms / 100 > 0 ? ms / 100 : 1;
}

}  // namespace olvoapp
