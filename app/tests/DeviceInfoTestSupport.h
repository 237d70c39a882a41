#pragma once
// The device information header in a frame over a device host whose earbuds
// a fake link answers: the fixture that the header's tests and the firmware
// offer's tests share.
#include <memory>
#include <string>

#include "CoreTestKit.h"
#include "HomeTestSupport.h"
#include "app/SDeviceInfoView.h"
#include "core/SDeviceHost.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/SNotificationCenter.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "virelle/SLocale.h"

namespace deviceinfotest {

// The device host's task hooks, doing nothing.
class NoHostTasks : public IDeviceHostTasks {
 public:
  void StopTaskManager(bool) override {}
  void DeviceNotifiedEvent() override {}
};

class DeviceInfoFixture : public hometest::HomeTest {
 protected:
  // First, so that it goes last: the web requests the test started end before
  // the next test.
  tarnic_test::WebRequestsEnd requestsEnd;

  // In the user-interface language and at the display scale given (the
  // fixture's own English at 1 without them).
  explicit DeviceInfoFixture(const wchar_t* language = nullptr, double scale = 1.0) {
    if (language != nullptr) {
      hometest::UseLanguageAndScale(language, scale);
      languageSet = true;
    }
    services.link = &link;
    services.centre = &centre;
    services.tasks = &tasks;
    SDeviceHost::CreateInstance(services);
    frame = MakeFrame(root, 918, 200);
  }
  ~DeviceInfoFixture() override {
    view.reset();
    SDeviceHost::DestroyInstance();
    for (const std::string& v : {first.Path(), second.Path()}) ClearDriveSpaceFigures(CString::FromUtf8(v));
    if (languageSet) hometest::UseLanguage(L"en-US");
  }
  // The header created in the frame, as the music view places it.
  void Create() {
    const SMargin m(0, 0, 0, -1);
    const SSize s(0, 113);
    ASSERT_TRUE(view->Create(&root, L"Olvo Nuvik info View", &m, &s, TRUE));
    Pump();
  }
  // An earbud the link knows, its volume answering these figures.
  void AddEarbud(const CString& id, const wchar_t* model, const wchar_t* version, const olvotest::TempFolder& volume,
                 UINT64 freeBytes, UINT64 totalBytes) {
    DeviceInfo info;
    info.modelName = model;
    info.softwareVersion = version;
    link.AddDevice(id, info, CString::FromUtf8(volume.Path()));
    SetDriveSpaceFigures(CString::FromUtf8(volume.Path()), {freeBytes, totalBytes});
  }
  void BothReady(const CString& firstId, const CString& secondId) {
    SDeviceHost::GetInstance()->OnDeviceEvent(firstId, kDeviceReady);
    SDeviceHost::GetInstance()->OnDeviceEvent(secondId, kDeviceReady);
    Pump();
  }
  // Serves the view's workers until its storage query (and the firmware
  // check that runs with it) is done.
  void FinishStorage() {
    ASSERT_TRUE(coretest::WaitUntil([&] {
      Pump();
      return !view->StorageQueryRunning();
    }));
    Pump();
  }

  bool languageSet = false;
  olvotest::UserSandbox user;
  olvotest::TempFolder first, second;
  coretest::FakeDeviceLink link;
  SNotificationCenter centre;
  NoHostTasks tasks;
  DeviceHostServices services;
  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  std::unique_ptr<SDeviceInfoView> view = std::make_unique<SDeviceInfoView>();
};

}  // namespace deviceinfotest
