// Faultpost: sends the report the crash handler left behind.
#include <string>

#include "crashreport/SFaultpost.h"
#include "framework/controls/TarnicButton.h"
#include "framework/gtk/SGtkProgram.h"

int main(int argc, char** argv) {
  return RunGtkProgram<SFaultpostApp>("Faultpost", argc, argv, [](SFaultpostApp& app, auto& driver) {
    // What the test driver reports of the sender: its buttons' texts and state.
    driver.SetTextReader(&TarnicButton::CaptionOf);
    ErrorPanel* panel = &app.GetFrame().GetPanel();
    driver.AddProbe("state", [panel] { return std::to_string(panel->GetState()); });
  });
}
