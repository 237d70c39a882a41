/*
 * Lets a test steer the running program over a Unix socket. A thread of the driver's own takes one
 * connection at a time, cuts what it reads into lines and hands each line through Ask to the
 * user-interface thread, where Dispatcher_Invoked calls Handle and stores the reply. The waiting
 * for idleness stays on the driver's thread, in AwaitIdle, so the program can work on between two
 * looks. Construction swaps the scripted file chooser into the host services, and Listen then
 * starts the thread. Destruction goes the other way: the thread is stopped and joined before the
 * swapped services are put back.
 */
#include "framework/gtk/driver/TestDriver.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "framework/IRendering.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDC.h"
#include "framework/SDataObject.h"
#include "framework/SHost.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/STextAudit.h"
#include "framework/SWindowRegistry.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkOpenWith.h"
#include "framework/host/IFileChooserHost.h"
#include "framework/host/IHostDropTarget.h"
#include "olvo/mutex.h"
#include "tarnic/Desktop.h"
#include "tarnic/Log.h"

namespace olvodriver {

namespace {

// Cuts the line at each tab and keeps empty fields: "drop", tab, "a", tab gives "drop", "a" and
// "". Even an empty line gives one (empty) field, so Handle can read the first field without a
// check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Tabs and line breaks would break the reply's fields.
std::string Clean(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::vector<SWindowFrame*> Frames() {
  std::vector<SWindowFrame*> frames;
  for (HWND hwnd : SWindowRegistry::Instance().GetWindows()) {
    // The registry also holds handles that are no frames, such as the one a scripted chooser's
    // Answer registers for itself; the cast drops them.
    if (auto* frame = dynamic_cast<SWindowFrame*>(SWindowRegistry::Instance().Find(hwnd))) frames.push_back(frame);
  }
  return frames;
}

// Searches depth first: a child is compared, then its whole subtree, and only then the next
// sibling, so a match deep under the first child wins over a second child of that name. The
// starting widget itself is not compared.
SWindowBase* FindBelow(SWindowBase* widget, const CString& name) {
  for (SWindowBase* child : widget->GetChildren()) {
    if (child->GetName() == name) return child;
    if (SWindowBase* found = FindBelow(child, name)) return found;
  }
  return nullptr;
}

SWindowBase* FindPath(const std::string& path, SWindowFrame** frameOut) {
  std::vector<CString> names;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    // Empty pieces are skipped, so "/root//ok/" means the same as "root/ok", and a path of slashes
    // alone finds nothing.
    if (!part.empty()) names.push_back(CString::FromUtf8(part));
  }
  if (names.empty()) return nullptr;
  for (SWindowFrame* frame : Frames()) {
    SWindowAgent* agent = frame->GetAgent();
    SWindowBase* root = agent != nullptr ? agent->GetRoot() : nullptr;
    if (root == nullptr) continue;
    // The first name may be the root itself; each later one must lie below the widget found before
    // it. The search does not go back to try another match: with two widgets named "list" in a
    // frame, "list/ok" looks below the first of them and then moves on to the next frame.
    SWindowBase* at = root->GetName() == names[0] ? root : FindBelow(root, names[0]);
    for (size_t i = 1; at != nullptr && i < names.size(); ++i) at = FindBelow(at, names[i]);
    if (at != nullptr) {
      if (frameOut != nullptr) *frameOut = frame;
      return at;
    }
  }
  return nullptr;
}

// Drops the fraction towards zero: 12.9 becomes "12" and -3.7 becomes "-3".
std::string Number(double v) { return std::to_string(static_cast<long long>(v)); }

// One request on its way to the user-interface thread.
class Request : public SInvokeArgument {
 public:
  explicit Request(std::string line_) : SInvokeArgument(1, 0), line(std::move(line_)) {}
  std::string line;
  std::string reply;
};

// Whether a program listens on the Unix socket at `path`.
bool SocketServed(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting fails for a missing file as well as for a leftover nobody listens on, and both
  // count as not served. A connection that succeeds is closed without a word, which a TestDriver
  // at the other end reads as the end of input.
  const bool served = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return served;
}

}  // namespace

// ---------------------------------------------------------------- file chooser

class TestDriver::ScriptedChooser : public IFileChooserHost {
 public:
  explicit ScriptedChooser(IFileChooserHost* real) : m_real(real) {}

  void Script(std::vector<CString> paths) {
    // The flag is kept apart from the list because an empty list is a valid script: it stands for
    // a cancel. A new script replaces one that no dialog has used yet.
    m_answer = std::move(paths);
    m_scripted = true;
  }

