#include "app/SWindowMainFrame.h"

#include <algorithm>

#include "app/SAboutDialog.h"
#include "app/SDeviceSettingPopupPanel.h"
#include "app/SFilePopup.h"
#include "app/SMasterDeviceSetting.h"
#include "app/SMusicManagerView.h"
#include "app/SWidgetFinder.h"
#include "core/SDeviceHost.h"
#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SToolTipWindow.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowRegistry.h"
#include "framework/host/IWindowHost.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"

namespace {

constexpr DWORD kMainWindowStyle = 0x820A0000u;  // popup, clipping children, system menu, minimise box

}  // namespace

// ---------------------------------------------------------------- start-up works

void SStartupWorkList::DoWork() {
  if (m_index < m_works.size() && m_works[m_index]) m_works[m_index]();
}

void SStartupWorkList::Advance() {
  if (m_works.empty() || m_index + 1 >= m_works.size()) return;
  ++m_index;
  DoWork();
}

// ---------------------------------------------------------------- main panel

void SAppMainPanel::OnDraw(SDC* dc) {
  SMainPanel::OnDraw(dc);
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const double b = SWindowMainFrame::kBorder;
  SRect body(area.left + b, area.top + b, area.Width() - 2 * b, area.Height() - 2 * b);
  if (body.Width() > 0 && body.Height() > 0) dc->FillRoundRect(&body, kColor, 0);
}

// ---------------------------------------------------------------- main window

SWindowMainFrame::SWindowMainFrame() { SetPlainWindow(FALSE); }

SWindowMainFrame::~SWindowMainFrame() {
  if (m_handoffSet) olvo::core::SetMainWindowHandoff(nullptr);
  // The menus and the window go before the widgets they show.
  m_menuHost.CloseMenuFrame();
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  m_mainView.DetachFromDeviceHost();
}

std::vector<CString> SWindowMainFrame::IconFiles() {
  std::vector<CString> files;
  for (const wchar_t* picture : {L"\\res\\icon\\olvo_nuvik_16.png", L"\\res\\icon\\olvo_nuvik_32.png",
                                 L"\\res\\icon\\olvo_nuvik_48.png", L"\\res\\icon\\olvo_nuvik_128.png"}) {
    files.push_back(SImage::ResolvePath(picture, 0).path);
  }
  return files;
}

BOOL SWindowMainFrame::Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) {
  SetFrameSize(size);
  const SRect rect(0, 0, size.width, size.height);
  // The design size, scaled with the display like the rest of the frame.
  const BOOL created = CreateEx(0, L"SWindowMainFrame", title, kMainWindowStyle, &rect, parent, 0, nullptr, 1);
  if (created) {
    if (IHostWindow* window = GetHostWindow()) {
      // Never larger than the window as made: on a small screen the
      // window is drawn smaller to fit, and the desktop must not grow it
      // back over the edges.
      const SSize made = GetFrameSize();
      window->SetMinimumSize(std::min(kMinWidth, static_cast<int>(made.width)),
                             std::min(kMinHeight, static_cast<int>(made.height)));
      // Four pictures to read and decode that the first frame never shows:
      // the desktop gets them once it has drawn the window.
      window->WhenPictureShown([window] { window->SetIcons(IconFiles()); });
    }
  }
  return created;
}

