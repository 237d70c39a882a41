#pragma once
// An in-memory host for tests: the run loop, a fake clock and the desktop
// queries, installed as the process's host while the object lives.
//
// Waits: a wait with a deadline moves the fake clock to the deadline and
// returns at once (time jumps, nothing sleeps); a wait without one blocks
// for real until a wake-up or a scripted event, so cross-thread tests work.
// Inside PumpUntilIdle every wait ends the pumping instead.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/SHost.h"
#include "framework/host/IWindowHost.h"
#include "olvo/mutex.h"

namespace fwtest {

class FakeHost;

// A native window of the fake host: remembers what the frame asked of it
// and what it presented. Showing posts WM_SHOWWINDOW as a desktop would.
class FakeHostWindow : public IHostWindow {
 public:
  FakeHostWindow(FakeHost* host, const SHostWindowParams& params);
  ~FakeHostWindow() override;

  void Show(int command) override;
  BOOL IsVisible() const override { return m_visible; }
  SRect GetWindowRect() const override;
  SSize GetClientSize() const override { return SSize(m_params.width, m_params.height); }
  SPoint ClientToScreen(const SPoint& point) const override;
  void Present(cairo_surface_t* picture, int alpha, BOOL opaque) override;
  // Kept as a whole picture; the parts are remembered.
  void PresentParts(cairo_surface_t* picture, int alpha, BOOL opaque, const std::vector<SRect>& parts) override {
    Present(picture, alpha, opaque);
    m_lastParts = parts;
  }
  void SetTimer(UINT id, UINT elapseMs) override { m_timers[id] = elapseMs; }
  // As the desktop host: an expiry fired before the kill is withdrawn too.
  void KillTimer(UINT id) override;
  void SetBounds(int x, int y, int width, int height) override;
  BOOL SetCapture() override;
  BOOL ReleaseCapture() override;
  BOOL TrackMouseLeave() override;
  void SetCursor(int cursor) override { m_cursor = cursor; }
  void Move(int x, int y) override;
  void BeginResize(int edge) override { m_resizeEdges.push_back(edge); }
  void SetFocus() override;
  BOOL RegisterDropTarget() override;
  void SetIcons(const std::vector<CString>& pngFiles) override { m_icons = pngFiles; }
  void Iconify() override { ++m_iconifyCount; }
  void SetMinimumSize(int width, int height) override { m_minimumSize = SSize(width, height); }
  BOOL GrabPopupInput() override;
  void ReleasePopupInput() override { m_popupGrab = FALSE; }

  const SHostWindowParams& Params() const { return m_params; }
  const std::vector<CString>& Icons() const { return m_icons; }
  int IconifyCount() const { return m_iconifyCount; }
  SSize MinimumSize() const { return m_minimumSize; }
  int PresentCount() const { return m_presents; }
  // The parts of the last present that gave only parts; empty after a
  // whole present.
  const std::vector<SRect>& LastParts() const { return m_lastParts; }
  int LastAlpha() const { return m_lastAlpha; }
  BOOL LastOpaque() const { return m_lastOpaque; }
  // A copy of the last presented picture (null before the first).
  cairo_surface_t* LastPicture() const { return m_lastPicture; }
  const std::map<UINT, UINT>& Timers() const { return m_timers; }
  // The desktop's timer expiring: posts WM_TIMER to the frame when the id
  // is armed. FALSE when it is not.
  BOOL FireTimer(UINT id);

  BOOL HasCapture() const { return m_captured; }
  int Cursor() const { return m_cursor; }
  BOOL IsTrackingLeave() const { return m_trackLeave; }
  int LeaveRequests() const { return m_leaveRequests; }
  const std::vector<int>& ResizeEdges() const { return m_resizeEdges; }
  int FocusCount() const { return m_focusCount; }
  BOOL IsDropTarget() const { return m_dropTarget; }
  // Makes the next RegisterDropTarget fail.
  void RefuseDropTarget() { m_refuseDrop = TRUE; }
  BOOL HasPopupGrab() const { return m_popupGrab; }
  // A press outside a window that holds the popup grab, as the desktop
  // reports it: the grab ends and WM_KILLFOCUS is posted. FALSE without a
  // grab.
  BOOL PressOutsidePopup();
  // The pointer left the client area: posts WM_MOUSELEAVE once when one
  // was asked for and no grab is held. FALSE when nothing was posted.
  BOOL PointerLeft();

