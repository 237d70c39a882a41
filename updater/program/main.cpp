// OlvoNuvikUpdateClient: downloads, checks and starts a new installer.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkMessageBox.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/SUtil.h"
#include "updater/SUpdaterApp.h"
#ifdef OLVO_TEST_DRIVER
#include "framework/controls/TarnicButton.h"
#include "framework/gtk/driver/TestDriver.h"
#endif

int main(int argc, char** argv) {
  // The installer this updater starts replaces this program's own tree; set
  // before any thread runs, and inherited by the installer.
  setenv("OLVO_NUVIK_INSTALL_DIR", EnvironVar::GetInstallPath().ToUtf8().c_str(), 1);
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "OlvoNuvikUpdateClient: cannot open the display\n");
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  // Before the program builds itself: its threads read the host services
  // the driver installs into.
  std::unique_ptr<olvodriver::TestDriver> driver = olvodriver::TestDriver::FromEnvironment();
#endif
  SUpdaterApp app;
  app.SetCommandLine(SUtil::GetCommandLineFromArgv(argc, argv));
  if (!app.InitInstance()) {
    if (!app.GetStartMessage().IsEmpty()) {
      std::fprintf(stderr, "%s\n", app.GetStartMessage().ToUtf8().c_str());
      ShowGtkMessageBox(SUpdaterApp::kTitle, app.GetStartMessage());
    }
    (void)app.ExitInstance();
    return 1;
  }
#ifdef OLVO_TEST_DRIVER
  // What the test driver reports of the updater: its texts and progress.
  if (driver) {
    driver->SetTextReader(&TarnicButton::CaptionOf);
    SUpdatePanel* panel = &app.GetFrame().GetPanel();
    driver->AddProbe("percent", [panel] { return std::to_string(panel->GetPercent()); });
    driver->AddProbe("status", [panel] { return panel->GetStatusLine().ToUtf8(); });
    (void)driver->Listen();
  }
#endif
  const int result = app.Run();
#ifdef OLVO_TEST_DRIVER
  driver.reset();
#endif
  return result;
}
