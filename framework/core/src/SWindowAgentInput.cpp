// The agent half of the input routing: frame messages to widget calls,
// hover and capture bookkeeping, caption drags, resize borders, focus, keys
// and the tab order.
#include "framework/SHeldKeys.h"
#include "framework/SHost.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/SWindowRegistry.h"
#include "framework/ThreadCheck.h"
#include "framework/host/IWindowHost.h"
#include "tarnic/Log.h"

namespace {

SEvent MakeEvent(const SPoint& point, double delta = 0) {
  SEvent e;
  e.point = point;
  e.delta = delta;
  return e;
}

// The setters run widget code that may change the agent's capture or root, so callers read
// m_capture or m_root again afterwards instead of trusting an earlier copy.
void GiveKeyStates(SWindowBase* widget, UINT flags) {
  widget->SetCtrlKeyDown((flags & MK_CONTROL) != 0 ? TRUE : FALSE);
  widget->SetShiftKeyDown((flags & MK_SHIFT) != 0 ? TRUE : FALSE);
}

// The state of the modifier keys as mouse key flags (for messages that
// carry none).
UINT CurrentKeyFlags() {
  // Built from live key state, so the flags tell what is held when the message is handled, not
  // when it was posted.
  UINT flags = 0;
  if (SHost::IsKeyDown(VK_CONTROL)) flags |= MK_CONTROL;
  if (SHost::IsKeyDown(VK_SHIFT)) flags |= MK_SHIFT;
  return flags;
}

// One value shared by all agents: a press in one window also changes the answer for the others.
BOOL g_lastPressWasKey = FALSE;  // user-interface thread only

}  // namespace

BOOL SWindowAgent::LastPressWasKey() { return g_lastPressWasKey; }

void SWindowAgent::NoteLastPress(BOOL key) { g_lastPressWasKey = key ? TRUE : FALSE; }

// Subtracts the screen position of the client area's corner: with the corner at (100, 50), screen
// (130, 70) becomes (30, 20). Without a host window the point comes back unchanged, still in
// screen coordinates.
SPoint SWindowAgent::ScreenToClient(const SPoint& screen) const {
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window == nullptr) return screen;
  const SPoint origin = window->ClientToScreen(SPoint(0, 0));
  return SPoint(screen.x - origin.x, screen.y - origin.y);
}

// ---------------------------------------------------------------- capture, focus

void SWindowAgent::SetCapture(SWindowBase* widget) {
  OLVO_ASSERT_UI_THREAD();
  m_capture = widget;
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window != nullptr) window->SetCapture();
}

// Only forgets the widget and gives the mouse back; the widget is not told. CancelMouseHold is the
// variant that also calls OnCaptureLost.
BOOL SWindowAgent::ReleaseCapture() {
  OLVO_ASSERT_UI_THREAD();
  m_capture = nullptr;
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  return window != nullptr ? window->ReleaseCapture() : FALSE;
}

void SWindowAgent::CancelMouseHold() {
  OLVO_ASSERT_UI_THREAD();
  // Copied first, because ReleaseCapture clears m_capture.
  SWindowBase* held = m_capture;
  // Ends a caption drag too, so the next mouse move goes to the widgets again and no longer moves
  // the window.
  m_captionOrigin = SPoint(kNoCaptionDrag, kNoCaptionDrag);
  (void)ReleaseCapture();
  // Called last, when the agent no longer holds any capture or drag state that the hook could trip
  // over.
  if (held != nullptr) held->OnCaptureLost();
}

void SWindowAgent::SetFocusWidget(SWindowBase* widget) {
  OLVO_ASSERT_UI_THREAD();
  // Null is ignored, so this method cannot clear the focus.
  if (widget == nullptr || widget == m_focused) return;
  SWindowBase* old = m_focused;
  // Set before either widget is told, so that code run by the old widget's loss of focus already
  // finds the new widget in m_focused.
  m_focused = widget;
  if (old != nullptr) old->SetFocused(FALSE);
  // The old widget's hook may have destroyed the new one.
  if (m_focused == widget) widget->SetFocused(TRUE);
}

// ---------------------------------------------------------------- mouse

