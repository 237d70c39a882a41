// The driver's crash request: a real fault on the thread that answers it
// (the user-interface thread in the program), which the crash handler sees
// as it sees a fault of the program's own. Under a sanitizer, the
// sanitizer's handler takes the fault and reports it.
#include <signal.h>

#include "AppTestSupport.h"
#include "framework/gtk/driver/TestDriver.h"

namespace apptest {
namespace {

using TestDriverCrashDeathTest = AppTest;

TEST_F(TestDriverCrashDeathTest, TheCrashRequestFaultsOnTheAnsweringThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string socket = lockFolder.Path() + "/crash-driver.sock";
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
  EXPECT_DEATH(
      {
        olvodriver::TestDriver driver(socket);
        driver.Handle("crash");
      },
      "SEGV");
#else
  EXPECT_EXIT(
      {
        olvodriver::TestDriver driver(socket);
        driver.Handle("crash");
      },
      ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

}  // namespace
}  // namespace apptest