  IFileChooser* ShowOpenFiles(const SFileChooserRequest& request, Done done) override {
    if (!m_scripted) return m_real != nullptr ? m_real->ShowOpenFiles(request, std::move(done)) : nullptr;
    // A script serves one dialog. The next one goes to the real chooser again, unless Script is
    // called in between.
    m_scripted = false;
    return new Answer(std::move(m_answer), std::move(done));
  }

 private:
  // Reports its answer on the next turn of the loop, unless taken away first.
  // The answer comes as a message posted to a window handle of its own, as
  // the desktop's chooser answers through the toolkit's events: the
  // open-files dialog holds invoke records back while it waits, so an
  // answer queued as one would never arrive.
  class Answer : public IFileChooser, public IWindowProc {
   public:
    Answer(std::vector<CString> paths, Done done) : m_paths(std::move(paths)), m_done(std::move(done)) {
      m_hwnd = SWindowRegistry::Instance().Register(this);
      if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_hwnd, kAnswerMessage, 0, 0);
    }
    ~Answer() override { SWindowRegistry::Instance().Unregister(m_hwnd); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    void Cancel() override {
      if (!m_done) return;
      // The callback is moved to a local and the member emptied before the call, so the answer
      // message, if it still arrives, finds nothing to report and the dialog hears one result. The
      // explicit null is needed because a moved-from std::function is left in an unspecified
      // state.
      Done done = std::move(m_done);
      m_done = nullptr;
      done(FALSE, {});
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      (void)wParam;
      (void)lParam;
      if (message != kAnswerMessage || !m_done) return 0;
      Done done = std::move(m_done);
      m_done = nullptr;
      const BOOL accepted = m_paths.empty() ? FALSE : TRUE;
      // The conditional expression makes a copy of the paths, so the callback's argument does not
      // depend on this object. No member is used after the call either, which lets the callback
      // delete the Answer.
      done(accepted, accepted ? m_paths : std::vector<CString>());
      return 0;
    }

   private:
    static constexpr UINT kAnswerMessage = WM_USER + 0x7D1;
    std::vector<CString> m_paths;
    Done m_done;
    HWND m_hwnd = nullptr;
  };

  IFileChooserHost* m_real;
  bool m_scripted = false;
  std::vector<CString> m_answer;
};

// ---------------------------------------------------------------- desktop recorder

class TestDriver::Recorder : public tarnic::DesktopServices {
 public:
  // Each launch method of this class just notes the call and reports success, with error code 0
  // where there is one, so the program carries on as if the desktop had obeyed.
  Association FindDefaultProgram(const std::string& path, int& code) override {
    code = 0;
    Note("find " + path);
    return Association::Found;
  }
  bool OpenWithDefaultProgram(const std::string& path, int& code) override {
    code = 0;
    Note("open " + path);
    return true;
  }
  bool OpenUri(const std::string& uri, int& code) override {
    code = 0;
    Note("uri " + uri);
    return true;
  }
  bool ShowOpenWithChooser(const std::string& path) override {
    Note("chooser " + path);
    return true;
  }
  bool ShowInFileManager(const std::string& path) override {
    Note("show " + path);
    return true;
  }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    // Arguments are joined by single spaces: program "x" with "a b" and "c" is noted as "start x a
    // b c", so the entry does not show where one argument ends.
    std::string entry = "start " + program;
    for (const std::string& a : args) entry += " " + a;
    Note(entry);
    return true;
  }
  std::vector<std::string> Entries() {
    // The list is copied under the lock, so the caller can walk it while another thread adds
    // entries.
    olvo::MutexLock hold(m_lock);
    return m_entries;
  }

 private:
  void Note(const std::string& entry) {
    olvo::MutexLock hold(m_lock);
    // Cleaned here so that each entry stays one tab-separated field in the desktop-list reply.
    m_entries.push_back(Clean(entry));
  }
  olvo::Mutex m_lock;
  std::vector<std::string> m_entries OLVO_GUARDED_BY(m_lock);
};

// ---------------------------------------------------------------- driver

std::unique_ptr<TestDriver> TestDriver::FromEnvironment() {
  const char* path = std::getenv(kSocketVariable);
  // An empty variable counts as unset.
  if (path == nullptr || path[0] == '\0') return nullptr;
  // A desktop too busy to show the program's first pictures, from before
  // its first window (released by "pictures release").
  if (const char* held = std::getenv(kHoldPicturesVariable); held != nullptr && std::strcmp(held, "1") == 0) {
    SGtkHost::HoldPictures(true);
  }
  // Plain new, because std::make_unique cannot reach the private constructor.
  return std::unique_ptr<TestDriver>(new TestDriver(path, NotListening{}));
}

