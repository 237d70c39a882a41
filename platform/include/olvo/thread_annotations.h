#pragma once
// Lock annotations that clang's thread-safety analysis (-Wthread-safety)
// checks and every other compiler ignores. The CI's analysis stage
// (scripts/thread-safety-check.py) compiles the tree with clang and fails
// on any finding.
//
//   olvo::Mutex m_lock;
//   int m_count OLVO_GUARDED_BY(m_lock);       read or written only under m_lock
//   void Grow() OLVO_REQUIRES(m_lock);         the caller holds m_lock
//   void Notify() OLVO_EXCLUDES(m_lock);       the caller must NOT hold m_lock:
//                                              for every function that calls
//                                              receivers, callbacks, virtual
//                                              hooks of other objects or joins
//                                              threads
//
// The analysis follows our own lock types (olvo/mutex.h); the standard
// library's mutexes carry no annotations, so a member guarded by one is not
// checked. A lambda that touches guarded members under a lock its caller
// holds says so: `[&]() OLVO_REQUIRES(m_lock) { ... }`.

#if defined(__clang__)
#define OLVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OLVO_THREAD_ANNOTATION(x)
#endif

#define OLVO_CAPABILITY(name) OLVO_THREAD_ANNOTATION(capability(name))
#define OLVO_SCOPED_CAPABILITY OLVO_THREAD_ANNOTATION(scoped_lockable)
#define OLVO_GUARDED_BY(x) OLVO_THREAD_ANNOTATION(guarded_by(x))
#define OLVO_PT_GUARDED_BY(x) OLVO_THREAD_ANNOTATION(pt_guarded_by(x))
#define OLVO_ACQUIRED_BEFORE(...) OLVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define OLVO_ACQUIRED_AFTER(...) OLVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define OLVO_REQUIRES(...) OLVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define OLVO_REQUIRES_SHARED(...) OLVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define OLVO_ACQUIRE(...) OLVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OLVO_ACQUIRE_SHARED(...) OLVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define OLVO_RELEASE(...) OLVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OLVO_RELEASE_SHARED(...) OLVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define OLVO_TRY_ACQUIRE(...) OLVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define OLVO_EXCLUDES(...) OLVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define OLVO_ASSERT_CAPABILITY(x) OLVO_THREAD_ANNOTATION(assert_capability(x))
#define OLVO_RETURN_CAPABILITY(x) OLVO_THREAD_ANNOTATION(lock_returned(x))
// For the rare function whose locking the analysis cannot follow (a lock
// taken and released in different functions by design). Say why beside it.
#define OLVO_NO_THREAD_SAFETY_ANALYSIS OLVO_THREAD_ANNOTATION(no_thread_safety_analysis)