void SWindowAgent::OnMouseMove(UINT flags, const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  if (m_frameAnimating) return;
  // While the caption is dragged, moves only shift the window: no widget sees them and the hover
  // stays as it was.
  if (m_captionOrigin.x != kNoCaptionDrag && m_captionOrigin.y != kNoCaptionDrag) {
    IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
    // The position is read from the screen because the point passed in is relative to the very
    // window being moved. A cursor at (500, 300) with an origin of (40, 10) puts the window at
    // (460, 290).
    const SPoint cursor = SHost::GetCursorPos();
    if (window != nullptr) {
      window->Move(static_cast<int>(cursor.x - m_captionOrigin.x), static_cast<int>(cursor.y - m_captionOrigin.y));
    }
    return;
  }
  const SEvent event = MakeEvent(point);
  SWindowBase* target = nullptr;
  if (m_capture != nullptr) {
    GiveKeyStates(m_capture, flags);
    // Setting the key states may have released the capture; this move is then dropped and not
    // passed on to the root.
    if (m_capture == nullptr) return;
    target = m_capture->HandleMouseMove(event, m_hitTestDisabled, TRUE);
  } else {
    if (m_root == nullptr) return;
    GiveKeyStates(m_root, flags);
    target = m_root->HandleMouseMove(event, m_hitTestDisabled, FALSE);
  }
  // With no widget found, m_hover keeps its old value and the old widget gets no leave call.
  if (target == nullptr) return;
  // The leave notice is requested only when the hover goes from none to some widget. OnMouseLeave
  // clears m_hover, so the first move after a return asks again. A refusal is only logged, and the
  // hover is set regardless.
  if (m_hover == nullptr) {
    IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
    if (window == nullptr || !window->TrackMouseLeave()) {
      TLOG(3, L"the window gives no notice when the mouse leaves it");
    }
  } else if (m_hover == target) {
    return;
  } else {
    m_hover->HandleMouseLeave();
  }
  m_hover = target;
  if (m_finder != nullptr) m_finder->WindowBase_MouseOver(target, m_frame);
}

void SWindowAgent::OnMouseLeave() {
  OLVO_ASSERT_UI_THREAD();
  SWindowBase* hover = m_hover;
  // Cleared before the call, so the widget's leave code finds no hover in the agent.
  m_hover = nullptr;
  if (hover != nullptr) hover->HandleMouseLeave();
}

// Presses and double-clicks come through here and start at the root even while a widget holds the
// capture. A null result means the message is dropped.
SWindowBase* SWindowAgent::RootForInput(UINT flags) {
  OLVO_ASSERT_UI_THREAD();
  if (m_frameAnimating || m_root == nullptr) return nullptr;
  GiveKeyStates(m_root, flags);
  return m_root;  // looked up again: the key-state calls may have changed it
}

// Button releases and the wheel go to the capturing widget first, so it learns of a release
// outside its own area. On the early null returns direct is left untouched, so callers initialise
// it.
SWindowBase* SWindowAgent::ReceiverForInput(UINT flags, BOOL& direct) {
  OLVO_ASSERT_UI_THREAD();
  if (m_frameAnimating) return nullptr;
  SWindowBase* receiver = m_capture != nullptr ? m_capture : m_root;
  if (receiver == nullptr) return nullptr;
  direct = receiver == m_capture ? TRUE : FALSE;
  GiveKeyStates(receiver, flags);
  // Direct was settled before the key states were set. If those calls released the capture, this
  // returns null and the message is dropped, since the root must not receive it marked as direct.
  return direct ? m_capture : m_root;
}

void SWindowAgent::OnLButtonDown(UINT flags, const SPoint& point) {
  // Noted before the root is looked up, so the press counts even if an animation keeps it from the
  // widgets.
  NoteLastPress(FALSE);
  if (SWindowBase* root = RootForInput(flags)) root->HandleLButtonDown(MakeEvent(point), FALSE);
}

void SWindowAgent::OnLButtonUp(UINT flags, const SPoint& point) {
  BOOL direct = FALSE;
  if (SWindowBase* receiver = ReceiverForInput(flags, direct)) receiver->HandleLButtonUp(MakeEvent(point), direct);
}

void SWindowAgent::OnLButtonDblClk(UINT flags, const SPoint& point) {
  if (SWindowBase* root = RootForInput(flags)) root->HandleLButtonDblClk(MakeEvent(point), FALSE);
}

void SWindowAgent::OnRButtonDown(UINT flags, const SPoint& point) {
  NoteLastPress(FALSE);
  if (SWindowBase* root = RootForInput(flags)) root->HandleRButtonDown(MakeEvent(point), FALSE);
}

