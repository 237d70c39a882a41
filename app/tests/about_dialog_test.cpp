// The about dialog on the fake host: its version line and button, the
// update button without a network, the dialog's input while its popups or
// the check run, and the licence page next to the programs.
#include <filesystem>
#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "app/SAboutDialog.h"
#include "app/SUpdater.h"
#include "framework/SPopupRegistry.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace apptest {
namespace {

// Opens the about dialog over the fixture's running application and works its panel directly:
// OpenAbout creates the window and pumps, the tests call Button_Clicked themselves, and each
// destroys its window at the end. Two process-wide hooks steer the update button: the connection
// probe decides whether there is a network, and the updater's Ui replaces the check and its
// dialogs. CloseWhenUp plays the user who dismisses a popup while the click is still being
// handled.
class AboutDialogTest : public AppTest {
 protected:
  AboutDialogTest() { EnvironVar::SetIsNotifyUpdate(0); }
  ~AboutDialogTest() override {
    // The hooks outlive the test body, while the lambdas the tests install refer to its locals.
    // Empty ones replace them here, so that no later test calls into a finished one.
    SUpdater::SetUi({});
    SUtil::SetConnectionProbe({});
  }
  static void SetInstalled(const wchar_t* version) {
    RegistryManager::SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Version", CString(version));
  }
  // The dialog's window, made as its modal run makes it.
  std::unique_ptr<SAboutDialog> OpenAbout() {
    auto about = std::make_unique<SAboutDialog>(&Main());
    const SSize size(SAboutDialog::kDesignWidth, SAboutDialog::kDesignHeight);
    about->SetFrameSize(size);
    EXPECT_TRUE(about->Create(&Main(), size, nullptr));
    Pump();
    return about;
  }
  // Closes the newest popup as soon as one more than before is up.
  void CloseWhenUp(bool& shown) {
    // Measured against the count taken before the click: with popupsBefore at 1, the popup already
    // up is left alone and only a second one is closed.
    if (SPopupRegistry::GetInstance()->GetEntries().size() > popupsBefore) {
      shown = true;
      SPopupRegistry::GetInstance()->GetEntries().back().dialog->CloseDialog(FALSE);
      return;
    }
    // Nothing new is up yet, so another look is queued. Each look queues at most one more, and the
    // chain stops once a popup has appeared; `shown` has to live that long.
    host.Script([this, &shown] { CloseWhenUp(shown); });
  }
  size_t popupsBefore = 0;
};

TEST_F(AboutDialogTest, TheVersionLineHasNoLabelTextAndTheButtonFollowsIt) {
  EXPECT_TRUE(AfxGetStrRes(L"MNU_ExifVersion").IsEmpty());
  // Zero means that no position is recorded yet: the first pass stores the short version's margin,
  // the second compares the long version's with it.
  double shortButton = 0;
  for (const wchar_t* version : {L"1.0.2_3", L"1.0.2_3.4444444444444.55555555555"}) {
    SCOPED_TRACE(CString(version).ToUtf8());
    SetInstalled(version);
    // Only the first pass starts the application, after the version has been written; the second
    // one changes the version under the running program and opens a new dialog.
    if (!app) StartApp();
    auto about = OpenAbout();
    AboutDapraPanel& panel = about->GetAboutPanel();
    EXPECT_EQ(panel.GetVersionText(), L" " + EnvironVar::GetLocalVer());
    EXPECT_EQ(panel.GetVersionLabel().GetText(), panel.GetVersionText());
    const double labelWidth = panel.GetVersionLabel().GetSize().width;
    EXPECT_GT(labelWidth, 1);
    EXPECT_EQ(panel.GetUpdateButton().GetMargin().left, labelWidth + AboutDapraPanel::kButtonGap);
    if (shortButton == 0) {
      shortButton = panel.GetUpdateButton().GetMargin().left;
    } else {
      EXPECT_GT(panel.GetUpdateButton().GetMargin().left, shortButton) << "a longer version moves the button right";
    }
    EXPECT_EQ(panel.GetCopyrightLabel().GetText(), AfxGetStrRes(L"MSG_CopyRight") + L" All rights reserved.");
    EXPECT_EQ(panel.GetCopyrightText(), L"Copyright \u00A9 Pellarin.");
    about->DestroyWindow();
  }
}

TEST_F(AboutDialogTest, WithoutANetworkTheButtonOnlyShowsTheNetworkMessage) {
  StartApp();
  auto about = OpenAbout();
  // Installed after the start and the opening, so that of the steps here only the click meets the
  // missing network.
  SUtil::SetConnectionProbe([] { return false; });
  bool checked = false;
  SUpdater::Ui ui;
  ui.check = [&checked](SUpdater&) { checked = true; };
  SUpdater::SetUi(ui);
  popupsBefore = SPopupRegistry::GetInstance()->GetEntries().size();
  bool shown = false;
  // Queued before the click, because `shown` is read as soon as Button_Clicked returns, with no
  // pumping between: the popup has to be closed from within that call.
  host.Script([this, &shown] { CloseWhenUp(shown); });
  about->GetAboutPanel().Button_Clicked(&about->GetAboutPanel().GetUpdateButton());
  EXPECT_TRUE(shown) << "the network message";
  EXPECT_FALSE(checked) << "no check without a network";
  EXPECT_TRUE(about->IsInputEnabled());
  about->DestroyWindow();
}

TEST_F(AboutDialogTest, TheDialogTakesNoInputWhileTheCheckOrAPopupOfItsOwnIsUp) {
  StartApp();
  auto about = OpenAbout();
  SUtil::SetConnectionProbe([] { return true; });
  // Starts as true so that the test also fails when the check never runs.
  bool enabledDuringCheck = true;
  SUpdater::Ui ui;
  ui.check = [&](SUpdater& r) {
    enabledDuringCheck = about->IsInputEnabled();
    r.serverVersion = L"0.0.1";  // nothing newer
  };
  // The "or" keeps an earlier bad reading: if input was enabled during the check but not here, the
  // flag stays true and the test fails.
  ui.showLatest = [&](SUpdater&, const CString&) { enabledDuringCheck = enabledDuringCheck || about->IsInputEnabled(); };
  SUpdater::SetUi(ui);
  about->GetAboutPanel().Button_Clicked(&about->GetAboutPanel().GetUpdateButton());
  EXPECT_FALSE(enabledDuringCheck);
  EXPECT_TRUE(about->IsInputEnabled()) << "usable again once the check's dialogs closed";

  // A popup over the dialog (the licence page) disables it until it closes.
  about->SetDimmed(TRUE);
  EXPECT_FALSE(about->IsInputEnabled());
  // The dimming is counted, not switched: two TRUE calls bring it to 2, the first FALSE to 1,
  // which still blocks input, and the second to 0.
  about->SetDimmed(TRUE);
  about->SetDimmed(FALSE);
  EXPECT_FALSE(about->IsInputEnabled()) << "one popup is still up";
  about->SetDimmed(FALSE);
  EXPECT_TRUE(about->IsInputEnabled());
  about->DestroyWindow();
}

TEST_F(AboutDialogTest, TheLicencePageIsNextToTheProgramsAndNamesTheLibraries) {
  const std::filesystem::path page =
      std::filesystem::path(OLVO_RES_PARENT_DIR) / CString(AboutDapraPanel::kLicenceFile).ToUtf8();
  // Fatal, since without the page each library below would be reported as a failure of its own.
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  std::ifstream in(page);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* library : {"GTK", "WebKitGTK", "libcurl", "OpenSSL", "libudev", "libmediainfo", "libzip", "zlib",
                              "JsonCpp", "TinyXML", "Boost", "libuuid", "GnuTLS"}) {
    EXPECT_NE(text.find(library), std::string::npos) << library;
  }
  EXPECT_EQ(AboutDapraPanel::LicencePath(),
            EnvironVar::GetInstallPath() + L"/" + CString(AboutDapraPanel::kLicenceFile));
}

}  // namespace
}  // namespace apptest
