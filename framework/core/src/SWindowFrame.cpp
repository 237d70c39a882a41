#include "framework/SWindowFrame.h"

#include <algorithm>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SGUIApp.h"
#include "framework/SHeldKeys.h"
#include "framework/SHost.h"
#include "framework/SWindowBase.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"

SWindowFrame::SWindowFrame(SWindowFrame* owner) : m_owner(owner), m_agentPtr(&m_agent) { m_agent.SetFrame(this); }

SWindowFrame::~SWindowFrame() {
  OLVO_ASSERT_UI_THREAD();
  if (m_hwnd != nullptr) DestroyWindow();
}

BOOL SWindowFrame::Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) {
  (void)parent;
  (void)size;
  (void)title;
  return FALSE;
}

void SWindowFrame::SetFrameSize(const SSize& size) {
  m_frameSize = size;
  UpdateScale();
}

void SWindowFrame::UpdateScale() {
  if (m_scaleMode == 0) {
    m_designSize = m_frameSize;
    m_scaleFactor = 1.0;
  } else if (m_scaleMode == 1) {
    // A window keeps the scale it was made at: one made later may have
    // lowered the display scale to fit its own screen. The factor is the
    // scale itself, not the ratio of the sizes: at 7/8 the window's pixels
    // are the design size times the scale, truncated, and the ratio comes
    // out a rounding error off the scale.
    const double ui = m_uiScale > 0 ? m_uiScale : GetUIScale();
    m_designSize = SSize(m_frameSize.width / ui, m_frameSize.height / ui);
    m_scaleFactor = ui;
  } else if (m_designSize.width != 0 && m_designSize.height != 0) {
    m_scaleFactor = std::max(m_frameSize.width / m_designSize.width, m_frameSize.height / m_designSize.height);
  }
}

BOOL SWindowFrame::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                            const SRect* rect, SWindowFrame* parent, UINT id, void* param, int scaleMode) {
  OLVO_ASSERT_UI_THREAD();
  (void)className;
  (void)style;
  (void)id;
  (void)param;
  if (m_hwnd != nullptr) return FALSE;  // one window per frame
  const SRect r = rect != nullptr ? *rect : SRect();
  double w = r.Width();
  double h = r.Height();
  // A window of its own (a program's main window) larger than the work
  // area it opens on is drawn at the largest scale at which it fits, and
  // so is all the program shows after it: every control stays on the
  // screen. Windows with an owner (dialogs, menus) are smaller than it and
  // take the scale as it is.
  IHostQueries* queries = SHost::Get().queries;
  if (scaleMode == 1 && parent == nullptr && queries != nullptr && w > 0 && h > 0) {
    const double preferred = GetUIScale();
    const SRect work = queries->GetWorkArea(SPoint(r.left + w * preferred / 2, r.top + h * preferred / 2));
    const double fitted = FitUIScale(r.Size(), work.Size());
    if (fitted != preferred) {
      TLOG(1, L"a window designed %d x %d is larger at scale %.2f than the work area of %d x %d: drawn at %.3f",
           static_cast<int>(w), static_cast<int>(h), preferred, static_cast<int>(work.Width()),
           static_cast<int>(work.Height()), fitted);
    }
  }
  const double ui = GetUIScale();
  m_uiScale = scaleMode == 1 ? ui : 0.0;
  if (scaleMode == 1 && ui != 1.0) {
    w *= ui;
    h *= ui;
  }
  m_frameSize = SSize(w, h);
  UpdateScale();
  m_scaleMode = scaleMode;
  UpdateScale();

  IWindowHost* host = SHost::Get().windows;
  if (host == nullptr) {
    TLOG(3, L"no window host: the frame gets no window");
    return FALSE;
  }
  SHostWindowParams params;
  params.x = static_cast<int>(r.left);
  params.y = static_cast<int>(r.top);
  params.width = static_cast<int>(r.left + w) - params.x;
  params.height = static_cast<int>(r.top + h) - params.y;
  params.owner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  m_parentHwnd = params.owner;
  params.layered = m_plainWindow ? FALSE : TRUE;
  params.toolWindow = (exStyle & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW)) == (WS_EX_TOPMOST | WS_EX_TOOLWINDOW) ? TRUE : FALSE;
  params.title = windowName != nullptr ? CString(windowName) : CString();
  m_hwnd = SWindowRegistry::Instance().Register(this);
  params.handle = m_hwnd;
  m_window.reset(host->CreateHostWindow(params));
  if (!m_window) {
    TLOG(3, L"the desktop refused a window of %d x %d", params.width, params.height);
    SWindowRegistry::Instance().Unregister(m_hwnd);
    m_hwnd = nullptr;
    return FALSE;
  }
  // As a native window reports itself: created, then sized.
  if (WindowProc(WM_CREATE, 0, 0) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (m_hwnd == nullptr) return FALSE;  // destroyed by a derived WM_CREATE
  WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(params.width, params.height));
  return TRUE;
}

