#pragma once
// The byte transport the command exchange talks to.
#include "olvo/cstring.h"
#include "olvo/types.h"

// Result codes of ISerialPort.
enum : int {
  kSerialOk = 0,
  kSerialOpenFailed = 1,
  kSerialNotOpen = 2,
  kSerialCancelled = 3,
  kSerialTimeout = 122,
};

class ISerialPort {
 public:
  virtual ~ISerialPort() = default;
  // `interface` names the port: here the tty device node of the earbud's
  // modem interface. Returns 0 or 1.
  virtual int Open(CString interface) = 0;
  virtual int Close() = 0;
  virtual int Send(const BYTE* data, int length, DWORD timeoutMs) = 0;
  virtual int Recv(BYTE* buffer, int size, int* received, DWORD timeoutMs) = 0;
  virtual int Cancel() = 0;
  virtual int GetLastResult() = 0;
};
