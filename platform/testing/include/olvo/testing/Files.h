#pragma once
// Reading and writing whole files in tests.
#include <string>
#include <string_view>

namespace olvotest {

// Writes `bytes` to `path`, replacing the file and creating its parent
// folders. A failure fails the running test (naming the path) and returns
// false.
bool WriteFile(const std::string& path, std::string_view bytes);

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace olvotest