void SWindowAgent::OnRButtonUp(UINT flags, const SPoint& point) {
  BOOL direct = FALSE;
  if (SWindowBase* receiver = ReceiverForInput(flags, direct)) receiver->HandleRButtonUp(MakeEvent(point), direct);
}

BOOL SWindowAgent::OnMouseWheel(UINT flags, int delta, const SPoint& screen) {
  BOOL direct = FALSE;
  if (SWindowBase* receiver = ReceiverForInput(flags, direct)) {
    // Wheel positions arrive in screen coordinates, unlike those of the button messages, and need
    // converting.
    receiver->HandleMouseWheel(MakeEvent(ScreenToClient(screen), delta), direct);
  }
  return TRUE;
}

void SWindowAgent::OnNcLButtonDblClk(LRESULT hitTest, const SPoint& screen) {
  (void)hitTest;
  // The message carries no key flags: the keys as they are now.
  if (SWindowBase* root = RootForInput(CurrentKeyFlags())) {
    root->HandleLButtonDblClk(MakeEvent(ScreenToClient(screen)), FALSE);
  }
}

LRESULT SWindowAgent::OnNcHitTest(const SPoint& screen) {
  OLVO_ASSERT_UI_THREAD();
  const SPoint p = ScreenToClient(screen);
  // The resize borders are tested before the widgets, so a widget lying under an edge does not get
  // the hit there.
  if (m_resizable) {
    const SSize client = GetClientSize(FALSE);
    const double w = static_cast<double>(static_cast<int>(client.width));
    const double h = static_cast<double>(static_cast<int>(client.height));
    // Left and top edges in, right and bottom edges out.
    auto in = [&p](double l, double t, double r, double b) { return p.x >= l && p.x < r && p.y >= t && p.y < b; };
    struct Region {
      double l, t, r, b;
      LRESULT code;
    };
    // Edges are 3 deep, but the bottom right grip is 15 by 15, and the bottom and right strips
    // stop short of it. In a 200 by 100 window, (190, 98) is past the bottom strip's end at 185
    // and gives HTBOTTOMRIGHT. In a tiny window regions can overlap, and the first in the list
    // wins.
    const Region regions[] = {
        {3, 0, w - 3, 3, HTTOP},          {3, h - 3, w - 15, h, HTBOTTOM},       {0, 3, 3, h - 3, HTLEFT},
        {w - 3, 3, w, h - 15, HTRIGHT},   {0, 0, 3, 3, HTTOPLEFT},               {w - 3, 0, w, 3, HTTOPRIGHT},
        {0, h - 3, 3, h, HTBOTTOMLEFT},   {w - 15, h - 15, w, h, HTBOTTOMRIGHT},
    };
    for (const Region& r : regions) {
      if (in(r.l, r.t, r.r, r.b)) return r.code;
    }
  }
  if (m_root == nullptr) return HTCLIENT;
  return m_root->HitTest(MakeEvent(p), FALSE);
}

BOOL SWindowAgent::OnNcLButtonDown(LRESULT hitTest, const SPoint& screen) {
  NoteLastPress(FALSE);
  // Only the eight border codes, which run from 10 to 17, start a resize.
  if (hitTest < HTLEFT || hitTest > HTBOTTOMRIGHT) return FALSE;
  // Taking 9 off a border code gives the sizing direction that SC_SIZE expects in its low bits:
  // HTLEFT, 10, becomes 1 (left), and HTBOTTOMRIGHT, 17, becomes 8 (bottom right).
  SendMessage(GetFrameHandle(), WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(hitTest - 9),
              MAKELPARAM(static_cast<int>(screen.x), static_cast<int>(screen.y)));
  return TRUE;
}

BOOL SWindowAgent::OnSetCursor(HWND window, LRESULT hitTest, UINT message) {
  OLVO_ASSERT_UI_THREAD();
  (void)window;
  (void)message;
  if (hitTest != HTCLIENT || m_root == nullptr) return FALSE;
  // The message carries no position, so the cursor is read now.
  const SPoint p = ScreenToClient(SHost::GetCursorPos());
  return m_root->HandleSetCursor(MakeEvent(p), FALSE) == 1 ? TRUE : FALSE;
}

