#include "framework/gtk/SGtkHost.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/ThreadCheck.h"
#include "framework/gtk/SGtkFileChooser.h"
#include "framework/gtk/SGtkOpenWith.h"
#include "framework/gtk/SGtkWebView.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "framework/gtk/SGtkTimers.h"
#include "tarnic/Log.h"

namespace {
// Host events handled per pump at most, so that a flood of desktop events
// cannot keep the loop from its own queues.
constexpr int kMaxPumpRounds = 64;

GdkMonitor* MonitorAt(const SPoint& point) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gdk_display_get_monitor_at_point(display, static_cast<int>(point.x), static_cast<int>(point.y));
}
// A window that only receives messages: its timers work, the rest of a
// native window's requests have nothing to act on.
class MessageWindow : public IHostWindow {
 public:
  explicit MessageWindow(HWND handle) : m_timers(handle) {}
  void Show(int) override {}
  BOOL IsVisible() const override { return FALSE; }
  SRect GetWindowRect() const override { return SRect(); }
  SSize GetClientSize() const override { return SSize(); }
  SPoint ClientToScreen(const SPoint& point) const override { return point; }
  void Present(cairo_surface_t*, int, BOOL) override {}
  void SetTimer(UINT id, UINT elapseMs) override { m_timers.Set(id, elapseMs); }
  void KillTimer(UINT id) override { m_timers.Kill(id); }
  BOOL SetCapture() override { return FALSE; }
  BOOL ReleaseCapture() override { return FALSE; }
  BOOL TrackMouseLeave() override { return FALSE; }
  void SetCursor(int) override {}
  void Move(int, int) override {}
  void SetBounds(int, int, int, int) override {}
  void BeginResize(int) override {}
  void SetFocus() override {}
  BOOL RegisterDropTarget() override { return FALSE; }

 private:
  SGtkTimers m_timers;
};

}  // namespace

