/*
 * Drives a serial port with one I/O thread that does the reading and writing while the port is
 * open. OpenDeviceID opens, locks and configures the port and starts the thread; CloseCommPort
 * stops and joins it. Received bytes go into m_rx, from which Read takes them; Write posts a
 * single request in m_request and waits for its sequence number to come back. The eventfd wakes
 * the I/O thread, and m_waitCv wakes the callers. Once the device has gone, m_open stays set, so
 * CloseCommPort must run before a new opening.
 */
#include "devicecontroller/CSerialComm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

namespace {

constexpr size_t kReadBufferSize = 1 << 20;

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Never negative, since poll takes a negative timeout as endless.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

CString ErrnoText(int err) { return CString::FromUtf8(std::strerror(err)); }

// Errors after which another try cannot help.
bool IsFinalOpenError(int err) {
  // EBUSY is not listed, so a port held by another program is tried again.
  return err == ENOENT || err == ENODEV || err == ENXIO || err == ENOTTY || err == EACCES || err == EPERM ||
         err == EISDIR || err == ENOTDIR || err == EINVAL;
}

// Errors that mean the device is no longer there.
bool IsGoneError(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE || err == EBADF; }

}  // namespace

// Non-blocking, so that the loops emptying it end with EAGAIN instead of hanging.
CSerialComm::CSerialComm() { m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CSerialComm::~CSerialComm() {
  CloseCommPort();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

int CSerialComm::OpenDeviceID(const CString& node, const std::atomic<bool>& cancel, int tries, DWORD retryPauseMs) {
  TLOG(1, L"%s(%s)", L"CSerialComm::OpenDeviceID", node);
  if (m_open.load()) return 0;
  if (m_wakeFd < 0) {
    TLOG(3, L"no eventfd for the I/O thread");
    return EMFILE;
  }
  if (node.IsEmpty()) {
    TLOG(3, L"open serial port: no device node");
    return ENOENT;
  }
  const std::string path = node.ToUtf8();
  int err = 0;
  int fd = -1;
  if (tries < 1) tries = 1;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    TLOG(1, L"Open Try=%d", attempt);
    // O_NONBLOCK keeps the open from waiting for a carrier and lets the I/O thread's calls return
    // EAGAIN; O_NOCTTY keeps the port from becoming the controlling terminal.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      if (!isatty(fd)) {
        // A final error, so something that is not a terminal ends the loop at the first try.
        err = ENOTTY;
        ::close(fd);
        fd = -1;
      } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another program has the port: it may let go, so try again.
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        fd = -1;
      } else {
        TLOG(1, L"Open Success~!! Try count = %d", attempt);
        break;
      }
    } else {
      err = errno;
    }
    TLOG(1, L"OpenError=%d", err);
    if (err == EACCES || err == EPERM) {
      TLOG(3, L"open serial port %s: %s; the user needs read and write access to the device "
               L"(install the udev rule of the program, or join the group that owns the port)",
           node, ErrnoText(err));
      return err;
    }
    if (IsFinalOpenError(err)) {
      TLOG(3, L"open serial port %s: %s", node, ErrnoText(err));
      return err;
    }
    // No pause after the last try: 3 tries have 2 pauses between them.
    if (attempt == tries) break;
    // Wait for the next try on the cancel flag, not in a sleep, so that an
    // unplug during the retries ends them at once.
    olvo::MutexLock lock(m_waitLock);
    if (lock.WaitFor(m_waitCv, std::chrono::milliseconds(retryPauseMs), [&] { return cancel.load(); })) {
      TLOG(1, L"open serial port %s: cancelled", node);
      return kCancelled;
    }
  }
  if (fd < 0) {
    if (err == EBUSY) TLOG(3, L"ERROR_SHARING_VIOLATION: %s is in use by another program", node);
    return err;
  }
  m_fd = fd;
  m_node = node;
  if (!SetupCommPort()) {
    ::close(m_fd);
    m_fd = -1;
    return kSetupFailed;
  }
  m_rx.Clear();
  {
    olvo::MutexLock lock(m_waitLock);
    m_hasRequest = false;
  }
  uint64_t drain;
  while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
  }
  m_stop.store(false);
  m_gone.store(false);
  m_open.store(true);
  m_ioRunning.store(true);
  m_ioThread = std::thread(&CSerialComm::IoThread, this);
  return 0;
}

