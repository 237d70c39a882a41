#include "app/ProgramWorkers.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
  for (;;) {
    std::vector<Worker> taken;
    {
      olvo::MutexLock hold(m_lock);
      taken.swap(m_workers);
    }
    if (taken.empty()) return;
    for (Worker& w : taken) {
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
  // A standard mutex: the serving wait takes only those. The state is this
  // call's own and outlives the helper, which is joined before the return.
  std::mutex lock;
  std::condition_variable changed;
  bool joined = false;
  std::thread helper([&] {
    join();
    std::lock_guard<std::mutex> hold(lock);
    joined = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    olvo::WaitServing(hold, changed, [&] { return joined; });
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
  return ms / 100 > 0 ? ms / 100 : 1;
}

}  // namespace olvoapp