// A failure to listen is not passed on from here; IsListening tells the caller.
TestDriver::TestDriver(const std::string& socketPath, int takeOverMs) : TestDriver(socketPath, NotListening{}) {
  (void)Listen(takeOverMs);
}

TestDriver::TestDriver(const std::string& socketPath, NotListening) : m_path(socketPath) {
  SHostServices services = SHost::Get();
  // The former chooser is kept for two uses: ScriptedChooser passes unscripted dialogs on to it,
  // and the destructor puts it back. Changing one field of the current services leaves the others
  // as they were.
  m_realChooser = services.files;
  m_chooser = std::make_unique<ScriptedChooser>(m_realChooser);
  services.files = m_chooser.get();
  SHost::Install(services);
  // Every text the program draws is checked from the start.
  STextAudit::SetEnabled(true);
}

bool TestDriver::Listen(int takeOverMs) {
  if (m_listenFd >= 0) return true;
  const std::string& socketPath = m_path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: Linux gives sun_path 108 bytes, so 107 is the longest path
  // accepted.
  if (socketPath.size() >= sizeof(address.sun_path)) {
    TLOG(3, L"the driver's socket path is too long");
    return false;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A socket file nobody listens on is a leftover; a live one belongs to
  // another program and stays. That is most often the program that started
  // this one and is ending (an updater or a crash sender is started by the
  // program it takes over from): its end is awaited a while.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(takeOverMs);
  // The look comes before the deadline check, so a wait of 0 still takes a free path and gives up
  // at the first look that finds it served. Once the loop ends, the file must be unlinked, since
  // bind fails on a path that exists.
  while (SocketServed(socketPath)) {
    if (std::chrono::steady_clock::now() >= giveUp) {
      TLOG(3, L"another program serves the driver's socket");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::unlink(socketPath.c_str());
  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return false;
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listenFd, 4) != 0 ||
      ::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
    TLOG(3, L"the driver's socket cannot be made");
    ::close(listenFd);
    return false;
  }
  // Set only once the socket is bound and listening and the wake pipe exists, so IsListening is
  // true for a complete setup alone. It must come before the thread starts, because Serve reads it
  // without a lock.
  m_listenFd = listenFd;
  m_thread = std::thread([this] { Serve(); });
  return true;
}

TestDriver::~TestDriver() {
  // The flag is set before the byte is written, so a thread woken by the byte finds it set. The
  // byte is never read out of the pipe: it stays there and wakes the poll in ServeConnection and
  // the one in Serve alike.
  m_stop.store(true);
  if (m_wakeFds[1] >= 0) {
    const char byte = 1;
    (void)!::write(m_wakeFds[1], &byte, 1);
  }
  if (m_thread.joinable()) m_thread.join();
  // The driver's own socket is closed before the path is probed; otherwise the probe would reach
  // this very socket and the file would stay behind.
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    // A program this one started (it inherits the socket's path) may serve
    // the path by now: its socket stays.
    if (!SocketServed(m_path)) ::unlink(m_path.c_str());
  }
  for (int& fd : m_wakeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (m_recorder) tarnic::SetDesktopServices(nullptr);
  SHostServices services = SHost::Get();
  // Put back only if the driver's chooser is still the installed one, so a chooser installed later
  // is kept. The services must not go on pointing at m_chooser, which is destroyed with the
  // members right after this body.
  if (services.files == m_chooser.get()) {
    services.files = m_realChooser;
    SHost::Install(services);
  }
}

void TestDriver::Serve() {
  while (!m_stop.load()) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Runs until the client closes or the driver stops; a second client waits in the listen queue
    // meanwhile.
    ServeConnection(fd);
    ::close(fd);
  }
}

void TestDriver::ServeConnection(int fd) {
  std::string pending;
  char buffer[4096];
  while (!m_stop.load()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several lines or part of one. After "ping\nfi" the ping is answered and
    // "fi" stays in pending until the rest comes; a last line without a line break is dropped when
    // the client closes.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // The prefix test also catches "idle" with an argument. A malformed one does no harm, since
      // AwaitIdle returns any reply that is neither ok nor busy as it stands.
      std::string reply = line.rfind("idle", 0) == 0 ? AwaitIdle(line) : Ask(line);
      reply += '\n';
      for (size_t sent = 0; sent < reply.size();) {
        // A send may take part of the reply, hence the loop. MSG_NOSIGNAL turns a client that has
        // gone into an error here instead of a SIGPIPE, which would end the program.
        const ssize_t w = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) return;
        sent += static_cast<size_t>(w);
      }
    }
  }
}

