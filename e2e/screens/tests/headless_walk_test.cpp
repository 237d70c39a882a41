// The program's screens on the fake host, in every language at both display
// scales: each screen is brought up as the user brings it up (the main
// window following the earbuds' status, the window menu, the dialogs its
// commands open), drawn whole with the text checks on, and added to the
// language's contact sheet. Any text cut without an ellipsis, drawn outside
// its box or over another text fails the walk.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "AppTestSupport.h"
#include "ScreensWalk.h"
#include "app/SFilePopup.h"
#include "app/SFilePopupPanel.h"
#include "app/SFirmwareUpgradeNoticePopup.h"
#include "app/SMainTitleBar.h"
#include "app/SMainView.h"
#include "app/SMenuHost.h"
#include "app/SOverwriteDialogContent.h"
#include "app/SUpdateDialogs.h"
#include "app/SWindowMainFrame.h"
#include "crashreport/SFaultpost.h"
#include "framework/SPopupRegistry.h"
#include "framework/SSlideView.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/SDialogFrame.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/EnvironVar.h"
#include "virelle/StrRes.h"

namespace {

using screenswalk::Finding;

// The main window's screens, by the earbuds' status that brings each up.
struct StatusScreen {
  const char* name;
  int status;
};
constexpr StatusScreen kStatusScreens[] = {
    {"welcome", SMainView::kStatusNone},  {"connecting", 1},
    {"one side", 2},                      {"failure", 6},
    {"several devices", SMainView::kStatusSeveral},
};

using screenswalk::WalkParam;

// The transfer popup's frame and panel as the popup makes them, with the
// work that would feed them left out: the walk sets each state itself.
class WalkedTransferPopup : public SDialogFrame {
 public:
  WalkedTransferPopup(SWindowFrame* owner, int mode, const CString& title)
      : SDialogFrame(owner), m_mode(mode), m_title(title) {}
  SFilePopupPanel& GetPanel() { return m_panel; }

 protected:
  int OnCreate() override {
    if (SDialogFrame::OnCreate() == -1) return -1;
    const SMargin fill(0, 0, 0, 0);
    const SSize size(0, 0);
    m_panel.SetMode(m_mode);
    m_panel.Create(&GetContentArea(), CString(), &fill, &size, TRUE);
    m_panel.SetMode(m_mode);
    GetTitleBar().SetCloseButtonShown(FALSE);
    GetTitleBar().GetCloseButton().SetVisible(FALSE);
    SetTitle(m_title);
    if (m_mode == SFilePopupPanel::kFirmware) {
      m_panel.ShowFirmwareLayout();
    } else {
      m_panel.GetProgressView().SetVisible(TRUE);
    }
    return 0;
  }

 private:
  int m_mode;
  CString m_title;
  SFilePopupPanel m_panel;
};

class HeadlessWalk : public apptest::AppTest, public ::testing::WithParamInterface<WalkParam> {
 protected:
  HeadlessWalk() : language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {
    SetUIScale(scale);
    SetRightToLeftForLocale(CString::FromUtf8(language));
    // The program reads its language from the settings at start.
    EnvironVar::SetLanguage(CString::FromUtf8(language));
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
  }
  ~HeadlessWalk() override {
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
  }

  void Settle(SWindowFrame& frame) {
    screenswalk::Settle(host, WindowOf(frame), [this] { Pump(); });
  }
  void Take(const std::string& screen, SWindowFrame& frame) {
    SWindowBase* root = frame.GetAgent() != nullptr ? frame.GetAgent()->GetRoot() : nullptr;
    ASSERT_NE(root, nullptr) << screen;
    screenswalk::Take(screen, language, scale, *root, findings, sheet);
  }
  // Runs `open`, which runs a dialog modally over the main window, and
  // takes the dialog once it is open and at rest: by itself, with the text
  // checks, and as the screen shows it over the main window, dimmed under
  // it (what shows through its see-through margins included). `overMain`
  // false: a window of its own (Faultpost), taken alone.
  void TakeModal(const std::string& screen, const std::function<void()>& open,
                 const std::function<void()>& whenOpen = {}, bool overMain = true) {
    const bool taken = screenswalk::TakeModal(
        host, [&] {
          open();
          Pump();
        },
        [&](SDialogFrame& dialog) {
          Take(screen, dialog);
          if (!overMain) return;
          fwtest::FakeHostWindow* main = WindowOf(Main());
          fwtest::FakeHostWindow* popup = WindowOf(dialog);
          if (main != nullptr && popup != nullptr) {
            screenswalk::TakeScreen(screen + " over the main window", *main, *popup, sheet);
          }
        },
        [&] {
          // The dim layer fades in on its timer, which the fake host fires
          // only when told: to its darkest, as the screen then shows it.
          if (fwtest::FakeHostWindow* main = overMain ? WindowOf(Main()) : nullptr) {
            for (int step = 0; step <= SWindowMainFrame::kDimMaximum / SWindowMainFrame::kDimStep; ++step) {
              (void)main->FireTimer(SWindowMainFrame::kFadeInTimer);
            }
          }
          if (whenOpen) whenOpen();
        });
    EXPECT_TRUE(taken) << screen << " never opened";
  }
  void Command(UINT id) { SendMessage(Main().GetSafeHwnd(), WM_COMMAND, id, 0); }

