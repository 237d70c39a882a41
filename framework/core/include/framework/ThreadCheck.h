#pragma once
// Debug-only checks of thread affinity, in the spirit of a sequence checker.
//   OLVO_ASSERT_UI_THREAD()      the calling function runs on the
//                                user-interface thread (widgets, painting,
//                                input, fonts, the dispatcher's delivery).
//   OLVO_ASSERT_NOT_UI_THREAD()  it does not: the function blocks until the
//                                user-interface thread answers, which on
//                                that thread would never happen.
// A failed check writes the function and the calling thread (id and name)
// to stderr and aborts.
//
// The user-interface thread is the one of the process's dispatcher: the
// thread that built it, or the one running its loop. While the process has
// no dispatcher nothing is checked, so code that runs before the program's
// application exists (and tests without a loop) is not held to it.
//
// The checks exist where OLVO_THREAD_CHECKS is defined (Debug and sanitizer
// builds; cmake/Olvo.cmake decides). Elsewhere the macros expand to nothing
// and no part of the checker is compiled.

#if defined(OLVO_THREAD_CHECKS)

namespace olvo::thread_checks {
void ExpectUIThread(const char* function);
void ExpectNotUIThread(const char* function);
}  // namespace olvo::thread_checks

#define OLVO_ASSERT_UI_THREAD() ::olvo::thread_checks::ExpectUIThread(__PRETTY_FUNCTION__)
#define OLVO_ASSERT_NOT_UI_THREAD() ::olvo::thread_checks::ExpectNotUIThread(__PRETTY_FUNCTION__)

#else

#define OLVO_ASSERT_UI_THREAD() static_cast<void>(0)
#define OLVO_ASSERT_NOT_UI_THREAD() static_cast<void>(0)

#endif
