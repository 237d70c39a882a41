#include "framework/SWindowFrame.h"

#include <algorithm>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SHost.h"
#include "framework/SWindowBase.h"
#include "tarnic/Log.h"

SWindowFrame::SWindowFrame(SWindowFrame* owner) : m_owner(owner), m_agentPtr(&m_agent) { m_agent.SetFrame(this); }

SWindowFrame::~SWindowFrame() {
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
  const double ui = GetUIScale();
  if (m_scaleMode == 0) {
    m_designSize = m_frameSize;
  } else if (m_scaleMode == 1) {
    m_designSize = SSize(m_frameSize.width / ui, m_frameSize.height / ui);
  }
  if (m_scaleMode == 0) {
    m_scaleFactor = 1.0;
  } else if (m_designSize.width == 0 || m_designSize.height == 0) {
    if (m_scaleMode == 1) m_scaleFactor = ui;
  } else {
    m_scaleFactor = std::max(m_frameSize.width / m_designSize.width, m_frameSize.height / m_designSize.height);
  }
}

BOOL SWindowFrame::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                            const SRect* rect, SWindowFrame* parent, UINT id, void* param, int scaleMode) {
  (void)className;
  (void)style;
  (void)id;
  (void)param;
  if (m_hwnd != nullptr) return FALSE;  // one window per frame
  const SRect r = rect != nullptr ? *rect : SRect();
  double w = r.Width();
  double h = r.Height();
  const double ui = GetUIScale();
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
  if (m_hwnd == nullptr) return FALSE;
  WindowProc(WM_DESTROY, 0, 0);
  SWindowRegistry::Instance().Unregister(m_hwnd);
  m_hwnd = nullptr;
  m_window.reset();
  return TRUE;
}

BOOL SWindowFrame::ShowWindow(int command) {
  if (!m_window) return FALSE;
  const BOOL was = m_window->IsVisible();
  m_window->Show(command);
  return was;
}

BOOL SWindowFrame::Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) {
  (void)width;
  (void)height;
  if (!HasHandle() || picture == nullptr || picture->GetSurface() == nullptr) return FALSE;
  m_window->Present(cairo_get_target(picture->GetSurface()->GetDC()), constantAlpha, opaque);
  return TRUE;
}

void SWindowFrame::MarkDirty() { m_agentPtr->MarkRootDirty(); }

BOOL SWindowFrame::PreTranslateMessage(SMSG* msg) {
  (void)msg;
  return FALSE;
}

LRESULT SWindowFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_PAINT:
      m_agentPtr->OnPaint();
      return 0;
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
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return 0;
  }
}

int SWindowFrame::OnCreate() {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->SetCurrentFrame(this);
  m_agentPtr->CreateBackBuffer(m_plainWindow == 1 ? TRUE : FALSE, m_plainWindow == 1 ? FALSE : TRUE);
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
  DestroyWindow();
}
