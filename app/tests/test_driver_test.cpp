// The test driver inside the program, on the fake host: each request on
// its socket, an unknown name included, also while a modal frame runs its
// own loop.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppTestSupport.h"
#include "framework/SDataObject.h"
#include "framework/SDC.h"
#include "framework/SPanel.h"
#include "framework/STextFormat.h"
#include "framework/controls/SOpenFilesDialog.h"
#include "framework/controls/TarnicButton.h"
#include "framework/gtk/driver/TestDriver.h"
#include "framework/host/IFileChooserHost.h"
#include "framework/testing/TestFrame.h"
#include "olvo/testing/ScopedEnv.h"
#include "tarnic/Desktop.h"

namespace apptest {
namespace {

// One connection to the driver, used from the test's client thread.
class Client {
 public:
  // Connects at once. After a failed connect the descriptor is closed and set to -1, so IsOpen
  // tells the failure and the destructor does not close it again.
  explicit Client(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the array holds; the zeroed address keeps the last byte 0, so the
    // path is terminated at any length.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~Client() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }
  // Sends one request line and waits for one reply line, returned without its newline. Reading
  // byte by byte stops exactly at the newline, so nothing of a later reply is swallowed. "<send>"
  // and "<closed>" mark a broken connection and match no reply the tests expect.
  std::string Ask(const std::string& line) {
    const std::string out = line + "\n";
    // With MSG_NOSIGNAL a vanished peer makes send fail; otherwise SIGPIPE would end the whole
    // test program.
    if (::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "<send>";
    std::string reply;
    char c = 0;
    while (::read(m_fd, &c, 1) == 1) {
      if (c == '\n') return reply;
      reply += c;
    }
    return "<closed>";
  }

 private:
  int m_fd = -1;
};

// A widget that takes dropped files.
class DropSink : public SPanel {
 public:
  // The accepted drop shows in the driver's reply: "ok\t1" for this widget, against "ok\t0" for
  // the main view, which does not take the file.
  BOOL OnDrop(SDropInfo* info) override {
    (void)info;
    ++drops;
    return TRUE;
  }
  int drops = 0;
};

// Its root panel bears a name of its own, so a client can tell from "find\tModalPanel" that this
// frame is up.
class ModalFrame : public fwtest::TestFrame {
 protected:
  int OnCreate() override {
    // -1 means that creation failed; it is passed on before the panel is attached to the frame.
    if (fwtest::TestFrame::OnCreate() == -1) return -1;
    root.AttachToFrame(GetAgent(), L"ModalPanel");
    return 0;
  }
  SPanel root;
};

// Cancels the open-files dialog of `owner` when it has not ended after a
// generous wait, so that a dialog which never gets its answer fails the
// test instead of hanging it. Timers and posted messages go on while the
// dialog waits; this one posts to a window of its own.
class DriverDialogWatchdog : public IWindowProc {
 public:
  // The window is registered before the thread starts, because the thread posts to m_hwnd. The
  // thread is assigned in the body, when the lock, the condition variable and the flag already
  // exist.
  explicit DriverDialogWatchdog(HWND owner) : m_owner(owner) {
    m_hwnd = SWindowRegistry::Instance().Register(this);
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> hold(m_lock);
      // wait_for returns the predicate's value: true once the destructor has set m_ended, false
      // after 20 seconds without it. Only then is a message posted, which leaves the work on the
      // dialog to the thread that runs the loop.
      if (!m_cv.wait_for(hold, std::chrono::seconds(20), [this] { return m_ended; })) {
        SDispatcher::GetInstance()->PostMessage(m_hwnd, WM_USER + 1, 0, 0);
      }
    });
  }
  // The order matters: the flag is set under the lock so the waiting thread cannot miss it, then
  // the thread is woken and joined, and only then does the window go, since until the join the
  // thread may still post to it.
  ~DriverDialogWatchdog() override {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_ended = true;
    }
    m_cv.notify_all();
    m_thread.join();
    SWindowRegistry::Instance().Unregister(m_hwnd);
  }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    if (message != WM_USER + 1) return 0;
    fired = true;
    // GetWindow gives back the owner itself when it has no enabled popup, hence the second test
    // below: without it the WM_CLOSE would go to the main window.
    const HWND chooser = GetWindow(m_owner, GW_ENABLEDPOPUP);
    if (chooser != nullptr && chooser != m_owner) SendMessage(chooser, WM_CLOSE, 0, 0);
    return 0;
  }
  bool fired = false;

