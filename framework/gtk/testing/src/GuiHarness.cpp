/*
 * Gives GUI tests an X server of their own, simulated mouse and keyboard input, and pictures of
 * the screen. StartDisplay starts one Xvfb for the test process and points DISPLAY at it; GDK and
 * XInput objects without a display name connect through that variable, so the server has to come
 * first, an order OpenDisplay keeps. An XScreen runs a further server beside it, reached by its
 * name alone, to check where a program places its window. The grabbing functions hand out pixbufs
 * that the caller must unref, and RunUntil keeps the dispatcher turning while a test waits.
 */
#include "framework/gtk/testing/GuiHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace guitest {

namespace {

// Declared ahead because StartXvfb needs it to clean up when the server reports no display.
void StopXvfb(pid_t* pid);

// Starts Xvfb with one screen of `width` x `height`: its process and
// display name (":N"). The server picks a free display number and writes it
// to a pipe once it accepts connections, so parallel test processes never
// clash. It dies with the test process, however that ends, and writes into
// none of its outputs.
bool StartXvfb(int width, int height, pid_t* pid, std::string* display, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "pipe: " + std::string(std::strerror(errno));
    return false;
  }
  // Xvfb gets the pipe's write end as a number on its command line; the descriptor stays open
  // across exec because pipe() sets no close-on-exec flag.
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -noreset the server keeps its state when the last client leaves; a reset would drop root
  // window properties between two connections.
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                        "-nolisten", "tcp", "-noreset", nullptr};
  const pid_t parent = getpid();
  *pid = fork();
  if (*pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, no death signal would come any more; the
    // changed parent id shows that, and the child leaves by itself.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(fds[0]);
    execvp("Xvfb", const_cast<char**>(argv));
    _exit(127);
  }
  // The parent's copy of the write end has to go: while it is open, the read below would never see
  // the end of the pipe if Xvfb quits without writing.
  close(fds[1]);
  if (*pid < 0) {
    close(fds[0]);
    *pid = 0;
    *error = "cannot start Xvfb: " + std::string(std::strerror(errno));
    return false;
  }
  // Reads up to the line break: "99" and a break give display ":99". If exec failed, the pipe just
  // ends and the number stays empty.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    StopXvfb(pid);
    *error = "Xvfb did not report a display";
    return false;
  }
  *display = ":" + number;
  return true;
}

// Ends the server and reaps it, so that no zombie stays behind. Waits without a time limit. The id
// becomes 0, which makes a second call do nothing.
void StopXvfb(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  int status = 0;
  waitpid(*pid, &status, 0);
  *pid = 0;
}

// The X server of the test process, stopped when the process ends.
class XServer {
 public:
  ~XServer() { StopXvfb(&m_pid); }

  // The first call decides for the whole process. After a success, later calls return true
  // whatever size they ask for: 800 x 600 after 1280 x 1024 leaves the larger screen. A failure is
  // remembered too and reported again without another try. The lock keeps two threads from
  // starting two servers.
  bool Start(std::string* error, int width, int height) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pid > 0) return true;
    if (!m_error.empty()) {
      *error = m_error;
      return false;
    }
    std::string display;
    if (!StartXvfb(width, height, &m_pid, &display, &m_error)) {
      *error = m_error;
      return false;
    }
    // Replaces a display the user may have set. Programs started later inherit these variables,
    // and GDK reads them when it is initialised, so they must be set before that.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The web engine under Xvfb, as root in CI: no GPU, so no accelerated
    // compositing and no DMA-BUF renderer (software painting instead), and
    // no bubblewrap sandbox, which cannot be set up as root in a container.
    // These are the variables the installed WebKitGTK reads; the programs
    // themselves never set them.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    return true;
  }

 private:
  std::mutex m_lock;
  pid_t m_pid = 0;
  std::string m_error;
};

XServer g_server;

}  // namespace

// Unlike StartDisplay, leaves DISPLAY alone: the new server is known only by m_name. m_pid is
// taken over only on success; otherwise the reason is in m_error.
XScreen::XScreen(int width, int height) : m_width(width), m_height(height) {
  pid_t pid = 0;
  if (StartXvfb(width, height, &pid, &m_name, &m_error)) m_pid = pid;
}

// A panel of 0 leaves the screen without a reserved strip. A panel that cannot be reserved is
// reported through m_error, although the server itself runs.
XScreen::XScreen(const ScreenCase& c) : XScreen(c.width, c.height) {
  if (Ok() && c.panel > 0 && !ReserveTop(c.panel)) m_error = "the panel could not be reserved";
}

