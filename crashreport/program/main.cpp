// Faultpost: sends the report the crash handler left behind.
#include <cstdio>

#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkMessageBox.h"
#include "tarnic/SUtil.h"
#include "crashreport/SFaultpost.h"

int main(int argc, char** argv) {
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "Faultpost: cannot open the display\n");
    return 1;
  }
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
  return app.Run();
}
