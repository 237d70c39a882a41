/*
 * Runs the real updater application against a fake host and clock. The constructor sets the
 * process-wide state, Start builds a command line and initialises the application, and the pumping
 * methods drive its dispatcher, which needs Start to have been called. End undoes this in order:
 * the application exits and is destroyed before the popups, tooltip and desktop services go.
 */
#include "updater/testing/UpdaterOnFakeHost.h"

#include <string>
#include <thread>
#include <vector>

#include "framework/SAnimationScheduler.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "tarnic/SUtil.h"
#include "updater/SUpdatePanel.h"

namespace olvo::updater::testing {

UpdaterOnFakeHost::UpdaterOnFakeHost(std::shared_ptr<tarnic::DesktopServices> desktop, const std::string& pictures) {
  tarnic::SetDesktopServices(std::move(desktop));
  SImage::SetProgramFolder(CString::FromUtf8(pictures));
  host.SetTick(20000);
  SAnimationScheduler::SetLoopRunning(true);
  // The frame time is read from the fake clock, so the tick has to be set before this.
  SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  SUpdatePanel::ResetOnlineRetries();
}

bool UpdaterOnFakeHost::Start(const std::string& url, const char* version,
                              const std::function<void(SUpdaterApp&)>& prepare) {
  app = std::make_unique<SUpdaterApp>();
  // argv keeps a pointer into this string, so it must live until the command line is built.
  const std::string program = std::to_string(oldProgram);
  std::vector<const char*> argv = {"OlvoNuvikUpdateClient"};
  // The parser accepts "/p" only at the start of the line, so it goes in first.
  if (oldProgram != 0) argv.insert(argv.end(), {"/p", program.c_str()});
  argv.insert(argv.end(), {"/v", version, "/u", url.c_str()});
  app->SetCommandLine(SUtil::GetCommandLineFromArgv(static_cast<int>(argv.size()), argv.data()));
  if (prepare) prepare(*app);
  return app->InitInstance() == TRUE;
}

void UpdaterOnFakeHost::Pump() { host.PumpUntilIdle(app->GetDispatcher()); }

bool UpdaterOnFakeHost::RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump();
    // Transitions and timers run on the fake clock.
    host.AdvanceClock(10);
    // The download works in real time, so each round gives it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void UpdaterOnFakeHost::Exit() {
  if (!app || m_exited) return;
  m_exited = true;
  app->ExitInstance();
}

void UpdaterOnFakeHost::End() {
  if (m_ended) return;
  m_ended = true;
  Exit();
  app.reset();
  SPopupRegistry::Destroy();
  SToolTipWindow::DestroyInstance();
  SImage::SetProgramFolder(CString());
  SAnimationScheduler::SetLoopRunning(false);
  tarnic::SetDesktopServices(nullptr);
}

}  // namespace olvo::updater::testing
