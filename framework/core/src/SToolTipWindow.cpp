/*
 * Shows one tip at a time in a single popup window that is created when the first content arrives.
 * SetContent picks or builds the panel for the content's type name and arms the show timer;
 * ShowTip then places and sizes the window, and a short reveal timer finally makes it visible.
 * Hiding runs through its own timer and is held back while the cursor rests on the tip. Panels are
 * kept by type name and reused, and they hold plain pointers to contents, so a content or widget
 * that goes away has to be reported through the Forget methods.
 */
#include "framework/SToolTipWindow.h"

#include <cmath>
#include <vector>

#include "framework/SHost.h"
#include "framework/SToolTipContent.h"
#include "framework/SToolTipPanel.h"
#include "framework/SWindowAgent.h"

namespace {
SToolTipWindow* g_instance = nullptr;  // user-interface thread only
}

SToolTipWindow* SToolTipWindow::GetInstance() {
  if (g_instance == nullptr) g_instance = new SToolTipWindow();
  return g_instance;
}

SToolTipWindow* SToolTipWindow::PeekInstance() { return g_instance; }

void SToolTipWindow::DestroyInstance() {
  // The global is cleared before the delete, so a content destroyed meanwhile finds no window
  // through PeekInstance and does not call into one that is half gone.
  SToolTipWindow* instance = g_instance;
  g_instance = nullptr;
  delete instance;
}

SToolTipWindow::SToolTipWindow() {
  SetPlainWindow(FALSE);
  SWindowBase::SetToolTipHost(this);
}

SToolTipWindow::~SToolTipWindow() {
  // Only its own registration is withdrawn; a host set later by someone else stays.
  if (SWindowBase::GetToolTipHost() == this) SWindowBase::SetToolTipHost(nullptr);
  // While this class's handlers can still run.
  DestroyWindow();
  // This points into a panel owned by the map, so it is cleared before the map frees the panels.
  m_current = nullptr;
  m_panels.clear();
}

BOOL SToolTipWindow::Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) {
  (void)parent;
  (void)size;
  const SRect empty;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"", title != nullptr ? title : L"ToolTip", WS_POPUP, &empty,
                  nullptr, 0, nullptr, 1);
}

int SToolTipWindow::OnCreate() {
  if (SWindowFrame::OnCreate() == -1) return -1;
  m_root.AttachToFrame(GetAgent(), L"TopPanel");
  return 0;
}

void SToolTipWindow::OnDestroy() {
  // Timers are killed through the host window, so this comes before the base class handles the
  // destruction.
  KillTimers();
  SWindowFrame::OnDestroy();
}

void SToolTipWindow::ArmTimer(UINT id, UINT elapseMs) {
  if (IHostWindow* window = GetHostWindow()) window->SetTimer(id, elapseMs);
}

void SToolTipWindow::DisarmTimer(UINT id) {
  if (IHostWindow* window = GetHostWindow()) window->KillTimer(id);
}

// An id of 0 means that the timer is not armed. The reveal timer has no stored id and is tracked
// by a flag instead.
void SToolTipWindow::KillTimers() {
  if (m_showTimer != 0) DisarmTimer(m_showTimer);
  if (m_hideTimer != 0) DisarmTimer(m_hideTimer);
  if (m_revealArmed) DisarmTimer(kRevealTimer);
  m_showTimer = 0;
  m_hideTimer = 0;
  m_revealArmed = FALSE;
}

void SToolTipWindow::DropCurrent() {
  if (m_current == nullptr) return;
  // The panel is emptied and hidden but stays in the map, ready for the next content of its kind.
  m_current->SetContent(nullptr);
  m_current->OnContentChanged();
  m_current->SetVisible(FALSE);
  m_current = nullptr;
}

void SToolTipWindow::SetContent(SToolTipContent* content) {
  if (content == nullptr) return;
  // A failed creation leaves the current tip and its timers as they were.
  if (!HasHandle() && !Create()) return;
  ShowWindow(SW_HIDE);
  if (m_current != nullptr) m_current->SetVisible(FALSE);
  const CString kind = content->GetTypeName();
  // CreatePanel runs only for the first content of a kind. Contents that return the same type name
  // share that panel, so they must be able to work with the same panel class.
  auto it = m_panels.find(kind);
  if (it == m_panels.end()) {
    std::unique_ptr<SToolTipPanel> panel(content->CreatePanel());
    if (!panel) return;
    const SMargin margin(0, 0, 0, 0);
    const SSize size(-1, -1);
    panel->Create(&m_root, kind, &margin, &size, FALSE);
    it = m_panels.emplace(kind, std::move(panel)).first;
  }
  m_current = it->second.get();
  m_current->SetContent(content);
  m_current->OnContentChanged();
  // This also stops a hide timer left by the previous tip, which would otherwise take the new one
  // down.
  KillTimers();
  m_hidePending = FALSE;
  m_showTimer = kShowTimer;
  // A negative delay counts as 0, as the cast to an unsigned value would turn it into a very long
  // one.
  ArmTimer(kShowTimer, static_cast<UINT>(content->GetShowDelay() > 0 ? content->GetShowDelay() : 0));
}

void SToolTipWindow::StartHideTimer() {
  if (!HasHandle()) return;
  SToolTipContent* content = m_current != nullptr ? m_current->GetContent() : nullptr;
  // Without content there is no delay to ask for, so a fixed one is used.
  const int delay = content != nullptr ? content->GetHideDelay() : static_cast<int>(kHideWithoutContentMs);
  m_hideTimer = kHideTimer;
  ArmTimer(kHideTimer, static_cast<UINT>(delay > 0 ? delay : 0));
}