std::string TestDriver::Ask(const std::string& line) {
  // Lives on this thread's stack and is filled in by the user-interface thread, which is sound
  // because InvokeSync blocks until the hand-off is over.
  Request request(line);
  SDispatcher* d = SDispatcher::GetInstance();
  const intptr_t done = d != nullptr ? d->InvokeSync(&request, this, 0) : 0;
  // Dispatcher_Invoked sets the result to 1 after the reply is stored. Anything else, as without a
  // dispatcher, means there is no reply to read.
  return done == 1 ? request.reply : std::string("err the program is ending");
}

std::string TestDriver::AwaitIdle(const std::string& line) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdleWaitMs);
  int idleLooks = 0;
  for (;;) {
    const std::string look = Ask(line);
    if (look == "ok") {
      // Two looks a frame apart: input that reached the program just after
      // the first look has been taken up by the second.
      if (++idleLooks == 2) return "ok";
    } else if (look.rfind("busy", 0) == 0) {
      // The two good looks must follow each other: ok, busy, ok, ok succeeds at the fourth look.
      // The deadline is tested on busy looks alone, so a first ok near the end still gets its
      // second look.
      idleLooks = 0;
      if (std::chrono::steady_clock::now() >= end) return "err " + look;
    } else {
      return look;
    }
    if (m_stop.load()) return "err the driver stops";
    std::this_thread::sleep_for(std::chrono::milliseconds(SAnimationScheduler::kFrameInterval + 5));
  }
}

void TestDriver::Dispatcher_Invoked(SInvokeArgument* arg) {
  // The cast is unchecked, so whatever is invoked with this delegate must be a Request, as in Ask.
  auto* request = static_cast<Request*>(arg);
  request->reply = Handle(request->line);
  request->result = 1;
}