namespace {

int g_xiOpcode = -1;  // the X input extension's major opcode, -1 without it

// Every X event before GDK translates it: the X input extension's key
// presses carry the server's repeat flag, which GDK's key events drop.
// GDK has read the event's data already, for its filters.
GdkFilterReturn ReadServerRepeat(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* e = static_cast<XEvent*>(xevent);
  if (e->type != GenericEvent || e->xcookie.extension != g_xiOpcode || e->xcookie.evtype != XI_KeyPress ||
      e->xcookie.data == nullptr) {
    return GDK_FILTER_CONTINUE;
  }
  const auto* key = static_cast<const XIDeviceEvent*>(e->xcookie.data);
  if ((key->flags & XIKeyRepeat) != 0) {
    static_cast<SGtkHost*>(self)->NoteServerRepeat(static_cast<unsigned>(key->detail),
                                                   static_cast<uint32_t>(key->time));
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

SGtkHost::SGtkHost(const SGtkHostOptions& options) : m_thread(std::this_thread::get_id()) {
  // The framework places its own windows, which only X11 allows; on a
  // Wayland desktop the program runs through XWayland. Said once: GDK
  // keeps (and never frees) each copy.
  static std::once_flag backendChosen;
  std::call_once(backendChosen, [] { gdk_set_allowed_backends("x11"); });
  // The framework draws everything with cairo and makes no GL context. Left
  // alone, GDK asks the X server's GLX as the display opens, to choose its
  // visuals, and so loads the system's GL driver: with Mesa's software
  // renderer, its LLVM, some 45 MiB resident for nothing. GDK reads the
  // setting only while it starts, so the programs this one starts later
  // (the desktop's own, for a file) keep theirs; one the user gave stands.
  // A web page then paints in software.
  //
  // Set before the font loader starts: adding a variable may move the
  // environment's array, and a thread reading it then (the loader reads
  // fontconfig's variables) would read freed memory. Taking the variable
  // away again only clears its slot, the last, so that may run beside it.
  const bool glChosen = std::getenv("GDK_GL") != nullptr;
  if (!glChosen) ::setenv("GDK_GL", "disable", 1);
  // Before GTK starts: the fonts load beside GTK's start and the program's
  // own, rather than holding up the first window's first text.
  StartLoadingFonts();
  const bool started = gtk_init_check(nullptr, nullptr);
  if (!glChosen) ::unsetenv("GDK_GL");
  if (!started) {
    TLOG(3, L"no X display could be opened: the program has no windows");
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    TLOG(3, L"the display is not an X11 display");
    return;
  }
  // The scale is read before GDK's own window scale is pinned to 1: the
  // framework scales its pictures itself, GDK must not scale them again.
  m_dpi = options.dpiOverride > 0 ? options.dpiOverride : DetectDpi();
  gdk_x11_display_set_window_scale(display, 1);
  m_context = g_main_context_ref(g_main_context_default());
  m_open = true;
  s_open = this;
  int event = 0;
  int error = 0;
  if (XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &g_xiOpcode, &event, &error)) {
    gdk_window_add_filter(nullptr, &ReadServerRepeat, this);
    m_filtering = true;
  }

  SHostServices services = SHostServices::Of(this);
  m_fileChooser = std::make_unique<SGtkFileChooserHost>(this);
  services.files = m_fileChooser.get();
  m_webViews = std::make_unique<SGtkWebViewHost>(this);
  services.web = m_webViews.get();
  SHost::Install(services);
  m_openWith = std::make_unique<SGtkOpenWithChooser>();
  const double dpi = m_dpi;
  SetScreenDpiSource([dpi] { return dpi; });
  DetectUIScale();
}

SGtkHost::~SGtkHost() {
  if (!m_open) return;
  if (m_filtering) gdk_window_remove_filter(nullptr, &ReadServerRepeat, this);
  if (s_open == this) s_open = nullptr;
  OnTerminationSignals(nullptr);
  if (m_activationCheck != 0) g_source_remove(m_activationCheck);
  m_openWith.reset();
  SetScreenDpiSource(nullptr);
  SHost::Uninstall();
  if (!m_windows.empty()) TLOG(3, L"%d native windows outlive the host", static_cast<int>(m_windows.size()));
  // Lets GTK finish what the destroyed windows left behind.
  for (int i = 0; i < kMaxPumpRounds && g_main_context_iteration(m_context, FALSE); ++i) {
  }
  g_main_context_unref(m_context);
}

int SGtkHost::DetectDpi() const {
  // The desktop's font resolution (Xft DPI, in 1/1024) times the monitor
  // scale GDK was told about: either one at 2x gives the double scale.
  gint xftDpi = -1;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
  const double base = xftDpi > 0 ? xftDpi / 1024.0 : 96.0;
  int factor = 1;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return static_cast<int>(base * factor + 0.5);
}

bool SGtkHost::IsComposited() const {
  OLVO_ASSERT_UI_THREAD();
  return m_open && gdk_screen_is_composited(gdk_screen_get_default());
}

// ---------------------------------------------------------------- loop

bool SGtkHost::PumpPending() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_open) return false;
  bool any = false;
  for (int i = 0; i < kMaxPumpRounds && g_main_context_iteration(m_context, FALSE); ++i) any = true;
  return any;
}

void SGtkHost::WaitForWork(DWORD timeoutMs) {
  OLVO_ASSERT_UI_THREAD();
  if (!m_open) return;
  if (m_woken.exchange(false) || timeoutMs == 0) return;
  GSource* deadline = nullptr;
  if (timeoutMs != kInfinite) {
    deadline = g_timeout_source_new(timeoutMs);
    g_source_set_callback(deadline, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(deadline, m_context);
  }
  // Returns when a source was dispatched (desktop events, timers, the
  // deadline) or the context was woken by WakeUp.
  g_main_context_iteration(m_context, TRUE);
  if (deadline != nullptr) {
    g_source_destroy(deadline);
    g_source_unref(deadline);
  }
  m_woken.store(false);
  ++m_waits;
}

void SGtkHost::OnTerminationSignals(std::function<void()> handler) {
  OLVO_ASSERT_UI_THREAD();
  if (m_terminationIgnored) return;
  // The last source of a signal gone, GLib gives it its default action back.
  for (SignalSource& source : m_signalSources) {
    if (source.id != 0) g_source_remove(source.id);
    source = SignalSource();
  }
  m_onTermination = std::move(handler);
  if (!m_open || !m_onTermination) return;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (size_t i = 0; i < m_signalSources.size(); ++i) {
    SignalSource& source = m_signalSources[i];
    source.host = this;
    source.signal = signals[i];
    source.id = g_unix_signal_add(source.signal, &SGtkHost::OnTerminationSignal, &source);
  }
}

void SGtkHost::IgnoreTerminationSignals() {
  OLVO_ASSERT_UI_THREAD();
  if (m_terminationIgnored) return;
  // GLib gives a signal its default action back when its last source goes:
  // a source that never goes keeps that from happening. Added while the
  // host's own still stand, and the signal ignored before those go, so
  // that it meets GLib's handler or nothing, never the default.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    (void)g_unix_signal_add(signal, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(signal, &ignore, nullptr);
  }
  OnTerminationSignals(nullptr);
  m_terminationIgnored = true;
}

