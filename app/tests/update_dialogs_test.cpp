// The update check's panels and the start-up check on the fake host with the
// real web client: the loading popup without a network, the offer's check
// box, a version answer that comes after its panel is gone, and the
// start-up work's messages.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AppTestSupport.h"
#include "app/ProgramWorkers.h"
#include "framework/testing/TestFrame.h"
#include "app/SUpdateDialogs.h"
#include "framework/SDC.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SWebApi.h"
#include "tarnic/testing/LocalWebService.h"
#include "virelle/StrRes.h"

namespace apptest {
namespace {

constexpr const wchar_t* kDialogsProductKey = L"Software\\Pellarin\\Olvo Nuvik";

class UpdateDialogsTest : public AppTest {
 protected:
  UpdateDialogsTest() {
    EnvironVar::SetIsNotifyUpdate(0);
    SCheckVersionDlg::ResetSilentWaits();  // an earlier program's end ended them
  }
  ~UpdateDialogsTest() override { SWebApi::WaitForRequests(60000); }
  // The version lists' service: a port where nothing listens, or the local
  // web service.
  static void ServiceAt(const std::string& base) {
    RegistryManager::SetValue(kDialogsProductKey, L"VersionListServerURL", CString::FromUtf8(base));
  }
  // Runs `step` on every turn of the loop (nested loops included) until it
  // returns true.
  void EveryTurn(std::function<bool()> step) {
    host.Script([this, step] {
      if (!step()) EveryTurn(step);
    });
  }
};

// No network: the loading animation shows until the failed answer's pause
// of about a second is over, then the popup closes by itself.
TEST_F(UpdateDialogsTest, WithoutANetworkTheLoadingPopupShowsForAboutASecond) {
  StartApp();
  ServiceAt("http://127.0.0.1:1");
  SCheckVersionDlg panel(&Main());
  bool sawLoading = false;
  // The fake clock moves on with every turn, so the popup's transitions end.
  EveryTurn([&] {
    if (panel.GetPopup() != nullptr && panel.GetLoadingControl().GetOwnVisible()) sawLoading = true;
    host.AdvanceClock(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return panel.GetPopup() == nullptr;
  });
  const auto start = std::chrono::steady_clock::now();
  panel.CheckVersion(FALSE);
  const auto shown = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(sawLoading);
  EXPECT_EQ(panel.GetLoadingControl().GetKind(), 1) << "kind 0 draws nothing";
  EXPECT_GE(shown, std::chrono::milliseconds(900)) << "the answer's pause is kept";
  EXPECT_TRUE(panel.GetServerVersion().IsEmpty());
  EXPECT_EQ(panel.GetPopup(), nullptr);
}

// The answer of the local service reaches the silent check.
TEST_F(UpdateDialogsTest, TheSilentCheckReceivesTheServicesVersion) {
  ServiceAt(tarnic_test::LocalWebService::Get().Base());
  olvoapp::ProgramTimings::SetFast(true);
  SCheckVersionDlg panel(nullptr);
  panel.CheckVersion(TRUE);
  olvoapp::ProgramTimings::SetFast(false);
  EXPECT_EQ(panel.GetServerVersion(), L"4.0.1.2");
  EXPECT_EQ(panel.GetDownloadUrl(), CString::FromUtf8(tarnic_test::LocalWebService::Get().Base() + "/file/8192"));
}

// A panel destroyed while its answer is under way: the answer is dropped
// (run under the address sanitizer: nothing touches the freed panel).
TEST_F(UpdateDialogsTest, AnAnswerAfterThePanelIsGoneIsDropped) {
  ServiceAt(tarnic_test::LocalWebService::Get().Base());
  for (int wait : {0, 200, 1200}) {
    SCOPED_TRACE(wait);
    {
      SCheckVersionDlg panel(nullptr);
      panel.OnFirstShow();
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    EXPECT_TRUE(SWebApi::WaitForRequests(60000));
  }
}

// A silent check the program's end releases, with no answer at all.
TEST_F(UpdateDialogsTest, TheProgramsEndReleasesTheSilentWait) {
  ServiceAt("http://127.0.0.1:1");
  SCheckVersionDlg::ResetSilentWaits();
  SCheckVersionDlg panel(nullptr);
  std::thread end([] { SCheckVersionDlg::CancelSilentWaits(); });
  panel.CheckVersion(TRUE);  // returns: the end released it, or the failed answer came
  end.join();
  SCheckVersionDlg::ResetSilentWaits();
}

// The answer's handler runs with no lock of the query held: while it runs,
// the program's end still reaches the current query at once. Withdrawing the
// handler waits for that run: once withdrawn, the handler is not running.
TEST_F(UpdateDialogsTest, TheAnswerHandlerRunsOutsideTheQueryLockAndIsWaitedForWhenWithdrawn) {
  using namespace std::chrono_literals;
  olvoapp::ProgramTimings::SetFast(true);
  SVersionQuery query;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false};
  query.SetAnswerHandler([&] {
    inside = true;
    entered.set_value();
    released.wait_for(60s);
    inside = false;
  });
  WEBAPI_DATA data{WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, 0, nullptr, nullptr};
  std::thread answer([&data] { SVersionQuery::WebApiCallback(&data); });
  ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);

  std::promise<void> woken;
  std::thread wake([&woken] {
    SVersionQuery::WakeCurrent();
    woken.set_value();
  });
  EXPECT_EQ(woken.get_future().wait_for(60s), std::future_status::ready)
      << "the query's lock is held while its handler runs";

  std::atomic<bool> withdrawnWhileInside{false};
  std::thread withdraw([&] {
    query.SetAnswerHandler(nullptr);
    withdrawnWhileInside = inside.load();
  });
  release.set_value();
  answer.join();
  wake.join();
  withdraw.join();
  olvoapp::ProgramTimings::SetFast(false);
  EXPECT_FALSE(withdrawnWhileInside) << "the withdrawal returned while the handler still ran";
  EXPECT_EQ(query.GetServerVersion(), L"");
}

TEST_F(UpdateDialogsTest, TheOffersCheckBoxIsCentredForItsMeasuredText) {
  // The box and its gap (30) centred in the 386-wide panel.
  for (double width : {56.0, 131.0, 240.0}) {
    const int x = SNeedUpdateDlg::CheckBoxLeft(width);
    EXPECT_NEAR(x + (width + 30) / 2, 193, 1) << width;
  }
  StartApp();
  SNeedUpdateDlg panel(&Main());
  SWindowBase root;
  auto frame = fwtest::MakeFrame(root, SNeedUpdateDlg::kDesignWidth, SNeedUpdateDlg::kDesignHeight);
  const SMargin m(0, 0, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(panel.Create(&root, L"Offer", &m, &s, TRUE));
  const CString label = AfxGetStrRes(L"MNU_CheckboxText");
  const SRect box(0, 0, SNeedUpdateDlg::kDesignWidth, SNeedUpdateDlg::kDesignHeight);
  const double w = SDC::MeasureText(112, label.GetString(), &box, 0x100, FALSE).Width();
  EXPECT_EQ(panel.GetCheckBox().GetName(), L"ReCheck");
  EXPECT_EQ(panel.GetCheckBox().GetMargin().left, SNeedUpdateDlg::CheckBoxLeft(w));
  EXPECT_EQ(panel.GetCheckBox().GetMargin().top, 65);
  EXPECT_FALSE(panel.IsReCheckTicked());
  panel.SetVersion(L"9.9.9");
  EXPECT_EQ(panel.GetText().Find(L"9.9.9"), -1) << "the offer names the program, not the version";
}

// The offer closed with its title bar's close button answers 8, which the
// check takes like Cancel.
TEST_F(UpdateDialogsTest, TheOffersCloseButtonAnswersEight) {
  StartApp();
  SNeedUpdateDlg panel(&Main());
  panel.SetVersion(L"1.2.3");
  const size_t before = SPopupRegistry::GetInstance()->GetEntries().size();
  EveryTurn([&] {
    host.AdvanceClock(10);
    if (SPopupRegistry::GetInstance()->GetEntries().size() <= before) return false;
    auto* popup = dynamic_cast<SPopupDialog*>(SPopupRegistry::GetInstance()->GetEntries().back().dialog);
    if (popup == nullptr) return false;
    popup->Button_Clicked(&popup->GetTitleBar().GetCloseButton());
    return true;
  });
  EveryTurn([&] {
    host.AdvanceClock(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return SPopupRegistry::GetInstance()->GetEntries().size() <= before;
  });
  EXPECT_EQ(panel.Show(), SPopupDialog::kClosed);
}

TEST_F(UpdateDialogsTest, TheLatestVersionPanelShowsTheInstalledVersionAndTheIcon) {
  StartApp();
  SLastestVersionDlg panel(&Main());
  panel.SetInstalledVersion(L"1.0.5_3");
  CString expected;
  expected.Format(L"%s\n%s : Ver.1.0.5_3", AfxGetStrRes(L"MSG_InstalledLatestVersion").GetString(),
                  AfxGetStrRes(L"MSG_InstalledVersion").GetString());
  EXPECT_EQ(panel.GetText(), expected);
  SWindowBase root;
  auto frame = fwtest::MakeFrame(root, SLastestVersionDlg::kDesignWidth, SLastestVersionDlg::kDesignHeight);
  const SMargin m(0, 0, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(panel.Create(&root, L"Latest", &m, &s, TRUE));
  ASSERT_NE(panel.GetIcon(), nullptr) << "the icon file is a real icon";
  EXPECT_EQ(panel.GetIcon()->GetWidth(), 48);
}

// With the notification setting off nothing starts; with it on and no
// network the work still posts the record and its end.
TEST_F(UpdateDialogsTest, TheStartUpCheckFollowsTheNotificationSetting) {
  StartApp();
  EXPECT_EQ(Main().GetStartupWorks().Count(), 0u) << "notification off: no work";
  CloseAndExit();
  app.reset();
  exited = false;

  EnvironVar::SetIsNotifyUpdate(1);
  ServiceAt("http://127.0.0.1:1");
  olvoapp::ProgramTimings::SetFast(true);
  StartApp();
  ASSERT_EQ(Main().GetStartupWorks().Count(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool taken = false;
  while (!taken && std::chrono::steady_clock::now() < deadline) {
    const bool reported = Main().GetStartupCheck().HasReported();
    Pump();
    taken = reported && !Main().GetStartupCheck().HasPendingRecord();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  olvoapp::ProgramTimings::SetFast(false);
  EXPECT_TRUE(taken) << "the record and the work's end reach the window";
  EXPECT_FALSE(Main().GetStartupCheck().HasPendingRecord()) << "the window took the record";
}

}  // namespace
}  // namespace apptest
