#pragma once
// One frame's native window on the GTK host: an undecorated, app-paintable
// GtkWindow without child widgets. It shows the last presented picture,
// runs the frame's timers as GLib timeouts and posts what the desktop does
// to it (showing, moving, sizing, a close request) as window messages to
// the frame's handle. User-interface thread only (debug builds check it).
#include <cairo.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "framework/host/IWindowHost.h"
#include "framework/gtk/SGtkTimers.h"
#include "framework/gtk/WebViewSlot.h"

class SGtkHost;
typedef struct _GtkWidget GtkWidget;
namespace gtkhost {
class SharedPixels;
}

class SGtkHostWindow : public IHostWindow, public IWebViewSlot {
 public:
  SGtkHostWindow(SGtkHost* host, const SHostWindowParams& params);
  ~SGtkHostWindow() override;
  SGtkHostWindow(const SGtkHostWindow&) = delete;
  SGtkHostWindow& operator=(const SGtkHostWindow&) = delete;

  void Show(int command) override;
  BOOL IsVisible() const override { return m_visible; }
  SRect GetWindowRect() const override;
  SSize GetClientSize() const override { return SSize(m_width, m_height); }
  SPoint ClientToScreen(const SPoint& point) const override;
  void Present(cairo_surface_t* picture, int alpha, BOOL opaque) override;
  void PresentPart(cairo_surface_t* picture, int alpha, BOOL opaque, const SRect& part) override;
  void PresentParts(cairo_surface_t* picture, int alpha, BOOL opaque, const std::vector<SRect>& parts) override;
  void SetTimer(UINT id, UINT elapseMs) override { m_timers.Set(id, elapseMs); }
  void KillTimer(UINT id) override { m_timers.Kill(id); }
  BOOL SetCapture() override;
  BOOL ReleaseCapture() override;
  BOOL TrackMouseLeave() override;
  void SetCursor(int cursor) override;
  void Move(int x, int y) override;
  void SetBounds(int x, int y, int width, int height) override;
  void BeginResize(int edge) override;
  void SetFocus() override;
  BOOL RegisterDropTarget() override;
  void SetIcons(const std::vector<CString>& pngFiles) override;
  void Iconify() override;
  void SetMinimumSize(int width, int height) override;
  BOOL GrabPopupInput() override;
  void ReleasePopupInput() override;

  // The window's one native child (a web page) at a rectangle of the
  // client area, in pixels: drawn over the presented picture, with the
  // pointer over it and the keys while it has the focus going to it.
  void AttachChild(GtkWidget* child, int x, int y, int width, int height) override;
  // Takes the child out again (the caller keeps its reference).
  void DetachChild(GtkWidget* child) override;
  bool HasChild() const { return m_child != nullptr; }

  HWND Handle() const { return m_params.handle; }
  HWND Owner() const { return m_params.owner; }
  GtkWidget* Widget() const { return m_widget; }
  // The X window id once the window is realised (0 before).
  unsigned long XWindow() const;
  // True while the desktop shows the window (between map and unmap).
  bool IsMapped() const { return m_mapped; }
  // How often the desktop drew the window, and how often it drew a
  // presented picture.
  long DrawCount() const { return m_draws; }
  long PictureDrawCount() const { return m_pictureDraws; }
  // When the first presented picture went to the desktop (GLib's monotonic
  // clock, in microseconds), or 0 before.
  long long FirstPictureUs() const { return m_firstPictureUs; }
  void WhenPictureShown(std::function<void()> done) override;
  // Posts `message` to the frame once the next picture it presents from
  // now has reached the screen, with lParam the X server's time then (the
  // clock its input events are stamped with). At once when the window is
  // hidden: nothing of it will be seen.
  void NotifyPresented(UINT message);
  // Tests: while held, presented pictures are kept from the screen (a
  // desktop too busy to show them); released, each window shows its last.
  static void HoldPictures(bool hold);
  static bool PicturesHeld() { return s_picturesHeld; }
  // A picture kept back while held goes to the screen.
  void ShowHeldPicture();
  // Whether the window has an alpha channel on screen.
  bool HasAlphaVisual() const { return m_alphaVisual; }

