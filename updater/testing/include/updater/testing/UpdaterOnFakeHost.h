#pragma once
// The updater's application on the fake host, as its tests drive it: the
// process-wide state it needs (the desktop, the pictures' folder, the
// animation clock, the silent retries) set while this lives, the
// application made from a command line, and its loop pumped on the fake
// clock.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/testing/FakeHost.h"
#include "tarnic/Desktop.h"
#include "updater/SUpdaterApp.h"

namespace olvo::updater::testing {

class UpdaterOnFakeHost {
 public:
  // `pictures`: the folder that holds res/ (the build's bin folder).
  UpdaterOnFakeHost(std::shared_ptr<tarnic::DesktopServices> desktop, const std::string& pictures);
  ~UpdaterOnFakeHost() { End(); }
  UpdaterOnFakeHost(const UpdaterOnFakeHost&) = delete;
  UpdaterOnFakeHost& operator=(const UpdaterOnFakeHost&) = delete;

  // Makes the application for "/v <version> /u <url>" and starts it;
  // `prepare` runs on it first (the download may begin as soon as the
  // window shows). False when the start fails.
  bool Start(const std::string& url, const char* version = "4.1.0",
             const std::function<void(SUpdaterApp&)>& prepare = {});
  // Runs the loop until it would wait.
  void Pump();
  // Pumps, moving the fake clock 10 ms a round, until `done`; false once
  // `limit` has passed (for real: the download runs on real time).
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit);
  // The application's end, once.
  void Exit();
  // Exits if not done yet, lets the application go and restores what this
  // set. Once; the destructor does it when nobody did.
  void End();

  // The main program the updater is told to wait for ("/p" before the
  // rest); 0: none. Set before Start.
  long oldProgram = 0;
  fwtest::FakeHost host;
  std::unique_ptr<SUpdaterApp> app;

 private:
  bool m_exited = false;
  bool m_ended = false;
};

}  // namespace olvo::updater::testing
