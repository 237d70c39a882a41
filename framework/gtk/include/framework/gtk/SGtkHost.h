#pragma once
// The desktop host of the programs: GTK 3 on the X11 backend. One object
// per process, made on the user-interface thread before the dispatcher and
// kept until after it is gone. While it lives it is the installed host: the
// run loop waits on the GLib main context, frames get undecorated GTK
// windows, timers are GLib timeouts, and the clock is GLib's monotonic time.
//
// Nothing of GTK is called off the thread that made the host (debug builds
// check it); WakeUp and GetTickCount, which the dispatcher calls from any
// thread, only wake the main context and read GLib's clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "framework/SHost.h"
#include "framework/host/IWindowHost.h"

class SGtkFileChooserHost;
class SGtkOpenWithChooser;
class SGtkWebViewHost;
class SGtkHostWindow;
typedef struct _GMainContext GMainContext;

struct SGtkHostOptions {
  // The screen's horizontal DPI to use instead of the desktop's (0: ask the
  // desktop). Lets a user or a test run the program at the double scale.
  int dpiOverride = 0;
};

class SGtkHost : public IHostLoop, public IClock, public IHostQueries, public IWindowHost {
 public:
  // Opens the display. Check IsOpen: without an X display there is no host
  // (and nothing is installed).
  explicit SGtkHost(const SGtkHostOptions& options = SGtkHostOptions());
  ~SGtkHost() override;
  SGtkHost(const SGtkHost&) = delete;
  SGtkHost& operator=(const SGtkHost&) = delete;

  bool IsOpen() const { return m_open; }
  // Whether a compositing manager runs: layered windows then get per-pixel
  // alpha; without one they are drawn over a neutral colour.
  bool IsComposited() const;

  // ---- IHostLoop
  bool PumpPending() override;
  void WaitForWork(DWORD timeoutMs) override;
  void WakeUp() override;
  // ---- IClock
  DWORD GetTickCount() override;
  // ---- IHostQueries
  int GetScreenDpiX() override { return m_dpi; }
  SPoint GetCursorPos() override;
  BOOL IsKeyDown(UINT vk) override;
  SRect GetWorkArea(const SPoint& point) override;
  uint32_t GetInputClock(HWND window) override;
  bool NotifyPresented(HWND window, UINT message) override;
  // ---- IWindowHost
  IHostWindow* CreateHostWindow(const SHostWindowParams& params) override;

  // A message-only window for a registered handle (an agent window that
  // workers post and send to): nothing on the screen, but timers that post
  // WM_TIMER to the handle. Owned by the caller.
  IHostWindow* CreateMessageWindow(HWND handle);

  SRect GetMonitorRect(const SPoint& point) override;

  // The live native window of a frame's handle, or null.
  SGtkHostWindow* WindowOf(HWND hwnd) const;

  // How many waits ended and how often the loop was woken (diagnostics).
  long WaitCount() const { return m_waits.load(); }

  // From now on SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a hang-up)
  // run `handler` on this thread, from the loop: the signals' own handler
  // (GLib's) only wakes the loop, and stays async-signal-safe. An empty
  // handler gives the three signals their default action back.
  void OnTerminationSignals(std::function<void()> handler);
  // From now on until the process ends, SIGTERM, SIGINT and SIGHUP do
  // nothing: the end they ask for is under way, and a second one (a
  // desktop repeating its logout signal, Ctrl+C pressed twice) must not cut
  // it short. No signal meets the default action on the way there. Any
  // handler is dropped, and OnTerminationSignals does nothing afterwards;
  // the programs started later begin with the default actions (their
  // starts reset every signal).
  void IgnoreTerminationSignals();
  // The X server's word, read off its input events before GDK turns them
  // into its own (which leave it out), that the key's press stamped `time`
  // repeats one the key made before. User-interface thread.
  void NoteServerRepeat(unsigned keycode, uint32_t time);
  // Tests: keeps every window's pictures from the screen while held, as a
  // desktop too busy to show them would; released, each shows its last.
  // User-interface thread.
  static void HoldPictures(bool hold);

 private:
  friend class SGtkHostWindow;
  void Forget(SGtkHostWindow* window);
  // Raises the shown windows owned by `owner` (and theirs) above it.
  void RaiseOwnedWindows(HWND owner);
  // Input bookkeeping of the windows: the modifier and button state of the
  // event handled last, and which of our windows has the focus.
  void NoteInputState(unsigned state, uint32_t time = 0) {
    m_inputState = state;
    m_inputTime = time;
  }
  void NoteKey(UINT vk, bool down);
  // A press of the hardware key stamped `time` by the X server: TRUE when
  // it repeats a press that one of our windows took (the key held since,
  // whichever window had the focus then) or, as the server says, a press
  // made anywhere before (in another program's window, before ours
  // mapped); FALSE for a new press.
  bool NoteKeyPress(unsigned keycode, uint32_t time);
  void NoteKeyRelease(unsigned keycode) { m_keysDown.erase(keycode); }
  void NoteFocus(SGtkHostWindow* window, bool in);
  static int CheckAppActivation(void* self);
  static int OnTerminationSignal(void* source);
  int DetectDpi() const;

  bool m_open = false;
  std::unique_ptr<SGtkFileChooserHost> m_fileChooser;  // installed as the host's file chooser
  std::unique_ptr<SGtkWebViewHost> m_webViews;         // installed as the host's web views
  std::unique_ptr<SGtkOpenWithChooser> m_openWith;     // installed as Tarnic's "open with" chooser
  GMainContext* m_context = nullptr;
  std::thread::id m_thread;
  int m_dpi = 96;
  std::atomic<bool> m_woken{false};
  std::atomic<long> m_waits{0};
  std::map<HWND, SGtkHostWindow*> m_windows;  // UI thread only
  unsigned m_inputState = 0;        // GdkModifierType of the last input event read
  uint32_t m_inputTime = 0;         // the X server's time of that event, if it was a key
  std::set<unsigned> m_keysDown;    // hardware key codes held since a press we took
  // The latest repeated presses the server reported (key code, time), not
  // yet read by a window: GDK may read several events before it hands
  // the first one on.
  struct ServerRepeat {
    unsigned keycode = 0;
    uint32_t time = 0;
  };
  std::array<ServerRepeat, 32> m_serverRepeats{};
  size_t m_nextServerRepeat = 0;
  bool m_filtering = false;         // the X event filter is installed
  static inline SGtkHost* s_open = nullptr;  // the open host of the process
  HWND m_focused = nullptr;         // our window with the keyboard focus
  SGtkHostWindow* m_popupGrab = nullptr;  // the drop-down holding the seat, if any
  HWND m_lastBlurred = nullptr;     // our window that lost it last
  bool m_appActive = false;         // WM_ACTIVATEAPP(1) was posted last
  unsigned m_activationCheck = 0;   // the deferred activation check
  // The sources of the termination signals (UI thread only).
  struct SignalSource {
    SGtkHost* host = nullptr;
    int signal = 0;
    unsigned id = 0;
  };
  std::array<SignalSource, 3> m_signalSources{};
  std::function<void()> m_onTermination;
  bool m_terminationIgnored = false;
};
