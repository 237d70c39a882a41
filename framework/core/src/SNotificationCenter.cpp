/*
 * Tells observers about posted ids on one thread of its own. PostNotification only queues the id;
 * the delivery thread takes the ids out in order and Deliver calls the observers registered for
 * each. m_lock guards the table and m_calling, but is released during the call, so an observer may
 * add or remove observers from inside it. RemoveObserver uses m_calling to wait for a call that is
 * still running.
 */
#include "framework/SNotificationCenter.h"

#include <vector>

#include "framework/SThreadBase.h"
#include "framework/SWaitableEvent.h"

// The one thread that delivers posts, first posted first delivered.
class SNotificationCenter::DeliveryThread : public SThreadBase {
 public:
  explicit DeliveryThread(SNotificationCenter& centre) : m_centre(centre) {}
  ~DeliveryThread() override {
    // Stopped and joined here and not left to the base class, since Run uses the queue and the
    // event, which are gone once this destructor is done.
    Stop();
    Join();
  }

  void Post(int id) OLVO_EXCLUDES(m_queueLock) {
    {
      olvo::MutexLock lock(m_queueLock);
      m_queue.push_back(id);
    }
    m_work.Set();
  }

 protected:
  unsigned Run() override OLVO_EXCLUDES(m_queueLock, m_centre.m_lock) {
    {
      olvo::MutexLock lock(m_centre.m_lock);
      m_centre.m_deliveryThreadId = std::this_thread::get_id();
    }
    const unsigned code = DeliverPosts();
    // A later start (none today) delivers on its own thread.
    OLVO_DETACH_SEQUENCE(m_centre.m_deliverySequence);
    return code;
  }

 private:
  unsigned DeliverPosts() OLVO_EXCLUDES(m_queueLock, m_centre.m_lock) {
    for (;;) {
      if (SWaitableEvent::WaitAny({&StopEvent(), &m_work}) == 0) return 0;
      // Empties the queue on each wake: the event resets itself, so several posts may cause a
      // single wake.
      for (;;) {
        int id;
        {
          olvo::MutexLock lock(m_queueLock);
          if (m_queue.empty()) break;
          id = m_queue.front();
          m_queue.pop_front();
        }
        // Called without m_queueLock, so an observer may post again.
        m_centre.Deliver(id);
        // A stop drops the posts still in the queue.
        if (StopEvent().IsSet()) return 0;
      }
    }
  }

  SNotificationCenter& m_centre;
  SWaitableEvent m_work{SWaitableEvent::Reset::Automatic};
  olvo::Mutex m_queueLock;
  std::deque<int> m_queue OLVO_GUARDED_BY(m_queueLock);
};

SNotificationCenter::SNotificationCenter() : m_thread(std::make_unique<DeliveryThread>(*this)) {
  m_thread->Start();
}

SNotificationCenter::~SNotificationCenter() {
  m_thread.reset();  // stops and joins before the table goes
  olvo::MutexLock lock(m_lock);
  m_observers.clear();
}

SNotificationCenter* SNotificationCenter::GetInstance() {
  static SNotificationCenter* centre = new SNotificationCenter();  // lives to the end of the process
  return centre;
}

BOOL SNotificationCenter::AddObserver(int id, INotificationCenterDelegate* observer) {
  if (observer == nullptr) return FALSE;
  olvo::MutexLock lock(m_lock);
  // An observer may stand under several ids, but once under each.
  auto [first, last] = m_observers.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second == observer) return FALSE;
  }
  m_observers.emplace_hint(last, id, observer);  // after the entries of its id
  return TRUE;
}

void SNotificationCenter::RemoveObserver(int id, INotificationCenterDelegate* observer) {
  olvo::MutexLock lock(m_lock);
  auto [first, last] = m_observers.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second == observer) {
      m_observers.erase(it);
      break;
    }
  }
  // On the delivery thread this may be the observer's own call, which cannot end while it waits
  // for itself. Any other thread waits until the call is over, so it must not hold a lock that
  // Event_Notified needs.
  if (std::this_thread::get_id() != m_deliveryThreadId) {
    lock.Wait(m_callEnded, [&, observer]() OLVO_REQUIRES(m_lock) { return m_calling != observer; });
  }
}

void SNotificationCenter::PostNotification(int id) { m_thread->Post(id); }

void SNotificationCenter::Deliver(int id) {
  OLVO_CHECK_SEQUENCE(m_deliverySequence);
  olvo::MutexLock lock(m_lock);
  // A copy, since the table may change while the lock is released. An observer added meanwhile is
  // not told of this post.
  std::vector<INotificationCenterDelegate*> targets;
  auto [first, last] = m_observers.equal_range(id);
  for (auto it = first; it != last; ++it) targets.push_back(it->second);
  for (INotificationCenterDelegate* observer : targets) {
    // Still registered? An earlier observer may have removed it.
    bool registered = false;
    auto [f, l] = m_observers.equal_range(id);
    for (auto it = f; it != l && !registered; ++it) registered = it->second == observer;
    if (!registered) continue;
    // Set before the lock is released, so RemoveObserver cannot miss a call about to begin.
    m_calling = observer;
    lock.Unlock();
    observer->Event_Notified(id, 0);
    lock.Lock();
    m_calling = nullptr;
    m_callEnded.notify_all();
  }
}
