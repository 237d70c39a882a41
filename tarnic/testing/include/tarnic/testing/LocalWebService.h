#pragma once
// The local web service (tools/web-service) for the tests that make web
// requests: started on first use on 127.0.0.1 on a free port, once per test
// process, and shared by every case of the process. It stops by itself when
// the process goes away (its standard input reaches end of file) and is
// also stopped at exit.
//
// Its counters (requests served, the last post) belong to the whole
// process: read them as differences, or right after the request they are
// about.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tarnic_test {

class LocalWebService {
 public:
  // The running service; throws std::runtime_error when it cannot be started.
  static LocalWebService& Get();
  // A service of the caller's own, started with the service's start options
  // (such as "--program-delay", "5"); stopped when the object goes. Throws
  // like Get.
  static std::unique_ptr<LocalWebService> StartWith(const std::vector<std::string>& options);
  ~LocalWebService();

  // "http://127.0.0.1:<port>"
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::wstring WBase() const;
  int Port() const { return m_port; }

  // The bytes the service sends for /file/<count>.
  static std::string PatternBytes(size_t count);

  LocalWebService(const LocalWebService&) = delete;
  LocalWebService& operator=(const LocalWebService&) = delete;

 private:
  explicit LocalWebService(const std::vector<std::string>& options = {});

  pid_t m_pid = 0;
  int m_stdin = -1;  // the service's standard input; closing it stops the service
  int m_port = 0;
};

}  // namespace tarnic_test