void SWindowAgent::OnKillFocus(HWND newFocus) {
  OLVO_ASSERT_UI_THREAD();
  // Focus that goes to the frame's own window is not a loss for its widgets.
  if (newFocus == GetFrameHandle() || m_root == nullptr) return;
  m_root->HandleKillFocus(newFocus);
}

void SWindowAgent::OnActivate(HWND other) {
  OLVO_ASSERT_UI_THREAD();
  // A held capture skips the whole activation, m_frameActive included.
  if (m_capture != nullptr) return;
  if (m_root != nullptr) m_root->HandleActivate(other);
  // Goes to the widget directly, because SetFocusWidget returns early for the widget already in
  // m_focused.
  if (m_focused != nullptr) m_focused->SetFocused(TRUE);
  m_frameActive = TRUE;
}

void SWindowAgent::OnDeactivateApp() {
  OLVO_ASSERT_UI_THREAD();
  if (m_root != nullptr) m_root->HandleDeactivateApp();
  // The widget loses its focused state but stays in m_focused, which is how OnActivate can give it
  // back.
  if (m_focused != nullptr) m_focused->SetFocused(FALSE);
  m_frameActive = FALSE;
}

// ---------------------------------------------------------------- keyboard

BOOL SWindowAgent::PreTranslateMessage(SMSG* msg) {
  OLVO_ASSERT_UI_THREAD();
  if (msg == nullptr) return FALSE;
  const UINT m = msg->message;
  // Noted ahead of the checks below, so a key counts even when no widget has the focus or its
  // repeat is swallowed.
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) NoteLastPress(TRUE);
  if (!IsKeyboardMessage(m) || m_focused == nullptr) return FALSE;
  // The repeats of a key held since before the focused widget came into
  // view (or its window took the keyboard) are not meant for it.
  if (!SHeldKeys::MayReach(*msg, m_focused->AppearedAt())) return TRUE;
  // The widget is asked before the Tab handling, so it can keep Tab for itself.
  if (m_focused->PreTranslateMessage(msg)) return TRUE;
  // The widget's own pre-translation may have taken the focus away.
  if (m_focused == nullptr) return FALSE;
  const UINT key = static_cast<UINT>(msg->wParam);
  switch (m) {
    case WM_KEYDOWN:
      SetKeyboardCues(TRUE);
      // With an empty tab order, Tab reaches the widget as an ordinary key.
      if (key == VK_TAB && !m_tabOrder.empty()) {
        MoveFocusToNextTabStop();
        return TRUE;
      }
      return m_focused->OnKeyDown(key, msg->lParam) ? TRUE : FALSE;
    case WM_KEYUP:
      return m_focused->OnKeyUp(key, msg->lParam) ? TRUE : FALSE;
    case WM_SYSKEYUP:
      // Windows reports F10 as a system key even without Alt. Other system keys are left unhandled
      // here, so menu shortcuts keep working.
      return key == VK_F10 && m_focused->OnKeyUp(key, msg->lParam) ? TRUE : FALSE;
    case WM_SYSKEYDOWN:
      return key == VK_F10 && m_focused->OnKeyDown(key, msg->lParam) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

void SWindowAgent::MoveFocusToNextTabStop() {
  const size_t n = m_tabOrder.size();
  if (n == 0) return;
  // A position past the end, as after the list shrank, becomes n, and the search then runs from 0
  // through the whole list.
  const size_t start = m_tabPosition < n ? m_tabPosition : n;
  // After start to the end, then from the first entry to the one before
  // start; start itself last, and only when it is the first entry.
  std::vector<size_t> order;
  // With four entries, start 1 gives 2, 3, 0, and start 0 gives 1, 2, 3, 0.
  for (size_t i = start + 1; i < n; ++i) order.push_back(i);
  const size_t wrapEnd = start < n ? start : n;
  for (size_t i = 0; i < wrapEnd; ++i) order.push_back(i);
  if (start == 0) order.push_back(0);
  for (size_t i : order) {
    if (i >= m_tabOrder.size()) break;  // a focus hook shortened the list
    // Stored before the visibility test and before SetFocus, so a focus hook sees the new
    // position. If no entry is visible, the position stays at the last one tried.
    m_tabPosition = i;
    SWindowBase* w = m_tabOrder[i];
    if (w->GetVisible()) {
      w->SetFocus();
      return;
    }
  }
}
