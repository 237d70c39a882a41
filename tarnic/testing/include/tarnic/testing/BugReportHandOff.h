#pragma once
// A crash record handed to the sender under a name of the test's own, as the
// crash handler leaves it; the name goes with the object.
#include <cstddef>
#include <string>

#include "tarnic/BugReportMap.h"

namespace tarnic_test {

// The stem of this process's hand-off names. The process id alone does not
// make it unique: ids come round again, and /dev/shm may be shared with
// processes of another process-id space (a container beside ours), whose
// tests remove their own names when they end. A random part joins it.
const std::string& BugReportTestStem();

class BugReportHandOff {
 public:
  // A whole record.
  explicit BugReportHandOff(const _BUGREPORT& record);
  // An object of `bytes` bytes, shorter than a record.
  static BugReportHandOff Short(size_t bytes);
  BugReportHandOff(BugReportHandOff&& other) noexcept;
  BugReportHandOff(const BugReportHandOff&) = delete;
  BugReportHandOff& operator=(const BugReportHandOff&) = delete;
  ~BugReportHandOff();

  const std::string& Name() const { return m_name; }
  bool Exists() const;
  // Empty when the object was made; else what went wrong.
  const std::string& Error() const { return m_error; }

 private:
  BugReportHandOff() = default;
  std::string m_name;
  std::string m_error;
};

}  // namespace tarnic_test
