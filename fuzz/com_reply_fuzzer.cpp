// The earbud's replies on its COM port: bytes arrive in pieces of any size
// (through the port's chunk queue, as the I/O thread hands them over) and
// the command exchange frames them into one reply, which the device reads
// its values from.
//
// The command sent is "0006". A complete reply at the front of the bytes
// kept that names another command (a late answer to an exchange that gave
// up) is dropped and the exchange reads on; the port below models that
// dropping on its own, from the end markers and reply codes as documented.
//
// Invariants: the exchange asks for exactly the room its buffer has left
// and never for more once it is full; it waits for more only while the
// bytes it kept hold no complete reply; it stops at the first point where
// they do (or the buffer is full); the reply text is exactly the bytes
// taken less the dropped replies, without NUL bytes; a value parsed from a
// reply is a piece of it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "devicecontroller/CChunkQueue.h"
#include "devicecontroller/CommandExchange.h"
#include "devicecontroller/Device.h"
#include "olvo/utf.h"
#include "tarnic/Log.h"

namespace {

bool EndsWith(std::string_view bytes, std::string_view tail) {
  return bytes.size() >= tail.size() && bytes.substr(bytes.size() - tail.size()) == tail;
}

// The documented end of a reply.
bool Complete(std::string_view bytes) {
  if (bytes.empty()) return false;
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  return EndsWith(bytes, "\r\nOK\r\n") ||
         (bytes.size() > 6 && EndsWith(bytes.substr(0, bytes.size() - 1), "\r\nOK\r\n")) ||
         EndsWith(bytes, "#OK#\r\n") || (text.find("+CME ERROR") != std::string_view::npos && EndsWith(bytes, "\r\n")) ||
         EndsWith(bytes, "\r\nERROR\r\n") || text.find("BUSY") != std::string_view::npos ||
         text.find("busy") != std::string_view::npos;
}

// The earliest end of a complete reply among the bytes: the first end of
// each marker, the smallest of them; 0 when no reply ends. A reply
// followed by one byte more is already complete without it.
size_t FirstReplyEnd(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  size_t end = std::string_view::npos;
  const auto earliest = [&](std::string_view within, std::string_view marker) {
    const size_t at = within.find(marker);
    if (at != std::string_view::npos) end = std::min(end, at + marker.size());
  };
  earliest(bytes, "\r\nOK\r\n");
  earliest(bytes, "#OK#\r\n");
  earliest(bytes, "\r\nERROR\r\n");
  earliest(text, "BUSY");
  earliest(text, "busy");
  const size_t cme = text.find("+CME ERROR");
  if (cme != std::string_view::npos) {
    const size_t crlf = bytes.find("\r\n", cme + 10);
    if (crlf != std::string_view::npos) end = std::min(end, crlf + 2);
  }
  return end == std::string_view::npos ? 0 : end;
}

// The code a reply names: four digits after any line ends, then a comma or
// a line end; empty when it has none (or too few bytes have come to tell).
std::string_view NamedCode(std::string_view bytes) {
  const size_t at = bytes.find_first_not_of("\r\n");
  if (at == std::string_view::npos || bytes.size() - at < 5) return {};
  const std::string_view head = bytes.substr(at, 5);
  for (size_t i = 0; i < 4; ++i)
    if (head[i] < '0' || head[i] > '9') return {};
  if (head[4] != ',' && head[4] != '\r' && head[4] != '\n') return {};
  return head.substr(0, 4);
}

constexpr std::string_view kSentCode = "0006";

// A port whose replies come from the fuzzer, piece by piece. A piece of
// length 0 is a receive that times out.
class ScriptedPort : public ISerialPort {
 public:
  explicit ScriptedPort(olvo_fuzz::ByteReader& reader) {
    while (!reader.Empty()) m_script.push_back(reader.Piece());
  }

