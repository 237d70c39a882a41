#pragma once
// A program under test (gui and e2e tests): started as a child process on
// the harness's X server, with XDG folders of its own (so parallel tests
// never share a lock or settings), its test driver on a Unix socket, and
// its standard error kept in a file. The session talks to the driver one
// request at a time; clicks and keys come from guitest::XInput.
//
// A session ends its program (SIGTERM, then SIGKILL) and removes its folder
// when it goes.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/SGeometry.h"
#include "olvo/settings_store.h"

namespace guitest {

struct WidgetState {
  bool found = false;
  SRect rect;  // screen pixels
  bool visible = false;
  bool enabled = false;
  std::string text;
};

class ProgramSession {
 public:
  // `folder`: the XDG folders' parent; empty makes a fresh one that the
  // session owns. Two sessions given the same folder are two starts of the
  // program by one user.
  explicit ProgramSession(std::string folder = "");
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Starts the program (StartDisplay first). Extra variables go into its
  // environment; OLVO_TEST_FAST_TIMINGS is set unless given.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string* error,
             const std::map<std::string, std::string>& extraEnv = {});
  // Takes over a program that another program of the test started (an
  // updater, a crash sender, a program an installer starts): it inherited
  // the starter's folders and driver socket. Its end can only be waited for
  // once this process is its parent, so the test process must have called
  // AdoptOrphans before the starter ended.
  void Adopt(pid_t pid);
  // Makes this process the parent of the programs whose parent ends (the
  // child subreaper), so that sessions can Adopt them. False when refused.
  static bool AdoptOrphans();
  // Waits for the driver to answer (the window exists then), trying every
  // `pollMs`. False when the program ended first or `timeoutMs` passed. The
  // default is generous: a sanitizer build starting beside other programs'
  // tests on a loaded machine can take tens of seconds.
  bool WaitForDriver(int timeoutMs = 60000, int pollMs = 20);
  // One request, one reply line (without its line break); "" when the
  // driver is gone, the program ended, or it stopped getting on (no
  // processor time used or awaited for 20 s). A slow reply of a program
  // that gets on, however slow, is awaited.
  std::string Request(const std::string& line);
  WidgetState Find(const std::string& path);
  // Polls Find until `done` holds (or the time is up); its last answer.
  bool WaitFor(const std::string& path, const std::function<bool(const WidgetState&)>& done,
               int timeoutMs = 10000);
  // Waits until the program is idle (the driver's "idle": nothing queued,
  // no transition running), as before a click or a screenshot. False when
  // the program ended first or `timeoutMs` passed.
  bool WaitForIdle(int timeoutMs = 60000);
  // Waits until no transition (or other animation that ends by itself)
  // runs; work such as a copy's progress may go on meanwhile.
  bool WaitForTransitions(int timeoutMs = 60000);
  // Polls a probe until it answers `value`.
  bool WaitForProbe(const std::string& name, const std::string& value, int timeoutMs = 10000);
  std::string Probe(const std::string& name);

  // Waits for the program to end; its exit code, or -1 (time up or killed
  // by a signal, then `signal` says which).
  int WaitForExit(int timeoutMs, int* signal = nullptr);
  bool IsRunning();
  void Kill(int signal);
  pid_t Pid() const { return m_pid; }
  // What the program wrote to standard error so far.
  std::string ErrorOutput() const;
  const std::string& Folder() const { return m_folder; }
  // The program's settings store ("registry"), to prepare before a start.
  olvo::SettingsStore Store() const { return olvo::SettingsStore(m_folder + "/config/Pellarin/registry.json"); }
  std::string SocketPath() const { return m_folder + "/runtime/driver.sock"; }

 private:
  void Disconnect();
  bool AwaitIdle(const std::string& request, int timeoutMs);

  std::string m_folder;
  bool m_ownsFolder = false;
  pid_t m_pid = -1;
  int m_exitStatus = -1;
  bool m_reaped = false;
  int m_fd = -1;
  std::string m_pending;
};

}  // namespace guitest
