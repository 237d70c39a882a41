#pragma once
// A user sandbox whose settings let the logger pass every line of
// `threshold` and above, for tests that check what was logged (capture the
// lines with olvo::DebugOutputCapture). The logger reads its settings again
// when the sandbox is made and once more before it goes, so no later test
// inherits the level.
#include <cstdint>

#include "olvo/testing/UserSandbox.h"

namespace tarnic_test {

class LogSandbox : public olvotest::UserSandbox {
 public:
  explicit LogSandbox(uint32_t threshold = 1);
  ~LogSandbox();
};

}  // namespace tarnic_test
