#pragma once
// The one request-reply exchange every earbud command goes through: send the
// command text, collect reply bytes until an end marker (or the buffer is
// full), return the text with the port's status. It knows no command.
#include <cstddef>

#include "devicecontroller/ISerialPort.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

struct CommandReply {
  int status = kSerialNotOpen;  // an ISerialPort result code
  CString text;                 // the reply bytes without NUL bytes, as UTF-8
};

constexpr size_t kReplyBufferSize = 16384;

// True when the bytes received so far end a reply: "\r\nOK\r\n" at the end
// or followed by one byte, "\r\n#OK#\r\n", "#OK#\r\n", "+CME ERROR" with a
// final CR LF, "\r\nERROR\r\n", or "BUSY"/"busy" anywhere. The text searches
// stop at the first NUL byte. False for no bytes.
bool IsReplyComplete(const BYTE* bytes, size_t count);

// Sends `command` (already ending in CR LF) and collects its reply; each
// receive waits at most `timeoutMs` for the next piece. A complete reply that
// names another command's code (a late answer to an exchange that gave up)
// is dropped and the exchange waits on for its own; a reply without a code
// is taken as it comes.
CommandReply ExchangeCommand(ISerialPort* port, const CString& command, DWORD timeoutMs);