BOOL SWindowFrame::DestroyWindow() {
  OLVO_ASSERT_UI_THREAD();
  if (m_hwnd == nullptr) return FALSE;
  WindowProc(WM_DESTROY, 0, 0);
  SWindowRegistry::Instance().Unregister(m_hwnd);
  m_hwnd = nullptr;
  m_parentHwnd = nullptr;
  m_window.reset();
  return TRUE;
}

BOOL SWindowFrame::ShowWindow(int command) {
  OLVO_ASSERT_UI_THREAD();
  if (!m_window) return FALSE;
  const BOOL was = m_window->IsVisible();
  m_window->Show(command);
  if (command != SW_HIDE && !was) m_appearedAt = SHeldKeys::Appeared();
  return was;
}

BOOL SWindowFrame::Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) {
  OLVO_ASSERT_UI_THREAD();
  (void)width;
  (void)height;
  if (!HasHandle() || picture == nullptr || picture->GetSurface() == nullptr) return FALSE;
  m_window->Present(cairo_get_target(picture->GetSurface()->GetDC()), constantAlpha, opaque);
  return TRUE;
}

BOOL SWindowFrame::PresentPart(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha,
                               const std::vector<SRect>& parts) {
  OLVO_ASSERT_UI_THREAD();
  (void)width;
  (void)height;
  if (!HasHandle() || picture == nullptr || picture->GetSurface() == nullptr) return FALSE;
  m_window->PresentParts(cairo_get_target(picture->GetSurface()->GetDC()), constantAlpha, opaque, parts);
  return TRUE;
}

void SWindowFrame::MarkDirty() { m_agentPtr->MarkRootDirty(); }

void SWindowFrame::MarkFilterDirty() { m_agentPtr->MarkFilterDirty(); }

BOOL SWindowFrame::PreTranslateMessage(SMSG* msg) {
  OLVO_ASSERT_UI_THREAD();
  if (msg != nullptr && IsKeyboardMessage(msg->message) && m_modalOver != nullptr) {
    // A key that reached this window while a modal frame runs over it
    // (typed before the X focus moved to the frame, or after this window
    // took the keyboard back) is the frame's, in the order typed: the
    // innermost open one of nested frames takes it as its own.
    SWindowFrame* target = this;
    while (target->m_modalOver != nullptr && target->m_modalOver->m_hwnd != nullptr) target = target->m_modalOver;
    if (target != this) {
      SMSG forwarded = *msg;
      forwarded.hwnd = target->m_hwnd;
      if (!target->PreTranslateMessage(&forwarded)) {
        // Looked up again: the frame's pre-translation may have destroyed its window.
        if (IWindowProc* w = SWindowRegistry::Instance().Find(forwarded.hwnd)) {
          w->WindowProc(forwarded.message, forwarded.wParam, forwarded.lParam);
        }
      }
      return TRUE;
    }
  }
  if (m_agentPtr->PreTranslateMessage(msg)) return TRUE;
  if (m_hasAccelTable) {
    // A held key's repeats run no command of a window shown since its press.
    if (msg != nullptr && !SHeldKeys::MayReach(*msg, m_appearedAt)) return TRUE;
    return TranslateAccelerator(msg);
  }
  return FALSE;
}

namespace {

SPoint PointOf(LPARAM lParam) { return SPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }

int CursorForHitTest(LRESULT code) {
  switch (code) {
    case HTLEFT:
    case HTRIGHT:
      return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
      return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      return IDC_SIZENESW;
    default:
      return IDC_ARROW;
  }
}

}  // namespace

