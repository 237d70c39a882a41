/*
 * Aborts the process when a function is called on the wrong thread, in builds that define
 * OLVO_THREAD_CHECKS; both checks ask the dispatcher about the calling thread and let the call
 * pass while no dispatcher instance exists.
 */
#include "framework/ThreadCheck.h"

#if defined(OLVO_THREAD_CHECKS)

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/SDispatcher.h"
#include "olvo/funcname.h"

namespace olvo::thread_checks {
namespace {

[[noreturn]] void Fail(const char* function, const char* rule) {
  char name[16] = "";  // the kernel keeps at most 15 characters
  // A failed name lookup leaves an empty name, so the report still goes out with the thread's
  // number.
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
  const std::string shortName = ShortFunctionName(function);
  std::fprintf(stderr, "thread check failed: %s %s; called on thread %ld \"%s\"\n", shortName.c_str(), rule,
               static_cast<long>(gettid()), name);
  // abort() runs no exit handlers, so the line is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void ExpectUIThread(const char* function) {
  const SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher != nullptr && !dispatcher->IsUIThread()) Fail(function, "must run on the user-interface thread");
}

void ExpectNotUIThread(const char* function) {
  const SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher != nullptr && dispatcher->IsUIThread()) {
    Fail(function, "must not run on the user-interface thread (it would wait for itself)");
  }
}

}  // namespace olvo::thread_checks

#endif