int SWindowMainFrame::OnCreate() {
  if (SWindowFrame::OnCreate() == -1) return -1;
  AddCommandDelegate(this);
  // The window takes drops: the music table adds the files dropped on it.
  m_mainPanelWidget.SetAcceptDrops(TRUE);
  if (!m_mainPanelWidget.AttachToFrame(GetAgent(), L"MainPanel")) return -1;
  m_mainPanelWidget.SetAgentFlag(FALSE);

  m_titleBar.SetDelegate(this);
  m_titleBar.SetBarHeight(kTitleBarHeight);
  const SMargin titleMargin(kBorder, kBorder, kBorder, -1);
  m_titleBar.Create(&m_mainPanelWidget, &titleMargin);
  m_titleBar.SetBackgroundColor(0xFFFFFF);
  m_titleBar.SetButtonDelegate(this);
  m_titleBar.SetMenuHost(&m_menuHost);
  m_menuHost.titleBar = &m_titleBar;

  const SMargin contentMargin(kBorder, kTitleBarHeight + kBorder, kBorder, kBorder);
  const SSize none(0, 0);
  m_contentAreaWidget.SetBackgroundColor(0xFFFFFF);
  m_contentAreaWidget.Create(&m_mainPanelWidget, L"ContentArea", &contentMargin, &none, TRUE);
  m_contentArea = &m_contentAreaWidget;
  m_mainPanel = &m_mainPanelWidget;

  const SMargin viewMargin(20, 0, 20, 20);
  const SSize free(-1, -1);
  m_mainView.Create(&m_contentAreaWidget, L"Main View", &viewMargin, &free, TRUE);
  m_mainView.SetWindowMenu(m_titleBar.GetWindowMenu(), &m_menuHost);
  m_mainView.AttachToDeviceHost();
  if (SGUIApp* app = SGUIApp::GetInstance(); app != nullptr && app->GetCommandLine().Find(L"/windowbasefinder") >= 0) {
    OpenWidgetFinder();
  }

  olvo::core::SetMainWindowHandoff(this);
  m_handoffSet = true;
  AddStartupWorks();
  // The update check loads the web library and starts its own thread: that
  // waits until the first picture is drawn, which it never changes.
  const auto afterFirstPicture = [this] {
    if (auto hook = std::move(m_firstPictureHook)) hook();
    m_firstPictureHook = nullptr;
    m_startup.DoWork();
  };
  if (IHostWindow* window = GetHostWindow()) {
    window->WhenPictureShown(afterFirstPicture);
  } else {
    afterFirstPicture();
  }
  return 0;
}

void SWindowMainFrame::OnClose() {
  // Before anything stops: the window keeps working while it finishes.
  if (m_closeDelay && m_closeDelay()) return;
  // The start-up check stops waiting for its answer.
  m_startupCheck.Stop();
  // Nothing may call into the windows once they start to go.
  CancelWorkerHandOffs();
  if (m_closeHook) {
    auto hook = std::move(m_closeHook);
    m_closeHook = nullptr;
    hook();
  }
  // The earbuds' ports are closed by now, so a command under way ends.
  m_masterSetting.reset();
  m_finder.reset();
  if (m_handoffSet) {
    olvo::core::SetMainWindowHandoff(nullptr);
    m_handoffSet = false;
  }
  m_menuHost.CloseMenuFrame();
  m_modal.m_continue = FALSE;
  Default(WM_CLOSE, 0, 0);
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostQuitMessage(0);
}

void SWindowMainFrame::CancelWorkerHandOffs() {
  // The close hook waits for the worker threads (a listing, a transfer);
  // one waiting for an answer of this thread would never end, so their
  // hand-offs are answered "cancelled" from here on.
  if (SDispatcher* d = SDispatcher::GetInstance()) d->CancelSyncInvokes();
}

void SWindowMainFrame::OnDestroy() {
  if (m_handoffSet) {
    olvo::core::SetMainWindowHandoff(nullptr);
    m_handoffSet = false;
  }
  if (IHostWindow* window = GetHostWindow()) {
    window->KillTimer(kFadeInTimer);
    window->KillTimer(kFadeOutTimer);
  }
  if (GetAgent() != nullptr) GetAgent()->SetFrameAnimating(FALSE);
  m_menuHost.CloseMenuFrame();
  m_mainView.DetachFromDeviceHost();
  SWindowFrame::OnDestroy();
}

LRESULT SWindowMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kStartupMessage:
      return OnStartupMessage(wParam, lParam);
    case kDuplicateFileMessage:
      // Only the file services' hand-off carries a transfer's record; a bare
      // message has nothing to answer.
      if (SToolTipWindow* tip = SToolTipWindow::PeekInstance()) tip->StartHideTimer();
      return 0;
    case kUpdateServiceNotice:
      return 0;
    case WM_TIMER:
      if (wParam == kFadeInTimer || wParam == kFadeOutTimer) OnFadeTimer(static_cast<UINT>(wParam));
      break;
    case WM_KEYDOWN:
      // An open menu takes the keys: its frame never has the keyboard.
      if (m_menuHost.GetMenuFrame() != nullptr && m_menuHost.OnKeyDown(static_cast<UINT>(wParam))) return 0;
      break;
    default:
      break;
  }
  return SWindowFrame::WindowProc(message, wParam, lParam);
}

