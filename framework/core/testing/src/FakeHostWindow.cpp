/*
 * Plays the desktop's side of windows and input for headless tests. Windows enter themselves in
 * the host's list, where WindowOf finds them by handle, and share the host's focused handle.
 * Shows, moves, timers and synthetic input become messages posted through the dispatcher, so a
 * frame sees them only once its loop is pumped. Without a dispatcher instance the recorded state
 * still changes, but nothing is posted.
 */
#include <algorithm>

#include "framework/SDispatcher.h"
#include "framework/testing/FakeHost.h"

namespace fwtest {

FakeHostWindow::FakeHostWindow(FakeHost* host, const SHostWindowParams& params) : m_host(host), m_params(params) {
  // The list holds plain pointers and owns nothing; the destructor takes the window out again.
  m_host->m_windows.push_back(this);
}

FakeHostWindow::~FakeHostWindow() {
  auto& list = m_host->m_windows;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (m_host->m_focusedWindow == m_params.handle) m_host->m_focusedWindow = nullptr;
  if (m_lastPicture != nullptr) cairo_surface_destroy(m_lastPicture);
}

void FakeHostWindow::Show(int command) {
  const BOOL visible = command != SW_HIDE ? TRUE : FALSE;
  // Showing a visible window or hiding a hidden one changes nothing and posts no second
  // WM_SHOWWINDOW.
  if (visible == m_visible) return;
  m_visible = visible;
  if (!visible) m_popupGrab = FALSE;  // a hidden window holds no grab
  // A hidden window keeps no keyboard.
  if (!visible && m_host->m_focusedWindow == m_params.handle) m_host->m_focusedWindow = nullptr;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_params.handle, WM_SHOWWINDOW, visible, 0);
}

SRect FakeHostWindow::GetWindowRect() const {
  return SRect(m_params.x, m_params.y, m_params.width, m_params.height);
}

SPoint FakeHostWindow::ClientToScreen(const SPoint& point) const {
  return SPoint(point.x + m_params.x, point.y + m_params.y);
}

void FakeHostWindow::Present(cairo_surface_t* picture, int alpha, BOOL opaque) {
  // PresentParts calls this first and stores its parts afterwards, so only a whole present leaves
  // the list empty.
  m_lastParts.clear();
  ++m_presents;
  m_lastAlpha = alpha;
  m_lastOpaque = opaque;
  if (m_lastPicture != nullptr) cairo_surface_destroy(m_lastPicture);
  m_lastPicture = nullptr;
  // A null picture still counts as a present and drops the previous copy, so LastPicture is null
  // afterwards.
  if (picture == nullptr) return;
  // A copy, as a desktop shows what was presented even when the frame draws
  // into its buffer again afterwards.
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  m_lastPicture = cairo_image_surface_create(cairo_image_surface_get_format(picture), w, h);
  cairo_t* cr = cairo_create(m_lastPicture);
  // SOURCE copies the pixels with their alpha instead of blending them onto the new surface.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Changes the bounds silently, unlike Move, which posts WM_WINDOWPOSCHANGED.
void FakeHostWindow::SetBounds(int x, int y, int width, int height) {
  m_params.x = x;
  m_params.y = y;
  m_params.width = width;
  m_params.height = height;
}

void FakeHostWindow::KillTimer(UINT id) {
  m_timers.erase(id);
  if (SDispatcher* d = SDispatcher::GetInstance()) d->RemovePostedMessages(m_params.handle, WM_TIMER, static_cast<WPARAM>(id));
}

BOOL FakeHostWindow::FireTimer(UINT id) {
  // Firing leaves the id armed, so a test can let the same timer expire again until KillTimer
  // removes it.
  if (m_timers.count(id) == 0) return FALSE;
  SDispatcher* d = SDispatcher::GetInstance();
  return d != nullptr ? d->PostMessage(m_params.handle, WM_TIMER, static_cast<WPARAM>(id), 0) : FALSE;
}

IHostWindow* FakeHost::CreateHostWindow(const SHostWindowParams& params) {
  if (m_failNextWindow) {
    // The refusal holds for one creation; the next call makes a window again.
    m_failNextWindow = false;
    return nullptr;
  }
  return new FakeHostWindow(this, params);
}

SRect FakeHost::GetMonitorRect(const SPoint& point) {
  // The monitor holding the point, else the nearest one by edge distance.
  const SRect* best = nullptr;
  double bestDistance = 0;
  for (const SRect& m : m_monitors) {
    // Right and bottom edges lie outside a monitor. With left 0 and right 1920, x = 1919 gives 0,
    // x = 1920 gives 1 and x = -5 gives 5. A point inside has distance 0 on both axes.
    const double dx = point.x < m.left ? m.left - point.x : (point.x >= m.right ? point.x - m.right + 1 : 0);
    const double dy = point.y < m.top ? m.top - point.y : (point.y >= m.bottom ? point.y - m.bottom + 1 : 0);
    const double distance = dx * dx + dy * dy;
    // Only a strictly smaller distance replaces the choice, so on a tie the monitor listed first
    // wins.
    if (best == nullptr || distance < bestDistance) {
      best = &m;
      bestDistance = distance;
    }
  }
  // Only an empty monitor list leaves no choice.
  return best != nullptr ? *best : SRect();
}

FakeHostWindow* FakeHost::WindowOf(HWND hwnd) const {
  for (FakeHostWindow* w : m_windows) {
    if (w->Params().handle == hwnd) return w;
  }
  return nullptr;
}

}  // namespace fwtest