 private:
  FakeHost* m_host;
  SHostWindowParams m_params;
  BOOL m_visible = FALSE;
  int m_presents = 0;
  std::vector<SRect> m_lastParts;
  int m_lastAlpha = 0;
  BOOL m_lastOpaque = FALSE;
  cairo_surface_t* m_lastPicture = nullptr;  // owned copy
  std::map<UINT, UINT> m_timers;
  BOOL m_captured = FALSE;
  int m_cursor = 0;
  BOOL m_trackLeave = FALSE;
  int m_leaveRequests = 0;
  std::vector<int> m_resizeEdges;
  int m_focusCount = 0;
  BOOL m_dropTarget = FALSE;
  BOOL m_refuseDrop = FALSE;
  std::vector<CString> m_icons;
  int m_iconifyCount = 0;
  SSize m_minimumSize;
  BOOL m_popupGrab = FALSE;
};

class FakeHost : public IHostLoop, public IClock, public IHostQueries, public IWindowHost {
 public:
  FakeHost();
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- IHostLoop
  bool PumpPending() override OLVO_EXCLUDES(m_lock);  // runs the scripted events
  void WaitForWork(DWORD timeoutMs) override;
  void WakeUp() override;
  // ---- IClock
  DWORD GetTickCount() override;
  // ---- IHostQueries
  int GetScreenDpiX() override { return m_dpi; }
  SPoint GetCursorPos() override { return m_cursor; }
  SRect GetMonitorRect(const SPoint& point) override;
  BOOL IsKeyDown(UINT vk) override { return m_keysDown.count(vk) != 0 ? TRUE : FALSE; }
  SRect GetWorkArea(const SPoint& point) override {
    (void)point;
    return m_workArea;
  }
  // ---- IWindowHost
  IHostWindow* CreateHostWindow(const SHostWindowParams& params) override;

  // The live windows, oldest first, and the one of a frame's handle.
  const std::vector<FakeHostWindow*>& Windows() const { return m_windows; }
  FakeHostWindow* WindowOf(HWND hwnd) const;
  // Makes the next window creation fail (the desktop refuses).
  void FailNextWindow() { m_failNextWindow = true; }
  // For hosts that make windows of their own kind: true (once) when the
  // next window must fail.
  bool TakeWindowFailure() {
    const bool fail = m_failNextWindow;
    m_failNextWindow = false;
    return fail;
  }

  // A host event: runs on the loop's thread the next time the loop pumps
  // (like a toolkit signal handler that posts messages). Any thread.
  void Script(std::function<void()> event);

  void AdvanceClock(DWORD ms);
  void SetTick(DWORD tick);
  void SetScreenDpiX(int dpi) { m_dpi = dpi; }
  void SetCursorPos(const SPoint& p) { m_cursor = p; }
  // The desktop's monitors (screen pixels); one of 1920 x 1080 at (0, 0)
  // unless set.
  void SetMonitors(std::vector<SRect> monitors) { m_monitors = std::move(monitors); }
  void SetKeyDown(UINT vk, bool down) {
    if (down) {
      m_keysDown.insert(vk);
    } else {
      m_keysDown.erase(vk);
    }
  }
  void SetWorkArea(const SRect& area) { m_workArea = area; }

  // ---- synthetic input, posted to the frame's handle as the desktop would
  // (points in client pixels; the fake cursor follows them).
  void PostMouse(HWND hwnd, UINT message, int x, int y, UINT flags = 0);
  // A click: down and up.
  void Click(HWND hwnd, int x, int y, UINT flags = 0);
  // WM_MOUSEWHEEL of `delta` (120 a notch) at a client point.
  void Wheel(HWND hwnd, int x, int y, int delta, UINT flags = 0);
  // A key press and release (WM_KEYDOWN/UP, or WM_SYSKEYDOWN/UP with Alt or
  // for F10).
  void Key(HWND hwnd, UINT vk, bool alt = false);
  void PostKey(HWND hwnd, UINT message, UINT vk, bool alt = false);
  // The window that has the keyboard, as the desktop decides it: the last
  // shown window that asked for the focus, until it is hidden or goes.
  // Null when none has.
  HWND FocusedWindow() const { return m_focusedWindow; }
  // A key press and release typed by the user: to the window that has the
  // keyboard (nothing happens when none has). FALSE when none has.
  BOOL Type(UINT vk, bool alt = false);
  // When false, a wait with a deadline blocks for real (up to the
  // deadline) instead of moving the clock.
  void SetClockJumps(bool jumps) { m_clockJumps = jumps; }

  // Runs the dispatcher's loop until it would wait: no message, invocation
  // or dirty frame is left and nothing is due now. Returns the loop level's
  // result (0 when WM_QUIT came).
  int PumpUntilIdle(SDispatcher& dispatcher);

  // How often the loop waited, and how often it was woken.
  int WaitCount() const;
  int WakeCount() const;

 private:
  mutable olvo::Mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_events OLVO_GUARDED_BY(m_lock);
  bool m_woken OLVO_GUARDED_BY(m_lock) = false;
  int m_waits OLVO_GUARDED_BY(m_lock) = 0;
  int m_wakes OLVO_GUARDED_BY(m_lock) = 0;
  DWORD m_tick OLVO_GUARDED_BY(m_lock) = 1000;
  std::vector<SDispatcherFrame*> m_idleStops;  // loop thread only
  HWND m_focusedWindow = nullptr;              // loop thread only
  bool m_clockJumps = true;
  int m_dpi = 96;
  SPoint m_cursor;
  std::vector<SRect> m_monitors{SRect(0, 0, 1920, 1080)};
  std::vector<FakeHostWindow*> m_windows;  // loop thread only
  bool m_failNextWindow = false;
  std::set<UINT> m_keysDown;
  SRect m_workArea{0, 0, 1920, 1080};

  friend class FakeHostWindow;
};

}  // namespace fwtest
