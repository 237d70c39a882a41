#include "devicecontroller/CommandExchange.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "olvo/utf.h"
#include "tarnic/Log.h"

namespace {

bool EndsWith(const BYTE* bytes, size_t count, std::string_view tail) {
  return count >= tail.size() && std::memcmp(bytes + count - tail.size(), tail.data(), tail.size()) == 0;
}

bool IsDigits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The four-digit code a request starts with; empty when it has none.
std::string_view RequestCode(const std::string& request) {
  if (request.size() < 4 || !IsDigits(request.data(), 4)) return {};
  return std::string_view(request).substr(0, 4);
}

// The code a reply names: the earbud starts its reply with the code of the
// command it answers, followed by a comma or a line end ("0050,3.9V",
// "0047\r\nOK"). Line ends before it are skipped. Empty when the reply does
// not start that way.
std::string_view ReplyCode(const BYTE* bytes, size_t count) {
  size_t at = 0;
  while (at < count && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  if (count - at < 5) return {};
  const auto* text = reinterpret_cast<const char*>(bytes + at);
  if (!IsDigits(text, 4)) return {};
  if (text[4] != ',' && text[4] != '\r' && text[4] != '\n') return {};
  return std::string_view(text, 4);
}

// The length of the first complete reply among the bytes: the shortest
// run from the start that ends a reply; 0 when none does. Every end marker
// ends in a line feed or in the "Y" of "BUSY" (or the "y" of "busy").
size_t FirstReplyLength(const BYTE* bytes, size_t count) {
  for (size_t n = 1; n <= count; ++n) {
    const BYTE last = bytes[n - 1];
    if ((last == '\n' || last == 'Y' || last == 'y') && IsReplyComplete(bytes, n)) return n;
  }
  return 0;
}

// Drops the complete replies at the start of the buffer that answer
// another command than `code`: a reply that came after its own exchange had
// given up waiting would otherwise be read as the answer to the next
// command. Returns the bytes left.
size_t DropLateReplies(std::vector<BYTE>& buffer, size_t count, std::string_view code) {
  while (count > 0) {
    const std::string_view named = ReplyCode(buffer.data(), count);
    if (named.empty() || named == code) break;
    const size_t length = FirstReplyLength(buffer.data(), count);
    if (length == 0) break;  // not complete yet: more bytes decide
    TLOG(1, L"a late reply to command %s dropped while waiting for %s",
         CString::FromUtf8(std::string(named)), CString::FromUtf8(std::string(code)));
    std::memmove(buffer.data(), buffer.data() + length, count - length);
    std::memset(buffer.data() + count - length, 0, length);
    count -= length;
  }
  return count;
}

}  // namespace

bool IsReplyComplete(const BYTE* bytes, size_t count) {
  if (!bytes || count == 0) return false;
  constexpr std::string_view kOk = "\r\nOK\r\n";
  if (EndsWith(bytes, count, kOk)) return true;
  if (count > kOk.size() && EndsWith(bytes, count - 1, kOk)) return true;
  if (EndsWith(bytes, count, "\r\n#OK#\r\n")) return true;
  if (EndsWith(bytes, count, "#OK#\r\n")) return true;
  // The text rows search up to the first NUL, never past the bytes received.
  const auto* chars = reinterpret_cast<const char*>(bytes);
  const std::string_view text(chars, strnlen(chars, count));
  if (text.find("+CME ERROR") != std::string_view::npos && EndsWith(bytes, count, "\r\n")) return true;
  if (EndsWith(bytes, count, "\r\nERROR\r\n")) return true;
  if (text.find("BUSY") != std::string_view::npos) return true;
  if (text.find("busy") != std::string_view::npos) return true;
  return false;
}

CommandReply ExchangeCommand(ISerialPort* port, const CString& command, DWORD timeoutMs) {
  CommandReply reply;
  if (!port) return reply;
  const std::string request = command.ToUtf8();
  const std::string_view code = RequestCode(request);
  // A failed send ends the exchange at once: no reply can come.
  const int sent = port->Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), timeoutMs);
  std::vector<BYTE> buffer(kReplyBufferSize, 0);
  size_t count = 0;
  int status = sent;
  if (sent == kSerialOk) {
    while (true) {
      int taken = 0;
      status = port->Recv(buffer.data() + count, static_cast<int>(kReplyBufferSize - count), &taken, timeoutMs);
      if (status != kSerialOk) break;
      if (taken > 0) count += static_cast<size_t>(taken);
      if (count >= kReplyBufferSize) break;
      if (!IsReplyComplete(buffer.data(), count)) continue;
      // Only a reply to this command ends the exchange.
      if (!code.empty()) count = DropLateReplies(buffer, count, code);
      if (IsReplyComplete(buffer.data(), count)) break;
    }
  }
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (buffer[i] != 0) text.push_back(static_cast<char>(buffer[i]));
  reply.status = status;
  reply.text = CString(olvo::Utf8ToWide(text));
  return reply;
}
