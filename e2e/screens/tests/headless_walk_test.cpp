// The program's screens on the fake host, in every language at both display
// scales: each screen is brought up as the user brings it up (the main
// window following the earbuds' status, the window menu, the dialogs its
// commands open), drawn whole with the text checks on, and added to the
// language's contact sheet. Any text cut without an ellipsis, drawn outside
// its box or over another text fails the walk.
#include <algorithm>
#include <cwctype>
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
#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SPopupRegistry.h"
#include "framework/SSlideView.h"
#include "framework/STextFormat.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SLabel.h"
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

SWindowBase* FindNamed(SWindowBase& root, const CString& name) {
  if (root.GetName() == name) return &root;
  for (SWindowBase* child : root.GetChildren()) {
    if (SWindowBase* found = FindNamed(*child, name)) return found;
  }
  return nullptr;
}

bool IsHangul(wchar_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF); }

// The several-devices page's wrapped texts: each is shown as lines that
// fit its label's width whole (so none breaks again where it is drawn),
// broken where the language breaks lines (Korean at its spaces only, never
// inside a word), and the label is no taller than its lines: no empty line
// below them, at any scale.
void CheckSeveralDevicesLines(SWindowBase& main, const std::string& language, int scale) {
  struct Row {
    const wchar_t* label;
    CString text;
  };
  const Row rows[] = {
      {L"Label Connect fail NOT MTP guide 1", AfxGetStrRes(L"MSG_DeviceConnectCount1")},
      {L"Label Connect fail NOT MTP guide 3",
       AfxGetStrResFormat(L"MSG_DeviceConnectCount2", 1, AfxGetNameRes(L"MNU_OlvoNuvik"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(language + " scale " + std::to_string(scale) + ": " + CString(row.label).ToUtf8());
    auto* label = dynamic_cast<SLabel*>(FindNamed(main, row.label));
    ASSERT_NE(label, nullptr);
    SRect own;
    label->GetRect(own, kSpaceLocal, TRUE);
    const int font = 119;
    std::vector<CString> lines;
    int start = 0;
    const CString& shown = label->GetText();
    for (;;) {
      const int lf = shown.Find(L'\n', start);
      lines.push_back(lf < 0 ? shown.Mid(start) : shown.Mid(start, lf - start));
      if (lf < 0) break;
      start = lf + 1;
    }
    // The lines are the text's pieces in order; where one ends next to a
    // Korean letter, a space of the text parts them.
    const CString& text = row.text;
    int at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      while (i > 0 && at < text.GetLength() && std::iswspace(text[at])) ++at;
      ASSERT_EQ(text.Mid(at, lines[i].GetLength()).ToUtf8(), lines[i].ToUtf8()) << "line " << i;
      if (i > 0 && at > 0 && !std::iswspace(text[at - 1])) {
        EXPECT_FALSE(IsHangul(text[at - 1]) || IsHangul(text[at]))
            << "a Korean word is broken before line " << i << ": \"" << lines[i].ToUtf8() << "\"";
      }
      at += lines[i].GetLength();
    }
    EXPECT_EQ(at, text.GetLength());
    const SRect wide(0, 0, 10000, 1000);
    double height = 0;
    for (const CString& line : lines) {
      const SRect r = SDC::MeasureText(font, line.GetString(), &wide, DT_SINGLELINE, FALSE);
      EXPECT_LE(r.Width(), own.Width() + 0.5) << "\"" << line.ToUtf8() << "\" does not fit its label";
      height += r.Height();
    }
    const double line = height / static_cast<double>(lines.size());
    EXPECT_LT(own.Height(), height + line * 0.75) << "an empty line below the text";
  }
}

// A menu's rows are parted from what lies under it by a grey line around
// them, however white both are.
void CheckMenuBorder(SMenuFrame& menu, const std::string& screen) {
  SCOPED_TRACE(screen);
  SWindowBase* root = menu.GetAgent() != nullptr ? menu.GetAgent()->GetRoot() : nullptr;
  ASSERT_NE(root, nullptr);
  std::unique_ptr<SDC> picture(root->PaintSnapshot());
  ASSERT_TRUE(picture && picture->GetSurface() != nullptr);
  cairo_surface_t* surface = cairo_get_target(picture->GetSurface()->GetDC());
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const double s = menu.GetScaleFactor();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto darkness = [&](double x, double y) {
    const int px = std::clamp(static_cast<int>(x), 0, w - 1);
    const int py = std::clamp(static_cast<int>(y), 0, h - 1);
    const uint32_t p = *reinterpret_cast<const uint32_t*>(data + py * stride + px * 4);
    const int alpha = static_cast<int>(p >> 24);
    // Premultiplied: the colour over white.
    const int red = static_cast<int>((p >> 16) & 0xFF) + (255 - alpha);
    return 255 - std::min(255, red);
  };
  const double half = s / 2;
  const struct {
    const char* side;
    double x, y;
  } points[] = {
      {"left", (SMenuFrame::kShadowLeft - 1) * s + half, h / 2.0},
      {"right", w - (SMenuFrame::kShadowRight - 1) * s - half, h / 2.0},
      {"top", w / 2.0, (SMenuFrame::kShadowTop - 1) * s + half},
      {"bottom", w / 2.0, h - (SMenuFrame::kShadowBottom - 1) * s - half},
  };
  for (const auto& p : points) EXPECT_GE(darkness(p.x, p.y), 40) << "no line on the " << p.side;
}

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
    // A screen the main window fits at scale 2: on a smaller one it would be
    // drawn at 1.
    host.SetWorkArea(SRect(0, 0, 2560, 1600));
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
    if (s.status == SMainView::kStatusSeveral) CheckSeveralDevicesLines(*Main().GetAgent()->GetRoot(), language, scale);
  }
  Main().GetMainView().ChangeDeviceStatus(SMainView::kStatusNone);
  Settle(Main());

  // The window menu, as "More" opens it.
  ClickWidget(Main().GetTitleBar().GetMenuButton());
  SMenuFrame* menu = Main().GetMenuHost().GetMenuFrame();
  ASSERT_NE(menu, nullptr);
  Settle(*menu);
  Take("window menu", *menu);
  CheckMenuBorder(*menu, "window menu");
  Main().GetMenuHost().CloseMenuFrame();
  Pump();

  // The track list's menu, as a right click on the list opens it.
  SPoint click(200, 300);
  Main().GetMainView().GetMusicView().PopupMenu_Requested(nullptr, &click);
  SMenuFrame* context = Main().GetMenuHost().GetMenuFrame();
  ASSERT_NE(context, nullptr);
  Settle(*context);
  Take("right-click menu", *context);
  CheckMenuBorder(*context, "right-click menu");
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
