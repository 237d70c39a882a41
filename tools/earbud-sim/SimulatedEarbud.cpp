/*
 * Plays an earbud on a pseudo-terminal: the program under test opens the slave path, while a
 * thread here reads the master. Run cuts the input into CR LF lines, and Answer records each one,
 * picks a scripted reply or a built-in one and sends it. Callers on other threads script replies
 * and inspect identity and commands through state guarded by one mutex. Start creates the terminal
 * and the thread; Unplug stops the thread before closing anything it uses.
 */
#include "earbudsim/SimulatedEarbud.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "olvo/mutex.h"

namespace earbudsim {

// The guarded fields are shared between callers and the thread. The descriptors have no lock:
// Start sets them before the thread exists, and Unplug closes them after joining it.
struct SimulatedEarbud::Impl {
  mutable olvo::Mutex lock;
  mutable std::condition_variable changed;
  Identity identity OLVO_GUARDED_BY(lock);
  std::map<std::string, Reply> replies OLVO_GUARDED_BY(lock);
  std::vector<ReceivedCommand> received OLVO_GUARDED_BY(lock);
  bool plugged OLVO_GUARDED_BY(lock) = false;

  int master = -1;
  int slave = -1;  // kept open so the terminal outlives the program's opens
  // Written once by Unplug and never read, so it stays readable and every later wait sees the stop
  // request too.
  int stopFd = -1;
  std::thread thread;

  void Run();
  void Answer(const std::string& line);
  // Sends bytes, honouring the stop request. False when stopped or failed.
  bool SendAll(const std::string& bytes);
  // Waits `ms`, or less when stopped. False when stopped.
  bool Pause(int ms);
  bool Stopped() const;
  void Close();
};

namespace {

// Code "0006" with value "1.2" gives "0006,1.2\r\nOK\r\n".
std::string ValueReply(const std::string& code, const std::string& value) { return code + "," + value + "\r\nOK\r\n"; }
std::string OkReply(const std::string& code) { return code + "\r\nOK\r\n"; }
std::string ErrorReply(const std::string& code) { return code + "\r\nERROR\r\n"; }

}  // namespace

SimulatedEarbud::SimulatedEarbud(Identity identity, std::string volumeDir) : m_impl(std::make_unique<Impl>()) {
  m_impl->identity = std::move(identity);
  if (volumeDir.empty()) {
    char tmpl[] = "/tmp/olvo-earbud-XXXXXX";
    if (mkdtemp(tmpl)) {
      m_volumeDir = tmpl;
      // Set only for a directory created here; the destructor deletes an owned volume and leaves a
      // caller's directory alone.
      m_ownsVolume = true;
    }
  } else {
    m_volumeDir = std::move(volumeDir);
    std::error_code ec;
    std::filesystem::create_directories(m_volumeDir, ec);
  }
}

SimulatedEarbud::~SimulatedEarbud() {
  // The thread uses Impl, so it has to be joined before that is destroyed; destroying a joinable
  // std::thread would also end the process.
  Unplug();
  if (m_ownsVolume) {
    std::error_code ec;
    std::filesystem::remove_all(m_volumeDir, ec);
  }
}

bool SimulatedEarbud::Start() {
  Impl& s = *m_impl;
  if (IsPlugged()) return true;
  s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.master < 0) return false;
  char name[128] = {};
  if (grantpt(s.master) != 0 || unlockpt(s.master) != 0 || ptsname_r(s.master, name, sizeof name) != 0) {
    s.Close();
    return false;
  }
  s.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.slave < 0) {
    s.Close();
    return false;
  }
  // Raw on both ends from the start: no echo, no line editing, no CR/LF
  // translation, whatever the program does later.
  termios tio{};
  tcgetattr(s.slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(s.slave, TCSANOW, &tio);
  tcgetattr(s.master, &tio);
  cfmakeraw(&tio);
  tcsetattr(s.master, TCSANOW, &tio);
  // With a non-blocking master a full terminal gives EAGAIN, so SendAll can wait in poll, where a
  // stop request reaches it, and not hang in write.
  fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
  s.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_ttyPath = name;
  {
    olvo::MutexLock hold(s.lock);
    s.plugged = true;
  }
  // Started last, as Run uses the descriptors without a lock.
  s.thread = std::thread([&s] { s.Run(); });
  return true;
}

// The order matters: signal, join, then close, so the thread never polls a closed or reused
// descriptor. The lock is not held during the join, because Answer takes it and both would wait
// forever. A second call finds no descriptor and no thread and does no harm.
void SimulatedEarbud::Unplug() {
  Impl& s = *m_impl;
  if (s.stopFd >= 0) {
    const uint64_t one = 1;
    ssize_t r = ::write(s.stopFd, &one, sizeof one);
    (void)r;
  }
  if (s.thread.joinable()) s.thread.join();
  s.Close();
  {
    olvo::MutexLock hold(s.lock);
    s.plugged = false;
  }
  s.changed.notify_all();
}

bool SimulatedEarbud::IsPlugged() const {
  olvo::MutexLock hold(m_impl->lock);
  return m_impl->plugged;
}

void SimulatedEarbud::SetReply(const std::string& code, Reply reply) {
  olvo::MutexLock hold(m_impl->lock);
  m_impl->replies[code] = std::move(reply);
}

void SimulatedEarbud::ClearReplies() {
  olvo::MutexLock hold(m_impl->lock);
  m_impl->replies.clear();
}

Identity SimulatedEarbud::State() const {
  olvo::MutexLock hold(m_impl->lock);
  return m_impl->identity;
}

std::vector<ReceivedCommand> SimulatedEarbud::Received() const {
  olvo::MutexLock hold(m_impl->lock);
  return m_impl->received;
}

