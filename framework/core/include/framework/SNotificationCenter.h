#pragma once
// Process-wide publish and subscribe by notification id. Posts return at
// once; one delivery thread tells the observers of each post, posts in the
// order they were made, and calls observers without holding the centre's
// lock. Observer bodies must not wait for the user-interface thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "olvo/mutex.h"
#include "olvo/sequence_check.h"
#include "olvo/types.h"

class INotificationCenterDelegate {
 public:
  virtual ~INotificationCenterDelegate() = default;
  // `arg` is always 0; observers switch on the id.
  virtual void Event_Notified(int id, intptr_t arg) = 0;
};

class SNotificationCenter {
 public:
  SNotificationCenter();
  virtual ~SNotificationCenter();
  SNotificationCenter(const SNotificationCenter&) = delete;
  SNotificationCenter& operator=(const SNotificationCenter&) = delete;

  // The process's centre, created on first use and kept to the end.
  static SNotificationCenter* GetInstance();

  // FALSE, changing nothing, when the pair is registered already.
  BOOL AddObserver(int id, INotificationCenterDelegate* observer) OLVO_EXCLUDES(m_lock);
  // Once it returns, the observer is not called for that id again, and a
  // call to it in progress on the delivery thread has finished (unless the
  // observer removes itself from inside that call).
  void RemoveObserver(int id, INotificationCenterDelegate* observer) OLVO_EXCLUDES(m_lock);
  // Queues one delivery of `id` to its observers in registration order.
  void PostNotification(int id);

 private:
  class DeliveryThread;
  // Calls the observers of `id`; the delivery thread only.
  void Deliver(int id) OLVO_EXCLUDES(m_lock);

  olvo::Mutex m_lock;  // the observer table and the call in progress
  std::condition_variable m_callEnded;
  std::multimap<int, INotificationCenterDelegate*> m_observers OLVO_GUARDED_BY(m_lock);
  INotificationCenterDelegate* m_calling OLVO_GUARDED_BY(m_lock) = nullptr;
  std::thread::id m_deliveryThreadId OLVO_GUARDED_BY(m_lock);
  OLVO_SEQUENCE_CHECKER(m_deliverySequence);  // the delivery thread alone delivers

  std::unique_ptr<DeliveryThread> m_thread;
};
