#include "devicecontroller/Event.h"

#include <boost/chrono.hpp>

Event::Event(bool manualReset) : m_manualReset(manualReset) {}

Event::~Event() = default;

void Event::Set() {
  {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_signalled = true;
    ++m_generation;
  }
  m_cond.notify_all();
}

void Event::Reset() {
  boost::lock_guard<boost::mutex> lock(m_mutex);
  m_signalled = false;
}

bool Event::Wait(DWORD milliseconds) {
  boost::unique_lock<boost::mutex> lock(m_mutex);
  bool result = true;
  if (!m_signalled) {
    const uint64_t start = m_generation;
    auto woken = [&] { return m_signalled || m_generation != start; };
    ++m_waiting;
    if (milliseconds == kInfinite) {
      m_cond.wait(lock, woken);
    } else {
      // A relative time-out on the steady clock: changes of the wall clock
      // neither lengthen nor shorten it.
      const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(milliseconds);
      result = m_cond.wait_until(lock, deadline, woken);
    }
    --m_waiting;
  }
  if (!m_manualReset) m_signalled = false;
  return result;
}

void Event::WakeWithoutSignalForTesting() { m_cond.notify_all(); }

int Event::WaitingForTesting() {
  boost::lock_guard<boost::mutex> lock(m_mutex);
  return m_waiting;
}
