#include "devicecontroller/CommandExchange.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "olvo/utf.h"

namespace {

bool EndsWith(const BYTE* bytes, size_t count, std::string_view tail) {
  return count >= tail.size() && std::memcmp(bytes + count - tail.size(), tail.data(), tail.size()) == 0;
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
      if (count >= kReplyBufferSize || IsReplyComplete(buffer.data(), count)) break;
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