namespace fwtest {

BOOL FakeHostWindow::SetCapture() {
  m_captured = TRUE;
  return TRUE;
}

BOOL FakeHostWindow::ReleaseCapture() {
  const BOOL had = m_captured;
  m_captured = FALSE;
  return had;
}

BOOL FakeHostWindow::TrackMouseLeave() {
  m_trackLeave = TRUE;
  ++m_leaveRequests;
  return TRUE;
}

BOOL FakeHostWindow::PointerLeft() {
  // A capture holds the report back but keeps the request, so the same call can post after
  // ReleaseCapture.
  if (!m_trackLeave || m_captured) return FALSE;
  m_trackLeave = FALSE;
  SDispatcher* d = SDispatcher::GetInstance();
  return d != nullptr ? d->PostMessage(m_params.handle, WM_MOUSELEAVE, 0, 0) : FALSE;
}

void FakeHostWindow::Move(int x, int y) {
  m_params.x = x;
  m_params.y = y;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_params.handle, WM_WINDOWPOSCHANGED, 0, 0);
}

void FakeHostWindow::SetFocus() {
  // Counts each request, even one from a hidden window that gets no keyboard.
  ++m_focusCount;
  // The desktop gives the keyboard only to a window on the screen.
  if (m_visible) m_host->m_focusedWindow = m_params.handle;
}

BOOL FakeHostWindow::RegisterDropTarget() {
  if (m_refuseDrop) {
    m_refuseDrop = FALSE;
    return FALSE;
  }
  m_dropTarget = TRUE;
  return TRUE;
}

// ---------------------------------------------------------------- input

void FakeHost::PostMouse(HWND hwnd, UINT message, int x, int y, UINT flags) {
  // The cursor is kept in screen pixels while the message carries client pixels: in a window at
  // (100, 50), client point (10, 20) puts the cursor at (110, 70).
  if (FakeHostWindow* w = WindowOf(hwnd)) m_cursor = w->ClientToScreen(SPoint(x, y));
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(hwnd, message, flags, MAKELPARAM(x, y));
}

void FakeHost::Click(HWND hwnd, int x, int y, UINT flags) {
  // The button flag is set on the press and left out of the release, when the button is already
  // up.
  PostMouse(hwnd, WM_LBUTTONDOWN, x, y, flags | MK_LBUTTON);
  PostMouse(hwnd, WM_LBUTTONUP, x, y, flags);
}

void FakeHost::Wheel(HWND hwnd, int x, int y, int delta, UINT flags) {
  // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here. For a handle
  // with no window the given point is used as it is.
  SPoint screen(x, y);
  if (FakeHostWindow* w = WindowOf(hwnd)) screen = w->ClientToScreen(SPoint(x, y));
  m_cursor = screen;
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    d->PostMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(flags), delta),
                   MAKELPARAM(static_cast<int>(screen.x), static_cast<int>(screen.y)));
  }
}

void FakeHost::PostKey(HWND hwnd, UINT message, UINT vk, bool alt) {
  LPARAM flags = 1;
  if (alt) flags |= KEY_ALTDOWN;
  // A release also says that the key was down before, as the desktop's key-up messages do.
  if (message == WM_KEYUP || message == WM_SYSKEYUP) flags |= KEY_WASDOWN | KEY_RELEASED;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(hwnd, message, static_cast<WPARAM>(vk), flags);
}

void FakeHost::Key(HWND hwnd, UINT vk, bool alt) {
  const bool system = alt || vk == VK_F10;
  PostKey(hwnd, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt);
  PostKey(hwnd, system ? WM_SYSKEYUP : WM_KEYUP, vk, alt);
}

BOOL FakeHost::Type(UINT vk, bool alt) {
  if (m_focusedWindow == nullptr) return FALSE;
  Key(m_focusedWindow, vk, alt);
  return TRUE;
}

BOOL FakeHostWindow::GrabPopupInput() {
  if (!m_visible) return FALSE;
  m_popupGrab = TRUE;
  return TRUE;
}

BOOL FakeHostWindow::PressOutsidePopup() {
  if (!m_popupGrab) return FALSE;
  // The grab ends before the message is handled, so a second press outside returns FALSE until the
  // window grabs again.
  m_popupGrab = FALSE;
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_params.handle, WM_KILLFOCUS, 0, 0);
  return TRUE;
}

}  // namespace fwtest
