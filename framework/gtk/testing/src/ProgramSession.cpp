/*
 * Runs a program under test as a separate process and drives it over a Unix socket with one-line
 * requests and one-line replies. A process comes from Start or Adopt, then WaitForDriver connects
 * and gets a ping answered; after that the queries and idle waits go through Request, which keeps
 * bytes read too far in m_pending. A failed exchange drops the connection, and requests then
 * answer "" until WaitForDriver connects again. IsRunning is where an ended child is collected and
 * its status stored, so the waiting loops call it to notice an end early.
 */
#include "framework/gtk/testing/ProgramSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "framework/gtk/testing/GuiHarness.h"

extern char** environ;

namespace guitest {

namespace {

using Clock = std::chrono::steady_clock;

// A trailing empty field is lost, because getline finds nothing after the last tab: "ok\t1\t"
// gives "ok" and "1". An empty line gives no fields at all.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// How far a process has got, from /proc: the processor time its main
// thread (the user-interface thread, which answers the driver) has used, in
// clock ticks, and whether any of its threads is running or waiting for a
// processor. Unknown (nullopt) once the process is gone.
struct Progress {
  unsigned long long mainTicks = 0;
  bool runnable = false;
};

// The state letter and utime + stime of one /proc/.../stat line; the name in
// parentheses may hold spaces, so the fields are counted after its end.
bool ReadStat(const std::string& path, char* state, unsigned long long* ticks) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last parenthesis counts, since the name may hold one itself: in "7 (a) b) S 1" the fields
  // start after the second.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::stringstream fields(line.substr(close + 1));
  std::string f;
  // After the name: 3 state ... 14 utime, 15 stime.
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int field = 3; field <= 15 && fields >> f; ++field) {
    if (field == 3) *state = f.empty() ? '?' : f[0];
    if (field == 14) utime = std::strtoull(f.c_str(), nullptr, 10);
    if (field == 15) stime = std::strtoull(f.c_str(), nullptr, 10);
  }
  *ticks = utime + stime;
  return true;
}

std::optional<Progress> ReadProgress(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  Progress p;
  char state = '?';
  // The main thread's id equals the process id, so its entry is found by name. If it cannot be
  // read, the process counts as gone.
  if (!ReadStat(task + "/" + std::to_string(pid) + "/stat", &state, &p.mainTicks)) return std::nullopt;
  std::error_code ec;
  // With the error code, a task folder that has vanished meanwhile opens as an empty list instead
  // of throwing.
  for (const auto& thread : std::filesystem::directory_iterator(task, ec)) {
    unsigned long long ticks = 0;
    // A thread that ended since the listing fails to read and is skipped. The main thread is in
    // the list too, so its state counts here.
    if (ReadStat(thread.path().string() + "/stat", &state, &ticks) && state == 'R') p.runnable = true;
  }
  return p;
}

}  // namespace

// An empty folder name asks for a temporary folder, which the destructor removes. A folder given
// by the caller is left in place.
ProgramSession::ProgramSession(std::string folder) : m_folder(std::move(folder)) {
  if (m_folder.empty()) {
    std::string pattern = "/tmp/olvo-session-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) != nullptr) {
      m_folder = pattern;
      m_ownsFolder = true;
    }
  }
  for (const char* sub : {"/config", "/cache", "/runtime"}) {
    std::filesystem::create_directories(m_folder + sub);
  }
  ::chmod((m_folder + "/runtime").c_str(), 0700);
}

ProgramSession::~ProgramSession() {
  Disconnect();
  if (m_pid > 0 && !m_reaped) {
    ::kill(m_pid, SIGTERM);
    // WaitForExit gives -1 for a time-out and also for a death by signal, which SIGTERM normally
    // causes. m_reaped tells the two apart, so SIGKILL goes only to a process not yet collected.
    if (WaitForExit(3000) == -1 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      // Waits again so that the killed child is collected and does not stay behind as a zombie.
      WaitForExit(3000);
    }
  }
  if (m_ownsFolder) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
}

