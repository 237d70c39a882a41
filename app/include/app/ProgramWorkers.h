#pragma once
// The main program's own worker threads (start-up work, view workers ...):
// each registers with a way to ask it to stop, and the exit joins them all
// before any window goes, so no worker outlives the objects it uses.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

namespace olvoapp {

class ProgramWorkers {
 public:
  static ProgramWorkers& Instance();

  // Takes the thread over; `stop` asks it to end soon (may be empty).
  void Add(std::thread worker, std::function<void()> stop = {}) OLVO_EXCLUDES(m_lock);
  // Asks every worker to stop, then joins them. Threads added meanwhile are
  // joined too. User-interface thread.
  void StopAndJoinAll() OLVO_EXCLUDES(m_lock);
  size_t Count() const OLVO_EXCLUDES(m_lock);

 private:
  struct Worker {
    std::thread thread;
    std::function<void()> stop;
  };
  mutable olvo::Mutex m_lock;
  std::vector<Worker> m_workers OLVO_GUARDED_BY(m_lock);
};

// Runs `join` (a wait for other threads to end) on a helper thread and
// waits for it. On the user-interface thread, the requests other threads
// send it and wait for meanwhile (SDispatcher::InvokeSync) are answered
// while it waits, so a thread being joined that waits for this one cannot
// hang it; it sleeps until a request comes or the join is over, never polls.
void JoinWhileServing(const std::function<void()>& join);

// The waits of the program. In test builds one environment variable, read
// once at start, shortens them so that end-to-end runs take seconds.
class ProgramTimings {
 public:
  static constexpr const char* kFastVariable = "OLVO_TEST_FAST_TIMINGS";
  // Reads the variable (test builds only; otherwise the product's waits).
  static void ReadEnvironment();
  static bool IsFast();
  static void SetFast(bool fast);
  // A fixed wait of the program: `ms`, or a hundredth of it (at least 1 ms)
  // when shortened.
  static unsigned FixedWaitMs(unsigned ms);
  // The monotonic clock's now, in microseconds: the times of its own steps
  // the program tells its test driver (a benchmark's clock is the same).
  static long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace olvoapp
