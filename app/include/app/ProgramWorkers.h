#pragma once
// The main program's own worker threads (start-up work, view workers ...):
// each registers with a way to ask it to stop, and the exit joins them all
// before any window goes, so no worker outlives the objects it uses.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace olvoapp {

class ProgramWorkers {
 public:
  static ProgramWorkers& Instance();

  // Takes the thread over; `stop` asks it to end soon (may be empty).
  void Add(std::thread worker, std::function<void()> stop = {});
  // Asks every worker to stop, then joins them. Threads added meanwhile are
  // joined too. User-interface thread.
  void StopAndJoinAll();
  size_t Count() const;

 private:
  struct Worker {
    std::thread thread;
    std::function<void()> stop;
  };
  mutable std::mutex m_lock;
  std::vector<Worker> m_workers;  // guarded by m_lock
};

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
};

}  // namespace olvoapp
