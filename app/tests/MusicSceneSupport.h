#pragma once
// The main window with a music view in its content area, over a device host
// whose two earbuds (the main one and the other) a fake link answers, each
// with a folder of its own: where the music view's tests and the screens
// walk start. Mixed into a fixture that has the application and its loop.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "CoreTestKit.h"
#include "app/ProgramWorkers.h"
#include "app/SWindowMainFrame.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "core/UpdateServiceGlue.h"
#include "devicecontroller/DataStore.h"
#include "framework/SGUIApp.h"
#include "framework/SNotificationCenter.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LogSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"

namespace musictest {

inline const CString kMainId = L"USB\\VID_1A2B&PID_3C4D\\MAIN";
inline const CString kSubId = L"USB\\VID_1A2B&PID_3C4D\\SUB";

template <class View>
class MusicScene {
 public:
  // The folders under `folderName`; the log keeps lines of `logThreshold`
  // and up.
  MusicScene(const char* folderName, uint32_t logThreshold) : sandbox{logThreshold}, volumes{folderName} {}

  // The earbuds' folders, the device host, the window (run by `app`) and
  // the view in it; `beforeView` runs once the window is made. The view is
  // the only music view: the window's own main view does not follow the
  // device host.
  void OpenScene(SGUIApp& app, const std::function<void()>& beforeView = {}) {
    DeviceInfo mainInfo;
    mainInfo.mainFlag = 1;
    std::filesystem::create_directories(volumes / "MAIN/Music");
    std::filesystem::create_directories(volumes / "SUB");
    link.AddDevice(kMainId, mainInfo, MainRoot());
    link.AddDevice(kSubId, DeviceInfo{}, SubRoot());
    services.link = &link;
    services.centre = &centre;
    services.tasks = tasks.get();
    services.dataStore = &store;
    SDeviceHost::CreateInstance(services);
    main.Create(nullptr, SSize(918, 718), L"OlvoNuvik");
    main.GetMainView().DetachFromDeviceHost();
    app.SetMainWnd(&main);
    if (beforeView) beforeView();
    const SMargin m(0, 0, 0, 0);
    const SSize s(0, 0);
    EXPECT_TRUE(view->Create(&main.GetContentArea(), L"Music View", &m, &s, TRUE));
  }
  void CloseScene(SGUIApp& app) {
    // The view stops hearing the file tasks before it goes: a report that
    // the job thread relays would otherwise reach it while it is being
    // destroyed.
    if (SFileServiceManager* files = SDeviceHost::GetInstance()->GetFileServiceManager();
        files != nullptr && files->GetListener() == view.get()) {
      files->SetListener(nullptr);
    }
    view.reset();
    tasks.reset();  // its tasks end before the host goes
    main.DestroyWindow();
    // The window's start-up check may have started the update service's
    // check: both end here, not at the process's exit. Their notices wait
    // for this thread, which answers them meanwhile.
    olvoapp::JoinWhileServing([this] {
      main.StopStartupWork();
      JoinUpdateServiceThreads();
    });
    app.SetMainWnd(nullptr);
    SDeviceHost::DestroyInstance();
  }
  CString MainRoot() const { return CString::FromUtf8(volumes / "MAIN"); }
  CString SubRoot() const { return CString::FromUtf8(volumes / "SUB"); }

  // First, so that it goes last: the web requests the test started end
  // before the next test.
  tarnic_test::WebRequestsEnd requestsEnd;
  tarnic_test::LogSandbox sandbox;
  olvotest::TempFolder volumes;
  coretest::FakeDeviceLink link;
  SNotificationCenter centre;
  std::unique_ptr<STaskManager> tasks = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  DataStore store;
  DeviceHostServices services;
  SWindowMainFrame main;
  std::unique_ptr<View> view = std::make_unique<View>();
};

}  // namespace musictest
