// OlvoNuvikUpdateClient: downloads, checks and starts a new installer.
#include <cstdlib>
#include <string>

#include "framework/controls/TarnicButton.h"
#include "framework/gtk/SGtkProgram.h"
#include "tarnic/EnvironVar.h"
#include "updater/SUpdaterApp.h"

int main(int argc, char** argv) {
  // The installer this updater starts replaces this program's own tree; set
  // before any thread runs, and inherited by the installer.
  setenv("OLVO_NUVIK_INSTALL_DIR", EnvironVar::GetInstallPath().ToUtf8().c_str(), 1);
#ifdef OLVO_TEST_DRIVER
  // Tests shorten the install's wait for the program that started the
  // updater, so that its end runs in seconds.
  if (const char* waitMs = std::getenv("OLVO_TEST_UPDATER_WAIT_MS"); waitMs != nullptr && std::atoi(waitMs) > 0) {
    SUpdatePanel::SetDefaultOldProgramWaitMs(std::atoi(waitMs));
  }
#endif
  return RunGtkProgram<SUpdaterApp>("OlvoNuvikUpdateClient", argc, argv, [](SUpdaterApp& app, auto& driver) {
    // What the test driver reports of the updater: its texts and progress.
    driver.SetTextReader(&TarnicButton::CaptionOf);
    SUpdatePanel* panel = &app.GetFrame().GetPanel();
    driver.AddProbe("percent", [panel] { return std::to_string(panel->GetPercent()); });
    driver.AddProbe("status", [panel] { return panel->GetStatusLine().ToUtf8(); });
  });
}
