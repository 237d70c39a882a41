#pragma once
// Receivers registered with an object and called from other threads, called
// outside the lock that guards their registration.
//   olvo::ReceiverSlot<IListener> m_listener;       one receiver, or none
//   olvo::ReceiverList<IObserver> m_observers;      several, in order
//   m_listener.Call([&](IListener& l) { l.OnDone(code); });
//   m_listener.Set(listener);                        any thread
//
// A call reads the registration under the lock, records itself as under way
// and runs after the lock is released: a receiver may take its own locks,
// call back into the registering object or change the registration from
// inside its call. The registration is checked again at each delivery, so a
// receiver removed meanwhile (by another receiver too) is not called.
//
// Calls take turns: one thread at a time is inside the receivers, so that
// they see reports in the order they were decided; the thread whose call is
// under way may call again from inside it (a report raising another).
//
// Removing or replacing a receiver returns once that receiver is called no
// more: its calls under way on other threads have ended. A call under way on
// the removing thread itself (a receiver that removes itself) is not waited
// for. A receiver may wait inside its call for the user-interface thread
// (a synchronous request): that thread answers such requests whenever it
// waits here (olvo/serving_wait.h). It must never wait for another thread
// that may remove it.
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "olvo/mutex.h"
#include "olvo/serving_wait.h"
#include "olvo/thread_annotations.h"

namespace olvo {

namespace receivers_internal {

// The registration's lock, the turn and the calls under way.
class Calls {
 public:
  Mutex& Lock() const OLVO_RETURN_CAPABILITY(m_lock) { return m_lock; }

  // Waits for the turn (the lock is let go meanwhile).
  void AwaitTurn(MutexLock& lock) OLVO_REQUIRES(m_lock) {
    const std::thread::id self = std::this_thread::get_id();
    WaitServing(lock, m_lock, m_changed,
                [&]() OLVO_REQUIRES(m_lock) { return m_turn == std::thread::id() || m_turn == self; });
  }
  // With the turn: records a call to `receiver` on this thread.
  void Begin(const void* receiver) OLVO_REQUIRES(m_lock) {
    const std::thread::id self = std::this_thread::get_id();
    m_turn = self;
    m_calls.push_back({receiver, self});
  }
  // The call Begin recorded last on this thread ended.
  void End() OLVO_REQUIRES(m_lock) {
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
      if (it->thread == self) {
        m_calls.erase(std::next(it).base());
        break;
      }
    }
    if (std::none_of(m_calls.begin(), m_calls.end(), [&](const Record& r) { return r.thread == self; }))
      m_turn = std::thread::id();
    m_changed.notify_all();
  }
  // Waits until no other thread is inside a call to `receiver`.
  void AwaitCallsTo(MutexLock& lock, const void* receiver) OLVO_REQUIRES(m_lock) {
    const std::thread::id self = std::this_thread::get_id();
    WaitServing(lock, m_lock, m_changed, [&]() OLVO_REQUIRES(m_lock) {
      return std::none_of(m_calls.begin(), m_calls.end(),
                          [&](const Record& r) { return r.receiver == receiver && r.thread != self; });
    });
  }

 private:
  struct Record {
    const void* receiver;
    std::thread::id thread;
  };
  mutable Mutex m_lock;
  std::condition_variable m_changed;
  std::thread::id m_turn OLVO_GUARDED_BY(m_lock);  // the thread inside the receivers, if any
  std::vector<Record> m_calls OLVO_GUARDED_BY(m_lock);  // calls under way, innermost last
};

// Runs `call(*receiver)` with the caller's hold of the lock let go, the call
// recorded meanwhile (an exception too ends the record). The caller holds
// the lock before and after; the analysis cannot follow a hold let go and
// retaken through a reference, hence no analysis here.
template <typename Receiver, typename Fn>
void CallUnlocked(Calls& calls, MutexLock& lock, Receiver* receiver, Fn& call) OLVO_NO_THREAD_SAFETY_ANALYSIS {
  calls.Begin(receiver);
  struct Ended {
    Calls& calls;
    MutexLock& lock;
    ~Ended() OLVO_NO_THREAD_SAFETY_ANALYSIS {
      lock.Lock();
      calls.End();
    }
  } ended{calls, lock};
  lock.Unlock();
  call(*receiver);
}

}  // namespace receivers_internal