LRESULT SWindowFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  OLVO_ASSERT_UI_THREAD();
  const UINT flags = static_cast<UINT>(wParam);
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      // A key held as the window takes the keyboard was pressed elsewhere.
      m_appearedAt = SHeldKeys::Appeared();
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ACTIVATE:
      OnActivate(static_cast<UINT>(LOWORD(wParam)), reinterpret_cast<HWND>(lParam), HIWORD(wParam) != 0 ? TRUE : FALSE);
      return 0;
    case WM_ACTIVATEAPP:
      OnActivateApp(wParam != 0 ? TRUE : FALSE);
      return 0;
    case WM_MOUSEACTIVATE:
      // Over the widgets (title bars included) the desktop's own handling;
      // on a resize border the window is activated as well.
      return LOWORD(lParam) == HTCLIENT ? Default(message, wParam, lParam) : MA_ACTIVATE;
    case WM_IDLEUPDATECMDUI:
      OnIdleUpdate();
      return 0;
    case WM_PAINT:
      m_agentPtr->OnPaint();
      return 0;
    case WM_MOUSEMOVE:
      m_agentPtr->OnMouseMove(flags, PointOf(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      m_agentPtr->OnLButtonDown(flags, PointOf(lParam));
      return 0;
    case WM_LBUTTONUP:
      m_agentPtr->OnLButtonUp(flags, PointOf(lParam));
      return 0;
    case WM_LBUTTONDBLCLK:
      m_agentPtr->OnLButtonDblClk(flags, PointOf(lParam));
      return 0;
    case WM_RBUTTONDOWN:
      m_agentPtr->OnRButtonDown(flags, PointOf(lParam));
      return 0;
    case WM_RBUTTONUP:
      m_agentPtr->OnRButtonUp(flags, PointOf(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      return m_agentPtr->OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), PointOf(lParam));
    case WM_MOUSELEAVE:
      m_agentPtr->OnMouseLeave();
      return 0;
    case WM_NCHITTEST: {
      const LRESULT code = Default(message, wParam, lParam);
      return code == HTCLIENT ? m_agentPtr->OnNcHitTest(PointOf(lParam)) : code;
    }
    case WM_NCLBUTTONDOWN:
      if (m_agentPtr->OnNcLButtonDown(static_cast<LRESULT>(wParam), PointOf(lParam))) return 0;
      return Default(message, wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
      m_agentPtr->OnNcLButtonDblClk(static_cast<LRESULT>(wParam), PointOf(lParam));
      return 0;
    case WM_SETCURSOR:
      if (m_agentPtr->OnSetCursor(reinterpret_cast<HWND>(wParam), static_cast<int16_t>(LOWORD(lParam)),
                                  static_cast<UINT>(HIWORD(lParam)))) {
        return TRUE;
      }
      return Default(message, wParam, lParam);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SHOWWINDOW:
      m_agentPtr->MarkRootDirty();
      return 0;
    case WM_WINDOWPOSCHANGED:
      m_agentPtr->MarkRootDirty();
      return 0;
    case WM_TIMER:
      m_agentPtr->OnTimer(static_cast<UINT>(wParam));
      return 0;
    case WM_KILLFOCUS:
      m_agentPtr->OnKillFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_COMMAND:
      return OnCommand(wParam, lParam);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

LRESULT SWindowFrame::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_NCHITTEST: {
      if (!m_window) return HTNOWHERE;
      const SRect r = m_window->GetWindowRect();
      const SPoint p = PointOf(lParam);
      return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? HTCLIENT : HTNOWHERE;
    }
    case WM_SETCURSOR:
      if (m_window) m_window->SetCursor(CursorForHitTest(static_cast<int16_t>(LOWORD(lParam))));
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_SYSKEYDOWN:
      // Alt+F4 asks the window to close.
      if (static_cast<UINT>(wParam) == VK_F4 && (lParam & KEY_ALTDOWN) != 0) {
        return WindowProc(WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND: {
      const WPARAM command = wParam & 0xFFF0;
      if (command == SC_CLOSE) return WindowProc(WM_CLOSE, 0, 0);
      if (command == SC_SIZE && m_window) m_window->BeginResize(static_cast<int>(wParam & 0x000F));
      if (command == SC_MINIMIZE && m_window) m_window->Iconify();
      return 0;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- activation

void SWindowFrame::OnActivate(UINT state, HWND other, BOOL minimized) {
  (void)minimized;
  if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
    m_agentPtr->OnActivate(other);
  } else if (state == WA_INACTIVE && m_agentPtr->GetCapture() == nullptr) {
    if (SWindowBase* root = m_agentPtr->GetRoot()) root->HandleDeactivate(other);
  }
}

void SWindowFrame::OnActivateApp(BOOL active) {
  if (m_agentPtr->GetCapture() != nullptr) return;
  if (active == 1) {
    if (SWindowBase* root = m_agentPtr->GetRoot()) root->HandleActivateApp();
  } else {
    m_agentPtr->OnDeactivateApp();
  }
}

void SWindowFrame::SetHitTestDisabledWidgets(BOOL on) { m_agentPtr->SetHitTestDisabledWidgets(on); }

// ---------------------------------------------------------------- commands

void SWindowFrame::AddCommandDelegate(ICommandDelegate* delegate) {
  if (delegate == nullptr) return;
  if (std::find(m_delegates.begin(), m_delegates.end(), delegate) != m_delegates.end()) return;
  m_delegates.push_back(delegate);
}

void SWindowFrame::RemoveCommandDelegate(ICommandDelegate* delegate) {
  m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

BOOL SWindowFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == 0) SetFocus();
  // A copy: a delegate may remove itself (or another) while it runs.
  const std::vector<ICommandDelegate*> delegates = m_delegates;
  for (ICommandDelegate* d : delegates) {
    if (std::find(m_delegates.begin(), m_delegates.end(), d) != m_delegates.end()) d->Command_Executed(wParam, lParam);
  }
  return FALSE;
}

void SWindowFrame::SetAccelerators() {
  m_accelTable.clear();
  m_hasAccelTable = FALSE;
  if (m_accelEntries.empty()) return;
  m_accelTable.swap(m_accelEntries);
  m_accelEntries.clear();
  m_hasAccelTable = TRUE;
}

BOOL SWindowFrame::TranslateAccelerator(const SMSG* msg) {
  if (msg == nullptr || m_hwnd == nullptr) return FALSE;
  const UINT m = msg->message;
  const bool keyDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  const bool character = m == WM_CHAR || m == WM_SYSCHAR;
  if (!keyDown && !character) return FALSE;
  const bool alt = (msg->lParam & KEY_ALTDOWN) != 0 || SHost::IsKeyDown(VK_MENU);
  const bool ctrl = SHost::IsKeyDown(VK_CONTROL) != 0;
  const bool shift = SHost::IsKeyDown(VK_SHIFT) != 0;
  const UINT key = static_cast<UINT>(msg->wParam);
  for (const ACCEL& a : m_accelTable) {
    if ((a.fVirt & FVIRTKEY) != 0) {
      if (!keyDown || a.key != key) continue;
      if (((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FSHIFT) != 0) != shift) continue;
    } else if (!character || a.key != key) {
      continue;
    }
    if (((a.fVirt & FALT) != 0) != alt) continue;
    SendMessage(m_hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return TRUE;
  }
  return FALSE;
}

// ---------------------------------------------------------------- widget finder

void SWindowFrame::EnableWidgetFinder(BOOL on) {
  m_widgetFinder = FALSE;
  m_agentPtr->SetFinderDelegate(nullptr);
  if (on != 1) return;
  SWindowFrame* top = this;
  while (top->m_owner != nullptr) top = top->m_owner;
  if (top->m_hwnd == nullptr || !IsWindow(top->m_hwnd)) return;
  m_widgetFinder = TRUE;
  m_agentPtr->SetFinderDelegate(top);
}

// ---------------------------------------------------------------- placing, focus

BOOL SWindowFrame::IsEnabledPopup() const { return m_window && m_window->IsVisible() ? TRUE : FALSE; }

IHostDropTarget* SWindowFrame::GetDropTarget() {
  return m_agentPtr->IsDropRegistered() ? static_cast<IHostDropTarget*>(m_agentPtr) : nullptr;
}

void SWindowFrame::CenterWindow() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_window) return;
  const SRect own = m_window->GetWindowRect();
  SRect area;
  auto* parent = dynamic_cast<SWindowFrame*>(SWindowRegistry::Instance().Find(m_parentHwnd));
  if (parent != nullptr && parent->m_window && parent->m_window->IsVisible()) {
    area = parent->m_window->GetWindowRect();
  } else if (IHostQueries* queries = SHost::Get().queries) {
    area = queries->GetWorkArea(SPoint((own.left + own.right) / 2, (own.top + own.bottom) / 2));
  } else {
    return;
  }
  double x = area.left + (area.Width() - own.Width()) / 2;
  double y = area.top + (area.Height() - own.Height()) / 2;
  // Kept inside the work area where the middle falls: without a window
  // manager's frame a window cannot be dragged back, and one larger than
  // the area (the main window at scale 2 on a small screen) would have its
  // title bar and buttons above and left of the screen. Such a window
  // starts at the area's top-left corner instead.
  if (IHostQueries* queries = SHost::Get().queries) {
    const SRect work = queries->GetWorkArea(SPoint(x + own.Width() / 2, y + own.Height() / 2));
    if (work.Width() > 0 && work.Height() > 0) {
      x = std::max(work.left, std::min(x, work.right - own.Width()));
      y = std::max(work.top, std::min(y, work.bottom - own.Height()));
    }
  }
  m_window->Move(static_cast<int>(x), static_cast<int>(y));
}

void SWindowFrame::SetFocus() {
  OLVO_ASSERT_UI_THREAD();
  // A window taking the keyboard while its modal frame is open (the music
  // view's listing ends under the firmware notice) would keep the keys it
  // ignores while dimmed: Escape would never reach the modal frame, and
  // without a window manager a click does not move the keyboard back.
  SWindowFrame* target = this;
  while (target->m_modalOver != nullptr && target->m_modalOver->m_window) target = target->m_modalOver;
  if (target->m_window) target->m_window->SetFocus();
}

// ---------------------------------------------------------------- modal run

BOOL SWindowFrame::RunModal() {
  OLVO_ASSERT_UI_THREAD();
  SGUIApp* app = SGUIApp::GetInstance();
  SWindowFrame* mainWnd = app != nullptr ? app->GetMainWnd() : nullptr;
  if (!Create(mainWnd, m_frameSize, nullptr) || m_hwnd == nullptr) {
    // Nothing to close would ever end the loop, and a dimmed owner would
    // ignore the user meanwhile.
    TLOG(2, L"the modal frame's window could not be created");
    m_modal.m_continue = FALSE;
    return FALSE;
  }
  CenterWindow();
  // A press held on the owner (a button under the pointer when this opened)
  // ends here: the owner ignores input once dimmed, so its release would
  // never end the pointer grab that sends every click to the owner.
  if (m_owner != nullptr) m_owner->GetAgent()->CancelMouseHold();
  if (m_owner != nullptr) m_owner->SetDimmed(TRUE);
  StartShowTransition();
  ShowWindow(SW_SHOW);
  // The owner's later asks for the keyboard come here while this runs.
  SWindowFrame* const outerModal = m_owner != nullptr ? m_owner->m_modalOver : nullptr;
  if (m_owner != nullptr) m_owner->m_modalOver = this;
  // The keyboard comes along: the owner often took it just before (a
  // command of its own gives its window the focus), and keys left with a
  // dimmed owner would never reach the frame (Escape would not close it).
  SetFocus();
  m_modal.m_continue = TRUE;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->RunMessageLoop(&m_modal);
  if (m_owner != nullptr) {
    m_owner->m_modalOver = outerModal;
    m_owner->SetDimmed(FALSE);
    m_owner->SetFocus();
  }
  DestroyWindow();
  return TRUE;
}

int SWindowFrame::OnCreate() {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->SetCurrentFrame(this);
  m_agentPtr->CreateBackBuffer(m_plainWindow == 1 ? TRUE : FALSE, m_plainWindow == 1 ? FALSE : TRUE);
  SGUIApp* app = SGUIApp::GetInstance();
  EnableWidgetFinder(app != nullptr && app->GetCommandLine().Find(L"/windowbasefinder") >= 0 ? TRUE : FALSE);
  return 0;
}

void SWindowFrame::OnSize(UINT type, int cx, int cy) {
  m_frameSize = SSize(cx, cy);
  UpdateScale();
  m_agentPtr->OnSize(type, cx, cy);
}

void SWindowFrame::OnDestroy() { m_agentPtr->OnDestroy(); }

void SWindowFrame::OnClose() {
  m_modal.m_continue = FALSE;
  Default(WM_CLOSE, 0, 0);
}
