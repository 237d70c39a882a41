/*
 * Runs a Python script as a child process that serves the tests' requests. The constructor joins
 * two pipes to the child's standard input and output, spawns it and reads its port from the first
 * line it prints. The input pipe then stays open until the destructor closes it as the signal to
 * stop.
 */
#include "tarnic/testing/LocalWebService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tarnic_test {

LocalWebService& LocalWebService::Get() {
  // Made on the first call; if the constructor throws, the next call tries again.
  static LocalWebService service;
  return service;
}

std::wstring LocalWebService::WBase() const {
  const std::string base = Base();
  return std::wstring(base.begin(), base.end());
}

std::string LocalWebService::PatternBytes(size_t count) {
  std::string out(count, '\0');
  // The period of 251 is out of step with power-of-two blocks: byte 256 is 5, not 0, so a
  // misplaced block shows.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

std::unique_ptr<LocalWebService> LocalWebService::StartWith(const std::vector<std::string>& options) {
  return std::unique_ptr<LocalWebService>(new LocalWebService(options));
}

LocalWebService::LocalWebService(const std::vector<std::string>& options) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
  // own input open and never see it end. The adddup2 copies on 0 and 1 stay open.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* script = OLVO_WEB_SERVICE_SCRIPT;
  std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script)};
  for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
  argv.push_back(nullptr);
  // The build's interpreter (see cmake/Olvo.cmake), not the first in PATH.
  const int rc = posix_spawn(&m_pid, OLVO_PYTHON, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With this write end still open here, a child that died early would not give end of file, and
  // the loop below would wait out its deadline.
  close(out[1]);
  m_stdin = in[1];
  if (rc != 0) {
    close(out[0]);
    close(m_stdin);
    throw std::runtime_error("cannot start python3");
  }
  // The service prints its port once it listens. A loaded machine
  // (sanitizer builds, tests in parallel) can take long to start Python:
  // wait generously.
  std::string line;
  pollfd pfd{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[64];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  // No output or text that is no number gives 0, so these failures share the branch below.
  m_port = std::atoi(line.c_str());
  if (m_port <= 0) {
    close(m_stdin);
    kill(m_pid, SIGTERM);
    // The destructor does not run when the constructor throws, so the child is reaped here.
    waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("the local web service did not start");
  }
}

LocalWebService::~LocalWebService() {
  close(m_stdin);  // the service stops at end of input
  int status = 0;
  // Polls for about five seconds (50 times 100 ms). Once the child is reaped here, the next
  // waitpid returns -1, not 0, and the kill is skipped.
  for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (waitpid(m_pid, &status, WNOHANG) == 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, &status, 0);
  }
}

}  // namespace tarnic_test