  // How pictures drawn straight to the window reach the X server: through
  // memory shared with it where it offers that (the window's choice, or
  // always, for tests), or through the socket.
  enum class Upload { Automatic, Shared, Socket };
  void SetUpload(Upload upload) { m_upload = upload; }
  // How long after its first picture a window may make its shared memory
  // (its making waits for the server's answer); tests shorten it.
  static void SetSharedUploadDelayUs(long long us) { s_sharedDelayUs = us; }
  static long long SharedUploadDelayUs() { return s_sharedDelayUs; }
  // How many parts went to the server through shared memory.
  long SharedUploadCount() const { return m_sharedPuts; }

  bool HasCapture() const { return m_grabbed; }
  // True while the window holds the pointer and the keyboard as a drop-down.
  bool HasPopupGrab() const { return m_popupGrab; }

 private:
  // Whether the window's shape holds all of `part` and the picture is
  // wholly opaque there: a change inside it leaves the shape as it is.
  bool ShapeKeeps(const cairo_rectangle_int_t& part) const;
  static int OnDraw(GtkWidget* widget, void* cr, void* self);
  static int OnConfigure(GtkWidget* widget, void* event, void* self);
  static int OnMap(GtkWidget* widget, void* event, void* self);
  static int OnUnmap(GtkWidget* widget, void* event, void* self);
  static int OnDelete(GtkWidget* widget, void* event, void* self);
  static int OnButton(GtkWidget* widget, void* event, void* self);
  static int OnMotion(GtkWidget* widget, void* event, void* self);
  static int OnLeave(GtkWidget* widget, void* event, void* self);
  static int OnScroll(GtkWidget* widget, void* event, void* self);
  static int OnKey(GtkWidget* widget, void* event, void* self);
  static int OnFocus(GtkWidget* widget, void* event, void* self);
  static int OnGrabBroken(GtkWidget* widget, void* event, void* self);
  // Drags over the window (see SGtkDropSite.cpp).
  static int OnDragMotion(GtkWidget* widget, void* context, int x, int y, unsigned time, void* self);
  static void OnDragLeave(GtkWidget* widget, void* context, unsigned time, void* self);
  static int OnDragDrop(GtkWidget* widget, void* context, int x, int y, unsigned time, void* self);
  static void OnDragDataReceived(GtkWidget* widget, void* context, int x, int y, void* data, unsigned info,
                                 unsigned time, void* self);
  static int OnDeferredLeave(void* self);
  static int RunWhenShown(void* self);
  static int PostPresented(void* self);

  void Post(UINT message, WPARAM wParam, LPARAM lParam) const;
  // An input message, with the modifiers and buttons of its event.
  void PostInput(UINT message, WPARAM wParam, LPARAM lParam) const;
  // Asks the frame what is under a screen point and posts WM_SETCURSOR.
  LRESULT HitTestAndCursor(int rootX, int rootY, UINT mouseMessage);
  void ButtonPressed(unsigned button, unsigned state, double x, double y, double rootX, double rootY,
                     unsigned time);
  void ButtonReleased(unsigned button, unsigned state, double x, double y);
  void PostLeaveIfArmed();
  // The seat grab of a drop-down; false when the desktop refused it.
  bool TakePopupGrab();
  // The drop-down lost its grab (a press outside, or the desktop took it).
  void PopupGrabLost();
  // Another window of the program takes the seat: this one's grabs are over.
  void SeatTakenByOther();
  void SendDragLeave();
  void Paint(cairo_t* cr);
  // Counts a drawn picture; what waits for one runs after.
  void PictureDrawn();
  // Draws `part` of the picture straight onto the window (blended over the
  // neutral colour where it is not opaque); false where only cairo can
  // (an alpha channel on screen, an unusual visual).
  bool DrawDirect(const cairo_rectangle_int_t& part);
  // Whether a part of `pixels` pixels goes through shared memory.
  bool SharedUploadFor(long pixels) const;
  // Counts a picture drawn straight to the window, at its present size.
  void DrawnDirect();
  void UpdateShape();
  // Gives the window the size `width` x `height` (kept at once) and notes
  // it as asked for, so that its configure notice is known as ours.
  void RequestSize(int width, int height);