 private:
  HWND m_owner;
  HWND m_hwnd = nullptr;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_ended = false;
  std::thread m_thread;
};

class TestDriverTest : public AppTest {
 protected:
  TestDriverTest() { host.SetClockJumps(false); }
  std::string SocketPath() const { return lockFolder.Path() + "/driver.sock"; }
  // Runs `client` on a thread of its own while this thread runs the loop.
  void Serve(const std::function<void(Client&)>& client) {
    // Requests are answered on the thread that pumps, so a client blocking in Ask needs a thread
    // of its own. `done` is set after a failed connect too, which ends the loop early. What the
    // client wrote may be read once Serve returns, since the join comes first.
    std::atomic<bool> done{false};
    std::thread t([&] {
      Client c(SocketPath());
      EXPECT_TRUE(c.IsOpen());
      if (c.IsOpen()) client(c);
      done = true;
    });
    // Up to 5000 rounds, each sleeping at least 1 ms, give the client about five seconds or more.
    for (int i = 0; i < 5000 && !done.load(); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
  }
};

TEST_F(TestDriverTest, RequestsOnTheMainWindowAnswerOnTheUserInterfaceThread) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  ASSERT_TRUE(driver.IsListening());
  // Gives the driver its way to read a caption: the expected reply for MenuButton_ ends in "More".
  driver.SetTextReader(&TarnicButton::CaptionOf);
  driver.AddProbe("answer", [] { return std::string("42"); });
  int acted = 0;
  driver.AddAction("step", [&acted] { ++acted; });
  const std::string png = lockFolder.Path() + "/main.png";
  SRect more;
  // The expected place comes from the button itself, in screen space, so a moved title bar does
  // not break the test; only the height, 20, is written out.
  Main().GetTitleBar().GetMenuButton().GetRect(more, kSpaceScreen, TRUE);
  struct Case {
    std::string request;
    std::string reply;  // a prefix of the expected reply
  };
  // Tabs separate the fields of requests and replies. A slash asks for a widget below another:
  // "ContentArea/Main View" is found, while "MainTitleBar/Main View" gives "none" although a Main
  // View exists. The order counts for "desktop-list", which is asked with no "desktop-record"
  // before it.
  const std::vector<Case> cases = {
      {"ping", "ok"},
      {"find\tMainTitleBar/MenuButton_",
       "ok\t" + std::to_string(static_cast<int>(more.left)) + "\t" + std::to_string(static_cast<int>(more.top)) +
           "\t" + std::to_string(static_cast<int>(more.Width())) + "\t20\t1\t1\tMore"},
      {"find\tContentArea/Main View", "ok\t"},
      {"find\tNo Such Widget", "none"},
      {"find\tMainTitleBar/Main View", "none"},
      {"windows", "ok\tMainPanel 501 181 918 718 1"},
      {"png\tMainPanel\t" + png, "ok"},
      {"png\tNo Such Widget\t" + png, "err"},
      {"drop\tMain View\t/tmp/a.mp3", "ok\t0"},
      {"probe\tanswer", "ok\t42"},
      {"probe\tquestion", "err unknown probe"},
      {"act\tstep", "ok"},
      {"act\tno such step", "err unknown action"},
      {"desktop-list", "err not recording"},
      {"no such request", "err unknown request"},
  };
  std::vector<std::string> replies;
  Serve([&](Client& c) {
    for (const Case& k : cases) replies.push_back(c.Ask(k.request));
  });
  // Stops here when replies are missing, as the loop below indexes both lists alike.
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Only the prefix is compared: "ok\t" accepts any rectangle after it, and "err" any error
    // text.
    EXPECT_EQ(replies[i].substr(0, cases[i].reply.size()), cases[i].reply) << cases[i].request << " -> " << replies[i];
  }
  EXPECT_EQ(acted, 1) << "the named step ran once";
  std::ifstream file(png, std::ios::binary);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1. The
  // zeroed buffer makes a missing file fail the comparison instead of leaving stray bytes in it.
  char signature[8] = {};
  file.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG") << "the frame's picture is written";
}

