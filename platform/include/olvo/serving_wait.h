#pragma once
// Waits of the thread that other threads send requests to and block on
// until it answers (the user-interface thread: SDispatcher::InvokeSync).
// When that thread must wait for another thread's work (a receiver's call
// under way, olvo/receiver_slot.h), the other thread may itself be blocked
// on a request to it: so that thread answers the requests sent to it while
// it waits, as a thread blocked in a cross-thread send does. It never
// polls: it sleeps until the awaited state or a request comes.
#include <condition_variable>
#include <functional>

#include "olvo/mutex.h"

namespace olvo {

// The answering side, installed by the thread's owner (the dispatcher).
class WaitServer {
 public:
  virtual ~WaitServer() = default;
  // Whether the calling thread is the one that answers.
  virtual bool IsServingThread() const = 0;
  // Whether requests wait for an answer (and may be answered now).
  virtual bool HasRequests() = 0;
  // Answers the waiting requests, in the order they came, and nothing the
  // requesting threads do not need first: the waiting thread's work is
  // what goes on meanwhile, so that the serving thread's other work does
  // not run inside a wait of its own (a destructor's, a removal's). The
  // serving thread only.
  virtual void AnswerRequests() = 0;
  // `wake` runs (on a requesting thread) each time a request comes, until
  // replaced; returns the one replaced. Null: none.
  virtual std::function<void()> SetWake(std::function<void()> wake) = 0;
};

// The process's server; null for none. Installing replaces the one there;
// clearing with a server clears only that one.
void InstallWaitServer(WaitServer* server);
void RemoveWaitServer(WaitServer* server);

// Waits on `changed` (with `lock`, a hold of `mutex`) until `ready()` holds;
// returns with the lock held and `ready()` true. On the serving thread the
// requests sent to it are answered meanwhile, with the lock released.
void WaitServing(MutexLock& lock, Mutex& mutex, std::condition_variable& changed,
                 const std::function<bool()>& ready) OLVO_REQUIRES(mutex);

}  // namespace olvo
