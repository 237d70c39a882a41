#pragma once
// The earbud's COM port: ISerialPort over CSerialComm on the tty of the
// earbud's modem interface.
#include <atomic>
#include <mutex>

#include "devicecontroller/CSerialComm.h"
#include "devicecontroller/DeviceLinkTimings.h"
#include "devicecontroller/ISerialPort.h"
#include "olvo/mutex.h"

class CDCSerialPort : public ISerialPort {
 public:
  explicit CDCSerialPort(const DeviceLinkTimings& timings = DeviceLinkTimings::Defaults());
  ~CDCSerialPort() override;
  CDCSerialPort(const CDCSerialPort&) = delete;
  CDCSerialPort& operator=(const CDCSerialPort&) = delete;

  int Open(CString interface) override;
  int Close() override;
  int Send(const BYTE* data, int length, DWORD timeoutMs) override;
  int Recv(BYTE* buffer, int size, int* received, DWORD timeoutMs) override;
  // Ends a waiting Send or Recv, and the retries of an Open, early. It stays
  // in force for every following Recv until the next Send or Open.
  int Cancel() override;
  int GetLastResult() override { return m_lastResult.load(); }

  bool IsOpen() const { return m_comm.IsOpen(); }
  bool IoThreadRunning() const { return m_comm.IoThreadRunning(); }

 private:
  CSerialComm m_comm;
  CString m_node;
  std::atomic<bool> m_cancel{false};
  olvo::Mutex m_openLock;  // serialises Open and Close
  std::atomic<int> m_lastResult{0};
  const int m_openTries;
  const DWORD m_openRetryPauseMs;
};