TEST_F(TestDriverTest, ScriptedChooserDropsAndRecordedLaunches) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  ASSERT_TRUE(driver.IsListening());
  DropSink sink;
  auto frame = fwtest::MakeFrame(sink, 200, 100);
  ASSERT_TRUE(sink.GetFrameAgent()->RegisterDropTarget());
  sink.RegisterDropTarget();
  std::vector<std::string> replies;
  Serve([&](Client& c) {
    // This only stores the answer for the next open-files dialog, used further down. Since tabs
    // separate the paths, the space in "b c.mp3" survives.
    replies.push_back(c.Ask("files\t/music/a.mp3\t/music/b c.mp3"));
    replies.push_back(c.Ask("drop\troot\t/music/a.mp3\t/music/b.mp3"));
    replies.push_back(c.Ask("desktop-record"));
  });
  EXPECT_EQ(replies, (std::vector<std::string>{"ok", "ok\t1", "ok"}));
  // Two paths in one request make one drop, so OnDrop runs once.
  EXPECT_EQ(sink.drops, 1);

  // The next open-files dialog answers the scripted paths, after its call.
  std::vector<CString> chosen;
  BOOL accepted = FALSE;
  bool answered = false;
  // The callback writes to the locals above by reference. It must come from the loop: `answered`
  // is still false when the call returns and turns true in the Pump below.
  std::unique_ptr<IFileChooser> chooser(SHost::Get().files->ShowOpenFiles(
      SFileChooserRequest{}, [&](BOOL ok, std::vector<CString> paths) {
        accepted = ok;
        chosen = std::move(paths);
        answered = true;
      }));
  ASSERT_NE(chooser, nullptr);
  EXPECT_FALSE(answered) << "never inside the call";
  Pump();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(chosen, (std::vector<CString>{L"/music/a.mp3", L"/music/b c.mp3"}));

  int code = 0;
  tarnic::GetDesktopServices()->OpenUri("https://example.invalid/help", code);
  tarnic::GetDesktopServices()->StartProgram("/opt/x/OlvoNuvikUpdateClient", {"/v", "4.1"});
  std::string list;
  Serve([&](Client& c) { list = c.Ask("desktop-list"); });
  // Entries come in call order, separated by tabs: "uri" with the address, then "start" with the
  // program and its arguments joined by spaces.
  EXPECT_EQ(list, "ok\turi https://example.invalid/help\tstart /opt/x/OlvoNuvikUpdateClient /v 4.1");
  frame.reset();
}

TEST_F(TestDriverTest, RequestsAreAnsweredWhileAModalFrameRuns) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  ASSERT_TRUE(driver.IsListening());
  ModalFrame modal;
  modal.SetFrameSize(SSize(300, 200));
  std::vector<std::string> replies;
  std::atomic<bool> done{false};
  // Serve cannot be used here: RunModal keeps this thread in its own loop, so the client gets a
  // thread that runs beside it.
  std::thread client([&] {
    Client c(SocketPath());
    // The first answer comes from inside the modal loop.
    for (int i = 0; i < 500; ++i) {
      // Asked again until the frame exists, at most 500 times with 2 ms between. Only the "ok" is
      // kept, because the rest of the reply depends on where the frame lies.
      const std::string r = c.Ask("find\tModalPanel");
      if (r.rfind("ok", 0) == 0) {
        replies.push_back(r.substr(0, 2));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    replies.push_back(c.Ask("find\tNo Such Widget"));
    replies.push_back(c.Ask("find\tMainTitleBar"));
    // Ends the modal loop. Without this message RunModal would not return, and the join after it
    // would not be reached.
    SDispatcher::GetInstance()->PostMessage(modal.GetSafeHwnd(), WM_CLOSE, 0, 0);
    done = true;
  });
  EXPECT_TRUE(modal.RunModal());
  client.join();
  EXPECT_EQ(replies.size(), 3u);
  if (replies.size() == 3) {
    EXPECT_EQ(replies[0], "ok");
    EXPECT_EQ(replies[1], "none");
    EXPECT_EQ(replies[2].substr(0, 3), "ok\t");
  }
}

// A widget that draws a long line, without an ellipsis, in a narrow box.
class CutText : public SWindowBase {
 protected:
  // The flags lack DT_END_ELLIPSIS and the box is 40 wide, so the line is cut off bare, which is
  // the fault the test expects to see listed.
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    dc->DrawTextInRect(114, L"A line far too long for its box", &r, DT_SINGLELINE | DT_VCENTER, 0, 0, 0xFFFFFF,
                       FALSE);
  }
};

