#pragma once
// The local web service (tools/web-service) for the web tests: started on
// first use on 127.0.0.1 on a free port, once per test process. It stops by
// itself when this process goes away (its standard input reaches end of
// file) and is also stopped at exit.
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
#include <string>

extern char** environ;

namespace tarnic_test {

class LocalWebService {
 public:
  // The running service; throws when it cannot be started.
  static LocalWebService& Get() {
    static LocalWebService service;
    return service;
  }

  // "http://127.0.0.1:<port>"
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::wstring WBase() const { return std::wstring(Base().begin(), Base().end()); }
  int Port() const { return m_port; }

  // The bytes the service sends for /file/<count>.
  static std::string PatternBytes(size_t count) {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(i % 251);
    return out;
  }

  LocalWebService(const LocalWebService&) = delete;
  LocalWebService& operator=(const LocalWebService&) = delete;

 private:
  LocalWebService() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* script = OLVO_WEB_SERVICE_SCRIPT;
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script), nullptr};
    const int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    // The first line is the port. A loaded machine (sanitizer builds, tests
    // in parallel) can take long to start Python: wait generously.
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
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) throw std::runtime_error("the local web service did not start");
  }

  ~LocalWebService() {
    close(m_stdin);  // the service stops at end of input
    int status = 0;
    for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, &status, 0);
    }
  }

  pid_t m_pid = 0;
  int m_stdin = -1;
  int m_port = 0;
};

}  // namespace tarnic_test
