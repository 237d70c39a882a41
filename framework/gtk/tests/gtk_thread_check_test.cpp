// The host's thread checks in debug builds: GTK is called from the
// user-interface thread only, and a worker that reaches a native window
// aborts with the function's name instead of corrupting GTK's state.
#include <pthread.h>

#include <thread>

#include "GuiTestSupport.h"
#include "framework/ThreadCheck.h"

#if defined(OLVO_THREAD_CHECKS)

namespace guitest {
namespace {

// The harness keeps GTK from starting threads of its own (no
// accessibility bus, settings in memory), so the death test's child is a
// plain fork, which costs far less than a second X server.
using GtkThreadCheckDeathTest = GuiTest;

TEST_F(GtkThreadCheckDeathTest, ShowingANativeWindowFromAWorkerAborts) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(20, 20, 80, 60));
  SGtkHostWindow* window = WindowOf(frame);
  ASSERT_NE(window, nullptr);
  const auto showOnWorker = [window] {
    std::thread worker([window] {
      pthread_setname_np(pthread_self(), "worker");
      window->Show(SW_SHOW);
    });
    worker.join();
  };
  EXPECT_DEATH(showOnWorker(),
               "thread check failed: SGtkHostWindow::Show must run on the user-interface thread; "
               "called on thread [0-9]+ \"worker\"");
}

}  // namespace
}  // namespace guitest

#endif