bool CSerialComm::SetupCommPort() {
  termios tio{};
  if (tcgetattr(m_fd, &tio) != 0) {
    TLOG(3, L"configure serial port %s: tcgetattr: %s", m_node, ErrnoText(errno));
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  // Eight data bits, no parity, one stop bit, no flow control by lines; CLOCAL ignores the modem
  // status lines.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With software flow control on, the XON and XOFF byte values inside binary data would be taken
  // out as control characters.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
    TLOG(3, L"configure serial port %s: tcsetattr: %s", m_node, ErrnoText(errno));
    return false;
  }
  tcflush(m_fd, TCIOFLUSH);
  int bits = TIOCM_DTR;
  if (ioctl(m_fd, TIOCMBIS, &bits) != 0) TLOG(1, L"EscapeCommFuction (SETDTR):%d", errno);
  int status = 0;
  if (ioctl(m_fd, TIOCMGET, &status) == 0)
    TLOG(1, L"CTS:%d, DSR:%d", (status & TIOCM_CTS) ? 1 : 0, (status & TIOCM_DSR) ? 1 : 0);
  return true;
}

BOOL CSerialComm::CloseCommPort() {
  m_stop.store(true);
  const bool wasOpen = m_open.exchange(false);
  Signal();
  Notify();
  // Joined before the descriptor is closed, or the thread could poll a number the system has given
  // to another file.
  if (m_ioThread.joinable()) m_ioThread.join();
  if (!wasOpen && m_fd < 0) return TRUE;
  if (m_fd >= 0) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(m_fd, TIOCMBIC, &bits);
    tcflush(m_fd, TCIOFLUSH);
    TLOG(1, L"%s::CloseHandle(+)", L"CSerialComm::CloseCommPort");
    ::close(m_fd);
    TLOG(1, L"%s::CloseHandle(-)", L"CSerialComm::CloseCommPort");
    m_fd = -1;
  }
  m_rx.Clear();
  Notify();
  return TRUE;
}

// On entry length is the room in the buffer, on return the bytes put there; a negative value
// counts as zero.
int CSerialComm::Read(BYTE* buffer, int& length, const std::atomic<bool>& cancel, DWORD timeoutMs) {
  const size_t size = length < 0 ? 0 : static_cast<size_t>(length);
  length = 0;
  olvo::MutexLock lock(m_waitLock);
  auto ready = [&] { return m_rx.HasData() || cancel.load() || !m_open.load() || m_gone.load(); };
  if (timeoutMs == 0xFFFFFFFFu) {
    lock.Wait(m_waitCv, ready);
  } else if (!lock.WaitUntil(m_waitCv, DeadlineAfter(timeoutMs), ready)) {
    TLOG(1, L"Read() timeout=%d", timeoutMs);
    return kTimeout;
  }
  lock.Unlock();
  // Data already received is handed out even when the device has just gone;
  // a cancel or a closed port take precedence.
  if (cancel.load()) return kCancelled;
  if (!m_open.load()) return kGone;
  size_t taken = 0;
  if (m_rx.Read(buffer, size, taken)) {
    length = static_cast<int>(taken);
    return 0;
  }
  return kGone;
}

int CSerialComm::Write(const BYTE* data, int length, const std::atomic<bool>& cancel, DWORD timeoutMs) {
  if (!m_open.load() || m_gone.load()) return kGone;
  olvo::MutexLock lock(m_waitLock);
  // Tells this request's result from a late one, whose caller has already timed out or been
  // cancelled while the I/O thread was still writing.
  const uint64_t seq = ++m_nextSeq;
  m_request.data.assign(data, data + (length > 0 ? length : 0));
  m_request.timeoutMs = timeoutMs;
  m_request.seq = seq;
  m_hasRequest = true;
  lock.Unlock();
  Signal();
  lock.Lock();
  auto ready = [&]() OLVO_REQUIRES(m_waitLock) {
    return m_doneSeq == seq || cancel.load() || !m_open.load() || m_gone.load();
  };
  // Allows the I/O thread a second more than its own deadline, so that its result normally arrives
  // first: 500 waits 1500. From 0xFFFFFFFF - 1000 up the sum would reach the endless value or wrap
  // round to a short wait, so such values stay as they are.
  const DWORD wait = timeoutMs >= 0xFFFFFFFFu - 1000 ? timeoutMs : timeoutMs + 1000;
  bool done;
  if (wait == 0xFFFFFFFFu) {
    lock.Wait(m_waitCv, ready);
    done = true;
  } else {
    done = lock.WaitUntil(m_waitCv, DeadlineAfter(wait), ready);
  }
  // A finished write keeps its result even when a cancel or a close came at the same moment.
  if (m_doneSeq == seq) return m_doneResult;
  if (!done) return kTimeout;
  if (cancel.load()) return kCancelled;
  return kGone;
}

