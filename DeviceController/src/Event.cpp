/*
 * A waitable event on a mutex and a condition variable: it stays signalled until Reset or, without
 * manual reset, until a Wait returns. Set raises the flag and also counts itself, and a blocked
 * Wait accepts either as its release, so it is let go even if the flag is cleared before it runs.
 */
#include "devicecontroller/Event.h"

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

struct Event::State {
  boost::mutex mutex;
  boost::condition_variable cond;
  bool signalled = false;    // guarded by mutex
  uint64_t generation = 0;   // guarded by mutex; counts Sets
  int waiting = 0;           // guarded by mutex
};

Event::Event(bool manualReset) : m_state(std::make_unique<State>()), m_manualReset(manualReset) {}

Event::~Event() = default;

void Event::Set() {
  {
    boost::lock_guard<boost::mutex> lock(m_state->mutex);
    m_state->signalled = true;
    ++m_state->generation;
  }
  m_state->cond.notify_all();
}

void Event::Reset() {
  boost::lock_guard<boost::mutex> lock(m_state->mutex);
  m_state->signalled = false;
}

bool Event::Wait(DWORD milliseconds) {
  boost::unique_lock<boost::mutex> lock(m_state->mutex);
  bool result = true;
  if (!m_state->signalled) {
    const uint64_t start = m_state->generation;
    // Two waiters start at generation 4 and Set makes it 5: the first clears an automatic event's
    // flag, the second still returns true because 5 differs from 4.
    auto woken = [&] { return m_state->signalled || m_state->generation != start; };
    ++m_state->waiting;
    if (milliseconds == kInfinite) {
      m_state->cond.wait(lock, woken);
    } else {
      // A relative time-out on the steady clock: changes of the wall clock
      // neither lengthen nor shorten it.
      const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(milliseconds);
      result = m_state->cond.wait_until(lock, deadline, woken);
    }
    --m_state->waiting;
  }
  // After a time-out the flag is already false, so no signal is lost here.
  if (!m_manualReset) m_state->signalled = false;
  return result;
}

void Event::WakeWithoutSignalForTesting() { m_state->cond.notify_all(); }

int Event::WaitingForTesting() {
  boost::lock_guard<boost::mutex> lock(m_state->mutex);
  return m_state->waiting;
}