TEST_F(TestDriverTest, TextsPaintsTheFrameAndListsTheFaultsOfItsTexts) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  ASSERT_TRUE(driver.IsListening());
  fwtest::TestFrame frame;
  ASSERT_TRUE(frame.Create(nullptr, SSize(300, 100), L"texts"));
  SPanel root;
  root.AttachToFrame(frame.GetAgent(), L"TextPanel");
  CutText cut;
  const SMargin m(10, 10, -1, -1);
  const SSize size(40, 20);
  ASSERT_TRUE(cut.Create(&root, L"Cut", &m, &size, TRUE));
  // The fields are the frame's root panel, the widget, its class, the text and the fault. The
  // class reads SWindowBase although the widget is a CutText.
  const std::string fault = "TextPanel|Cut|SWindowBase|A line far too long for its box|cut without an ellipsis";
  // Naming the child lists the same as naming the root panel. Without a name the request counts as
  // unknown, not as a missing frame. Here whole replies are compared, not prefixes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"texts\tTextPanel", "ok\t" + fault},
      {"texts\tCut", "ok\t" + fault},
      {"texts\tNo Such Widget", "err no such frame"},
      {"texts", "err unknown request"},
  };
  std::vector<std::string> replies;
  Serve([&](Client& c) {
    for (const auto& k : cases) replies.push_back(c.Ask(k.first));
  });
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].second) << cases[i].first;
  cut.Destroy();
  frame.DestroyWindow();
}

TEST_F(TestDriverTest, ADriverLeavesALiveSocketAloneAndTakesOverALeftoverOne) {
  StartApp();
  {
    // Still alive when the second driver is made on the same path, so that one finds a served
    // socket. The block then ends both before the leftover case begins.
    olvodriver::TestDriver first(SocketPath());
    ASSERT_TRUE(first.IsListening());
    olvodriver::TestDriver second(SocketPath(), 0);
    EXPECT_FALSE(second.IsListening()) << "another program serves it";
  }
  // A plain file at the socket's path: nothing can answer on it, so the driver has to replace it
  // to listen.
  std::ofstream(SocketPath()) << "left over";
  olvodriver::TestDriver third(SocketPath());
  EXPECT_TRUE(third.IsListening());
}

TEST_F(TestDriverTest, ADriverTakesOverTheSocketOfTheProgramThatStartedItAsThatOneEnds) {
  StartApp();
  // The starting program's socket, served until it ends a moment later.
  const int starter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SocketPath().c_str(), sizeof(address.sun_path) - 1);
  // Bound and listening before the driver is made; otherwise the driver would find a free path and
  // have nothing to wait for. Both checks also come before the thread starts, so a failure leaves
  // no unjoined thread behind.
  ASSERT_EQ(::bind(starter, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(starter, 4), 0);
  // It ends once the driver has found its socket served (a connection
  // waits on it), so the driver's wait is what is tested.
  std::thread ending([starter] {
    // A pending connection makes a listening socket readable, so poll returns without any accept.
    // Closing the socket does not remove its file, so the driver must also get past the leftover
    // path.
    pollfd asked{starter, POLLIN, 0};
    (void)::poll(&asked, 1, 60000);
    ::close(starter);
  });
  olvodriver::TestDriver started(SocketPath());  // waits for the starter's end
  ending.join();
  EXPECT_TRUE(started.IsListening());
}