  const std::string language;
  const int scale;
  std::vector<Finding> findings;
  screenswalk::ContactSheet sheet;
  olvotest::TempFolder files{"screens-walk-files"};
};

TEST_P(HeadlessWalk, NoTextIsCutMisplacedOrDrawnOverAnother) {
  StartApp();
  Settle(Main());
  for (const StatusScreen& s : kStatusScreens) {
    Main().GetMainView().ChangeDeviceStatus(s.status);
    Settle(Main());
    Take(s.name, Main());
  }
  Main().GetMainView().ChangeDeviceStatus(SMainView::kStatusNone);
  Settle(Main());

  // The window menu, as "More" opens it.
  ClickWidget(Main().GetTitleBar().GetMenuButton());
  SMenuFrame* menu = Main().GetMenuHost().GetMenuFrame();
  ASSERT_NE(menu, nullptr);
  Settle(*menu);
  Take("window menu", *menu);
  Main().GetMenuHost().CloseMenuFrame();
  Pump();

  TakeModal("about", [this] { Command(SMainTitleBar::kAboutCommand); });
  TakeModal("device settings", [this] { Command(SMainTitleBar::kDeviceSettingsCommand); });
  TakeModal("program update offer", [this] {
    SNeedUpdateDlg offer(&Main());
    offer.SetVersion(L"9.9.9");
    (void)offer.Show();
  });
  const std::string song = files.Path() + "/A song with a rather long name by an artist.mp3";
  std::ofstream(song) << "ID3";
  TakeModal("same-name question", [&song] {
    SOverwriteDialogContent question;
    question.SetFilePath(CString::FromUtf8(song));
    int overwrite = 0;
    int applyToAll = 0;
    (void)question.ShowDialog(&overwrite, &applyToAll, nullptr);
  });
  TakeModal("firmware notice", [this] {
    const CString description = L"- Better sound in calls\n- Longer battery life\n- Fixes for pairing";
    const int h = firmwarenotice::NoticeHeight(description);
    SFirmwareUpgradeNoticePopup notice(&Main(), nullptr, L"1.2.0", L"1.3.0", L"4.2 MB", description, h);
    notice.SetFrameSize(SSize(SFirmwareUpgradeNoticePopup::kWidth, h));
    (void)notice.RunModal();
  });

  // The transfer popup copying a file (it closes itself at the end); the
  // firmware install and its end.
  struct TransferState {
    const char* screen;
    int mode;
    std::function<void(SFilePopupPanel&)> show;
  };
  const std::string longName = files.Path() + "/A song with a rather long name by an artist of the list.mp3";
  const TransferState states[] = {
      {"transfer", SFilePopupPanel::kAddTracks,
       [&longName](SFilePopupPanel& p) { p.UpdateProgress(42, CString::FromUtf8(longName)); }},
      {"firmware install", SFilePopupPanel::kFirmware, [](SFilePopupPanel& p) { p.SetFirmwareProgress(95); }},
      {"firmware end", SFilePopupPanel::kFirmware, [](SFilePopupPanel& p) { p.ShowTaskEnd(0); }},
  };
  for (const TransferState& state : states) {
    const CString title = state.mode == SFilePopupPanel::kFirmware
                              ? AfxGetStrRes(L"MNU_FUS_ProgressTitle")
                              : AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 2, CString(L"12"),
                                                   AfxGetStrRes(L"MNU_OlvoNuvik"));
    WalkedTransferPopup popup(&Main(), state.mode, title);
    popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
    bool shown = false;
    TakeModal(state.screen, [&] { (void)popup.RunModal(); }, [&] {
      if (!shown) state.show(popup.GetPanel());
      shown = true;
    });
  }

  // Faultpost's window, as it asks whether to send a crash report. Last:
  // its window ends the loop it runs in when it goes, as it ends the crash
  // sender.
  TakeModal("Faultpost", [] {
    SFaultpostFrame faultpost;
    faultpost.SetFrameSize(SSize(SFaultpostFrame::kWidth, SFaultpostFrame::kHeight));
    (void)faultpost.RunModal();
  }, {}, false);

  screenswalk::Report(screenswalk::OutputStem(language, scale), sheet, findings);
}

INSTANTIATE_TEST_SUITE_P(Languages, HeadlessWalk, ::testing::ValuesIn(screenswalk::AllLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