XScreen::~XScreen() {
  pid_t pid = m_pid;
  StopXvfb(&pid);
}

// Looks at the direct children of the root window, which is where a program's top-level windows
// are when no window manager puts frames around them. Returns 0 when none fits. `rect` may be
// null; it is left untouched when the display cannot be opened.
unsigned long ShownWindowOf(const std::string& display, int pid, SRect* rect) {
  Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (x == nullptr) return 0;
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long best = 0;
  SRect bestRect;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) != Success) {
        continue;
      }
      // Xlib delivers 32-bit property items as longs, also where a long has 64 bits, hence the
      // cast.
      const bool ours = data != nullptr && items == 1 && format == 32 && *reinterpret_cast<long*>(data) == pid;
      if (data != nullptr) XFree(data);
      // The largest window wins, so an 800 x 600 main window is preferred to a 200 x 100 popup. At
      // equal areas the earlier child stays. The product is taken in double, beyond the range of
      // int.
      if (ours && static_cast<double>(a.width) * a.height > bestRect.Width() * bestRect.Height()) {
        best = children[i];
        bestRect = SRect(a.x, a.y, a.width, a.height);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(x);
  if (rect != nullptr) *rect = bestRect;
  return best;
}

// Looks every 200 ms until two looks in a row give the same non-empty rectangle, so a window that
// is still being moved or resized is not measured halfway. Even a window that is already at rest
// costs one such pause.
SRect XScreen::WindowOf(int pid, int timeoutMs) const {
  if (!Ok()) return SRect();
  auto largest = [&] {
    SRect r;
    ShownWindowOf(m_name, pid, &r);
    return r;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  SRect last;
  SRect now = largest();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    last = now;
    now = largest();
    if (now.Width() > 0 && now == last) break;
  }
  // When the time ran out between two different looks, the result is empty, as it is when there
  // was no window.
  return now == last ? now : SRect();
}

// Returns "" for a window in its place, otherwise a sentence for the test's failure message. In a
// work area of 1280 x 984 at (0, 40), a 400 x 300 window belongs at (440, 382): (1280 - 400) / 2 =
// 440 and 40 + (984 - 300) / 2 = 382.
std::string XScreen::MisplacedWindowOf(int pid, SRect* placed) const {
  const SRect r = WindowOf(pid);
  if (placed != nullptr) *placed = r;
  if (r.Width() <= 0) return "no window of the program on the screen";
  const SRect work = WorkArea();
  const SPoint centred =
      CentredOrAtTheCorner(r.Size(), static_cast<int>(work.Width()), static_cast<int>(work.Height()));
  const SPoint belongs(work.left + centred.x, work.top + centred.y);
  const bool whole = r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
  if (r.TopLeft() == belongs && whole) return "";
  auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
  const std::string lies = "the window lies at (" + n(r.left) + ", " + n(r.top) + "), " + n(r.Width()) + " x " +
                           n(r.Height());
  // A wrong position is named first. A window larger than the work area can lie at the right
  // corner and still stick out, which the last message covers.
  if (!(r.TopLeft() == belongs)) return lies + ", instead of at (" + n(belongs.x) + ", " + n(belongs.y) + ")";
  return lies + ", beyond the work area of " + n(work.Width()) + " x " + n(work.Height()) + " at (" + n(work.left) +
         ", " + n(work.top) + ")";
}

// Plays the part of a window manager with a panel by publishing the desktop hints that toolkits
// read from the root window. The hints stay after this connection closes.
bool XScreen::ReserveTop(int pixels) {
  if (!Ok()) return false;
  Display* x = XOpenDisplay(m_name.c_str());
  if (x == nullptr) return false;
  const Window root = DefaultRootWindow(x);
  // The check window outlives this connection, as a window manager's does
  // while it runs: GDK reads the desktop's hints only while it is there.
  XSetCloseDownMode(x, RetainPermanent);
  const Window check = XCreateSimpleWindow(x, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  // The property must be on both the root and the check window, each naming the check window; that
  // is how clients tell a live window manager from a stale hint.
  XChangeProperty(x, check, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                  1);
  XChangeProperty(x, root, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                  1);
  const Atom workAreaAtom = XInternAtom(x, "_NET_WORKAREA", False);
  // GDK uses the work area only if this list names it. Format 32 data is passed to Xlib as an
  // array of long, here and below.
  const long supported[] = {static_cast<long>(workAreaAtom)};
  XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), 1);
  const long desktops[] = {1};
  XChangeProperty(x, root, XInternAtom(x, "_NET_NUMBER_OF_DESKTOPS", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(desktops), 1);
  const long current[] = {0};
  XChangeProperty(x, root, XInternAtom(x, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(current), 1);
  // Left, top, width and height for the single desktop: 40 pixels on a 1280 x 1024 screen give 0,
  // 40, 1280, 984.
  const long area[] = {0, pixels, m_width, m_height - pixels};
  XChangeProperty(x, root, workAreaAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area),
                  4);
  XSync(x, False);
  XCloseDisplay(x);
  m_top = pixels;
  return true;
}