int SGtkHost::OnTerminationSignal(void* data) {
  const SignalSource& source = *static_cast<SignalSource*>(data);
  TLOG(1, L"signal %d: the program is asked to end", source.signal);
  // Copied: the handler may set another one.
  if (const std::function<void()> handler = source.host->m_onTermination) handler();
  return G_SOURCE_CONTINUE;
}

void SGtkHost::WakeUp() {
  m_woken.store(true);
  if (m_context != nullptr) g_main_context_wakeup(m_context);
}

DWORD SGtkHost::GetTickCount() { return static_cast<DWORD>(g_get_monotonic_time() / 1000); }

// ---------------------------------------------------------------- queries

SPoint SGtkHost::GetCursorPos() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_open) return SPoint();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return SPoint();
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return SPoint(x, y);
}

SRect SGtkHost::GetMonitorRect(const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  GdkMonitor* monitor = m_open ? MonitorAt(point) : nullptr;
  if (monitor == nullptr) return SRect();
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return SRect(r.x, r.y, r.width, r.height);
}

// ---------------------------------------------------------------- windows

IHostWindow* SGtkHost::CreateHostWindow(const SHostWindowParams& params) {
  OLVO_ASSERT_UI_THREAD();
  if (!m_open) return nullptr;
  auto* window = new SGtkHostWindow(this, params);
  m_windows[params.handle] = window;
  return window;
}

IHostWindow* SGtkHost::CreateMessageWindow(HWND handle) {
  OLVO_ASSERT_UI_THREAD();
  return m_open && handle != nullptr ? new MessageWindow(handle) : nullptr;
}

SGtkHostWindow* SGtkHost::WindowOf(HWND hwnd) const {
  OLVO_ASSERT_UI_THREAD();
  auto it = m_windows.find(hwnd);
  return it != m_windows.end() ? it->second : nullptr;
}

void SGtkHost::RaiseOwnedWindows(HWND owner) {
  OLVO_ASSERT_UI_THREAD();
  for (const auto& [hwnd, window] : m_windows) {
    if (window->Owner() != owner || hwnd == owner || !window->IsVisible()) continue;
    if (GdkWindow* gw = gtk_widget_get_window(window->Widget())) gdk_window_raise(gw);
    RaiseOwnedWindows(hwnd);
  }
}

void SGtkHost::Forget(SGtkHostWindow* window) {
  OLVO_ASSERT_UI_THREAD();
  auto it = m_windows.find(window->Handle());
  if (it != m_windows.end() && it->second == window) m_windows.erase(it);
  if (m_popupGrab == window) m_popupGrab = nullptr;
}

// ---------------------------------------------------------------- input state

BOOL SGtkHost::IsKeyDown(UINT vk) {
  OLVO_ASSERT_UI_THREAD();
  unsigned mask = 0;
  switch (vk) {
    case VK_SHIFT: mask = GDK_SHIFT_MASK; break;
    case VK_CONTROL: mask = GDK_CONTROL_MASK; break;
    case VK_MENU: mask = GDK_MOD1_MASK; break;
    case VK_LBUTTON: mask = GDK_BUTTON1_MASK; break;
    case VK_RBUTTON: mask = GDK_BUTTON3_MASK; break;
    default: return FALSE;
  }
  // As of the input message being handled: the events read since (a
  // modifier released after the letter it went with) are not in it yet.
  unsigned state = m_inputState;
  if (SDispatcher* d = SDispatcher::GetInstance()) (void)d->GetDeliveredInputState(&state);
  return (state & mask) != 0 ? TRUE : FALSE;
}

