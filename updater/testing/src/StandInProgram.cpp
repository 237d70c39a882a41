#include "updater/testing/StandInProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace olvo::updater::testing {

StandInProgram::StandInProgram() {
  int fds[2];
  // No other child of the test may hold the pipe's end open: the stand-in
  // ends when it reads the end of the pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  m_pid = ::fork();
  if (m_pid == 0) {
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  if (m_pid < 0) {
    ::close(fds[1]);
    return;
  }
  m_write = fds[1];
}

StandInProgram::~StandInProgram() {
  End();
  Reap();
}

void StandInProgram::End() {
  if (m_write >= 0) ::close(m_write);
  m_write = -1;
}

void StandInProgram::Reap() {
  if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace olvo::updater::testing
