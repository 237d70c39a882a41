#pragma once
// A process standing for the main program that started the updater, for
// the updater's waits on it: it runs until told to end, and stays a zombie
// until reaped.
#include <sys/types.h>

namespace olvo::updater::testing {

class StandInProgram {
 public:
  StandInProgram();
  // Ends it (if running) and reaps it.
  ~StandInProgram();
  StandInProgram(const StandInProgram&) = delete;
  StandInProgram& operator=(const StandInProgram&) = delete;

  // Its process, or -1 when it could not be started.
  pid_t Pid() const { return m_pid; }
  // It ends, and stays a zombie until Reap.
  void End();
  void Reap();

 private:
  pid_t m_pid = -1;
  int m_write = -1;
};

}  // namespace olvo::updater::testing