// One receiver, or none.
template <typename Receiver>
class ReceiverSlot {
 public:
  ReceiverSlot() = default;
  ReceiverSlot(const ReceiverSlot&) = delete;
  ReceiverSlot& operator=(const ReceiverSlot&) = delete;

  // Registers `receiver` (null: none) in place of the one there. Once it
  // returns, the replaced receiver is called no more.
  void Set(Receiver* receiver) OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    Receiver* replaced = std::exchange(m_receiver, receiver);
    if (replaced != nullptr && replaced != receiver) m_calls.AwaitCallsTo(lock, replaced);
  }
  // Removes `receiver` if it is the one registered; another stays. Either
  // way, once it returns `receiver` is called no more. True if it was there.
  bool Clear(Receiver* receiver) OLVO_EXCLUDES(m_calls.Lock()) {
    if (receiver == nullptr) return false;
    MutexLock lock(m_calls.Lock());
    const bool was = m_receiver == receiver;
    if (was) m_receiver = nullptr;
    m_calls.AwaitCallsTo(lock, receiver);
    return was;
  }
  Receiver* Get() const OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    return m_receiver;
  }
  // Calls `call(receiver)` with the receiver registered when the turn
  // comes; false if none was.
  template <typename Fn>
  bool Call(Fn&& call) OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    m_calls.AwaitTurn(lock);
    Receiver* receiver = m_receiver;
    if (receiver == nullptr) return false;
    receivers_internal::CallUnlocked(m_calls, lock, receiver, call);
    return true;
  }

 private:
  mutable receivers_internal::Calls m_calls;
  Receiver* m_receiver OLVO_GUARDED_BY(m_calls.Lock()) = nullptr;
};

// Several receivers, called in the order they were added.
template <typename Receiver>
class ReceiverList {
 public:
  ReceiverList() = default;
  ReceiverList(const ReceiverList&) = delete;
  ReceiverList& operator=(const ReceiverList&) = delete;

  // False, changing nothing, when `receiver` is there already.
  bool Add(Receiver* receiver) OLVO_EXCLUDES(m_calls.Lock()) {
    if (receiver == nullptr) return false;
    MutexLock lock(m_calls.Lock());
    if (std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) return false;
    m_receivers.push_back(receiver);
    return true;
  }
  // Once it returns, `receiver` is called no more.
  void Remove(Receiver* receiver) OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
    m_calls.AwaitCallsTo(lock, receiver);
  }
  // Removes every receiver; once it returns, none is called any more.
  void Clear() OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    for (Receiver* receiver : std::exchange(m_receivers, {})) m_calls.AwaitCallsTo(lock, receiver);
  }
  bool Empty() const OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    return m_receivers.empty();
  }
  // Calls `call(receiver)` for each receiver registered when the call
  // started and still registered when its delivery comes.
  template <typename Fn>
  void CallEach(Fn&& call) OLVO_EXCLUDES(m_calls.Lock()) {
    MutexLock lock(m_calls.Lock());
    const std::vector<Receiver*> targets = m_receivers;
    for (Receiver* target : targets) {
      m_calls.AwaitTurn(lock);
      if (std::find(m_receivers.begin(), m_receivers.end(), target) == m_receivers.end()) continue;
      receivers_internal::CallUnlocked(m_calls, lock, target, call);
    }
  }

 private:
  mutable receivers_internal::Calls m_calls;
  std::vector<Receiver*> m_receivers OLVO_GUARDED_BY(m_calls.Lock());
};

}  // namespace olvo
