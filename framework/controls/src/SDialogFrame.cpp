#include "framework/controls/SDialogFrame.h"

#include <algorithm>
#include <cmath>

#include "framework/SBasicTransition.h"
#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SHeldKeys.h"
#include "framework/SHost.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowRegistry.h"
#include "tarnic/Log.h"

namespace {

constexpr int kEaseInSine = 13;
constexpr int kEaseOutSine = 14;
constexpr DWORD kDialogStyle = 0x82000000u;  // popup, clipping its children

}  // namespace

// ---------------------------------------------------------------- frame panel

SFramePanel::SFramePanel(SWindowFrame* parentFrame) : m_parentFrame(parentFrame) { SetFocusable(TRUE); }

BOOL SFramePanel::CloseDialog() {
  if (m_parentFrame != nullptr && IsWindow(m_parentFrame->GetSafeHwnd())) {
    TLOG(1, L"sending the close message to the dialog frame");
    SendMessage(m_parentFrame->GetSafeHwnd(), WM_CLOSE, 0, 0);
    return TRUE;
  }
  TLOG(1, L"the dialog's parent frame is invalid");
  return FALSE;
}

void SFramePanel::OnCreate() {
  SetFocus();
  m_dialogPanel.SetPopupStyle(TRUE);
  m_dialogPanel.SetAcceptDrops(FALSE);
  const SMargin margin(0, 0, -1, 0);
  const SSize size(m_storedSize.width, 0);
  m_dialogPanel.Create(this, L"DialogPanel", &margin, &size, TRUE);
}

void SFramePanel::OnDraw(SDC* dc) { dc->SetAlpha(m_alpha); }

void SFramePanel::OnAnimationStart(int id) {
  (void)id;
  if (m_state == kOpening) m_alpha = 255;
}

void SFramePanel::OnAnimate(int id, double value) {
  (void)id;
  m_lastValue = value;
  if (value < 1.0) return;
  if (m_state == kOpening) {
    m_state = kOpenOrClosing;
    Invalidate();
    if (auto* dialog = dynamic_cast<SDialogFrame*>(m_parentFrame)) dialog->OnOpened();
  } else {
    // The zoom-out has ended: the frame, now closing, goes.
    m_state = kOpening;
    CloseDialog();
  }
}

BOOL SFramePanel::OnKeyDown(UINT key, LPARAM flags) {
  if (key != VK_ESCAPE && key != VK_RETURN && key != VK_SPACE) return SWindowBase::OnKeyDown(key, flags);
  // The frame holds back the keys typed while it zooms open: here it is
  // open (the zoom-in ended, or the frame was shown without one).
  auto* dialog = dynamic_cast<SDialogFrame*>(m_parentFrame);
  if (dialog != nullptr && !dialog->IsClosing() && dialog->PressButtonForKey(key, flags)) return TRUE;
  if (key == VK_ESCAPE && CloseDialog()) return TRUE;
  return SWindowBase::OnKeyDown(key, flags);
}

void SFramePanel::OnActivate(HWND other) {
  (void)other;
  Invalidate();
}

void SFramePanel::OnDeactivate(HWND other) {
  (void)other;
  Invalidate();
}

void SFramePanel::OnTimer(UINT id) {
  if (id != kCloseTimer) return;
  KillTimer(id);
  CloseDialog();
}

// ---------------------------------------------------------------- popup panel

void SPopupPanelBase::ClosePopup() {
  if (m_parentWindow == nullptr) return;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_parentWindow, WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------- dialog frame

SDialogFrame::SDialogFrame(SWindowFrame* owner) : SWindowFrame(owner), m_framePanel(this) { SetPlainWindow(FALSE); }

SDialogFrame::~SDialogFrame() {
  // The window goes before the widgets it shows.
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  if (m_registered) SPopupRegistry::GetInstance()->RemoveByWindow(this);
}

BOOL SDialogFrame::Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) {
  (void)parent;
  (void)title;
  const SSize grown(size.width + kShadowGrowth, size.height + kShadowGrowth);
  m_framePanel.SetStoredSize(grown);
  const SRect rect(0, 0, grown.width, grown.height);
  return CreateEx(0, L"SDialogFrame", L"Modal Dialog", kDialogStyle, &rect, GetOwner(), 0, nullptr, 1);
}

