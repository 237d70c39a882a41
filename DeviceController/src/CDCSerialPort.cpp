/*
 * Wraps the serial driver with open, close, send and receive, and turns its results into the
 * port's own codes. Opening and closing exclude each other through one lock, while Cancel takes no
 * lock and so can reach an operation in progress. The cancel flag is shared by opening, sending
 * and receiving; the last result is kept by Send and Recv.
 */
#include "devicecontroller/CDCSerialPort.h"

#include "tarnic/Log.h"

namespace {

// The port's result code for a failed wait of the driver; anything but a
// cancel or a time-out means the port has gone or was closed.
int FailureResult(int commResult) {
  switch (commResult) {
    case CSerialComm::kCancelled: return kSerialCancelled;
    case CSerialComm::kTimeout: return kSerialTimeout;
    default: return kSerialNotOpen;
  }
}

}  // namespace

const DeviceLinkTimings& DeviceLinkTimings::Defaults() {
  static const DeviceLinkTimings defaults;
  return defaults;
}

CDCSerialPort::CDCSerialPort(const DeviceLinkTimings& timings)
    : m_openTries(timings.openTries), m_openRetryPauseMs(timings.openRetryPauseMs) {}

CDCSerialPort::~CDCSerialPort() { Close(); }

int CDCSerialPort::Open(CString interface) {
  olvo::MutexLock lock(m_openLock);
  if (m_comm.IsOpen()) return 0;
  m_node = interface;
  if (m_comm.OpenDeviceID(interface, m_cancel, m_openTries, m_openRetryPauseMs) != 0) {
    TLOG(3, L"OpenError");
    return kSerialOpenFailed;
  }
  m_cancel.store(false);
  return 0;
}

int CDCSerialPort::Close() {
  TLOG(1, L"+");
  {
    olvo::MutexLock lock(m_openLock);
    m_comm.CloseCommPort();
  }
  TLOG(1, L"-");
  return 0;
}

int CDCSerialPort::Send(const BYTE* data, int length, DWORD timeoutMs) {
  TLOG(1, L"(+)");
  // A new send drops an earlier cancel. Recv does not clear the flag, so a cancel holds for
  // receives until the next Send or successful Open.
  m_cancel.store(false);
  if (!m_comm.IsOpen()) {
    m_lastResult.store(kSerialNotOpen);
    return kSerialNotOpen;
  }
  const int r = m_comm.Write(data, length, m_cancel, timeoutMs);
  int result = kSerialOk;
  if (r == 0) {
    SLogBin(1, data, static_cast<unsigned long>(length < 0 ? 0 : length), 1);
  } else {
    result = FailureResult(r);
    TLOG(3, L"write to %s failed: %d", m_node, r);
  }
  TLOG(1, L"(-)");
  m_lastResult.store(result);
  return result;
}

int CDCSerialPort::Recv(BYTE* buffer, int size, int* received, DWORD timeoutMs) {
  if (!m_comm.IsOpen()) {
    m_lastResult.store(kSerialNotOpen);
    return kSerialNotOpen;
  }
  // Goes in as the buffer's size and comes back as the count that is reported and logged.
  int length = size;
  const int r = m_comm.Read(buffer, length, m_cancel, timeoutMs);
  if (received) *received = length;
  int result;
  if (r == 0) {
    SLogBin(1, buffer, static_cast<unsigned long>(length), 0);
    // The port may have closed during the read, which then counts as not open although the driver
    // reported success.
    result = m_comm.IsOpen() ? kSerialOk : kSerialNotOpen;
  } else {
    result = FailureResult(r);
  }
  m_lastResult.store(result);
  return result;
}

int CDCSerialPort::Cancel() {
  // The flag is set before the wake, so that a woken wait finds it.
  m_cancel.store(true);
  m_comm.Wake();
  return 0;
}
