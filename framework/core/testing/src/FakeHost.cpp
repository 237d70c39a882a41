#include "framework/testing/FakeHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fwtest {

namespace {
// A test whose loop waits without anything able to wake it has a scripting
// fault; it fails loudly instead of hanging.
constexpr auto kStuckLimit = std::chrono::seconds(20);
}  // namespace

FakeHost::FakeHost() { SHost::Install(SHostServices::Of(this)); }

FakeHost::~FakeHost() { SHost::Uninstall(); }

bool FakeHost::PumpPending() {
  std::deque<std::function<void()>> events;
  {
    olvo::MutexLock lock(m_lock);
    events.swap(m_events);
  }
  for (auto& e : events) e();
  return !events.empty();
}

void FakeHost::WaitForWork(DWORD timeoutMs) {
  olvo::MutexLock lock(m_lock);
  ++m_waits;
  if (m_woken || !m_events.empty()) {
    m_woken = false;
    return;
  }
  if (!m_idleStops.empty() && m_idleStops.back()->m_continue) {
    m_idleStops.back()->m_continue = FALSE;
    return;
  }
  if (timeoutMs != kInfinite && m_clockJumps) {
    m_tick += timeoutMs;
    return;
  }
  auto ready = [this]() OLVO_REQUIRES(m_lock) { return m_woken || !m_events.empty(); };
  bool got;
  if (timeoutMs != kInfinite) {
    got = lock.WaitFor(m_cv, std::chrono::milliseconds(timeoutMs), ready);
  } else {
    got = lock.WaitFor(m_cv, kStuckLimit, ready);
    if (!got) {
      // Inside PumpUntilIdle the first wait ends the pumping; a wait after
      // it comes from a loop level run under the pumping (a modal dialog
      // opened meanwhile), which only its own dialog can end.
      std::fprintf(stderr, "FakeHost: the loop waited %lld s with nothing to wake it%s\n",
                   static_cast<long long>(kStuckLimit.count()),
                   m_idleStops.empty() ? "" : " (a loop level of its own, inside PumpUntilIdle)");
      std::abort();
    }
  }
  m_woken = false;
}

void FakeHost::WakeUp() {
  {
    olvo::MutexLock lock(m_lock);
    m_woken = true;
    ++m_wakes;
  }
  m_cv.notify_all();
}

DWORD FakeHost::GetTickCount() {
  olvo::MutexLock lock(m_lock);
  return m_tick;
}

void FakeHost::Script(std::function<void()> event) {
  {
    olvo::MutexLock lock(m_lock);
    m_events.push_back(std::move(event));
  }
  m_cv.notify_all();
}

void FakeHost::AdvanceClock(DWORD ms) {
  olvo::MutexLock lock(m_lock);
  m_tick += ms;
}

void FakeHost::SetTick(DWORD tick) {
  olvo::MutexLock lock(m_lock);
  m_tick = tick;
}

int FakeHost::PumpUntilIdle(SDispatcher& dispatcher) {
  SDispatcherFrame frame;
  m_idleStops.push_back(&frame);
  const int result = dispatcher.RunMessageLoop(&frame);
  m_idleStops.pop_back();
  return result;
}

int FakeHost::WaitCount() const {
  olvo::MutexLock lock(m_lock);
  return m_waits;
}

int FakeHost::WakeCount() const {
  olvo::MutexLock lock(m_lock);
  return m_wakes;
}

}  // namespace fwtest
