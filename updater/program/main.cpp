// OlvoNuvikUpdateClient: downloads, checks and starts a new installer.
#include <cstdio>

#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkMessageBox.h"
#include "tarnic/SUtil.h"
#include "updater/SUpdaterApp.h"

int main(int argc, char** argv) {
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "OlvoNuvikUpdateClient: cannot open the display\n");
    return 1;
  }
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
  return app.Run();
}