bool ProgramSession::Start(const std::string& program, const std::vector<std::string>& args, std::string* error,
                           const std::map<std::string, std::string>& extraEnv) {
  if (!StartDisplay(error)) return false;
  // A map keeps one value for each name, so the settings below replace inherited ones instead of
  // standing beside them.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["XDG_CONFIG_HOME"] = m_folder + "/config";
  env["XDG_CACHE_HOME"] = m_folder + "/cache";
  env["XDG_RUNTIME_DIR"] = m_folder + "/runtime";
  env["OLVO_TEST_DRIVER_SOCKET"] = SocketPath();
  env["OLVO_TEST_FAST_TIMINGS"] = "1";
  env["GDK_BACKEND"] = "x11";
  env["NO_AT_BRIDGE"] = "1";
  // Comes last, so the caller can override the inherited values and the ones set above.
  for (const auto& [name, value] : extraEnv) env[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once envStrings is complete: growing the vector moves its strings,
  // and short ones keep their characters inside the object. The same holds for argStrings below.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string errPath = m_folder + "/stderr.log";
  // Appending keeps the output of earlier runs in the same folder, so ErrorOutput returns theirs
  // as well.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A caller started from a shell's background job ignores SIGINT and
  // SIGQUIT, and an ignored signal stays ignored across exec: the program
  // gets their default actions back, or nothing could interrupt it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. It
  // takes program as a path and does not search PATH.
  const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error != nullptr) *error = "cannot start " + program + ": " + std::strerror(rc);
    // The pid is unspecified after a failed spawn; -1 makes IsRunning and the kill calls pass over
    // it.
    m_pid = -1;
    return false;
  }
  m_reaped = false;
  return true;
}

// Takes over a process that something else started. The previous process is neither signalled nor
// waited for, but its connection and unread bytes go, so none of its replies can be taken for the
// new one's.
void ProgramSession::Adopt(pid_t pid) {
  Disconnect();
  m_pid = pid;
  m_reaped = false;
  m_exitStatus = -1;
}

// Makes this process the new parent of descendants whose own parent ends. Only then can waitpid in
// IsRunning collect an adopted program's exit status.
bool ProgramSession::AdoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// The time limit is checked between rounds only, so a ping that is slow to be answered can hold
// the call longer. A limit of 0 returns false without a try.
bool ProgramSession::WaitForDriver(int timeoutMs, int pollMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (!IsRunning()) return false;
    if (m_fd < 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = SocketPath();
      // The structure starts zeroed and its last byte is never written, so the path stays
      // null-terminated.
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        m_fd = fd;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    // A connection can succeed before the program serves it, so only an answered ping counts. When
    // the ping loses the connection, m_fd is -1 again and the next round opens a new socket.
    if (m_fd >= 0 && Request("ping") == "ok") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return false;
}

// May be called at any time, connected or not. Unread bytes must go with the socket, or the next
// connection's first request would get an old reply.
void ProgramSession::Disconnect() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_pending.clear();
}

// Replies carry no number and are matched by order alone, so each request must take its own reply
// before the next is sent. The result "" stands for no connection or a lost one.
std::string ProgramSession::Request(const std::string& line) {
  if (m_fd < 0) return "";
  const std::string out = line + "\n";
  for (size_t sent = 0; sent < out.size();) {
    // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE would end the calling process.
    const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      Disconnect();
      return "";
    }
    sent += static_cast<size_t>(n);
  }
  // The reply is awaited as long as the program lives and gets on: a
  // machine busy with other work hands it a processor late, and how late
  // says nothing about the program. A program that stopped answering (its
  // user-interface thread has used no processor time and none of its
  // threads waited for a processor for kStalledMs) is a fault: the session
  // then gives up on the driver.
  constexpr auto kStalledMs = std::chrono::milliseconds(20000);
  constexpr int kLookMs = 500;
  // Without a process to watch, progressed never moves, and the request is given up after 20
  // seconds without a reply.
  std::optional<Progress> seen = m_pid > 0 ? ReadProgress(m_pid) : std::nullopt;
  auto progressed = Clock::now();
  for (;;) {
    // Looked at before polling, because one read can bring more than a line: "ok\nok\t5\n" returns
    // "ok" and leaves "ok\t5\n" pending.
    const size_t nl = m_pending.find('\n');
    if (nl != std::string::npos) {
      std::string reply = m_pending.substr(0, nl);
      m_pending.erase(0, nl + 1);
      return reply;
    }
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kLookMs);
    if (ready < 0 && errno != EINTR) {
      Disconnect();
      return "";
    }
    if (ready <= 0) {
      const bool ended = m_pid > 0 && !IsRunning();
      const std::optional<Progress> now = m_pid > 0 && !ended ? ReadProgress(m_pid) : std::nullopt;
      // With 120 ticks at two looks and no runnable thread, the stall clock runs on; 121 ticks, or
      // one runnable thread, restarts it.
      if (now && (now->runnable || !seen || now->mainTicks != seen->mainTicks)) progressed = Clock::now();
      if (now) seen = now;
      if (ended || Clock::now() - progressed >= kStalledMs) {
        Disconnect();
        return "";
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
    // Zero bytes after a successful poll mean that the program closed its end.
    if (n <= 0) {
      Disconnect();
      return "";
    }
    m_pending.append(buffer, static_cast<size_t>(n));
  }
}

