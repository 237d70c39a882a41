/*
 * Runs the serial port and the command exchange on top of it against a simulated earbud on a real
 * terminal. The fixture starts the simulator before it opens the port, because the terminal's path
 * comes from the running simulator. A test scripts the reply to a command number, sends that
 * command, then checks the status and the text that came back. Where a receive has to be
 * interrupted, the exchange blocks on a second thread while the test's thread cancels, closes or
 * unplugs. The tests of failing opens stand outside the fixture and build their own ports.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "devicecontroller/CDCSerialPort.h"
#include "devicecontroller/CommandExchange.h"
#include "earbudsim/SimulatedEarbud.h"
#include "olvo/debug_output.h"

namespace {

using earbudsim::Reply;

DeviceLinkTimings ShortTimings() {
  DeviceLinkTimings t;
  t.openRetryPauseMs = 3000;
  return t;
}

std::string Bytes(const CString& s) { return s.ToUtf8(); }

// One simulated earbud and our port opened on its terminal.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Start());
    ASSERT_EQ(m_port.Open(CString::FromUtf8(m_sim.TtyPath())), 0);
  }
  CommandReply Exchange(const wchar_t* command, DWORD timeoutMs = 5000) {
    return ExchangeCommand(&m_port, command, timeoutMs);
  }
  // Only writes the command, so the test can read the reply itself with Recv and choose how many
  // bytes to take.
  int SendText(const std::string& text) {
    return m_port.Send(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()), 5000);
  }
  // Runs an exchange on another thread once the earbud received it.
  std::future<CommandReply> ExchangeAsync(const wchar_t* command, DWORD timeoutMs) {
    // Counted before the thread starts. Counted later, the new command could already be included,
    // and the wait for one more would run into its time-out.
    const size_t before = m_sim.Received().size();
    auto f = std::async(std::launch::async, [this, command, timeoutMs] { return Exchange(command, timeoutMs); });
    // Once the earbud has the command, the write is done and the exchange is in its receive or
    // about to enter it. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(m_sim.WaitForCommands(before + 1, 5000));
    return f;
  }
  static CommandReply Get(std::future<CommandReply>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }

  // Declared before the port, so the port is destroyed first, while its terminal still exists.
  earbudsim::SimulatedEarbud m_sim;
  CDCSerialPort m_port{ShortTimings()};
};

TEST_F(SerialPortTest, RepliesAsTheyArrive) {
  struct Case {
    const char* name;
    std::optional<Reply> script;  // none: the earbud's own answer
    std::string expected;
  };
  // The NUL case gives its length, 16, because a string built from the bare literal would end at
  // the first NUL. Its literal is split after the first \0, or the digits that follow would be
  // read as part of the octal escape.
  const Case cases[] = {
      {"default value reply", std::nullopt, "0006,1.2.0\r\nOK\r\n"},
      {"three chunks", Reply::Value("MODEL-X").Chunked(3, 40), "0006,MODEL-X\r\nOK\r\n"},
      {"error reply is complete", Reply::Error(), "0006\r\nERROR\r\n"},
      {"NUL bytes dropped", Reply::Raw(std::string("\0" "0006,1\0.0\r\nOK\r\n", 16)), "0006,1.0\r\nOK\r\n"},
      {"busy anywhere", Reply::Raw("busy"), "busy"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's script, so a case without one gets the earbud's own answer
    // wherever it stands in the table.
    m_sim.ClearReplies();
    if (c.script) m_sim.SetReply("0006", *c.script);
    const CommandReply r = Exchange(L"0006\r\n");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(Bytes(r.text), c.expected) << c.name;
  }
  // One line per case shows that no command was sent twice, not even for the error and busy
  // replies.
  EXPECT_EQ(m_sim.ReceivedLines().size(), std::size(cases));
}

TEST_F(SerialPortTest, RecvHandsOutOneChunkAtATimeAndKeepsTheRest) {
  m_sim.SetReply("0006", Reply::Raw("ABCDEFGH"));
  ASSERT_EQ(SendText("0006\r\n"), 0);
  BYTE buf[16] = {};
  int got = -1;
  // The buffer takes 3 of the 8 bytes, so DEFGH must stay in the port for the next call.
  ASSERT_EQ(m_port.Recv(buf, 3, &got, 5000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(got)), "ABC");
  ASSERT_EQ(m_port.Recv(buf, 16, &got, 5000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(got)), "DEFGH");
}

TEST_F(SerialPortTest, StreamWithoutEndMarkerStopsAtTheCap) {
  m_sim.SetReply("0050", Reply::Stream(100 * 1024));
  const CommandReply r = Exchange(L"0050\r\n");
  EXPECT_EQ(r.status, 0);
  // 102400 bytes without an end marker would otherwise run on until the time-out. The full buffer
  // ends the exchange instead, and that counts as success, with the text cut at exactly the buffer
  // size.
  EXPECT_EQ(r.text.GetLength(), static_cast<int>(kReplyBufferSize));
}

TEST_F(SerialPortTest, SilenceTimesOut) {
  m_sim.SetReply("0031", Reply::Silence());
  // The time-out is the expected result and is waited out in full, hence 150 ms and not the
  // default 5 s.
  const CommandReply r = Exchange(L"0031\r\n", 150);
  EXPECT_EQ(r.status, kSerialTimeout);
  EXPECT_TRUE(r.text.IsEmpty());
}

TEST_F(SerialPortTest, IncompleteReplyTimesOutWithWhatArrived) {
  // An error line without its line end is not a complete reply, unlike a bare "busy", which ends
  // the exchange at once. The caller still gets the partial text along with the time-out.
  m_sim.SetReply("0031", Reply::Raw("+CME ERROR: 3"));
  const CommandReply r = Exchange(L"0031\r\n", 150);
  EXPECT_EQ(r.status, kSerialTimeout);
  EXPECT_EQ(Bytes(r.text), "+CME ERROR: 3");
}

TEST_F(SerialPortTest, BytesLeftFromEarlierAreDiscardedBeforeTheNextWrite) {
  m_sim.SetReply("0006", Reply::Raw("STALE"));
  ASSERT_EQ(SendText("0006\r\n"), 0);
  BYTE one = 0;
  int got = 0;
  ASSERT_EQ(m_port.Recv(&one, 1, &got, 5000), 0);  // the stale bytes have arrived
  ASSERT_EQ(got, 1);
  // The one-byte read left the rest of STALE in the port. If the exchange did not discard it, this
  // reply would start with "TALE".
  const CommandReply r = Exchange(L"0004\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Bytes(r.text), "0004,OLVO-NUVIK\r\nOK\r\n");
}

TEST_F(SerialPortTest, CancelDuringReceiveGivesThreeAndStaysUntilTheNextSend) {
  m_sim.SetReply("0006", Reply::Silence());
  auto f = ExchangeAsync(L"0006\r\n", 10000);
  m_port.Cancel();
  EXPECT_EQ(Get(f).status, kSerialCancelled);
  BYTE buf[8];
  int got = 5;
  // The cancel outlasts the receive it interrupted: this call returns at once, not after 10 s, and
  // sets the count from 5 to 0.
  EXPECT_EQ(m_port.Recv(buf, 8, &got, 10000), kSerialCancelled);
  EXPECT_EQ(got, 0);
  // A new command clears it.
  const CommandReply r = Exchange(L"0004\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(SerialPortTest, CloseDuringReceiveGivesTwoAndJoinsTheIoThread) {
  m_sim.SetReply("0006", Reply::Silence());
  auto f = ExchangeAsync(L"0006\r\n", 10000);
  EXPECT_TRUE(m_port.IoThreadRunning());
  m_port.Close();
  // Checked without waiting, since Close may return only after the I/O thread has ended.
  EXPECT_FALSE(m_port.IoThreadRunning());
  EXPECT_EQ(Get(f).status, kSerialNotOpen);
  BYTE buf[4];
  int got = 7;
  EXPECT_EQ(m_port.Recv(buf, 4, &got, 1000), kSerialNotOpen);
  EXPECT_EQ(got, 7) << "a port that is not open leaves the count alone";
  EXPECT_EQ(Exchange(L"0006\r\n").status, kSerialNotOpen);
}

TEST_F(SerialPortTest, UnplugDuringReceiveGivesTwo) {
  m_sim.SetReply("0006", Reply::Silence());
  auto f = ExchangeAsync(L"0006\r\n", 10000);
  // Nobody calls Close or Cancel here; the port has to notice the loss of the terminal by itself.
  m_sim.Unplug();
  EXPECT_EQ(Get(f).status, kSerialNotOpen);
}

TEST_F(SerialPortTest, SendAfterUnplugFailsAtOnce) {
  m_sim.Unplug();
  // Waits until the port has noticed the unplug, so the send below does not race with that
  // discovery.
  ASSERT_TRUE(dctest::WaitUntil([&] { return !m_port.IoThreadRunning(); }));
  // With a 10 s time-out, 122 would mean the failed write was waited out.
  const CommandReply r = Exchange(L"0006\r\n", 10000);
  EXPECT_EQ(r.status, kSerialNotOpen);
  EXPECT_EQ(m_port.GetLastResult(), kSerialNotOpen);
}

TEST_F(SerialPortTest, OpenTwiceKeepsTheOpenPort) {
  // The path does not exist, so 0 shows that an open port returns success without looking at it.
  // The exchange below proves the first connection still works.
  EXPECT_EQ(m_port.Open(L"/nonexistent/tty"), 0);
  EXPECT_EQ(Exchange(L"0006\r\n").status, 0);
}

TEST_F(SerialPortTest, ReopenAfterClose) {
  m_port.Close();
  ASSERT_EQ(m_port.Open(CString::FromUtf8(m_sim.TtyPath())), 0);
  // Close ended the I/O thread, so a working exchange shows that Open brings the same object back
  // completely.
  EXPECT_EQ(Exchange(L"0143\r\n").status, 0);
}

TEST_F(SerialPortTest, BusyPortRetriesUntilCancelled) {
  DeviceLinkTimings t;
  t.openTries = 1000000;  // would never end without the cancel
  t.openRetryPauseMs = 60000;
  CDCSerialPort second(t);
  // The fixture's port already holds this terminal, which makes it busy for the second one. The
  // future is declared after that port, so its destructor joins the thread before the port goes.
  auto f = std::async(std::launch::async, [&] { return second.Open(CString::FromUtf8(m_sim.TtyPath())); });
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "a busy port is retried";
  // Has to break into a 60 s pause, as the next line allows only 5 s. An open that was cancelled
  // reports kSerialOpenFailed, not kSerialCancelled.
  second.Cancel();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), kSerialOpenFailed);
}

TEST(SerialPortOpen, FinalErrorsAreNotRetried) {
  dctest::ScopedVerboseLog verbose;
  // A writable array, because mkstemp puts the final name into it. The result is a regular file,
  // which opens but is no terminal.
  char tmpl[] = "/tmp/olvo-notatty-XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    const char* name;
    CString node;
  };
  const Case cases[] = {
      {"missing node", L"/dev/olvo-no-such-tty"},
      {"empty node", L""},
      {"not a terminal", CString::FromUtf8(tmpl)},
  };
  for (const Case& c : cases) {
    olvo::DebugOutputCapture capture;
    CDCSerialPort port;  // the real retry pauses: ten tries would take 30 s
    auto f = std::async(std::launch::async, [&] { return port.Open(c.node); });
    // 20 s lies below the 30 s of a full round of retries; the log check below also catches a
    // single retry that ended sooner.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    EXPECT_EQ(f.get(), kSerialOpenFailed) << c.name;
    const std::string log = capture.Text();
    EXPECT_EQ(log.find("Open Try=2"), std::string::npos) << c.name;
  }
  unlink(tmpl);
}

// Opens a terminal the caller may not use; as root, drops to an ordinary
// user first (in a child process, so the test binary keeps its rights).
int OpenWithoutPermission() {
  earbudsim::SimulatedEarbud sim;
  // The mode is cleared while the process still owns the terminal. Each failing step returns its
  // own number, 2 to 5, so the child's exit code tells which one it was.
  if (!sim.Start() || chmod(sim.TtyPath().c_str(), 0) != 0) return 2;
  // Root would pass the permission check in spite of mode 0. The group goes first, because after
  // setuid the process may no longer change it.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  DeviceLinkTimings t;
  t.openRetryPauseMs = 60000;  // a retry would hang
  CDCSerialPort port(t);
  if (port.Open(CString::FromUtf8(sim.TtyPath())) != kSerialOpenFailed) return 4;
  const std::string log = capture.Text();
  if (log.find("Permission denied") == std::string::npos || log.find("udev rule") == std::string::npos) return 5;
  return 0;
}

TEST(SerialPortOpen, PermissionProblemStopsAtOnceAndIsNamed) {
  // Starts the child by running the test binary again rather than by a bare fork, which would copy
  // a process whose other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(OpenWithoutPermission()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