std::vector<std::string> SimulatedEarbud::ReceivedLines() const {
  std::vector<std::string> lines;
  for (const auto& c : Received()) lines.push_back(c.line);
  return lines;
}

// Counts commands since construction, as the list is never cleared, not since the call. Returns
// false if the timeout passes first.
bool SimulatedEarbud::WaitForCommands(size_t count, int timeoutMs) const {
  Impl& s = *m_impl;
  olvo::MutexLock hold(s.lock);
  return hold.WaitFor(s.changed, std::chrono::milliseconds(timeoutMs),
                      [&]() OLVO_REQUIRES(s.lock) { return s.received.size() >= count; });
}

void SimulatedEarbud::Impl::Close() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
  if (stopFd >= 0) ::close(stopFd);
  master = slave = stopFd = -1;
}

bool SimulatedEarbud::Impl::Stopped() const {
  pollfd p{stopFd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool SimulatedEarbud::Impl::Pause(int ms) {
  if (ms <= 0) return !Stopped();
  pollfd p{stopFd, POLLIN, 0};
  // Zero means the whole time passed; a readable stopFd gives a positive result and ends the pause
  // early.
  return poll(&p, 1, ms) == 0;
}

bool SimulatedEarbud::Impl::SendAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the terminal's buffer is full. The wait below ends when the program has read
    // some of it or a stop is requested.
    if (n < 0 && errno != EAGAIN) return false;
    pollfd fds[2] = {{master, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents & POLLIN) return false;
  }
  return true;
}

void SimulatedEarbud::Impl::Run() {
  std::string pending;
  char buffer[4096];
  while (true) {
    pollfd fds[2] = {{master, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) continue;  // EAGAIN, or EIO while no one else has the slave open
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // One read may bring several lines or part of one. From "0006\r\n00" the first line is
    // answered and "00" waits for more input.
    while ((end = pending.find("\r\n")) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      Answer(line);
    }
    // A line that never ends must not grow without limit.
    if (pending.size() > 65536) pending.clear();
  }
}

// Runs on the reading thread, so commands are answered strictly one after another and a slow reply
// delays the next. The lock covers the bookkeeping but not the sending, so callers aren't blocked
// during pauses.
void SimulatedEarbud::Impl::Answer(const std::string& line) {
  const std::string code = line.substr(0, 4);
  const std::string argument = line.size() > 4 ? line.substr(4) : std::string();
  Reply reply;
  bool scripted = false;
  std::string bytes;
  {
    olvo::MutexLock guard(lock);
    // Recorded before any reply goes out, so WaitForCommands may return while the answer is still
    // being sent.
    received.push_back({line, std::chrono::steady_clock::now()});
    auto it = replies.find(code);
    if (it != replies.end() && it->second.times != 0) {
      reply = it->second;
      scripted = true;
      // A negative count never runs out, a positive one is used up: with 2, two commands get this
      // reply and the third the built-in one. The copy above is needed because erasing destroys
      // the entry.
      if (it->second.times > 0 && --it->second.times == 0) replies.erase(it);
    }
    Identity& id = identity;
    // A scripted reply replaces the built-in handling completely, so a scripted "0140" leaves the
    // role unchanged.
    if (!scripted) {
      if (code == "0006") bytes = ValueReply(code, id.version);
      else if (code == "0004") bytes = ValueReply(code, id.model);
      else if (code == "0142") bytes = ValueReply(code, id.role);
      else if (code == "0143") bytes = ValueReply(code, id.side);
      else if (code == "0031") bytes = ValueReply(code, id.btId);
      else if (code == "0048") bytes = ValueReply(code, id.peerBtId);
      else if (code == "0050") bytes = ValueReply(code, id.battery);
      else if (code == "0047") {
        // The argument is the id between double quotes.
        std::string peer = argument;
        // Strips one pair of quotes; the length check keeps a lone quote from counting as both
        // ends.
        if (peer.size() >= 2 && peer.front() == '"' && peer.back() == '"') peer = peer.substr(1, peer.size() - 2);
        id.peerBtId = peer;
        bytes = OkReply(code);
      } else if (code == "0140") {
        id.role = "MAIN";
        bytes = OkReply(code);
      } else if (code == "0141") {
        id.role = "SUB";
        bytes = OkReply(code);
      } else if (code == "9999") {
        bytes = OkReply(code);
      } else {
        bytes = ErrorReply(code);
      }
    }
  }
  changed.notify_all();
  if (scripted) {
    switch (reply.kind) {
      case Reply::Kind::Value: bytes = ValueReply(code, reply.text); break;
      case Reply::Kind::Error: bytes = ErrorReply(code); break;
      case Reply::Kind::Silence: return;
      case Reply::Kind::Raw: bytes = reply.text; break;
      case Reply::Kind::Stream: bytes.assign(reply.streamBytes, 'x'); break;
    }
  }
  if (!Pause(reply.delayMs)) return;
  if (!reply.lateBefore.empty() && (!SendAll(reply.lateBefore) || !Pause(reply.lateBeforePauseMs))) return;
  // No more chunks than bytes and at least one, so the division below is never by zero, even for
  // an empty reply.
  const int chunks = std::max(1, std::min<int>(reply.chunks, static_cast<int>(bytes.size())));
  const size_t piece = bytes.size() / static_cast<size_t>(chunks);
  size_t at = 0;
  for (int i = 0; i < chunks; ++i) {
    // The last chunk takes the remainder: 10 bytes in 3 chunks go out as 3, 3 and 4.
    const size_t len = i + 1 == chunks ? bytes.size() - at : piece;
    if (!SendAll(bytes.substr(at, len))) return;
    at += len;
    if (i + 1 < chunks && !Pause(reply.chunkDelayMs)) return;
  }
}

}  // namespace earbudsim