int SDialogFrame::OnCreate() {
  if (SWindowFrame::OnCreate() == -1) return -1;
  if (!m_framePanel.AttachToFrame(GetAgent(), L"MainPanel")) return -1;
  const SMargin titleMargin(8, 8, 8, -1);
  m_titleBar.Create(&m_framePanel.GetDialogPanel(), &titleMargin);
  m_titleBar.GetCloseButton().owner = this;
  const SMargin contentMargin(8, 36, 8, 11);
  const SSize none(0, 0);
  m_contentAreaWidget.Create(&m_framePanel.GetDialogPanel(), L"ContentArea", &contentMargin, &none, TRUE, FALSE);
  m_contentArea = &m_contentAreaWidget;
  m_mainPanel = &m_framePanel;
  m_closed = FALSE;
  SPopupEntry entry;
  entry.kind = SPopupEntry::kDialogFrame;
  entry.dialog = this;
  SPopupRegistry::GetInstance()->Add(entry);
  m_registered = TRUE;
  return 0;
}

void SDialogFrame::StartShowTransition() {
  BuildTabOrder();
  // Opened by a key (Delete asks its question, Enter on a button opens the
  // next dialog): the focus shows from the first picture on, where Enter
  // would go. A mouse user's dialog shows none until a key is typed.
  if (SWindowAgent* agent = GetAgent(); agent != nullptr && SWindowAgent::LastPressWasKey()) {
    agent->SetKeyboardCues(TRUE);
  }
  SDC* picture = m_framePanel.PaintSnapshot();
  m_framePanel.StartAnimation(SFramePanel::kZoomAnimation, kZoomMs, 1, kEaseOutSine,
                              new SZoomingTransition(nullptr, picture, false));
}

void SDialogFrame::CloseDialog(BOOL animate) {
  if (!animate) {
    m_closing = TRUE;
    SendMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
    return;
  }
  if (m_closing) return;
  m_closing = TRUE;
  m_framePanel.SetState(SFramePanel::kOpenOrClosing);
  // Usually what the window shows already, taken without a paint: the
  // dialog's answer is acted on only after it.
  SDC* picture = m_framePanel.Snapshot();
  m_framePanel.GetDialogPanel().SetVisible(FALSE);
  m_framePanel.StartAnimation(SFramePanel::kZoomAnimation, kZoomMs, 1, kEaseInSine,
                              new SZoomingTransition(picture, nullptr, false));
}

void SDialogFrame::Button_Clicked(SButton* button) {
  if (button != nullptr && button->GetName().CompareNoCase(L"CloseButton") == 0) CloseDialog(TRUE);
}

namespace {

void CollectButtons(SWindowBase& widget, std::vector<SButton*>& out) {
  for (SWindowBase* child : widget.GetChildren()) {
    if (auto* button = dynamic_cast<SButton*>(child); button != nullptr && button->IsFocusable()) {
      out.push_back(button);
    }
    CollectButtons(*child, out);
  }
}

bool Usable(SButton* button) { return button != nullptr && button->GetVisible() && button->GetEnabled(); }

}  // namespace

std::vector<SButton*> SDialogFrame::GetContentButtons() {
  std::vector<SButton*> buttons;
  CollectButtons(m_contentAreaWidget, buttons);
  const bool rightToLeft = m_contentAreaWidget.IsRightToLeft() != FALSE;
  struct Place {
    long top;
    double x;
  };
  auto placeOf = [rightToLeft](SButton* b) {
    SRect r;
    b->GetRect(r, kSpaceWindow, TRUE);
    return Place{std::lround(r.top), rightToLeft ? -r.right : r.left};
  };
  std::stable_sort(buttons.begin(), buttons.end(), [&placeOf](SButton* a, SButton* b) {
    const Place pa = placeOf(a);
    const Place pb = placeOf(b);
    return pa.top != pb.top ? pa.top < pb.top : pa.x < pb.x;
  });
  return buttons;
}

