/*
 * Checks how a reply from an earbud is recognised, first by its end and then by the command it
 * answers. A table of byte strings goes straight to IsReplyComplete, which judges the bytes alone.
 * The exchange tests then run ExchangeCommand over a scripted port that hands out one piece per
 * receive, so late, split and merged replies can be replayed without a device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "devicecontroller/CommandExchange.h"

namespace {

// Passes the length along with the pointer, so bytes behind an embedded NUL still reach the check.
bool Complete(const std::string& bytes) {
  return IsReplyComplete(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

TEST(ReplyEndMarkers, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool complete;
  };
  // Rows with an embedded NUL need the s suffix: without it the string would be built from a plain
  // pointer and stop at the NUL, turning "\0busy" into the empty row.
  const Case cases[] = {
      {"", false},
      {"\r\nOK\r\n", true},
      {"0006,1.0\r\nOK\r\n", true},
      {"0006,1.0\r\nOK\r\nX", true},        // one byte after the marker
      {"0006,1.0\r\nOK\r\nXY", false},      // two bytes after it
      {"\r\nOK\r", false},
      {"OK\r\n", false},
      {"\nOK\r\n", false},
      {"\r\n#OK#\r\n", true},
      {"0031,AA#OK#\r\n", true},
      {"#OK#\r", false},
      {"+CME ERROR: 10\r\n", true},
      {"+CME ERROR: 10", false},           // waits for the final CR LF
      {"xx+CME ERROR\r\n", true},
      {"0050\r\nERROR\r\n", true},
      {"\r\nERROR\r\n", true},
      {"ERROR\r\n", false},
      {"\r\nERROR\r\nX", false},
      {"BUSY", true},
      {"device busy, no line end", true},
      {"Busy", false},
      {"\0busy"s, false},                  // text rows search up to the first NUL
      {"\0+CME ERROR\r\n"s, false},
      {"\0\r\nOK\r\n"s, true},             // ending rows still apply
      {"\0\r\nERROR\r\n"s, true},
      {"bu\0sy"s, false},
      {"0006,1.0\r\nOK\r\nOK", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Complete(c.bytes), c.complete) << "bytes: \"" << c.bytes << "\" (" << c.bytes.size() << ")";
  }
  // The empty row above still passes a non-null pointer; this covers null itself.
  EXPECT_FALSE(IsReplyComplete(nullptr, 0));
}

// A port that hands out scripted pieces, one per receive, then times out.
class ScriptedReplyPort : public ISerialPort {
 public:
  explicit ScriptedReplyPort(std::vector<std::string> pieces) : m_pieces(pieces.begin(), pieces.end()) {}
  int Open(CString) override { return 0; }
  int Close() override { return 0; }
  // Accepts any command without recording it, so these tests judge only the reply.
  int Send(const BYTE*, int, DWORD) override { return kSerialOk; }
  int Recv(BYTE* buffer, int size, int* received, DWORD) override {
    *received = 0;
    // A used-up script keeps timing out with zero bytes received, which is how a row plays an
    // earbud that falls silent.
    if (m_pieces.empty()) return kSerialTimeout;
    const std::string piece = m_pieces.front();
    m_pieces.pop_front();
    // A piece is gone after one receive, so scripted pieces must fit the caller's buffer; nothing
    // beyond size is kept for the next call.
    const size_t n = std::min(piece.size(), static_cast<size_t>(size));
    std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    *received = static_cast<int>(n);
    return kSerialOk;
  }
  int Cancel() override { return 0; }
  int GetLastResult() override { return 0; }

 private:
  std::deque<std::string> m_pieces;
};

TEST(CommandExchange, OnlyTheReplyToItsOwnCommandEndsTheExchange) {
  struct Case {
    const char* name;
    const wchar_t* command;
    std::vector<std::string> pieces;
    int status;
    const wchar_t* text;
  };
  // Bytes after a late reply must be kept. In the row in pieces, the 0006 reply ends inside the
  // second piece and the leftover "005" joins "0,3.6V" to form code 0050. With one byte left over,
  // "0" joins "004,NUVIK" in the same way.
  const Case cases[] = {
      {"its own reply", L"0050\r\n", {"0050,3.9V\r\nOK\r\n"}, kSerialOk, L"0050,3.9V\r\nOK\r\n"},
      {"a late reply before it, apart", L"0050\r\n", {"0006,1.2.0\r\nOK\r\n", "0050,3.9V\r\nOK\r\n"}, kSerialOk,
       L"0050,3.9V\r\nOK\r\n"},
      {"a late reply and its own in one piece", L"0050\r\n", {"0048,00:11\r\nOK\r\n0050,3.7V\r\nOK\r\n"},
       kSerialOk, L"0050,3.7V\r\nOK\r\n"},
      {"a late reply in pieces", L"0050\r\n", {"0006,1.", "2.0\r\nOK\r\n005", "0,3.6V\r\nOK\r\n"}, kSerialOk,
       L"0050,3.6V\r\nOK\r\n"},
      {"two late replies, one an error", L"0050\r\n",
       {"0140\r\nOK\r\n", "0047\r\nERROR\r\n", "0050,3.8V\r\nOK\r\n"}, kSerialOk, L"0050,3.8V\r\nOK\r\n"},
      {"a late reply followed by one byte of its own", L"0004\r\n", {"0006,1.2.0\r\nOK\r\n0", "004,NUVIK\r\nOK\r\n"},
       kSerialOk, L"0004,NUVIK\r\nOK\r\n"},
      {"only a late reply: the wait runs out empty", L"0050\r\n", {"0006,1.2.0\r\nOK\r\n"}, kSerialTimeout, L""},
      {"its own error reply", L"0047\"AA\"\r\n", {"0047\r\nERROR\r\n"}, kSerialOk, L"0047\r\nERROR\r\n"},
      {"a reply without a code is taken", L"0050\r\n", {"3.9V\r\nOK\r\n"}, kSerialOk, L"3.9V\r\nOK\r\n"},
      {"a busy earbud is taken", L"0050\r\n", {"BUSY"}, kSerialOk, L"BUSY"},
      {"a command without a code takes any reply", L"AT\r\n", {"0006,1.2.0\r\nOK\r\n"}, kSerialOk,
       L"0006,1.2.0\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    // Receiving uses up the script, so each row gets its own port.
    ScriptedReplyPort port(c.pieces);
    const CommandReply r = ExchangeCommand(&port, c.command, 1000);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.text, CString(c.text)) << c.name;
  }
}

// A null port is reported as not open with empty text, unlike the timeout of a port that stays
// silent.
TEST(CommandExchange, NoPortGivesStatusTwoAndNothingElse) {
  const CommandReply r = ExchangeCommand(nullptr, L"0006\r\n", 10000);
  EXPECT_EQ(r.status, kSerialNotOpen);
  EXPECT_TRUE(r.text.IsEmpty());
}

}  // namespace
