#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "olvo/debug_output.h"

namespace {

// Lines written to the real stderr while it is a pipe: a slow reader makes
// the kernel split writes larger than the pipe's atomic size, so lines of
// several threads must not be cut into each other.
TEST(DebugOutputTest, LongLinesOfManyThreadsArriveWholeOnAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int savedStderr = ::dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_GE(::dup2(fds[1], STDERR_FILENO), 0);
  ::close(fds[1]);

  std::string received;
  std::thread reader([&] {
    char buffer[1000];  // small reads keep the pipe full
    for (;;) {
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  });

  constexpr int kThreads = 8;
  constexpr int kLines = 40;
  constexpr size_t kLength = 3 * 4096;  // well past the pipe's atomic write size
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::string line = std::string(kLength, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLines; ++i) olvo::DebugOutput(line);
    });
  }
  for (auto& w : writers) w.join();
  ::dup2(savedStderr, STDERR_FILENO);  // closes the pipe's last write end
  ::close(savedStderr);
  reader.join();
  ::close(fds[0]);

  size_t lines = 0;
  for (size_t at = 0; at < received.size(); ++lines) {
    size_t end = received.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = received.substr(at, end - at);
    ASSERT_TRUE(line == std::string(kLength, line[0])) << "line " << lines << " is mixed";
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

}  // namespace
