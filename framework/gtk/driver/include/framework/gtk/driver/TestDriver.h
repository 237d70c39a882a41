#pragma once
// The test driver of the programs (test builds only): a Unix socket, named
// by the environment variable OLVO_TEST_DRIVER_SOCKET, on which a test asks
// one line at a time and gets one line back. Every request runs on the
// user-interface thread through the dispatcher's blocking hand-off, so it
// is answered also while a modal frame runs its own loop.
//
// Requests (fields separated by tabs):
//   ping                          -> ok
//   idle                          -> ok once the program is idle: no record,
//                                    message or repaint queued and no
//                                    animation running that ends by itself
//                                    (transitions, fades; a loading mark
//                                    runs for ever), found twice a frame
//                                    apart | err busy ... after 10 s
//                                    (Handle: one look, ok | busy ...)
//   idle animations               -> the same for the animations alone (a
//                                    copy's progress may go on)
//   find <path>                   -> ok x y w h visible enabled text | none
//       path: widget names joined by "/", each found below the previous
//       one (the first anywhere); the rectangle is in screen pixels
//   windows                       -> ok {root-name x y w h visible}...
//   png <root-name> <file>        -> ok | err ...  (the frame's picture)
//   files [<path>...]             -> ok   (the next open-files dialog
//                                    answers these; none: a cancel)
//   drop <path> <file>...         -> ok taken | err ...
//   desktop-record                -> ok   (launches are recorded, not run)
//   desktop-list                  -> ok {entry}...
//   open-with                     -> ok installed requests shown x y w h {id}...
//       the desktop's "open with" chooser: whether it is installed, the
//       requests that reached it, its windows on the screen, the open one's
//       rectangle (zeros without one) and the programs it offers
//   open-with pick <id>           -> ok | err ...  (a double click on the
//                                    program's row)
//   open-with cancel | close      -> ok | err ...  (Cancel, or the window
//                                    manager's close)
//   probe <name>                  -> ok value | err unknown probe
//   act <name>                    -> ok | err unknown action  (a step the
//                                    program offers, as its user would ask
//                                    for it again)
//   texts <path> {name}           -> ok {frame|widget|class|text|reason}...
//                                    | err ...  (the frame's tree painted
//                                    once with the text checks of
//                                    framework/STextAudit.h, the names
//                                    given kept whole: what they found)
//   pictures hold | release       -> ok  (held: the windows' pictures are
//                                    kept from the screen, as by a desktop
//                                    too busy to show them; released: each
//                                    window shows its last. The variable
//                                    OLVO_TEST_HOLD_PICTURES=1 holds them
//                                    from the program's start)
//   crash                         -> no answer: a fault (SIGSEGV) on the
//                                    user-interface thread, for the crash
//                                    handler's whole road
// Clicks and keys are real input from the test (XTest), not requests.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/SDispatcher.h"
#include "olvo/cstring.h"

class SWindowBase;
class IFileChooserHost;

namespace olvodriver {

inline constexpr const char kSocketVariable[] = "OLVO_TEST_DRIVER_SOCKET";
inline constexpr const char kHoldPicturesVariable[] = "OLVO_TEST_HOLD_PICTURES";

class TestDriver : public IDispatcherInvokeDelegate {
 public:
  // A driver for the socket the environment names, not listening yet; null
  // without one. It installs the scripted file chooser into the host
  // services, which the program's threads read and which are written only
  // before any of them starts: a program makes its driver first, before it
  // builds itself, and calls Listen once built.
  static std::unique_ptr<TestDriver> FromEnvironment();
  // Installs the scripted file chooser and listens on `socketPath`, as
  // Listen does. User-interface thread, before any other thread runs.
  explicit TestDriver(const std::string& socketPath, int takeOverMs = 10000);
  ~TestDriver() override;
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  bool IsListening() const { return m_listenFd >= 0; }
  // Makes the socket and answers requests on it from now on; false when it
  // cannot be made. A socket another program serves is awaited for
  // `takeOverMs` (the program that started this one may be ending), then
  // left to it. Changes no host service.
  bool Listen(int takeOverMs = 10000);

  // The text the program shows in a widget (the driver knows no controls).
  using TextReader = std::function<CString(SWindowBase*)>;
  void SetTextReader(TextReader reader) { m_textReader = std::move(reader); }
  // A named value the program reports on request (user-interface thread).
  using Probe = std::function<std::string()>;
  void AddProbe(const std::string& name, Probe probe) { m_probes[name] = std::move(probe); }
  // A named step the program runs on request (user-interface thread).
  using Action = std::function<void()>;
  void AddAction(const std::string& name, Action action) { m_actions[name] = std::move(action); }

  // Answers one request (user-interface thread); for tests of the driver.
  std::string Handle(const std::string& line);

  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 private:
  class ScriptedChooser;
  class Recorder;
  struct NotListening {};
  TestDriver(const std::string& socketPath, NotListening);
  static constexpr int kIdleWaitMs = 10000;  // then "err busy": the session asks again
  void Serve();
  void ServeConnection(int fd);
  // One request answered on the user-interface thread (driver thread).
  std::string Ask(const std::string& line);
  // Looks until the program is idle, or gives up (driver thread).
  std::string AwaitIdle(const std::string& line);

  std::string m_path;
  int m_listenFd = -1;
  int m_wakeFds[2] = {-1, -1};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  TextReader m_textReader;
  std::map<std::string, Probe> m_probes;
  std::map<std::string, Action> m_actions;
  std::unique_ptr<ScriptedChooser> m_chooser;
  IFileChooserHost* m_realChooser = nullptr;
  std::shared_ptr<Recorder> m_recorder;
};

}  // namespace olvodriver
