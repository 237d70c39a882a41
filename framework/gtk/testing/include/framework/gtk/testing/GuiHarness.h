#pragma once
// Real windows in tests: the process gets its own X server (Xvfb, started
// once from the test binary and stopped at exit, so no display is needed on
// the machine), synthetic input through the XTest extension, screenshots of
// the screen saved as PNG files, and a way to run the dispatcher's loop
// until something has happened.
#include <functional>
#include <ostream>
#include <string>

#include "framework/SDispatcher.h"
#include "framework/SGeometry.h"

typedef struct _GdkPixbuf GdkPixbuf;
struct _XDisplay;

namespace guitest {

// Starts the process's X server (once) and points DISPLAY at it. False,
// with the reason in `error`, when it cannot be started.
bool StartDisplay(std::string* error);
// The same with a screen of that size (1280 x 1024 above); the first start
// of the process decides the size.
bool StartDisplay(std::string* error, int width, int height);

// A screen to place a program's window on (a row of a test's table),
// printed as its name: its size, the pixels a desktop panel reserves along
// its top, the desktop's scale (GDK_SCALE), and the size the window must
// show at there.
struct ScreenCase {
  const char* name;
  int width;
  int height;
  int panel;
  int scale;
  int windowWidth;
  int windowHeight;
};
void PrintTo(const ScreenCase& c, std::ostream* os);

// A screen of its own: an X server of `width` x `height` beside the
// process's, for tests that place windows on several screen sizes in one
// process (the process's server keeps the size of its first start). A
// program started with DISPLAY set to Name() shows its windows there; no
// window manager runs on it. The server stops when this goes.
class XScreen {
 public:
  XScreen(int width, int height);
  // The case's screen, its panel reserved (see ReserveTop).
  explicit XScreen(const ScreenCase& c);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool Ok() const { return m_pid > 0; }
  const std::string& Error() const { return m_error; }
  // The display name (":N").
  const std::string& Name() const { return m_name; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The largest shown top-level window of process `pid` (by its
  // _NET_WM_PID) as the X server has placed it, in screen pixels; waits up
  // to `timeoutMs` for one to show and keep still (two reads a fifth of a
  // second apart agree). An empty rectangle when none showed.
  SRect WindowOf(int pid, int timeoutMs = 60000) const;
  // What is wrong with where that window lies: off the middle of the work
  // area (see CentredOrAtTheCorner), or not whole on it, where some of its
  // controls could not be reached. Empty when nothing; `placed` receives
  // its rectangle.
  std::string MisplacedWindowOf(int pid, SRect* placed = nullptr) const;

  // Declares a panel `pixels` high along the top of the screen, as a
  // desktop does (_NET_WORKAREA, announced through _NET_SUPPORTED by a
  // window-manager check window that stays with the server): programs
  // started from then on read the work area below it. False when the
  // server could not be reached.
  bool ReserveTop(int pixels);
  // The work area programs read: the whole screen, less a reserved panel.
  SRect WorkArea() const { return SRect(0, m_top, m_width, m_height - m_top); }
  // Saves the whole screen as <ScreenshotDir>/<name>.png through a GDK
  // connection of its own (GDK must be open, see OpenDisplay); the path,
  // empty on failure.
  std::string SaveScreen(const std::string& name) const;

 private:
  int m_pid = 0;
  int m_width;
  int m_height;
  int m_top = 0;
  std::string m_name;
  std::string m_error;
};

// The largest shown top-level window of process `pid` (by its _NET_WM_PID)
// on the X server `display` (empty: DISPLAY's), and its rectangle on the
// screen when `rect` is given; 0 when there is none.
unsigned long ShownWindowOf(const std::string& display, int pid, SRect* rect = nullptr);

// Where a window of `size` belongs on a screen of `width` x `height` (the
// work area, without a window manager): in the middle on each axis it fits
// in, at the screen's edge (0) on an axis it does not, never further up or
// left.
SPoint CentredOrAtTheCorner(const SSize& size, int width, int height);

// The folder screenshots are written to (made on first use).
std::string ScreenshotDir();

// A copy of a rectangle of the screen (the caller unrefs it), or null.
GdkPixbuf* GrabScreen(int x, int y, int width, int height);
// A copy of the screen's rectangle `r` (screen pixels, as the test
// driver's find gives them), or null.
GdkPixbuf* GrabScreen(const SRect& r);
// How many pixels differ between two pictures; -1 when their sizes differ
// or one is missing.
int ChangedPixels(GdkPixbuf* a, GdkPixbuf* b);
// Grabs the rectangle until it differs from `before` (a grab of the same
// rectangle), for at most `timeoutMs`; the last grab (the caller unrefs
// it), which equals `before` when nothing changed in time.
GdkPixbuf* WaitForScreenChange(const SRect& r, GdkPixbuf* before, int timeoutMs = 10000);
// Saves a picture as <ScreenshotDir>/<name>.png; the path, empty on failure.
std::string SavePng(GdkPixbuf* picture, const std::string& name);
// Saves a picture as the PNG file `path`, packed at zlib's fastest level:
// the same pixels, a larger file, a fraction of the processor time. False
// on failure.
bool WritePng(GdkPixbuf* picture, const std::string& path);

// A test's name for a language and a display scale: "en_US_scale1".
std::string LanguageScaleName(const std::string& language, int scale);

// Runs the dispatcher's loop on this thread until `done` returns true
// (checked every few milliseconds and after each turn) or `timeoutMs` has
// passed. Returns done()'s last answer. The limit is an upper bound only.
bool RunUntil(SDispatcher& dispatcher, const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the loop for a while (to let the desktop settle).
void RunFor(SDispatcher& dispatcher, int ms);

// Synthetic input through XTest, on a connection of its own; each call is
// flushed to the server before it returns.
class XInput {
 public:
  XInput();
  // On the X server `display` (":N") instead of DISPLAY's.
  explicit XInput(std::string display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Connects on first use; false without a server.
  bool IsOpen();
  void MoveTo(int x, int y);
  void Button(int button, bool down);
  void Click(int x, int y, int button = 1);
  // Two clicks of the left button as a hand makes them: both presses and
  // releases go to the server in one flush, so that they carry its times
  // of a moment, however long this process or the server waits for the
  // processor. Two Click calls make one round trip per step, and on a
  // loaded machine their presses can be further apart than a double
  // click's time.
  void DoubleClick(int x, int y);
  void Scroll(int x, int y, bool up);
  // A key by X keysym (XK_*), pressed or released.
  void Key(unsigned long keysym, bool down);
  // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
  void RequestClose(unsigned long xwindow);

 private:
  ::_XDisplay* m_display = nullptr;
  std::string m_name;  // empty: DISPLAY's
};

// What a test on real windows needs before it begins: the process's X
// server (StartDisplay), the synthetic input's connection when `input` is
// given, and GDK opened on the display (screenshots read the screen through
// it). False, with the reason in `error`, when any of them is missing.
bool OpenDisplay(std::string* error, XInput* input = nullptr);

}  // namespace guitest
