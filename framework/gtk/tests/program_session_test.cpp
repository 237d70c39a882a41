// Programs started by a test, as their user would start them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "framework/gtk/testing/ProgramSession.h"

namespace guitest {
namespace {

// A test binary started from a shell's background job ignores SIGINT and
// SIGQUIT; a program it starts must still end on them (a benchmark's demo
// is stopped that way).
TEST(ProgramSessionTest, ProgramEndsOnInterruptAndQuitThatItsStarterIgnores) {
  for (const int number : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(number));
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(number, &ignore, &previous), 0);
    ProgramSession session;
    std::string error;
    // The shell sends the signal to itself; exit code 7 says it survived.
    const bool started =
        session.Start("/bin/sh", {"-c", "ulimit -c 0; kill -" + std::to_string(number) + " $$; exit 7"}, &error);
    sigaction(number, &previous, nullptr);
    ASSERT_TRUE(started) << error;
    int signal = 0;
    EXPECT_EQ(session.WaitForExit(60000, &signal), -1) << "the program ignored the signal";
    EXPECT_EQ(signal, number);
  }
}

}  // namespace
}  // namespace guitest