  int Open(CString) override { return 0; }
  int Close() override { return 0; }
  int Send(const BYTE*, int, DWORD) override { return kSerialOk; }
  int Recv(BYTE* buffer, int size, int* received, DWORD) override {
    FUZZ_CHECK(size > 0, "the exchange asked for more with a full buffer");
    FUZZ_CHECK(static_cast<size_t>(size) == kReplyBufferSize - m_kept.size(),
               "the exchange asked for " + std::to_string(size) + " bytes with " + std::to_string(m_kept.size()) +
                   " kept");
    FUZZ_CHECK(!Complete(m_kept), "the exchange asked for more after a complete reply");
    *received = 0;
    if (!m_queue.HasData()) {
      if (m_next >= m_script.size() || m_script[m_next].empty()) {
        ++m_next;
        return kSerialTimeout;
      }
      const std::string& piece = m_script[m_next++];
      m_queue.Push(reinterpret_cast<const BYTE*>(piece.data()), piece.size());
    }
    size_t taken = 0;
    m_queue.Read(buffer, static_cast<size_t>(size), taken);
    SLogBin(1, buffer, static_cast<unsigned long>(taken), 0);
    m_taken.append(reinterpret_cast<const char*>(buffer), taken);
    m_kept.append(reinterpret_cast<const char*>(buffer), taken);
    // A full buffer ends the exchange as it is; otherwise a complete reply
    // lets the exchange drop the late ones at the front.
    if (m_kept.size() < kReplyBufferSize && Complete(m_kept)) DropLateReplies();
    *received = static_cast<int>(taken);
    return kSerialOk;
  }
  int Cancel() override { return 0; }
  int GetLastResult() override { return 0; }

  // Every byte received, in order.
  const std::string& Taken() const { return m_taken; }
  // The bytes received less the dropped replies.
  const std::string& Kept() const { return m_kept; }
  const std::vector<std::string>& Dropped() const { return m_dropped; }

 private:
  void DropLateReplies() {
    while (true) {
      const std::string_view code = NamedCode(m_kept);
      if (code.empty() || code == kSentCode) return;
      const size_t end = FirstReplyEnd(m_kept);
      if (end == 0) return;
      m_dropped.push_back(m_kept.substr(0, end));
      m_kept.erase(0, end);
    }
  }

  std::vector<std::string> m_script;
  size_t m_next = 0;
  CChunkQueue m_queue;
  std::string m_taken;
  std::string m_kept;
  std::vector<std::string> m_dropped;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  olvo_fuzz::Sandbox::Get().ResetOut();  // drops the log lines of the last run
  olvo_fuzz::ByteReader reader(data, size);
  ScriptedPort port(reader);
  const CommandReply reply = ExchangeCommand(&port, L"0006\r\n", 1000);
  const std::string& taken = port.Taken();
  const std::string& kept = port.Kept();
  for (const std::string& late : port.Dropped()) FUZZ_CHECK(Complete(late), "a dropped reply has not ended");
  FUZZ_CHECK(kept.size() <= kReplyBufferSize, "the exchange read past its buffer");
  FUZZ_CHECK(IsReplyComplete(reinterpret_cast<const BYTE*>(taken.data()), taken.size()) == Complete(taken),
             "IsReplyComplete disagrees with the documented end markers");
  FUZZ_CHECK(IsReplyComplete(reinterpret_cast<const BYTE*>(kept.data()), kept.size()) == Complete(kept),
             "IsReplyComplete disagrees with the documented end markers");
  if (reply.status == kSerialOk) {
    FUZZ_CHECK(Complete(kept) || kept.size() == kReplyBufferSize, "a reply was taken as whole before its end");
  } else {
    FUZZ_CHECK(reply.status == kSerialTimeout, "unexpected status " + std::to_string(reply.status));
  }
  std::string text;
  for (char c : kept) {
    if (c != '\0') text += c;
  }
  FUZZ_CHECK(reply.text.str() == olvo::Utf8ToWide(text),
             "the reply text is not the bytes received less the late replies");

  const CString value = Device::ParseReply(reply.text);
  FUZZ_CHECK(value.IsEmpty() || reply.text.str().find(value.str()) != std::wstring::npos,
             "a parsed value is not part of its reply");
  return 0;
}