// A reply "ok\t10\t20\t80\t24\t1\t0\tSave" gives the rectangle (10, 20, 80, 24), visible,
// disabled, with the text "Save". Any other answer returns the untouched state, so look at found
// first.
WidgetState ProgramSession::Find(const std::string& path) {
  WidgetState state;
  const std::vector<std::string> f = SplitTabs(Request("find\t" + path));
  if (f.size() < 7 || f[0] != "ok") return state;
  state.found = true;
  state.rect = SRect(std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]));
  state.visible = f[5] == "1";
  state.enabled = f[6] == "1";
  // An empty text leaves only seven fields, as SplitTabs drops the last empty one.
  state.text = f.size() > 7 ? f[7] : std::string();
  return state;
}

// The condition is tried at least once, even with no time left. It also sees states that were not
// found, so it can wait for a widget to disappear.
bool ProgramSession::WaitFor(const std::string& path, const std::function<bool(const WidgetState&)>& done,
                             int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done(Find(path))) return true;
    if (Clock::now() >= end || !IsRunning()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ProgramSession::WaitForIdle(int timeoutMs) { return AwaitIdle("idle", timeoutMs); }

bool ProgramSession::WaitForTransitions(int timeoutMs) { return AwaitIdle("idle\tanimations", timeoutMs); }

// A busy reply has already spent its time waiting in the program, so the next request follows at
// once. Other failures, such as "" without a connection, return immediately and need the pause to
// avoid spinning.
bool ProgramSession::AwaitIdle(const std::string& request, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each request answers once the program is idle, or after a while with
  // "err busy ...".
  for (;;) {
    const std::string reply = Request(request);
    if (reply == "ok") return true;
    if (Clock::now() >= end || !IsRunning()) return false;
    // No driver (yet): asked again shortly.
    if (reply.rfind("err busy", 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// "ok\t42" gives "42" and a bare "ok" gives "". A failure comes back in angle brackets, "<>" for a
// lost connection, so it is not mistaken for an empty value.
std::string ProgramSession::Probe(const std::string& name) {
  const std::string reply = Request("probe\t" + name);
  if (reply.rfind("ok\t", 0) != 0) return reply == "ok" ? "" : "<" + reply + ">";
  return reply.substr(3);
}

bool ProgramSession::WaitForProbe(const std::string& name, const std::string& value, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Probe(name) == value) return true;
    if (Clock::now() >= end || !IsRunning()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// More than a query: waitpid hands out a child's status once, so it is stored here for
// WaitForExit, and m_reaped stops further calls for that pid.
bool ProgramSession::IsRunning() {
  if (m_pid <= 0 || m_reaped) return false;
  int status = 0;
  const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    m_reaped = true;
    m_exitStatus = status;
    return false;
  }
  // An adopted program whose starter has not ended yet is not this
  // process's child so far.
  if (r < 0 && errno == ECHILD) return ::kill(m_pid, 0) == 0;
  return r == 0;
}

// Returns the exit code, or -1 for a time-out, a death by signal or a status that could not be
// collected. Only a death by signal writes *signal: after SIGTERM the result is -1 and *signal is
// 15.
int ProgramSession::WaitForExit(int timeoutMs, int* signal) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (IsRunning()) {
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The process is gone, but another parent received its status.
  if (!m_reaped) return -1;
  if (WIFSIGNALED(m_exitStatus)) {
    if (signal != nullptr) *signal = WTERMSIG(m_exitStatus);
    return -1;
  }
  return WIFEXITED(m_exitStatus) ? WEXITSTATUS(m_exitStatus) : -1;
}

void ProgramSession::Kill(int signal) {
  // A collected pid may already belong to another process, so it is not signalled. The call does
  // not wait; a later IsRunning or WaitForExit collects the child.
  if (m_pid > 0 && !m_reaped) ::kill(m_pid, signal);
  Disconnect();
}

std::string ProgramSession::ErrorOutput() const {
  std::ifstream in(m_folder + "/stderr.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace guitest
