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
  WaitAsWriter(lock, [&]() OLVO_REQUIRES(m_lock) {
    return m_inFlight.size() < files && m_waitingBytes < m_limits.bytes;
  });
  m_inFlight.push_back(place);
  return place;
}

template <typename Ready>
void FlushPipeline::WaitAsWriter(olvo::MutexLock& lock, Ready ready) {
  if (ready()) return;
  ++m_writersWaiting;
  // A group waiting for more would wait for this writer.
  if (m_lingering) m_changed.notify_all();
  lock.Wait(m_changed, ready);
  --m_writersWaiting;
}

void FlushPipeline::HoldSeal(bool more, std::chrono::milliseconds limit) {
  {
    olvo::MutexLock lock(m_lock);
    m_holdUntil = more ? std::chrono::steady_clock::now() + limit : std::chrono::steady_clock::time_point();
    // A waiting group sleeps until the old limit: it looks again.
    if (!m_lingering) return;
  }
  m_changed.notify_all();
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
    // Only the flusher waits for a hand-over, and only for the front's: a
    // file behind it joins the group taken once the front is finished. A
    // wake for each of a large delete's files cost more than its unlink.
    // A group waiting for more takes it now.
    if (!m_lingering && (m_inFlight.empty() || m_inFlight.front() != place)) return;
  }
  m_changed.notify_all();
}

void FlushPipeline::Drop(const std::shared_ptr<Place>& place) {
  OLVO_CHECK_SEQUENCE(m_writerSequence);
  {
    olvo::MutexLock lock(m_lock);
    WaitAsWriter(lock, [&]() OLVO_REQUIRES(m_lock) { return m_inFlight.empty() || m_inFlight.front() == place; });
    if (!m_inFlight.empty()) m_inFlight.pop_front();
  }
  m_changed.notify_all();
}

void FlushPipeline::Drain() {
  olvo::MutexLock lock(m_lock);
  WaitAsWriter(lock, [&]() OLVO_REQUIRES(m_lock) { return m_inFlight.empty(); });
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
    lock.Unlock();
    const bool ended = Finish(group);
    const size_t count = group.size();  // with those that joined it late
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

bool FlushPipeline::JoinLate(Group& group) {
  olvo::MutexLock lock(m_lock);
  for (;;) {
    bool joined = false;
    // The group's files are still the front of the queue, in order.
    for (size_t i = group.size(); i < m_inFlight.size(); ++i) {
      const std::shared_ptr<Place>& place = m_inFlight[i];
      if (!place->m_handed || !group.back().work->JoinsLate() || !place->m_work->JoinsLate()) break;
      group.push_back({place, std::move(place->m_work)});
      joined = true;
    }
    if (joined) return true;
    // Caught up with a writer that said more follows at once: the group
    // waits for it (a hand-over, the end of the burst, the limit), unless
    // a writer or a drain waits for the group.
    const auto waitOver = [&]() OLVO_REQUIRES(m_lock) {
      const bool handed = group.size() < m_inFlight.size() && m_inFlight[group.size()]->m_handed;
      return handed || m_stopping || m_writersWaiting > 0 || std::chrono::steady_clock::now() >= m_holdUntil;
    };
    if (!group.back().work->JoinsLate() || waitOver()) return false;
    // Then looked at again: what was handed over joins, anything else ends
    // the wait.
    m_lingering = true;
    lock.WaitUntil(m_changed, m_holdUntil, waitOver);
    m_lingering = false;
  }
}

bool FlushPipeline::Finish(Group& group) {
  std::vector<Work*> landed;
  bool lastFailed = false;
  // Once the flusher has caught up with the writer, the group is whole;
  // after a failure, the file behind it is abandoned instead.
  for (size_t i = 0; i < group.size() || (!lastFailed && JoinLate(group)); ++i) {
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
