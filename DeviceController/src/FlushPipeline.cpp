#include "devicecontroller/internal/FlushPipeline.h"

#include "tarnic/Log.h"

FlushPipeline::~FlushPipeline() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::shared_ptr<FlushPipeline::Place> FlushPipeline::Begin() {
  auto place = std::make_shared<Place>();
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_inFlight.size() < m_places; });
  m_inFlight.push_back(place);
  return place;
}

void FlushPipeline::Hand(const std::shared_ptr<Place>& place, std::shared_ptr<Work> work) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    place->m_work = std::move(work);
    place->m_handed = true;
    if (!m_thread.joinable()) m_thread = std::thread(&FlushPipeline::Loop, this);
  }
  m_changed.notify_all();
}

void FlushPipeline::Drop(const std::shared_ptr<Place>& place) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_inFlight.empty() || m_inFlight.front() == place; });
    if (!m_inFlight.empty()) m_inFlight.pop_front();
  }
  m_changed.notify_all();
}

void FlushPipeline::Drain() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_inFlight.empty(); });
}

void FlushPipeline::Loop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stopping || (!m_inFlight.empty() && m_inFlight.front()->m_handed); });
    if (m_inFlight.empty() || !m_inFlight.front()->m_handed) return;  // stopping, nothing left
    const std::shared_ptr<Place> place = m_inFlight.front();
    bool landed = false;
    {
      // Only this thread runs handed work, so the next file's work may be
      // used outside the lock; it stays with its place for its own turn.
      std::shared_ptr<Work> work = std::move(place->m_work);
      std::shared_ptr<Work> next =
          m_inFlight.size() > 1 && m_inFlight[1]->m_handed ? m_inFlight[1]->m_work : nullptr;
      lock.unlock();
      try {
        landed = work->Finish(place->Abandoned(), next.get());
      } catch (...) {
        // The work reports its own result; the thread must go on for the
        // files behind it.
        TLOG(3, L"finishing a file failed unexpectedly");
      }
    }
    lock.lock();
    m_inFlight.pop_front();
    if (!landed && !m_inFlight.empty()) m_inFlight.front()->m_abandoned.store(true);
    m_changed.notify_all();
  }
}
