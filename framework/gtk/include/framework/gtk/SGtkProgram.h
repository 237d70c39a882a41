#pragma once
// The start of a program whose one window is its whole run (the updater,
// the crash-report sender): the display, the application built from the
// command line, a start it refuses shown to the user, and the loop.
#include <cstdio>
#include <memory>
#include <utility>

#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkMessageBox.h"
#include "tarnic/SUtil.h"
#ifdef OLVO_TEST_DRIVER
#include "framework/gtk/driver/TestDriver.h"
#endif

// Runs `App` (an application with SetCommandLine, InitInstance,
// GetStartMessage, ExitInstance, Run and a kTitle) and returns the
// program's exit code: 1 when the display cannot be opened or the
// application refuses to start (its start message, if any, goes to stderr
// and to a message box), else what its loop returns. `programName` begins
// the message of a missing display.
//
// Test builds only: when the test asked for a driver, `describe` is called
// with the application and the driver before the driver listens, to add
// what the driver reports of this program. Elsewhere it is never called.
template <class App, class Describe>
int RunGtkProgram(const char* programName, int argc, char** argv, Describe&& describe) {
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "%s: cannot open the display\n", programName);
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  // Before the program builds itself: its threads read the host services
  // the driver installs into.
  std::unique_ptr<olvodriver::TestDriver> driver = olvodriver::TestDriver::FromEnvironment();
#endif
  App app;
  app.SetCommandLine(SUtil::GetCommandLineFromArgv(argc, argv));
  if (!app.InitInstance()) {
    if (!app.GetStartMessage().IsEmpty()) {
      std::fprintf(stderr, "%s\n", app.GetStartMessage().ToUtf8().c_str());
      ShowGtkMessageBox(App::kTitle, app.GetStartMessage());
    }
    (void)app.ExitInstance();
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  if (driver) {
    std::forward<Describe>(describe)(app, *driver);
    (void)driver->Listen();
  }
#else
  (void)describe;
#endif
  const int result = app.Run();
#ifdef OLVO_TEST_DRIVER
  driver.reset();
#endif
  return result;
}
