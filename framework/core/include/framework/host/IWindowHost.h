#pragma once
// What a frame window needs of the desktop: a native top-level window per
// frame, shown, hidden and destroyed on request, that shows the pictures the
// frame presents and runs the frame's timers. The host turns the native
// window's events into framework messages posted to the frame's handle.
#include <cairo.h>

#include <algorithm>
#include <functional>

#include <vector>

#include "framework/SGeometry.h"
#include "framework/SWindowMessages.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Pointer shapes a frame asks for (the numbers of the stock cursors).
constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_SIZENWSE = 32642;
constexpr int IDC_SIZENESW = 32643;
constexpr int IDC_SIZEWE = 32644;
constexpr int IDC_SIZENS = 32645;
constexpr int IDC_SIZEALL = 32646;
constexpr int IDC_HAND = 32649;

// What the frame asks for when it creates its window. Positions and sizes
// are window pixels.
struct SHostWindowParams {
  HWND handle = nullptr;  // the frame's registered handle; messages go to it
  HWND owner = nullptr;   // the owner frame's window, null for none
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  BOOL layered = FALSE;  // per-pixel transparency (shadows, rounded corners)
  // A tool window: always on top, never activated, no taskbar entry.
  BOOL toolWindow = FALSE;
  CString title;
};

class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  // SW_SHOW or SW_HIDE. The host reports the change with WM_SHOWWINDOW.
  virtual void Show(int command) = 0;
  virtual BOOL IsVisible() const = 0;
  // The window's rectangle on the screen, in pixels.
  virtual SRect GetWindowRect() const = 0;
  // The size of the client area, in pixels.
  virtual SSize GetClientSize() const = 0;
  // A point of the client area in screen pixels.
  virtual SPoint ClientToScreen(const SPoint& point) const = 0;
  // Shows `picture` (the frame's whole client area) in the window from the
  // next time the desktop draws it, at the constant opacity `alpha`
  // (0 to 255). The host keeps its own reference to the surface; the
  // caller may draw into it again afterwards, which the host shows with the
  // next Present. An opaque picture replaces what is under the window.
  virtual void Present(cairo_surface_t* picture, int alpha, BOOL opaque) = 0;
  // The same picture as the last Present, of which only `part` (client
  // pixels) changed since: a host may draw just that part. Hosts that
  // cannot show the whole picture again.
  virtual void PresentPart(cairo_surface_t* picture, int alpha, BOOL opaque, const SRect& part) {
    (void)part;
    Present(picture, alpha, opaque);
  }
  // The same for several parts that changed (client pixels, apart).
  virtual void PresentParts(cairo_surface_t* picture, int alpha, BOOL opaque, const std::vector<SRect>& parts) {
    if (parts.empty()) {
      Present(picture, alpha, opaque);
      return;
    }
    SRect all = parts.front();
    for (const SRect& r : parts) {
      all = SRect::FromEdges(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                             std::max(all.bottom, r.bottom));
    }
    PresentPart(picture, alpha, opaque, all);
  }
  // Timers post WM_TIMER with the id to the window until killed; after
  // KillTimer returns no WM_TIMER of that id arrives, not even one posted
  // before. Arming an armed id again restarts it with the new interval.
  virtual void SetTimer(UINT id, UINT elapseMs) = 0;
  virtual void KillTimer(UINT id) = 0;
  // Moves and sizes the window (screen pixels) without activating it. The
  // caller sends its frame WM_SIZE itself, at once; the host reports
  // nothing for it.
  virtual void SetBounds(int x, int y, int width, int height) = 0;

  // ---- input
  // Grabs the pointer: moves and button releases come to this window
  // (WM_MOUSEMOVE / WM_*BUTTONUP in client pixels, possibly negative)
  // wherever the pointer is, until ReleaseCapture. No WM_MOUSELEAVE while
  // it is held. FALSE when the desktop refused the grab.
  virtual BOOL SetCapture() = 0;
  // Ends a grab of this window; TRUE when one was held.
  virtual BOOL ReleaseCapture() = 0;
  // Asks for one WM_MOUSELEAVE the next time the pointer leaves the client
  // area (at once when it is outside already). FALSE when it cannot.
  virtual BOOL TrackMouseLeave() = 0;
  // The pointer shape over this window (IDC_*), until set again.
  virtual void SetCursor(int cursor) = 0;
  // Moves the window so that its top-left corner is at (x, y) in screen
  // pixels, keeping its size. The host then posts WM_WINDOWPOSCHANGED; the
  // new place is visible to GetWindowRect at once.
  virtual void Move(int x, int y) = 0;
  // Starts an interactive resize by a sizing edge (WMSZ_LEFT .. WMSZ_BOTTOMRIGHT)
  // with the mouse button that is held; nothing when none is held.
  virtual void BeginResize(int edge) = 0;
  // Raises the window and gives it the keyboard focus. The host reports the
  // change with WM_ACTIVATE / WM_SETFOCUS / WM_KILLFOCUS as they happen.
  virtual void SetFocus() = 0;
  // Accepts drops of files and text on the window: the host then calls the
  // frame's drop target (IWindowProc::GetDropTarget) as drags come.
  // FALSE when the desktop refused.
  virtual BOOL RegisterDropTarget() = 0;

  // ---- what the desktop shows of a program's window (nothing where the
  // host has no desktop)
  // The window's icons, from PNG files of several sizes (the desktop picks
  // one per use); files that cannot be read are skipped.
  virtual void SetIcons(const std::vector<CString>& pngFiles) { (void)pngFiles; }
  // Asks the desktop to minimise the window (a window manager acts on it).
  virtual void Iconify() {}
  // The smallest size the user may resize the window to, in pixels.
  virtual void SetMinimumSize(int width, int height) {
    (void)width;
    (void)height;
  }

  // ---- drop-downs
  // For a shown tool window that acts as a drop-down: takes the pointer and
  // the keyboard, so that keys come to this window although it never gets
  // the focus. A press outside the window, or the desktop taking the grab
  // away, ends it and posts WM_KILLFOCUS to the window. FALSE when the
  // desktop refused.
  virtual BOOL GrabPopupInput() { return FALSE; }
  // Ends that grab without a message; nothing when none is held.
  virtual void ReleasePopupInput() {}
  // Runs `done` on this thread once the desktop has drawn a presented
  // picture of the window, after that drawing (soon when it has already;
  // at once where the host draws nothing of its own): work the first
  // picture does not show waits for it so. Dropped when the window goes
  // first.
  virtual void WhenPictureShown(std::function<void()> done) { done(); }
};

class IWindowHost {
 public:
  virtual ~IWindowHost() = default;
  // A new hidden native window, owned by the caller; null when the desktop
  // refused to make it. No message is sent while it is created.
  virtual IHostWindow* CreateHostWindow(const SHostWindowParams& params) = 0;
};