// For whoever sets a cancel flag: a waiter looks at the flag again only when woken, so setting it
// alone does not end a wait.
void CSerialComm::Wake() { Notify(); }

void CSerialComm::Notify() {
  // Taking the lock orders the flag change before the waiter's check.
  { olvo::MutexLock lock(m_waitLock); }
  m_waitCv.notify_all();
}

void CSerialComm::Signal() {
  const uint64_t one = 1;
  if (m_wakeFd >= 0) {
    ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    (void)r;
  }
}

void CSerialComm::IoThread() {
  olvo::PrepareSignalStack();
  OLVO_CHECK_SEQUENCE(m_ioSequence);
  TLOG(1, L"%s(+)", L"CSerialComm::ReadThread");
  std::vector<BYTE> buffer(kReadBufferSize);
  bool gone = false;
  while (!m_stop.load()) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    // No time-out: an idle port costs no wake-ups at all.
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      TLOG(3, L"poll on %s: %s", m_node, ErrnoText(errno));
      gone = true;
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t drain;
      while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
      }
    }
    if (m_stop.load()) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
      if (n > 0) {
        m_rx.Push(buffer.data(), static_cast<size_t>(n));
        Notify();
        continue;  // more may be waiting; a hang-up is seen on the next pass
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // Nothing to read and a hang-up flagged: polling again would return at once, over and
        // over.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
          gone = true;
          break;
        }
      } else {
        // Zero bytes from a port that poll reported ready means a hang-up, and so is treated like
        // an error.
        TLOG(3, L"ERROR_GEN_FAILURE >> may be close: %s: %s", m_node, n == 0 ? CString(L"end of file") : ErrnoText(errno));
        gone = true;
        break;
      }
    }
    WriteRequest request;
    bool has = false;
    {
      olvo::MutexLock lock(m_waitLock);
      if (m_hasRequest) {
        // Taken out under the lock and written without it, so that callers are not held up by a
        // slow port.
        request = std::move(m_request);
        m_hasRequest = false;
        has = true;
      }
    }
    if (has) {
      const int result = WriteDirect(request.data, request.timeoutMs);
      {
        olvo::MutexLock lock(m_waitLock);
        // Number and result change together under the lock, so a waiter cannot pair its number
        // with an older result.
        m_doneSeq = request.seq;
        m_doneResult = result;
      }
      m_waitCv.notify_all();
      if (result == kGone) {
        gone = true;
        break;
      }
    }
  }
  if (gone) {
    TLOG(3, L"%s: the device went away", m_node);
    // Set before the Notify below, which lets waiting Read and Write calls return instead of
    // sitting out their timeouts.
    m_gone.store(true);
  }
  OLVO_DETACH_SEQUENCE(m_ioSequence);  // the next opening's thread takes over
  m_ioRunning.store(false);
  Notify();
  TLOG(1, L"%s(-)", L"CSerialComm::ReadThread");
}

int CSerialComm::WriteDirect(const std::vector<BYTE>& data, DWORD timeoutMs) {
  OLVO_CHECK_SEQUENCE(m_ioSequence);
  // Bytes left over from an earlier reply must not be read as the answer to
  // this request.
  m_rx.Clear();
  // m_rx held what this thread had read; the kernel's queue holds what it has not.
  tcflush(m_fd, TCIFLUSH);
  TLOG(1, L"WriteData");
  // One deadline for the whole request, not for each piece written.
  const auto deadline = DeadlineAfter(timeoutMs);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      TLOG(1, L"Send(%d/%d)", static_cast<int>(done), static_cast<int>(data.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int err = errno;
      TLOG(3, L"Write Error = %d (%s)", err, ErrnoText(err));
      tcflush(m_fd, TCIOFLUSH);
      return IsGoneError(err) ? kGone : err;
    }
    // The output queue is full. The eventfd is watched too, so that a close ends the wait early.
    pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
    const int left = timeoutMs == 0xFFFFFFFFu ? -1 : MillisecondsLeft(deadline);
    const int r = poll(fds, 2, left);
    if (r == 0) {
      // Drops the unsent rest, so that it does not go out in front of the next request.
      tcflush(m_fd, TCOFLUSH);
      return kTimeout;
    }
    if (r < 0 && errno != EINTR) return errno;
    if (fds[1].revents & POLLIN) {
      uint64_t drain;
      while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
      }
    }
    if (m_stop.load()) return kCancelled;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return kGone;
  }
  return 0;
}