// Opens a GDK connection of its own to this screen and closes it again, so the default display is
// not involved. Returns the picture's path, or "" when a step failed.
std::string XScreen::SaveScreen(const std::string& name) const {
  if (!Ok()) return "";
  GdkDisplay* display = gdk_display_open(m_name.c_str());
  if (display == nullptr) return "";
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  gdk_display_sync(display);
  GdkPixbuf* shot = root != nullptr ? gdk_pixbuf_get_from_window(root, 0, 0, m_width, m_height) : nullptr;
  const std::string path = shot != nullptr ? SavePng(shot, name) : "";
  if (shot != nullptr) g_object_unref(shot);
  gdk_display_close(display);
  return path;
}

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Each axis is handled by itself. A window of 401 on a screen of 1280 starts at 439, rounded down
// from 439.5; one of 1400 starts at 0, which keeps its top left corner on the screen.
SPoint CentredOrAtTheCorner(const SSize& size, int width, int height) {
  auto axis = [](double window, int screen) { return window <= screen ? std::floor((screen - window) / 2) : 0.0; };
  return SPoint(axis(size.width, width), axis(size.height, height));
}

bool StartDisplay(std::string* error) { return StartDisplay(error, 1280, 1024); }

bool StartDisplay(std::string* error, int width, int height) {
  std::string ignored;
  return g_server.Start(error != nullptr ? error : &ignored, width, height);
}

// `input` may be null when a test sends no clicks or keys. Its connection is opened only after the
// server runs.
bool OpenDisplay(std::string* error, XInput* input) {
  std::string ignored;
  std::string& reason = error != nullptr ? *error : ignored;
  if (!StartDisplay(&reason)) return false;
  if (input != nullptr && !input->IsOpen()) {
    reason = "no XTest connection to the display";
    return false;
  }
  // GDK is initialised once per process; later calls get the first answer again.
  static const bool gdkOpen = gdk_init_check(nullptr, nullptr) != FALSE;
  if (!gdkOpen) reason = "GDK cannot open the display";
  return gdkOpen;
}

// The result of mkdir is ignored since the folder usually exists; only its last level is created.
std::string ScreenshotDir() {
  const std::string dir = OLVO_GUI_SCREENSHOT_DIR;
  mkdir(dir.c_str(), 0755);
  return dir;
}

// The sync lets the server handle this connection's queued drawing before the pixels are read.
// Needs GDK to be open, see OpenDisplay; null when the grab failed.
GdkPixbuf* GrabScreen(int x, int y, int width, int height) {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return nullptr;
  gdk_display_sync(gdk_display_get_default());
  return gdk_pixbuf_get_from_window(root, x, y, width, height);
}

// Fractions are widened to whole pixels: left 10.5 and width 20.2 read 21 columns from x = 10.
GdkPixbuf* GrabScreen(const SRect& r) {
  return GrabScreen(static_cast<int>(std::floor(r.left)), static_cast<int>(std::floor(r.top)),
                    static_cast<int>(std::ceil(r.Width())), static_cast<int>(std::ceil(r.Height())));
}

// Counts pixels that differ in colour, ignoring alpha. -1 means the pictures cannot be compared,
// because one is null or their sizes or channels differ. Rows are stepped by each picture's own
// stride, as they may be padded.
int ChangedPixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (a == nullptr || b == nullptr) return -1;
  const int w = gdk_pixbuf_get_width(a);
  const int h = gdk_pixbuf_get_height(a);
  const int channels = gdk_pixbuf_get_n_channels(a);
  if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) || channels != gdk_pixbuf_get_n_channels(b)) {
    return -1;
  }
  const guchar* pa = gdk_pixbuf_read_pixels(a);
  const guchar* pb = gdk_pixbuf_read_pixels(b);
  const int strideA = gdk_pixbuf_get_rowstride(a);
  const int strideB = gdk_pixbuf_get_rowstride(b);
  int changed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* ca = pa + y * strideA + x * channels;
      const guchar* cb = pb + y * strideB + x * channels;
      changed += std::memcmp(ca, cb, static_cast<size_t>(std::min(channels, 3))) != 0 ? 1 : 0;
    }
  }
  return changed;
}

