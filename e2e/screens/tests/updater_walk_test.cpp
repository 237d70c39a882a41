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
#include <tuple>

#include "FakeDesktop.h"
#include "ScreensWalk.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SWindowAgent.h"
#include "framework/testing/FakeHost.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/testing/DownloadLimits.h"
#include "tarnic/testing/LocalWebService.h"
#include "tarnic/testing/LogSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "updater/SUpdaterApp.h"
#include "updater/testing/UpdaterOnFakeHost.h"

namespace {

using namespace std::chrono_literals;
using screenswalk::Finding;
using screenswalk::WalkParam;

// Longer than any walk may take.
constexpr long kWalkSeconds = 600;

class UpdaterWalk : public ::testing::TestWithParam<WalkParam> {
 protected:
  UpdaterWalk() : language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {
    SetUIScale(scale);
    SetRightToLeftForLocale(CString::FromUtf8(language));
    // The updater reads its language from the settings at start.
    EnvironVar::SetLanguage(CString::FromUtf8(language));
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
    // A trickle of 5 bytes a second, slower than a real download may be for
    // long: the walk's download is never given up as too slow.
    limits.SetLowSpeed(1, kWalkSeconds);
  }
  ~UpdaterWalk() override {
    updater.End();
    SetRightToLeftForLocale(L"en-US");
    SetUIScale(1.0);
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
  }

  void Pump() { updater.Pump(); }
  void Take(const std::string& screen, SWindowFrame& frame) {
    SWindowBase* root = frame.GetAgent() != nullptr ? frame.GetAgent()->GetRoot() : nullptr;
    ASSERT_NE(root, nullptr) << screen;
    screenswalk::Take(screen, language, scale, *root, findings, sheet);
  }
  // A box the updater shows over its window, taken once at rest, then closed
  // unanswered (the updater takes that as "no").
  void TakeBox(const std::string& screen, const std::function<void()>& open) {
    EXPECT_TRUE(screenswalk::TakeModal(updater.host, open, [&](SDialogFrame& box) { Take(screen, box); }))
        << screen << " never opened";
    Pump();
  }

  tarnic_test::DownloadLimits limits;
  tarnic_test::WebRequestsEnd requestsEnd;
  tarnic_test::LogSandbox sandbox{3};
  std::shared_ptr<controlstest::FakeDesktop> desktop = std::make_shared<controlstest::FakeDesktop>();
  olvo::updater::testing::UpdaterOnFakeHost updater{desktop, OLVO_RES_PARENT_DIR};
  const std::string language;
  const int scale;
  std::vector<Finding> findings;
  screenswalk::ContactSheet sheet;
};

TEST_P(UpdaterWalk, NoTextIsCutMisplacedOrDrawnOverAnother) {
  // An installer of 100,000 bytes whose download reaches 42,000 at once,
  // then trickles on at a byte every 200 ms (so that the end of the walk
  // stops it at the next byte, not at the transfer's once-a-second check):
  // the window shows 42% for the next 200 seconds. The download must
  // outlast the walk, however slow the machine: were it to fail, the
  // updater's own question about it would open in the middle of the walk.
  ASSERT_TRUE(updater.Start(tarnic_test::LocalWebService::Get().Base() +
                    "/stall/100000/OlvoNuvik_Setup_4.1.0.run?after=42000&drip=0.2&seconds=" +
                    std::to_string(kWalkSeconds)));
  SMainDialogFrame& frame = updater.app->GetFrame();
  SUpdatePanel& panel = frame.GetPanel();
  ASSERT_TRUE(updater.RunUntil([&] { return panel.GetPercent() == 42; }, 60s)) << "the download never reached 42%";
  screenswalk::Settle(updater.host, updater.host.WindowOf(frame.GetSafeHwnd()), [this] { Pump(); });
  Take("updater", frame);

  TakeBox("updater: cancel?", [&] { panel.Button_Clicked(&panel.GetCancelButton()); });
  EXPECT_FALSE(panel.IsCancelled()) << "the question closed unanswered cancels nothing";
  TakeBox("updater: network failure",
          [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kNetworkError, 7); });
  TakeBox("updater: download offer", [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kDownloadOffer, 7); });
  TakeBox("updater: update failed", [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kUpdateFailed, 0); });
  TakeBox("updater: program not closed",
          [&] { (void)frame.OnPanelMessage(SMainDialogFrame::kProgramNotClosed, 0); });
  EXPECT_TRUE(desktop->started.empty()) << "the walk starts no program";
  EXPECT_TRUE(desktop->uris.empty()) << "the walk opens no page";

  updater.Exit();
  screenswalk::Report(screenswalk::OutputStem(language, scale) + "-updater", sheet, findings);
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdaterWalk, ::testing::ValuesIn(screenswalk::AllLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