// The program's order: the driver is made before the program builds itself
// (it installs its file chooser then), and listens once the program is
// built, while the program's threads (the start-up check's) already read
// the host services. Its listening must leave those services alone.
TEST_F(TestDriverTest, ADriverMadeBeforeTheProgramListensWithoutChangingTheHostServices) {
  {
    olvotest::ScopedEnv unset(olvodriver::kSocketVariable, nullptr);
    EXPECT_EQ(olvodriver::TestDriver::FromEnvironment(), nullptr) << "no socket named: no driver";
  }
  olvotest::ScopedEnv socket(olvodriver::kSocketVariable, SocketPath());
  // Noted before the driver exists, to compare with at the end: making the driver swaps the
  // chooser, and destroying it must bring this one back.
  IFileChooserHost* const hostChooser = SHost::Get().files;
  std::unique_ptr<olvodriver::TestDriver> driver = olvodriver::TestDriver::FromEnvironment();
  ASSERT_NE(driver, nullptr);
  EXPECT_FALSE(driver->IsListening()) << "not before the program is built";
  IFileChooserHost* const scripted = SHost::Get().files;
  EXPECT_NE(scripted, hostChooser) << "the scripted chooser is installed at once";
  StartApp();

  // A thread of the program reading the services, as the start-up check's
  // does, from before the driver listens until after it answered.
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> changed{false};
  // Compares the pointer on every pass, so a swap is caught if it lasts until the next look. The
  // counter and both flags are atomic because two threads use them.
  std::thread reader([&] {
    while (!stop.load()) {
      if (SHost::Get().files != scripted) changed = true;
      (void)SHost::GetTickCount();
      ++reads;
      std::this_thread::yield();
    }
  });
  // Waits until the reader has made `count` passes, giving up after 10000 sleeps of 1 ms.
  const auto waitForReads = [&reads](int count) {
    for (int i = 0; i < 10000 && reads.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // Makes sure the reader is already running when Listen is called; a thread not yet started could
  // not see a change.
  waitForReads(1);
  ASSERT_TRUE(driver->Listen());
  std::vector<std::string> replies;
  Serve([&](Client& c) {
    replies.push_back(c.Ask("ping"));
    replies.push_back(c.Ask("files\t/music/a.mp3"));
  });
  // Asks for one more pass after the last answer: with 500 reads so far it waits for 501, so the
  // time after the requests is covered as well.
  waitForReads(reads.load() + 1);
  stop = true;
  reader.join();
  EXPECT_EQ(replies, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_FALSE(changed.load()) << "the services changed under a running thread";
  EXPECT_EQ(SHost::Get().files, scripted);
  driver.reset();
  EXPECT_EQ(SHost::Get().files, hostChooser) << "the host's own chooser is back";
}

TEST_F(TestDriverTest, TheOpenFilesDialogTakesTheScriptedAnswerWhileItRuns) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  struct Case {
    const char* what;
    std::string request;
    int result;  // 1: accepted, 2: cancelled
    std::vector<CString> paths;
  };
  // "files" without a path is an answer too: the dialog ends as cancelled (2) with an empty list.
  // The accented name goes in as UTF-8 and must come out as the same CString.
  const std::vector<Case> cases = {
      {"two files", "files\t/music/a.mp3\t/music/b c.mp3", 1, {L"/music/a.mp3", L"/music/b c.mp3"}},
      {"no file is a cancel", "files", 2, {}},
      {"one file", "files\t/music/\u00e9t\u00e9.mp3", 1, {CString::FromUtf8("/music/\u00e9t\u00e9.mp3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Handle is called directly on this thread, with no socket or client, so the answer is stored
    // before the dialog opens.
    ASSERT_EQ(driver.Handle(c.request), "ok");
    std::vector<CString> paths;
    int result = 0;
    bool fired = false;
    {
      // Each case has its own watchdog with a fresh 20 seconds. The inner block ends it right
      // after the dialog, and `fired` is copied out before it goes.
      DriverDialogWatchdog watchdog(Main().GetSafeHwnd());
      result = ShowOpenFilesDialog(&Main(), &paths, L"Audio|*.mp3|", CString(), L"Open", TRUE, TRUE);
      fired = watchdog.fired;
    }
    EXPECT_FALSE(fired) << "the dialog never got its answer";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(paths, c.paths);
    EXPECT_FALSE(SDispatcher::GetInstance()->AreInvokesHeld()) << "the dialog's hold is released";
  }
}

// "idle": one look at the user-interface thread's queues and animations
// (Handle), and over the socket an answer once the program is idle.
TEST_F(TestDriverTest, IdleOnlyWithNothingQueuedAndNoTransitionRunning) {
  StartApp();
  olvodriver::TestDriver driver(SocketPath());
  ASSERT_TRUE(driver.IsListening());
  SPanel panel;
  auto frame = fwtest::MakeFrame(panel, 200, 100);
  // Takes up what creating the frame has queued; otherwise the first row, "nothing to do", would
  // not find the program idle.
  Pump();
  struct Receiver : IDispatcherInvokeDelegate {
    void Dispatcher_Invoked(SInvokeArgument*) override { ++calls; }
    int calls = 0;
  } receiver;
  struct Case {
    const char* state;
    std::function<void()> make;
    bool pumped;  // the loop runs once before the look
    bool idle;
    bool animationsIdle;  // what "idle\tanimations" finds
  };
  // The queued rows are looked at before the loop runs, since a pump would take them up; both
  // animations get a pump and must still be running. The two animation rows differ in their id and
  // third argument: 1 counts as a transition and blocks "idle", -1 is an endless mark and does
  // not. "idle\tanimations" ignores the queues, so the record, message and repaint rows pass it.
  const Case cases[] = {
      {"nothing to do", [] {}, false, true, true},
      {"a record queued", [&] { SDispatcher::GetInstance()->Invoke(new SInvokeArgument(1, 0), &receiver); }, false,
       false, true},
      {"a message posted", [&] { SDispatcher::GetInstance()->PostMessage(frame->GetSafeHwnd(), WM_USER + 7, 0, 0); },
       false, false, true},
      {"a repaint due", [&] { panel.Invalidate(); }, false, false, true},
      {"a transition running", [&] { panel.StartAnimation(1, 300, 1, 0); }, true, false, false},
      {"a loading mark running", [&] { panel.StartAnimation(2, 300, -1, 0); }, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.make();
    if (c.pumped) Pump();
    const std::string look = driver.Handle("idle");
    EXPECT_EQ(look == "ok", c.idle) << look;
    const std::string animations = driver.Handle("idle\tanimations");
    EXPECT_EQ(animations == "ok", c.animationsIdle) << animations;
    // Both ids are stopped whatever the row started, and the pump clears the rest, so each row
    // begins from an idle program.
    panel.StopAnimation(1);
    panel.StopAnimation(2);
    Pump();
    EXPECT_EQ(driver.Handle("idle"), "ok") << "once the loop has taken it up";
  }
  // Just one row queues a record for the receiver, and it must be delivered exactly once.
  EXPECT_EQ(receiver.calls, 1);

  // In this state Handle gave a reply other than "ok" at once, as the second row shows. Over the
  // socket the reply is held back until the loop has taken up the record, so the count is already
  // 2 when "ok" arrives.
  SDispatcher::GetInstance()->Invoke(new SInvokeArgument(1, 0), &receiver);
  std::string reply;
  Serve([&](Client& c) { reply = c.Ask("idle"); });
  EXPECT_EQ(reply, "ok");
  EXPECT_EQ(receiver.calls, 2) << "answered after the record was taken up";
  frame.reset();
}

}  // namespace
}  // namespace apptest