LRESULT SWindowMainFrame::OnStartupMessage(WPARAM wParam, LPARAM lParam) {
  if (wParam == 0) {
    auto* posted = reinterpret_cast<IUpdateRecord*>(lParam);
    if (posted == nullptr) return 0;
    // The start-up check's record is handed over; another comes as it is.
    std::unique_ptr<IUpdateRecord> record = m_startupCheck.Claim(posted);
    if (!record) record.reset(posted);
    record->SetAutomatic();
    int next = record->NextStep();
    while (next != 0 && next != 1) {
      next = record->Run(next - 1);
      if (next > 9) next = 0;
    }
  } else if (wParam == 3) {
    m_startup.Advance();
  }
  return 0;
}

// ---------------------------------------------------------------- dim layer

void SWindowMainFrame::SetDimmed(BOOL on) {
  IHostWindow* window = GetHostWindow();
  if (on) {
    // Undimmed until now, the layer at level 0 shows the window as it is:
    // nothing to show again. Over a layer fading in or out, the fade starts
    // again from 0.
    const BOOL wasDimmed = GetAgent()->IsFrameAnimating();
    ++m_dimQueue;
    m_dimLevel = 0;
    if (window != nullptr) {
      window->KillTimer(kFadeInTimer);
      window->KillTimer(kFadeOutTimer);
      window->SetTimer(kFadeInTimer, kFadeStepMs);
    }
    GetAgent()->SetFrameAnimating(TRUE);
    if (wasDimmed) MarkFilterDirty();
    return;
  }
  if (m_dimQueue > 0) {
    --m_dimQueue;
    if (m_dimQueue == 0) {
      m_dimLevel = kDimMaximum;
      if (window != nullptr) {
        window->KillTimer(kFadeInTimer);
        window->KillTimer(kFadeOutTimer);
        window->SetTimer(kFadeOutTimer, kFadeStepMs);
      }
    }
  }
  if (window != nullptr) SetFocus();
  MarkFilterDirty();
}

void SWindowMainFrame::OnFadeTimer(UINT id) {
  IHostWindow* window = GetHostWindow();
  if (id == kFadeInTimer) {
    // Each step changes only the layer: the window's last picture is shown
    // again under it, the tree is not painted.
    if (m_dimLevel < kDimMaximum) {
      m_dimLevel += kDimStep;
      MarkFilterDirty();
    } else if (window != nullptr) {
      window->KillTimer(kFadeInTimer);
    }
    return;
  }
  if (m_dimLevel > 0) {
    m_dimLevel -= kDimStep;
    MarkFilterDirty();
  } else {
    GetAgent()->SetFrameAnimating(FALSE);
    MarkFilterDirty();
    if (window != nullptr) window->KillTimer(kFadeOutTimer);
  }
}

void SWindowMainFrame::OnDrawFilter(SDC* picture) {
  if (picture == nullptr) return;
  const double s = GetScaleFactor();
  const double w = static_cast<double>(static_cast<int>(picture->GetWidth()));
  const double h = static_cast<double>(static_cast<int>(picture->GetHeight()));
  const double inset = kBorder * s;
  const SRect rect(inset, inset, w - 2 * inset, h - 2 * inset);
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  const COLORREF colour = (static_cast<COLORREF>(255 - m_dimLevel) << 24) | kDimColor;
  picture->FillRoundRect(&rect, colour, 0);
}

// ---------------------------------------------------------------- buttons, commands