std::string TestDriver::Handle(const std::string& line) {
  // A known request with the wrong number of fields mostly falls through all the tests to "err
  // unknown request", as "find" without a path does.
  const std::vector<std::string> f = SplitTabs(line);
  const std::string& op = f[0];
  if (op == "ping") return "ok";
  if (op == "idle" && (f.size() == 1 || (f.size() == 2 && f[1] == "animations"))) {
    SDispatcher* d = SDispatcher::GetInstance();
    // The reply must begin with "busy": AwaitIdle knows by that prefix that it should look again.
    if (f.size() == 1 && d != nullptr && d->HasQueuedWork()) return "busy\tqueued records, messages or repaints";
    if (SAnimationScheduler::HasEndingAnimation()) return "busy\tan animation runs";
    return "ok";
  }
  if (op == "find" && f.size() == 2) {
    SWindowBase* widget = FindPath(f[1], nullptr);
    if (widget == nullptr) return "none";
    SRect r;
    widget->GetRect(r, kSpaceScreen, TRUE);
    const std::string text = m_textReader ? m_textReader(widget).ToUtf8() : std::string();
    // The text comes last and is empty without a text reader.
    return "ok\t" + Number(r.left) + "\t" + Number(r.top) + "\t" + Number(r.Width()) + "\t" + Number(r.Height()) +
           "\t" + (widget->GetVisible() ? "1" : "0") + "\t" + (widget->GetEnabled() ? "1" : "0") + "\t" + Clean(text);
  }
  if (op == "windows") {
    std::string reply = "ok";
    for (SWindowFrame* frame : Frames()) {
      SWindowBase* root = frame->GetAgent() != nullptr ? frame->GetAgent()->GetRoot() : nullptr;
      IHostWindow* window = frame->GetHostWindow();
      if (window == nullptr) continue;
      const SRect r = window->GetWindowRect();
      // Spaces separate the values within one window's field. The five numbers come last, so a
      // root name with spaces can still be split off by counting from the right.
      reply += "\t" + Clean(root != nullptr ? root->GetName().ToUtf8() : std::string()) + " " + Number(r.left) + " " +
               Number(r.top) + " " + Number(r.Width()) + " " + Number(r.Height()) + " " +
               (window->IsVisible() ? "1" : "0");
    }
    return reply;
  }
  if (op == "png" && f.size() == 3) {
    SWindowFrame* frame = nullptr;
    SWindowBase* widget = FindPath(f[1], &frame);
    if (widget == nullptr || frame == nullptr || frame->GetAgent() == nullptr) return "err no such frame";
    // The path may name any widget of the frame; the picture is of the whole frame from its root.
    SWindowBase* root = frame->GetAgent()->GetRoot();
    std::unique_ptr<SDC> picture(root->PaintSnapshot());
    if (!picture || picture->GetSurface() == nullptr) return "err nothing to draw";
    cairo_surface_t* surface = cairo_get_target(picture->GetSurface()->GetDC());
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, f[2].c_str()) == CAIRO_STATUS_SUCCESS ? "ok" : "err cannot write";
  }
  if (op == "files") {
    std::vector<CString> paths;
    for (size_t i = 1; i < f.size(); ++i) {
      if (!f[i].empty()) paths.push_back(CString::FromUtf8(f[i]));
    }
    m_chooser->Script(std::move(paths));
    return "ok";
  }
  if (op == "drop" && f.size() >= 3) {
    SWindowFrame* frame = nullptr;
    SWindowBase* widget = FindPath(f[1], &frame);
    if (widget == nullptr || frame == nullptr) return "err no such widget";
    IHostDropTarget* target = frame->GetDropTarget();
    if (target == nullptr) return "err the window takes no drops";
    std::vector<CString> files;
    for (size_t i = 2; i < f.size(); ++i) files.push_back(CString::FromUtf8(f[i]));
    SDataObject data;
    data.SetFileList(files);
    SRect r;
    // Window coordinates here, unlike the screen coordinates of "find". The drop lands in the
    // widget's middle: edges 16 to 136 and 60 to 92 give the point (76, 76).
    widget->GetRect(r, kSpaceWindow, TRUE);
    const SPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const DWORD effect = target->DragEnter(&data, 0, centre);
    target->DragOver(&data, 0, centre);
    // Follows a real drag: the target's answer to DragEnter decides, and a refused drag is ended
    // with DragLeave in place of Drop.
    if (effect == DROPEFFECT_NONE) {
      target->DragLeave();
      return "ok\t0";
    }
    return std::string("ok\t") + (target->Drop(&data, effect, centre) ? "1" : "0");
  }
  if (op == "desktop-record") {
    // Asking again keeps the running recorder and its entries.
    if (!m_recorder) {
      m_recorder = std::make_shared<Recorder>();
      tarnic::SetDesktopServices(m_recorder);
    }
    return "ok";
  }
  if (op == "desktop-list") {
    if (!m_recorder) return "err not recording";
    std::string reply = "ok";
    for (const std::string& e : m_recorder->Entries()) reply += "\t" + e;
    return reply;
  }
  if (op == "pictures" && f.size() == 2 && (f[1] == "hold" || f[1] == "release")) {
    SGtkHost::HoldPictures(f[1] == "hold");
    return "ok";
  }
  if (op == "open-with") return SGtkOpenWithChooser::Drive(std::vector<std::string>(f.begin() + 1, f.end()));
  if (op == "probe" && f.size() == 2) {
    auto it = m_probes.find(f[1]);
    if (it == m_probes.end()) return "err unknown probe";
    return "ok\t" + Clean(it->second());
  }
  if (op == "act" && f.size() == 2) {
    auto it = m_actions.find(f[1]);
    if (it == m_actions.end()) return "err unknown action";
    // Runs to its end before the reply is sent, so "ok" means the step has returned.
    it->second();
    return "ok";
  }
  if (op == "texts" && f.size() >= 2) {
    // The frame's tree painted once, here, so that nothing else the program
    // draws meanwhile mixes in.
    SWindowFrame* frame = nullptr;
    SWindowBase* widget = FindPath(f[1], &frame);
    if (widget == nullptr || frame == nullptr || frame->GetAgent() == nullptr) return "err no such frame";
    std::vector<CString> names;
    for (size_t i = 2; i < f.size(); ++i) names.push_back(CString::FromUtf8(f[i]));
    // Set on each request, to an empty list when no names are given, so names from an earlier
    // request do not linger. The reports are then cleared, so the reply holds what this one
    // painting finds.
    STextAudit::SetWholeNames(names);
    STextAudit::Clear();
    delete frame->GetAgent()->GetRoot()->PaintSnapshot();
    std::string reply = "ok";
    for (const STextReport& r : STextAudit::Reports()) {
      std::string line = STextAudit::Describe(r).ToUtf8();
      // A tab inside a report would split it into several fields of the reply, so it becomes a
      // bar.
      for (char& c : line) c = c == '\t' ? '|' : c;
      reply += "\t" + line;
    }
    STextAudit::Clear();
    return reply;
  }
  if (op == "crash") {
    // A fault on the user-interface thread, as a fault of the program's own
    // would come: a write into the first page, which is never mapped, through
    // a pointer the compiler cannot see coming (not null, so that the
    // undefined-behaviour checks leave the fault to the fault handlers).
    int* volatile target = reinterpret_cast<int*>(std::uintptr_t{16});
    *target = 1;
    return "err the fault did not end the program";
  }
  return "err unknown request";
}

}  // namespace olvodriver
