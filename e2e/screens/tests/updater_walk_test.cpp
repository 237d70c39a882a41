// The updater's screens on the fake host, in every language at both display
// scales: its window downloading an installer from the local web service,
// and each box it shows over that window (the question of a cancel, the
// network failure, the offer to fetch the program from the product page,
// the refused installer). Drawn whole with the text checks on and added to
// the language's updater contact sheet; any text cut without an ellipsis,
// drawn outside its box or over another text fails the walk.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "FakeDesktop.h"
#include "ScreensWalk.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/SWindowAgent.h"
#include "framework/testing/FakeHost.h"
#include "tarnic/Desktop.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LocalWebService.h"
#include "tarnic/testing/LogSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "updater/SUpdaterApp.h"

namespace {

using namespace std::chrono_literals;
using screenswalk::Finding;
using screenswalk::WalkParam;

class UpdaterWalk : public ::testing::TestWithParam<WalkParam> {
 protected:
  UpdaterWalk() : language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {
    tarnic::SetDesktopServices(desktop);
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    host.SetTick(20000);
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    SUpdatePanel::ResetOnlineRetries();
    SetUIScale(scale);
    SetRightToLeftForLocale(CString::FromUtf8(language));
    // The updater reads its language from the settings at start.
    EnvironVar::SetLanguage(CString::FromUtf8(language));
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
  }
  ~UpdaterWalk() override {
    if (app && !exited) app->ExitInstance();
    app.reset();
    SPopupRegistry::Destroy();
    SToolTipWindow::DestroyInstance();
    SImage::SetProgramFolder(CString());
    SetRightToLeftForLocale(L"en-US");
    SetUIScale(1.0);
    SAnimationScheduler::SetLoopRunning(false);
    tarnic::SetDesktopServices(nullptr);
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
  }

  bool Start(const std::string& url) {
    app = std::make_unique<SUpdaterApp>();
    const char* argv[] = {"OlvoNuvikUpdateClient", "/v", "4.1.0", "/u", url.c_str()};
    app->SetCommandLine(SUtil::GetCommandLineFromArgv(5, argv));
    return app->InitInstance() == TRUE;
  }
  void Pump() { host.PumpUntilIdle(app->GetDispatcher()); }
  // Pumps the loop until `done`; false on the generous time limit.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
      host.AdvanceClock(10);
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  void Take(const std::string& screen, SWindowFrame& frame) {
    SWindowBase* root = frame.GetAgent() != nullptr ? frame.GetAgent()->GetRoot() : nullptr;
    ASSERT_NE(root, nullptr) << screen;
    screenswalk::Take(screen, language, scale, *root, findings, sheet);
  }
  // A box the updater shows over its window, taken once at rest, then closed
  // unanswered (the updater takes that as "no").
  void TakeBox(const std::string& screen, const std::function<void()>& open) {
    EXPECT_TRUE(screenswalk::TakeModal(host, open, [&](SDialogFrame& box) { Take(screen, box); }))
        << screen << " never opened";
    Pump();
  }

  tarnic_test::WebRequestsEnd requestsEnd;
  tarnic_test::LogSandbox sandbox{3};
  fwtest::FakeHost host;
  std::shared_ptr<controlstest::FakeDesktop> desktop = std::make_shared<controlstest::FakeDesktop>();
  std::unique_ptr<SUpdaterApp> app;
  bool exited = false;
  const std::string language;
  const int scale;
  std::vector<Finding> findings;
  screenswalk::ContactSheet sheet;
};

TEST_P(UpdaterWalk, NoTextIsCutMisplacedOrDrawnOverAnother) {
#ifdef OLVO_SCREENS_FEW_LANGUAGES
  // Under the sanitizers a box's modal loop was once left waiting with
  // nothing to wake it before the walk took the box; until that is found,
  // these builds leave the updater to the release walk.
  GTEST_SKIP() << "the updater's screens are walked in release builds";
#endif
  // An installer of 1000 bytes whose download reaches 420 at once, then
  // trickles on at a byte every 200 ms (so that the end of the walk stops
  // it at the next byte, not at the transfer's once-a-second check): the
  // window shows 42% for the next two seconds.
  ASSERT_TRUE(Start(tarnic_test::LocalWebService::Get().Base() +
                    "/stall/1000/OlvoNuvik_Setup_4.1.0.run?after=420&seconds=60&drip=0.2"));
  SMainDialogFrame& frame = app->GetFrame();
  SUpdatePanel& panel = frame.GetPanel();
  ASSERT_TRUE(RunUntil([&] { return panel.GetPercent() == 42; })) << "the download never reached 42%";
  screenswalk::Settle(host, host.WindowOf(frame.GetSafeHwnd()), [this] { Pump(); });
  Take("updater", frame);

  TakeBox("updater: cancel?", [&] { panel.Button_Clicked(&panel.GetCancelButton()); });
  EXPECT_FALSE(panel.IsCancelled()) << "the question closed unanswered cancels nothing";
  TakeBox("updater: network failure",
          [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kNetworkError, 7); });
  TakeBox("updater: download offer", [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kDownloadOffer, 7); });
  TakeBox("updater: update failed", [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kUpdateFailed, 0); });
  EXPECT_TRUE(desktop->started.empty()) << "the walk starts no program";
  EXPECT_TRUE(desktop->uris.empty()) << "the walk opens no page";

  exited = true;
  app->ExitInstance();
  screenswalk::Report(screenswalk::OutputStem(language, scale) + "-updater", sheet, findings);
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdaterWalk, ::testing::ValuesIn(screenswalk::AllLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