  SGtkHost* m_host;
  SHostWindowParams m_params;
  GtkWidget* m_widget = nullptr;
  bool m_alphaVisual = false;
  BOOL m_visible = FALSE;
  bool m_mapped = false;
  int m_x = 0;
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
  cairo_surface_t* m_picture = nullptr;  // our reference to the presented picture
  int m_alpha = 255;
  BOOL m_opaque = TRUE;
  int m_shapeWidth = -1;  // size of the picture the window's shape was cut from
  int m_shapeHeight = -1;
  cairo_region_t* m_shape = nullptr;  // the region the X window was last cut to
  bool m_paintAsked = false;
  long m_draws = 0;
  long m_pictureDraws = 0;
  long long m_firstPictureUs = 0;
  std::vector<std::function<void()>> m_whenShown;  // run after the first picture is drawn
  unsigned m_whenShownSource = 0;                  // the idle that runs them
  UINT m_presentedMessage = 0;    // NotifyPresented's message, 0 when none is asked for
  bool m_presentedArmed = false;  // a picture was presented since it was asked for
  unsigned m_presentedSource = 0; // the idle that posts it once the picture is drawn
  bool m_pictureHeld = false;     // a picture presented while held waits
  static inline bool s_picturesHeld = false;
  std::vector<uint32_t> m_band;  // rows of the picture on their way to the window
  Upload m_upload = Upload::Automatic;
  std::unique_ptr<gtkhost::SharedPixels> m_shared;  // the window's pixels as the server reads them
  bool m_sharedRefused = false;  // the server shares no memory with us (or a put failed)
  long m_sharedPuts = 0;
  static inline long long s_sharedDelayUs = 1000000;
  int m_directWidth = -1;  // the window's size when a picture was last drawn straight to it
  int m_directHeight = -1;
  SGtkTimers m_timers;
  GtkWidget* m_fixed = nullptr;  // the child's container, made with the first child
  GtkWidget* m_child = nullptr;
  int m_childRect[4] = {0, 0, 0, 0};  // x, y, width, height

  // Position bookkeeping: moves we asked for whose configure notices have
  // not come back yet (older notices would put the window back).
  int m_pendingMoves = 0;
  long long m_lastMoveUs = 0;
  // Sizes we asked for, oldest first, whose configure notices have not come
  // back. A notice of an older one, arriving after a newer request, is no
  // news: taken as the desktop's, it would size the frame back.
  std::deque<std::pair<int, int>> m_pendingSizes;
  long long m_lastResizeUs = 0;

  // Mouse.
  bool m_grabbed = false;       // an explicit pointer grab (SetCapture)
  bool m_popupGrab = false;     // pointer and keyboard held as a drop-down
  bool m_popupGrabWanted = false;  // asked for before the window was viewable
  unsigned m_buttonsDown = 0;   // buttons pressed on this window (implicit grab)
  bool m_leaveArmed = false;    // TrackMouseLeave asked for one WM_MOUSELEAVE
  bool m_leftWhileHeld = false; // the pointer left during a grab
  unsigned m_lastClickButton = 0;
  unsigned m_lastClickTime = 0;
  double m_lastClickX = 0;
  double m_lastClickY = 0;
  bool m_lastWasDouble = false;
  unsigned m_pressButton = 0;   // the last press, for BeginResize
  double m_pressRootX = 0;
  double m_pressRootY = 0;
  unsigned m_pressTime = 0;
  double m_wheelRest = 0;       // smooth scrolling not yet sent
  int m_cursor = 0;
  long long m_lastPressUs = 0;   // monotonic time of the last press (click activation)

  // Drops.
  bool m_dropRegistered = false;
  bool m_dragInside = false;     // DragEnter was called for the current drag
  unsigned m_leaveSource = 0;    // a DragLeave waiting one turn (a drop may follow)
  int m_dropX = 0;
  int m_dropY = 0;
};
