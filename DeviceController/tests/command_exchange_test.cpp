#include <gtest/gtest.h>

#include <string>

#include "devicecontroller/CommandExchange.h"

namespace {

bool Complete(const std::string& bytes) {
  return IsReplyComplete(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

TEST(ReplyEndMarkers, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool complete;
  };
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
  EXPECT_FALSE(IsReplyComplete(nullptr, 0));
}

TEST(CommandExchange, NoPortGivesStatusTwoAndNothingElse) {
  const CommandReply r = ExchangeCommand(nullptr, L"0006\r\n", 10000);
  EXPECT_EQ(r.status, kSerialNotOpen);
  EXPECT_TRUE(r.text.IsEmpty());
}

}  // namespace