void SWindowMainFrame::Button_Clicked(SButton* button) {
  if (button == nullptr) return;
  const CString name = button->GetName();
  if (name == L"CloseButton") {
    SendMessage(GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (name == L"MinButton") {
    SendMessage(GetSafeHwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else {
    m_menuButton = button;
    OpenWindowMenu();
  }
}

void SWindowMainFrame::OpenWindowMenu() {
  SMenu* menu = m_titleBar.GetWindowMenu();
  if (menu == nullptr || m_menuButton == nullptr || !m_menuButton->selected) return;
  menu->Build();
  if (m_menuHost.openMarker != 0) {
    m_menuHost.openMarker = 0;
    m_menuHost.reopen = 1;
  }
  const SPoint anchor = m_menuHost.SetAnchor(m_menuButton);
  m_menuHost.model = menu;
  m_menuHost.subMenuPosition = 0;
  m_menuHost.TrackMenu(SMenuHost::kDropDown, &anchor, this);
  if (m_menuButton->selected) {
    m_menuButton->selected = FALSE;
    m_menuButton->Invalidate();
  }
}

void SWindowMainFrame::Command_Executed(WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  const UINT id = LOWORD(wParam);
  if (id != SMainTitleBar::kAboutCommand && id != SMainTitleBar::kDeviceSettingsCommand &&
      id != SMainTitleBar::kBalanceCommand) {
    return;
  }
  m_menuHost.CloseMenuFrame();
  m_commands.push_back(id);
  switch (id) {
    case SMainTitleBar::kAboutCommand:
      OpenAboutDialog();
      break;
    case SMainTitleBar::kDeviceSettingsCommand:
      OpenDeviceSettings();
      break;
    case SMainTitleBar::kBalanceCommand:
      TLOG(1, L"Balance sync earbud data.");
      m_mainView.ReloadDeviceTracks();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- device settings

olvoapp::SMasterDeviceSetting& SWindowMainFrame::GetMasterSetting() {
  if (!m_masterSetting) m_masterSetting = std::make_unique<olvoapp::SMasterDeviceSetting>();
  return *m_masterSetting;
}

void SWindowMainFrame::OpenAboutDialog() {
  SAboutDialog about(this);
  about.SetFrameSize(SSize(SAboutDialog::kDesignWidth, SAboutDialog::kDesignHeight));
  about.RunModal();
}

void SWindowMainFrame::OpenDeviceSettings() {
  // The earbuds are still being told the last choice.
  if (m_masterSetting && m_masterSetting->IsRunning()) return;
  SDeviceSettingPopupPanel panel;
  if (panel.Show() == SDeviceSettingPopupPanel::kConfirm) SetMasterDevice();
}

void SWindowMainFrame::OpenWidgetFinder() {
  if (!m_finder) {
    m_finder = olvoapp::MakeWidgetFinderWindow();
    if (!m_finder) return;
    if (!m_finder->Create(this, L"WindowBase Finder")) {
      m_finder.reset();
      return;
    }
    m_finder->CenterOnScreen();
  }
  if (!m_finder->IsVisible()) m_finder->Show();
}

void SWindowMainFrame::WindowBase_MouseOver(SWindowBase* widget, SWindowFrame* frame) {
  if (m_finder) m_finder->WidgetUnderMouse(frame, widget);
}

void SWindowMainFrame::AddStartupWorks() {
  if (EnvironVar::GetIsNotifyUpdate() == 0) return;
  m_startup.Append([this] { m_startupCheck.StartCheckUpdate(this); });
}

void SWindowMainFrame::SetMasterDevice() { (void)GetMasterSetting().Run(SDeviceHost::GetInstance()); }

// ---------------------------------------------------------------- hand-offs

namespace {

// The transfer popup that the music view in the window's tree holds open.
SFilePopup* FindOpenFilePopup(SWindowBase& widget) {
  if (auto* view = dynamic_cast<SMusicManagerView*>(&widget)) {
    if (SFilePopup* popup = view->GetFilePopup()) return popup;
  }
  for (SWindowBase* child : widget.GetChildren()) {
    if (child == nullptr) continue;
    if (SFilePopup* popup = FindOpenFilePopup(*child)) return popup;
  }
  return nullptr;
}

}  // namespace

int SWindowMainFrame::OnDuplicateFileQuestion(STransferTaskInfo& info) {
  if (SToolTipWindow* tip = SToolTipWindow::PeekInstance()) tip->StartHideTimer();
  // The popup of the music view asks the user; without one (a popup without
  // owner is never asked) the transfer is cancelled.
  SFilePopup* popup = FindOpenFilePopup(m_mainPanelWidget);
  return popup != nullptr ? popup->AskSameNameFile(&info) : 0;
}

void SWindowMainFrame::OnUpdateServiceNotice(int wParam, int lParam) {
  (void)wParam;
  (void)lParam;
}
