#pragma once
// The port driver under CDCSerialPort: opens the earbud's tty with retries,
// configures it (raw, 115200 baud, 8N1, DTR raised) and runs one I/O thread
// per open port. That thread sleeps in poll() on the tty and an eventfd and
// performs every read and write of the port; callers only use the receive
// queue and the waits below.
//
// Every wait of a caller ends early on its cancel flag (after Wake()), when
// the port is closed, or when the device has gone away.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devicecontroller/CChunkQueue.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"
#include "olvo/types.h"

class CSerialComm {
 public:
  // Results besides 0 and errno values.
  static constexpr int kCancelled = 1223;
  static constexpr int kTimeout = 1460;
  static constexpr int kGone = 1167;        // the device went away or the port was closed
  static constexpr int kSetupFailed = 4320;

  CSerialComm();
  ~CSerialComm();
  CSerialComm(const CSerialComm&) = delete;
  CSerialComm& operator=(const CSerialComm&) = delete;

  // Opens `node` exclusively. A busy port is tried `tries` times,
  // `retryPauseMs` apart; the pause ends at once when `cancel` is raised.
  // A missing node, a node that is not a terminal and a permission problem
  // end at once. Returns 0, an errno value, kCancelled or kSetupFailed.
  int OpenDeviceID(const CString& node, const std::atomic<bool>& cancel, int tries, DWORD retryPauseMs) OLVO_EXCLUDES(m_waitLock);
  // Stops and joins the I/O thread, then drops DTR and RTS, flushes and
  // closes the tty. Waiters wake and see the port closed.
  BOOL CloseCommPort() OLVO_EXCLUDES(m_waitLock);

  // Takes bytes of the first received chunk. `length` is the buffer size on
  // entry and the bytes taken on return. Returns 0, kCancelled, kTimeout
  // or kGone.
  int Read(BYTE* buffer, int& length, const std::atomic<bool>& cancel, DWORD timeoutMs) OLVO_EXCLUDES(m_waitLock);
  // Hands the bytes to the I/O thread and waits for the write. Returns 0,
  // kCancelled, kTimeout, kGone or an errno value.
  int Write(const BYTE* data, int length, const std::atomic<bool>& cancel, DWORD timeoutMs) OLVO_EXCLUDES(m_waitLock);

  // Wakes every waiting caller so that it looks at its cancel flag again.
  void Wake() OLVO_EXCLUDES(m_waitLock);

  bool IsOpen() const { return m_open.load(); }
  // True once the I/O thread has ended because the device went away.
  bool IsGone() const { return m_gone.load(); }
  // True while the I/O thread runs (for tests of the shutdown order).
  bool IoThreadRunning() const { return m_ioRunning.load(); }

 private:
  struct WriteRequest {
    std::vector<BYTE> data;
    DWORD timeoutMs = 0;
    uint64_t seq = 0;
  };

  bool SetupCommPort();
  void IoThread();
  int WriteDirect(const std::vector<BYTE>& data, DWORD timeoutMs) OLVO_EXCLUDES(m_waitLock);
  void Notify();
  void Signal();  // wakes the I/O thread

  CString m_node;
  int m_fd = -1;          // touched by Open/Close and the I/O thread only
  int m_wakeFd = -1;      // eventfd, lives as long as the object
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_gone{false};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ioRunning{false};
  std::thread m_ioThread;  // started by Open, joined by Close (Open and Close come one at a time)
  // The port's read thread alone reads and writes the device (IoThread,
  // WriteDirect); each opening starts a new one.
  OLVO_SEQUENCE_CHECKER(m_ioSequence);

  CChunkQueue m_rx;

  mutable olvo::Mutex m_waitLock;
  std::condition_variable m_waitCv;
  bool m_hasRequest OLVO_GUARDED_BY(m_waitLock) = false;
  WriteRequest m_request OLVO_GUARDED_BY(m_waitLock);
  uint64_t m_nextSeq OLVO_GUARDED_BY(m_waitLock) = 0;
  uint64_t m_doneSeq OLVO_GUARDED_BY(m_waitLock) = 0;
  int m_doneResult OLVO_GUARDED_BY(m_waitLock) = 0;
};