void SGtkHost::NoteKey(UINT vk, bool down) {
  OLVO_ASSERT_UI_THREAD();
  // A modifier's own event carries the state from before it.
  unsigned mask = 0;
  if (vk == VK_SHIFT) mask = GDK_SHIFT_MASK;
  if (vk == VK_CONTROL) mask = GDK_CONTROL_MASK;
  if (vk == VK_MENU) mask = GDK_MOD1_MASK;
  if (down) {
    m_inputState |= mask;
  } else {
    m_inputState &= ~mask;
  }
}

bool SGtkHost::NoteKeyPress(unsigned keycode, uint32_t time) {
  OLVO_ASSERT_UI_THREAD();
  bool serverRepeat = false;
  for (ServerRepeat& r : m_serverRepeats) {
    if (r.keycode == keycode && r.time == time && r.keycode != 0) {
      serverRepeat = true;
      r = ServerRepeat{};
    }
  }
  return !m_keysDown.insert(keycode).second || serverRepeat;
}

void SGtkHost::NoteServerRepeat(unsigned keycode, uint32_t time) {
  m_serverRepeats[m_nextServerRepeat] = ServerRepeat{keycode, time};
  m_nextServerRepeat = (m_nextServerRepeat + 1) % m_serverRepeats.size();
}

void SGtkHost::NoteFocus(SGtkHostWindow* window, bool in) {
  OLVO_ASSERT_UI_THREAD();
  if (in) {
    // Keys released while none of our windows had the focus sent us no
    // release: only those the keyboard holds now are still held.
    GdkDisplay* display = gdk_display_get_default();
    if (!m_keysDown.empty() && display != nullptr && GDK_IS_X11_DISPLAY(display)) {
      char held[32] = {};
      XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), held);
      std::erase_if(m_keysDown, [&held](unsigned code) {
        return code >= 256 || (held[code / 8] & (1 << (code % 8))) == 0;
      });
    }
    m_focused = window->Handle();
  } else {
    if (m_focused == window->Handle()) m_focused = nullptr;
    m_lastBlurred = window->Handle();
  }
  // Whether the program as a whole gained or lost the focus is decided a
  // turn later, so that the focus moving between two of our windows
  // (out of one, into the other) says nothing.
  if (m_activationCheck == 0) m_activationCheck = g_idle_add(&SGtkHost::CheckAppActivation, this);
}

int SGtkHost::CheckAppActivation(void* self) {
  OLVO_ASSERT_UI_THREAD();
  auto* host = static_cast<SGtkHost*>(self);
  host->m_activationCheck = 0;
  const bool active = host->m_focused != nullptr;
  if (active == host->m_appActive) return G_SOURCE_REMOVE;
  host->m_appActive = active;
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    for (const auto& [hwnd, window] : host->m_windows) d->PostMessage(hwnd, WM_ACTIVATEAPP, active ? 1 : 0, 0);
  }
  return G_SOURCE_REMOVE;
}

uint32_t SGtkHost::GetInputClock(HWND window) {
  OLVO_ASSERT_UI_THREAD();
  const auto found = m_windows.find(window);
  GdkWindow* w = found != m_windows.end() ? gtk_widget_get_window(found->second->Widget()) : nullptr;
  // One round trip to the server, which answers with its time: the key
  // events it stamped before were sent before this moment, read or not.
  if (w == nullptr || !GDK_IS_X11_WINDOW(w)) return 0;
  return gdk_x11_get_server_time(w);
}

bool SGtkHost::NotifyPresented(HWND window, UINT message) {
  OLVO_ASSERT_UI_THREAD();
  const auto found = m_windows.find(window);
  if (found == m_windows.end()) return false;
  found->second->NotifyPresented(message);
  return true;
}

void SGtkHost::HoldPictures(bool hold) {
  OLVO_ASSERT_UI_THREAD();
  SGtkHostWindow::HoldPictures(hold);
  if (hold || s_open == nullptr) return;
  // A copy: showing a picture may make or end windows.
  std::vector<SGtkHostWindow*> windows;
  for (const auto& entry : s_open->m_windows) windows.push_back(entry.second);
  for (SGtkHostWindow* window : windows) {
    if (s_open->m_windows.count(window->Handle()) != 0) window->ShowHeldPicture();
  }
}

SRect SGtkHost::GetWorkArea(const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  GdkMonitor* monitor = m_open ? MonitorAt(point) : nullptr;
  if (monitor == nullptr) return SRect();
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  return SRect(r.x, r.y, r.width, r.height);
}