void SToolTipWindow::ForgetContent(SToolTipContent* content) {
  if (content == nullptr) return;
  // All panels are searched, not just the current one: switching to another kind hides the old
  // panel but leaves its content attached.
  for (auto& [kind, panel] : m_panels) {
    (void)kind;
    if (panel->GetContent() != content) continue;
    if (panel.get() == m_current) {
      KillTimers();
      m_hidePending = FALSE;
      ShowWindow(SW_HIDE);
      DropCurrent();
    } else {
      panel->SetContent(nullptr);
      panel->OnContentChanged();
    }
  }
}

void SToolTipWindow::ShowToolTipOf(SWindowBase* widget) {
  if (widget != nullptr) SetContent(widget->GetToolTipContent());
}

void SToolTipWindow::ForgetWidget(SWindowBase* widget) {
  if (widget == nullptr) return;
  // The matches are gathered first because ForgetContent walks the same panels and clears their
  // contents.
  std::vector<SToolTipContent*> gone;
  for (auto& [kind, panel] : m_panels) {
    (void)kind;
    SToolTipContent* content = panel->GetContent();
    if (content != nullptr && content->GetOwner() == widget) gone.push_back(content);
  }
  for (SToolTipContent* content : gone) ForgetContent(content);
}

LRESULT SToolTipWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: {
      const UINT id = static_cast<UINT>(wParam);
      if (id == kShowTimer || id == kRevealTimer || id == kHideTimer) {
        OnTimer(id);
        return 0;
      }
      break;
    }
    case WM_MOUSEMOVE:
      m_cursorOnTip = TRUE;
      break;
    case WM_MOUSELEAVE:
      m_cursorOnTip = FALSE;
      // HideTip found the cursor on the tip and waited. Now that it has left, the full hide delay
      // starts again.
      if (m_hidePending) {
        m_hidePending = FALSE;
        StartHideTimer();
      }
      break;
    default:
      break;
  }
  return SWindowFrame::WindowProc(message, wParam, lParam);
}

void SToolTipWindow::OnTimer(UINT id) {
  switch (id) {
    case kShowTimer:
      ShowTip();
      break;
    case kRevealTimer:
      DisarmTimer(kRevealTimer);
      m_revealArmed = FALSE;
      ShowWindow(SW_SHOW);
      break;
    case kHideTimer:
      HideTip();
      break;
    default:
      break;
  }
}

void SToolTipWindow::ShowTip() {
  // Window timers repeat until they are killed, so each is stopped here to make it fire once.
  if (m_showTimer != 0) DisarmTimer(m_showTimer);
  if (m_hideTimer != 0) DisarmTimer(m_hideTimer);
  m_showTimer = 0;
  m_hideTimer = 0;
  IHostQueries* queries = SHost::Get().queries;
  SToolTipContent* content = m_current != nullptr ? m_current->GetContent() : nullptr;
  if (queries == nullptr || content == nullptr) return;
  const SPoint cursor = queries->GetCursorPos();
  if (content->GetShowDelay() != 0) {
    // The cursor left the owner before the delay ran out.
    const SRect owner = m_current->GetOwnerScreenRect();
    if (!owner.Contains(cursor)) return;
  }
  const SRect monitor = queries->GetMonitorRect(cursor);
  const SRect rect = m_current->GetPlacement(cursor, monitor);
  m_cursorOnTip = FALSE;
  m_current->SetVisible(TRUE);
  // Position and size are truncated separately: edges 10.7 and 110.2 give x 10 and width 99.
  const int x = static_cast<int>(std::trunc(rect.left));
  const int y = static_cast<int>(std::trunc(rect.top));
  const int w = static_cast<int>(std::trunc(rect.right - rect.left));
  const int h = static_cast<int>(std::trunc(rect.bottom - rect.top));
  if (IHostWindow* window = GetHostWindow()) {
    const SSize old = window->GetClientSize();
    window->SetBounds(x, y, w, h);
    // As a native move reports a new size before it returns.
    if (old.width != w || old.height != h) WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
  }
  // The window is already placed and sized but still hidden; the reveal timer shows it, and
  // KillTimers can still cancel that.
  m_revealArmed = TRUE;
  ArmTimer(kRevealTimer, kRevealMs);
  // A tip without delay is meant to appear at once: bring its picture up
  // to date now rather than on the next turn of the loop.
  if (content->GetShowDelay() == 0) GetAgent()->FlushRedraw();
}

void SToolTipWindow::HideTip() {
  if (m_showTimer != 0) DisarmTimer(m_showTimer);
  if (m_hideTimer != 0) DisarmTimer(m_hideTimer);
  m_showTimer = 0;
  m_hideTimer = 0;
  if (m_current == nullptr) return;
  SToolTipContent* content = m_current->GetContent();
  SWindowBase* owner = content != nullptr ? content->GetOwner() : nullptr;
  // The tip stays up while the cursor is on it and its owner still exists. WM_MOUSELEAVE picks up
  // the pending hide.
  if (owner != nullptr && owner->IsCreated() && m_cursorOnTip) {
    m_hidePending = TRUE;
    return;
  }
  KillTimers();
  ShowWindow(SW_HIDE);
  DropCurrent();
}
