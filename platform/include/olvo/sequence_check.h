#pragma once
// A debug-only check that an object is used by one thread at a time, in
// sequence: the thread of its first checked call owns it, and a checked call
// on any other thread aborts, naming the function and both threads.
//   OLVO_SEQUENCE_CHECKER(m_sequence);      a member of the checked class
//   OLVO_CHECK_SEQUENCE(m_sequence);        in each method that must run on
//                                           the owning thread
//   OLVO_DETACH_SEQUENCE(m_sequence);       the object is handed to another
//                                           thread: its next checked call
//                                           binds it anew
// An object built on one thread and run on another (a worker's state, made
// by its owner before the worker starts) detaches in its constructor or just
// before the hand-over; a worker thread that ends detaches on its way out,
// so that its owner may use the object again after joining it.
//
// Like the user-interface thread check (framework/ThreadCheck.h), the
// checker exists where OLVO_THREAD_CHECKS is defined (Debug and sanitizer
// builds); elsewhere the member is no member and the macros expand to
// nothing. The checker is safe to call from any thread.

#if defined(OLVO_THREAD_CHECKS)

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "olvo/funcname.h"
#include "olvo/mutex.h"

namespace olvo::sequence_checks {

class SequenceChecker {
 public:
  SequenceChecker() = default;
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  void Check(const char* function) const {
    const pid_t self = gettid();
    pid_t owner = 0;
    {
      MutexLock hold(m_lock);
      if (m_owner == 0) m_owner = self;
      owner = m_owner;
    }
    if (owner != self) Fail(function, owner);
  }
  void Detach() {
    MutexLock hold(m_lock);
    m_owner = 0;
  }

 private:
  [[noreturn]] static void Fail(const char* function, pid_t owner) {
    char name[16] = "";  // the kernel keeps at most 15 characters
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
    const std::string shortName = ShortFunctionName(function);
    std::fprintf(stderr, "sequence check failed: %s called on thread %ld \"%s\" while thread %ld owns the object\n",
                 shortName.c_str(), static_cast<long>(gettid()), name, static_cast<long>(owner));
    std::fflush(stderr);
    std::abort();
  }

  mutable Mutex m_lock;
  mutable pid_t m_owner OLVO_GUARDED_BY(m_lock) = 0;  // 0: not bound to a thread yet
};

}  // namespace olvo::sequence_checks

#define OLVO_SEQUENCE_CHECKER(name) ::olvo::sequence_checks::SequenceChecker name
#define OLVO_CHECK_SEQUENCE(name) (name).Check(__PRETTY_FUNCTION__)
#define OLVO_DETACH_SEQUENCE(name) (name).Detach()

#else

#define OLVO_SEQUENCE_CHECKER(name) static_assert(true, "no sequence checker in this build")
#define OLVO_CHECK_SEQUENCE(name) static_cast<void>(0)
#define OLVO_DETACH_SEQUENCE(name) static_cast<void>(0)

#endif