SButton* SDialogFrame::GetDefaultButton() {
  SButton* only = nullptr;
  for (SButton* button : GetContentButtons()) {
    if (!Usable(button)) continue;
    if (only != nullptr) return nullptr;
    only = button;
  }
  return only;
}

SButton* SDialogFrame::GetCancelButton() {
  if (m_titleBar.IsCloseButtonShown()) return nullptr;
  return SDialogFrame::GetDefaultButton();
}

BOOL SDialogFrame::PressButtonForKey(UINT key, LPARAM flags) {
  SWindowAgent* agent = GetAgent();
  SWindowBase* focused = agent != nullptr ? agent->GetFocusedWidget() : nullptr;
  auto* focusedButton = dynamic_cast<SButton*>(focused);
  if (focusedButton != nullptr && !m_contentAreaWidget.IsAncestorOf(focusedButton)) focusedButton = nullptr;
  // A held key's repeats press no button shown after its press (the
  // warning's Confirm, shown by the press on Update): taken, doing nothing.
  auto press = [key, flags](SButton* button) -> BOOL {
    if (!SHeldKeys::MayReach(WM_KEYDOWN, key, flags, button->AppearedAt())) return TRUE;
    return button->Click();
  };
  switch (key) {
    case VK_SPACE:
      return Usable(focusedButton) && press(focusedButton);
    case VK_RETURN:
      // A box is ticked with Space only: Enter on it is the dialog's answer.
      if (Usable(focusedButton) && focusedButton->type == SButton::kPush) return press(focusedButton);
      if (SButton* button = GetDefaultButton(); Usable(button)) return press(button);
      return FALSE;
    case VK_ESCAPE:
      if (SButton* button = GetCancelButton(); Usable(button)) return press(button);
      return FALSE;
    default:
      return FALSE;
  }
}

void SDialogFrame::BuildTabOrder() {
  SWindowAgent* agent = GetAgent();
  if (agent == nullptr) return;
  const std::vector<SButton*> buttons = GetContentButtons();
  SWindowBase* focused = agent->GetFocusedWidget();
  agent->ClearTabStops();
  for (SButton* button : buttons) agent->AddTabStop(button);
  if (buttons.empty()) return;
  SButton* first = nullptr;
  if (std::find(buttons.begin(), buttons.end(), focused) != buttons.end() && focused->GetVisible()) {
    first = static_cast<SButton*>(focused);
  } else if (SButton* button = GetDefaultButton(); button != nullptr && button->GetEnabled()) {
    // Hidden only while its panel waits to fade in, as a dialog's content
    // may when the dialog opens.
    first = button;
  } else {
    for (SButton* button : buttons) {
      if (button->GetVisible()) {
        first = button;
        break;
      }
    }
  }
  if (first != nullptr) agent->FocusTabStop(first);
}

// ---------------------------------------------------------------- keys in time

BOOL SDialogFrame::IsOpening() {
  return m_framePanel.GetState() == SFramePanel::kOpening && m_framePanel.IsAnimationRunning(SFramePanel::kZoomAnimation)
             ? TRUE
             : FALSE;
}

bool SDialogFrame::TypedBeforeOpen(const SMSG& msg) {
  // Until the zoom's last picture is on the screen, however long a busy
  // desktop takes to show it after the zoom's time is up.
  if (IsOpening() || m_awaitingOpenPicture) return true;
  return m_openedClock != 0 && msg.inputClock != 0 && static_cast<int32_t>(m_openedClock - msg.inputClock) > 0;
}

