#include "app/ProgramWorkers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace olvoapp {

ProgramWorkers& ProgramWorkers::Instance() {
  static ProgramWorkers workers;
  return workers;
}

void ProgramWorkers::Add(std::thread worker, std::function<void()> stop) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_workers.push_back(Worker{std::move(worker), std::move(stop)});
}

void ProgramWorkers::StopAndJoinAll() {
  for (;;) {
    std::vector<Worker> taken;
    {
      std::lock_guard<std::mutex> hold(m_lock);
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
  std::lock_guard<std::mutex> hold(m_lock);
  return m_workers.size();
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
