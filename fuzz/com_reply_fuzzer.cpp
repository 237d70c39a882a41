// The earbud's replies on its COM port: bytes arrive in pieces of any size
// (through the port's chunk queue, as the I/O thread hands them over) and
// the command exchange frames them into one reply, which the device reads
// its values from.
//
// Invariants: the exchange stops at the first point where the bytes so far
// end a reply (checked against the end markers as documented, written out
// here independently) and never reads past a full buffer; it waits for
// more only while no reply has ended; the reply text is exactly the bytes
// taken, without NUL bytes; a value parsed from a reply is a piece of it.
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
    FUZZ_CHECK(!Complete(m_taken), "the exchange asked for more after a complete reply");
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
    *received = static_cast<int>(taken);
    return kSerialOk;
  }
  int Cancel() override { return 0; }
  int GetLastResult() override { return 0; }

  const std::string& Taken() const { return m_taken; }

 private:
  std::vector<std::string> m_script;
  size_t m_next = 0;
  CChunkQueue m_queue;
  std::string m_taken;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  olvo_fuzz::Sandbox::Get().ResetOut();  // drops the log lines of the last run
  olvo_fuzz::ByteReader reader(data, size);
  ScriptedPort port(reader);
  const CommandReply reply = ExchangeCommand(&port, L"0006\r\n", 1000);
  const std::string& taken = port.Taken();
  FUZZ_CHECK(taken.size() <= kReplyBufferSize, "the exchange read past its buffer");
  FUZZ_CHECK(IsReplyComplete(reinterpret_cast<const BYTE*>(taken.data()), taken.size()) == Complete(taken),
             "IsReplyComplete disagrees with the documented end markers");
  if (reply.status == kSerialOk) {
    FUZZ_CHECK(Complete(taken) || taken.size() == kReplyBufferSize, "a reply was taken as whole before its end");
  } else {
    FUZZ_CHECK(reply.status == kSerialTimeout, "unexpected status " + std::to_string(reply.status));
  }
  std::string text;
  for (char c : taken) {
    if (c != '\0') text += c;
  }
  FUZZ_CHECK(reply.text.str() == olvo::Utf8ToWide(text), "the reply text is not the bytes received");

  const CString value = Device::ParseReply(reply.text);
  FUZZ_CHECK(value.IsEmpty() || reply.text.str().find(value.str()) != std::wstring::npos,
             "a parsed value is not part of its reply");
  return 0;
}
