#include "devicecontroller/internal/FlushPipeline.h"

#include <utility>

#include "tarnic/Log.h"

FlushPipeline::FlushPipeline(Limits limits, Sealer seal) : m_limits(limits), m_seal(std::move(seal)) {
  if (m_limits.files < 1) m_limits.files = 1;
}

FlushPipeline::~FlushPipeline() {
  Drain();
  std::thread flusher;
  {
    olvo::MutexLock lock(m_lock);
    m_stopping = true;
    flusher = std::move(m_thread);
  }
  m_changed.notify_all();
  if (flusher.joinable()) flusher.join();
}

std::shared_ptr<FlushPipeline::Place> FlushPipeline::Begin(size_t files) {
  if (files == 0) files = m_limits.files;
  auto place = std::make_shared<Place>();
  olvo::MutexLock lock(m_lock);
  // With no file in flight the last writer is done: the next may write
  // from another thread (a job's thread after a direct call).
  if (m_inFlight.empty()) OLVO_DETACH_SEQUENCE(m_writerSequence);
  OLVO_CHECK_SEQUENCE(m_writerSequence);
  lock.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) {
    return m_inFlight.size() < files && m_waitingBytes < m_limits.bytes;
  });
  m_inFlight.push_back(place);
  return place;
}

void FlushPipeline::Hand(const std::shared_ptr<Place>& place, std::shared_ptr<Work> work, uint64_t bytes) {
  OLVO_CHECK_SEQUENCE(m_writerSequence);
  {
    olvo::MutexLock lock(m_lock);
    place->m_work = std::move(work);
    place->m_handed = true;
    place->m_bytes = bytes;
    m_waitingBytes += bytes;
    if (!m_thread.joinable()) m_thread = std::thread(&FlushPipeline::Loop, this);
  }
  m_changed.notify_all();
}

void FlushPipeline::Drop(const std::shared_ptr<Place>& place) {
  OLVO_CHECK_SEQUENCE(m_writerSequence);
  {
    olvo::MutexLock lock(m_lock);
    lock.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) { return m_inFlight.empty() || m_inFlight.front() == place; });
    if (!m_inFlight.empty()) m_inFlight.pop_front();
  }
  m_changed.notify_all();
}

void FlushPipeline::Drain() {
  olvo::MutexLock lock(m_lock);
  lock.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) { return m_inFlight.empty(); });
}

void FlushPipeline::Loop() {
  olvo::MutexLock lock(m_lock);
  for (;;) {
    lock.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) {
      return m_stopping || (!m_inFlight.empty() && m_inFlight.front()->m_handed);
    });
    if (m_inFlight.empty() || !m_inFlight.front()->m_handed) return;  // stopping, nothing left
    // Every file handed over at the front makes the group; only this
    // thread runs handed work, so it is used outside the lock.
    Group group;
    for (const std::shared_ptr<Place>& place : m_inFlight) {
      if (!place->m_handed) break;
      group.push_back({place, std::move(place->m_work)});
    }
    const size_t count = group.size();
    lock.Unlock();
    const bool ended = Finish(group);
    group.clear();  // the works end outside the lock
    lock.Lock();
    for (size_t i = 0; i < count; ++i) {
      m_waitingBytes -= m_inFlight.front()->m_bytes;
      m_inFlight.pop_front();
    }
    if (!ended && !m_inFlight.empty()) m_inFlight.front()->m_abandoned.store(true);
    m_changed.notify_all();
  }
}

bool FlushPipeline::Finish(const Group& group) {
  std::vector<Work*> landed;
  bool lastFailed = false;
  for (size_t i = 0; i < group.size(); ++i) {
    const bool abandoned = group[i].place->Abandoned();
    bool ok = false;
    try {
      ok = group[i].work->Land(abandoned);
    } catch (...) {
      // The work reports its own result; the files behind it go on.
      TLOG(3, L"finishing a file failed unexpectedly");
    }
    lastFailed = !ok;
    if (!ok && i + 1 < group.size()) group[i + 1].place->m_abandoned.store(true);
    if (ok && !abandoned) landed.push_back(group[i].work.get());
  }
  bool sealed = true;
  if (!landed.empty()) {
    try {
      sealed = m_seal(landed);
    } catch (...) {
      sealed = false;
      TLOG(3, L"flushing a group of files failed unexpectedly");
    }
  }
  for (const Member& member : group) {
    try {
      member.work->Report(sealed);
    } catch (...) {
      TLOG(3, L"reporting a file failed unexpectedly");
    }
  }
  return sealed && !lastFailed;
}
