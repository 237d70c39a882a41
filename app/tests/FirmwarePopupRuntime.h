#pragma once
// What the transfer popup's firmware mode needs around it on the fake host:
// the pictures and fonts it draws with, the locale of its texts and the
// animation loop; on leaving, the downloads, the earbud restarts and the
// popups it left are waited for and taken down.
#include "app/ProgramWorkers.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/testing/FakeHost.h"
#include "tarnic/SWebApi.h"
#include "virelle/SLocale.h"

namespace firmwaretest {

class PopupRuntime {
 public:
  explicit PopupRuntime(fwtest::FakeHost& host) {
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    AfxGetLocale()->SetLocale(L"en-US");
    InitFonts(L"en-US");
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
  ~PopupRuntime() {
    SWebApi::WaitForRequests(60000);
    olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
    SPopupRegistry::Destroy();
    SToolTipWindow::DestroyInstance();
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
    SAnimationScheduler::SetLoopRunning(false);
    AfxGetLocale()->ExitLocale();
  }
  PopupRuntime(const PopupRuntime&) = delete;
  PopupRuntime& operator=(const PopupRuntime&) = delete;
};

}  // namespace firmwaretest
