// Faultpost: sends the report the crash handler left behind.
#include <cstdio>
#include <memory>
#include <string>

#include "crashreport/SFaultpost.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkMessageBox.h"
#include "tarnic/SUtil.h"
#ifdef OLVO_TEST_DRIVER
#include "framework/controls/TarnicButton.h"
#include "framework/gtk/driver/TestDriver.h"
#endif

int main(int argc, char** argv) {
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "Faultpost: cannot open the display\n");
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  // Before the program builds itself: its threads read the host services
  // the driver installs into.
  std::unique_ptr<olvodriver::TestDriver> driver = olvodriver::TestDriver::FromEnvironment();
#endif
  SFaultpostApp app;
  app.SetCommandLine(SUtil::GetCommandLineFromArgv(argc, argv));
  if (!app.InitInstance()) {
    if (!app.GetStartMessage().IsEmpty()) {
      std::fprintf(stderr, "%s\n", app.GetStartMessage().ToUtf8().c_str());
      ShowGtkMessageBox(SFaultpostApp::kTitle, app.GetStartMessage());
    }
    (void)app.ExitInstance();
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  // What the test driver reports of the sender: its buttons' texts and state.
  if (driver) {
    driver->SetTextReader(&TarnicButton::CaptionOf);
    ErrorPanel* panel = &app.GetFrame().GetPanel();
    driver->AddProbe("state", [panel] { return std::to_string(panel->GetState()); });
    (void)driver->Listen();
  }
#endif
  const int result = app.Run();
#ifdef OLVO_TEST_DRIVER
  driver.reset();
#endif
  return result;
}
