#pragma once
// The main program on the fake host: the application with its outward
// steps replaced (no crash handler, a lock folder of the test's own, a
// device controller without a device source) and every step's name kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/SGUIMain.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SToolTipWindow.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/testing/LogSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"

namespace apptest {

class TestApp : public SGUIMain {
 public:
  explicit TestApp(std::string lockFolder) : m_lockFolder(std::move(lockFolder)) {}
  std::vector<std::string> steps;
  int crashHandlerType = -1;

 protected:
  void Step(const char* name) override { steps.emplace_back(name); }
  BOOL InstallCrashHandler(int dumpType) override {
    crashHandlerType = dumpType;
    return TRUE;
  }
  std::string LockFolder() override { return m_lockFolder; }
  std::unique_ptr<DeviceController> MakeDeviceController() override {
    return std::make_unique<DeviceController>(nullptr);
  }

 private:
  std::string m_lockFolder;
};

class AppTest : public ::testing::Test {
 protected:
  // First, so that it goes last: the web requests the test started end before
  // the next test.
  tarnic_test::WebRequestsEnd requestsEnd;

  AppTest() {
    SetRightToLeftForLocale(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    host.SetTick(20000);
    // Animations run on the fake clock, as the program's loop runs them.
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
  ~AppTest() override {
    if (app && !exited) Exit();
    app.reset();
    SToolTipWindow::DestroyInstance();
    SImage::SetProgramFolder(CString());
    SetRightToLeftForLocale(L"en-US");
    SetUIScale(1.0);
    SAnimationScheduler::SetLoopRunning(false);
  }

  // The application, made (not started) with the command line.
  TestApp& MakeApp(const wchar_t* commandLine = L"") {
    app = std::make_unique<TestApp>(lockFolder.Path());
    app->SetCommandLine(commandLine);
    return *app;
  }
  // Made and started; a start that fails fails the test.
  TestApp& StartApp(const wchar_t* commandLine = L"") {
    MakeApp(commandLine);
    EXPECT_TRUE(app->InitInstance());
    Pump();
    return *app;
  }
  int Pump() { return host.PumpUntilIdle(app->GetDispatcher()); }
  // The program's own ending: WM_CLOSE to the main window, the loop's end,
  // then the exit.
  int CloseAndExit() {
    SDispatcher::GetInstance()->PostMessage(Main().GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    return Exit();
  }
  int Exit() {
    exited = true;
    return app->ExitInstance();
  }
  SWindowMainFrame& Main() { return app->GetMainFrame(); }
  fwtest::FakeHostWindow* WindowOf(SWindowFrame& frame) { return host.WindowOf(frame.GetSafeHwnd()); }
  // A click at a widget's centre, through its frame's window.
  void ClickWidget(SWindowBase& widget) {
    SRect r;
    widget.GetRect(r, kSpaceWindow, TRUE);
    SWindowAgent* agent = widget.GetFrameAgent();
    ASSERT_NE(agent, nullptr);
    const int x = static_cast<int>((r.left + r.right) / 2);
    const int y = static_cast<int>((r.top + r.bottom) / 2);
    SRect screen;
    widget.GetRect(screen, kSpaceScreen, TRUE);
    host.SetCursorPos(SPoint((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2));
    host.Click(agent->GetFrameHandle(), x, y);
    Pump();
  }

  tarnic_test::LogSandbox sandbox{3};  // failures are logged; tests read them
  olvotest::TempFolder lockFolder;
  fwtest::FakeHost host;
  std::unique_ptr<TestApp> app;
  bool exited = false;
};

}  // namespace apptest