// Returns the last grab also when the time is up, so the caller has to compare it to learn whether
// anything changed. A grab that cannot be compared (-1) ends the wait as well.
GdkPixbuf* WaitForScreenChange(const SRect& r, GdkPixbuf* before, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    GdkPixbuf* now = GrabScreen(r);
    if (ChangedPixels(before, now) != 0 || std::chrono::steady_clock::now() >= end) return now;
    if (now != nullptr) g_object_unref(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// "pt-BR" at 150 becomes "pt_BR_scale150".
std::string LanguageScaleName(const std::string& language, int scale) {
  std::string name = language + "_scale" + std::to_string(scale);
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

bool WritePng(GdkPixbuf* picture, const std::string& path) {
  if (picture == nullptr) return false;
  GError* error = nullptr;
  if (!gdk_pixbuf_save(picture, path.c_str(), "png", &error, "compression", "1", nullptr)) {
    g_clear_error(&error);
    return false;
  }
  return true;
}

std::string SavePng(GdkPixbuf* picture, const std::string& name) {
  const std::string path = ScreenshotDir() + "/" + name + ".png";
  return WritePng(picture, path) ? path : "";
}

// Runs a nested message loop, so the program's own events are handled while waiting. The state
// lives on this stack, which is why the source must be removed before returning.
bool RunUntil(SDispatcher& dispatcher, const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  struct State {
    SDispatcherFrame frame;
    const std::function<bool()>* done;
    gint64 deadline;
  } state{SDispatcherFrame(), &done, g_get_monotonic_time() + gint64(timeoutMs) * 1000};
  // A turn of the loop ends with every GLib dispatch, so a short check
  // source both polls the condition and bounds the wait.
  const guint source = g_timeout_add(
      2,
      [](gpointer data) -> gboolean {
        // The source stays installed even after it ended the frame; g_source_remove below would
        // complain about one that was already gone.
        auto* s = static_cast<State*>(data);
        if ((*s->done)() || g_get_monotonic_time() >= s->deadline) s->frame.m_continue = FALSE;
        return G_SOURCE_CONTINUE;
      },
      &state);
  dispatcher.RunMessageLoop(&state.frame);
  g_source_remove(source);
  // Asked once more, so a condition that came true right at the deadline still counts.
  return done();
}

void RunFor(SDispatcher& dispatcher, int ms) {
  RunUntil(dispatcher, [] { return false; }, ms);
}

XInput::XInput() = default;

XInput::XInput(std::string display) : m_name(std::move(display)) {}

bool XInput::IsOpen() {
  // Opened on first use, so that the object can exist before the server.
  if (m_display == nullptr) m_display = XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str());
  return m_display != nullptr;
}

XInput::~XInput() {
  if (m_display != nullptr) XCloseDisplay(m_display);
}

void XInput::MoveTo(int x, int y) {
  if (!IsOpen()) return;
  // Screen -1 means the one the pointer is on. XSync returns once the server has handled the
  // event, so a request another connection sends afterwards finds it done.
  XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
  XSync(m_display, False);
}

void XInput::Button(int button, bool down) {
  if (!IsOpen()) return;
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XSync(m_display, False);
}

void XInput::Click(int x, int y, int button) {
  MoveTo(x, y);
  Button(button, true);
  Button(button, false);
}

// Sends both clicks in one batch with a single sync at the end, which keeps them close enough
// together to count as a double click.
void XInput::DoubleClick(int x, int y) {
  MoveTo(x, y);
  if (!IsOpen()) return;
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
  }
  XSync(m_display, False);
}

// X reports the wheel as buttons: 4 is up and 5 is down.
void XInput::Scroll(int x, int y, bool up) { Click(x, y, up ? 4 : 5); }

// A keysym that no key carries is skipped. Shift is not added: "a" and "A" are on the same key, so
// the caller presses Shift itself.
void XInput::Key(unsigned long keysym, bool down) {
  if (!IsOpen()) return;
  const KeyCode code = XKeysymToKeycode(m_display, keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
  XSync(m_display, False);
}

// Asks the window to close as a window manager does, which leaves the program free to refuse or to
// ask first. With no event mask the message goes to the client that created the window.
void XInput::RequestClose(unsigned long xwindow) {
  if (!IsOpen()) return;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = xwindow;
  event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(m_display, xwindow, False, NoEventMask, &event);
  XSync(m_display, False);
}

}  // namespace guitest