BOOL SDialogFrame::PreTranslateMessage(SMSG* msg) {
  if (msg == nullptr || !IsKeyboardMessage(msg->message)) return SWindowFrame::PreTranslateMessage(msg);
  const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  if (TypedBeforeOpen(*msg)) {
    if (!down) return TRUE;
    // The user is on the keyboard: the focus shows as soon as the frame does.
    SWindowAgent::NoteLastPress(TRUE);
    if (SWindowAgent* agent = GetAgent()) agent->SetKeyboardCues(TRUE);
    const UINT key = static_cast<UINT>(msg->wParam);
    const bool repeat = (msg->lParam & KEY_WASDOWN) != 0;
    // A press meant for what was on the screen before (Enter just after
    // the Delete that asks this question) must not answer the question.
    if (repeat || key == VK_RETURN || key == VK_SPACE) {
      TLOG(1, L"key %u typed while the dialog opens: it presses nothing", key);
      return TRUE;
    }
    TLOG(1, L"key %u typed while the dialog opens: taken once it is open", key);
    m_keptKeys.push_back(KeptKey{*msg, true});
    if (!IsOpening()) OnOpened();  // read late: the frame is open already
    return TRUE;
  }
  if (!m_keptKeys.empty()) {
    // After the ones kept while the frame opened.
    m_keptKeys.push_back(KeptKey{*msg, false});
    if (!m_takeKeptPosted) OnOpened();  // the zoom-in was cut short
    return TRUE;
  }
  return TakeKey(msg, true);
}

BOOL SDialogFrame::TakeKey(SMSG* msg, bool pressedOpen) {
  const UINT m = msg->message;
  const UINT key = static_cast<UINT>(msg->wParam);
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
    if ((msg->lParam & KEY_WASDOWN) != 0) {
      // A held key runs through the dialogs it opens and closes no further.
      if (m_keysPressedOpen.count(key) == 0) return TRUE;
    } else if (pressedOpen) {
      m_keysPressedOpen.insert(key);
    }
  } else if (m == WM_KEYUP || m == WM_SYSKEYUP) {
    m_keysPressedOpen.erase(key);
  }
  return SWindowFrame::PreTranslateMessage(msg);
}

void SDialogFrame::OnOpened() {
  if (!m_openedClockRead) {
    m_openedClockRead = true;
    IHostQueries* queries = SHost::Get().queries;
    // The host tells when the last picture of the zoom (painted after this
    // step) is on the screen: the frame is open from then on.
    if (queries != nullptr && queries->NotifyPresented(GetSafeHwnd(), kOpenPictureShownMessage)) {
      m_awaitingOpenPicture = true;
      return;
    }
    if (queries != nullptr) m_openedClock = queries->GetInputClock(GetSafeHwnd());
  }
  if (m_awaitingOpenPicture || m_keptKeys.empty() || m_takeKeptPosted) return;
  // Taken once this animation step is over: a close or a button's work may
  // start an animation of its own on the frame panel.
  SDispatcher* d = SDispatcher::GetInstance();
  m_takeKeptPosted = d != nullptr && d->PostMessage(GetSafeHwnd(), kTakeKeptKeysMessage, 0, 0);
  if (!m_takeKeptPosted) m_keptKeys.clear();
}

void SDialogFrame::TakeKeptKeys() {
  m_takeKeptPosted = false;
  while (!m_keptKeys.empty()) {
    KeptKey kept = m_keptKeys.front();
    m_keptKeys.pop_front();
    // A key that closed the dialog was the last it takes.
    if (m_closing || GetSafeHwnd() == nullptr) continue;
    kept.msg.hwnd = GetSafeHwnd();
    if (!TakeKey(&kept.msg, !kept.typedOpening)) WindowProc(kept.msg.message, kept.msg.wParam, kept.msg.lParam);
  }
}

LRESULT SDialogFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTakeKeptKeysMessage) {
    TakeKeptKeys();
    return 0;
  }
  if (message == kOpenPictureShownMessage) {
    if (m_awaitingOpenPicture) {
      m_awaitingOpenPicture = false;
      m_openedClock = static_cast<uint32_t>(lParam);
      OnOpened();
    }
    return 0;
  }
  // The releases of the keys held now go to the window that has the
  // keyboard next.
  if (message == WM_KILLFOCUS) m_keysPressedOpen.clear();
  return SWindowFrame::WindowProc(message, wParam, lParam);
}

void SDialogFrame::OnClose() {
  if (m_closing) {
    EndModalLoop();
    Default(WM_CLOSE, 0, 0);
  } else if (m_titleBar.IsCloseButtonShown()) {
    CloseDialog(TRUE);
  }
}

void SDialogFrame::OnDestroy() {
  m_closed = TRUE;
  SPopupRegistry::GetInstance()->RemoveByWindow(this);
  m_registered = FALSE;
  SWindowFrame::OnDestroy();
}
