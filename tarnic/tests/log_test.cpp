/*
 * Drives the log functions _Log and SLogBin with settings written to the store and compares the
 * captured debug output with the expected lines. A case calls Configure first, because that writes
 * the settings and makes the logger reload them, then sets the process-wide switch with _SetLog if
 * it needs one, logs, and reads m_out. The loaded settings and the switch outlive a single test,
 * so the fixture resets both before and after each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "olvo/debug_output.h"
#include "olvo/settings_store.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/Log.h"

namespace {

constexpr const wchar_t* kLogKey = L"Software\\Pellarin\\Olvo Nuvik";

// Points the settings store at a fresh folder, writes the log settings the
// case asks for, and captures the debug output.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch is process state, not a stored setting, so a fresh store alone would not clear
    // it.
    _SetLog(0);
    Configure(std::nullopt, std::nullopt);
  }
  void TearDown() override {
    _SetLog(0);
    Configure(std::nullopt, std::nullopt);  // no later test inherits a case's settings
  }
  // Deletes the whole key first, so an empty optional means the value is really missing and not
  // left over from the previous case. The reload comes last, or the logger would keep the old
  // values.
  void Configure(std::optional<uint32_t> level, std::optional<uint32_t> privateInfo) {
    auto store = olvo::SettingsStore::ForCurrentUser();
    store.DeleteKey(kLogKey);
    if (level) store.SetValue(kLogKey, L"LogLevel", olvo::RegValue::Number(*level));
    if (privateInfo) store.SetValue(kLogKey, L"AvailablePrivateInfo", olvo::RegValue::Number(*privateInfo));
    tarnic::logdetail::ReloadSettingsForTesting();
  }
  olvotest::UserSandbox m_sandbox;
  olvo::DebugOutputCapture m_out;
};

struct AdmissionCase {
  const char* why;
  std::optional<uint32_t> logLevel;
  std::optional<uint32_t> privateInfo;
  int switchValue;
  uint32_t level;
  bool passes;
};

TEST_F(LogTest, AdmissionFollowsThresholdPrivacyAndSwitch) {
  const AdmissionCase cases[] = {
      {"no settings: nothing ordinary passes", {}, {}, 0, 1, false},
      {"no settings: failures do not pass either", {}, {}, 0, 3, false},
      {"threshold 1 admits traces", 1, {}, 0, 1, true},
      {"threshold 1 admits failures", 1, {}, 0, 3, true},
      {"threshold 3 drops traces", 3, {}, 0, 1, false},
      {"level equal to threshold passes", 3, {}, 0, 3, true},
      {"private line without permission is dropped", 1, 0, 0, 0x80000003u, false},
      {"private line with permission passes at its level", 1, 1, 0, 0x80000003u, true},
      {"private line with permission still obeys the threshold", 5, 1, 0, 0x80000003u, false},
      {"0x90000000 never passes without the switch", 0, 1, 0, 0x90000000u, false},
      {"0x90000000 passes as level 0 with the switch", 0, 0, 1, 0x90000000u, true},
      {"switch clears the private bits without permission", 1, 0, 1, 0x80000003u, true},
      {"switch value 2 is not the switch", 1, 0, 2, 0x80000003u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Configure(c.logLevel, c.privateInfo);
    _SetLog(c.switchValue);
    // Captured lines add up, so without this the count would include earlier cases.
    m_out.Clear();
    _Log(static_cast<int>(c.level), OLVO_FUNCTION, 7, L"hello");
    EXPECT_EQ(m_out.Lines().size(), c.passes ? 1u : 0u);
  }
}

TEST_F(LogTest, LineCarriesShortFunctionNameAndLine) {
  Configure(1, {});
  // The expected prefix holds just Widget::Paint, so the name of the enclosing test body must be
  // cut from what OLVO_FUNCTION yields.
  struct Widget {
    static void Paint() { _Log(1, OLVO_FUNCTION, 42, L"%s has %d items", L"list", 3); }
  };
  Widget::Paint();
  ASSERT_EQ(m_out.Lines().size(), 1u);
  EXPECT_EQ(m_out.Lines()[0], "[OLVONUVIK] [Widget::Paint-(42)] list has 3 items\r\n");
}

TEST_F(LogTest, LineEndingsAreAddedOnlyWhenMissing) {
  Configure(1, {});
  // A lone line feed already counts as a line ending and is not turned into CR LF.
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"plain", "[OLVONUVIK] [F-(1)] plain\r\n"},
      {L"ends in lf\n", "[OLVONUVIK] [F-(1)] ends in lf\n"},
      {L"ends in crlf\r\n", "[OLVONUVIK] [F-(1)] ends in crlf\r\n"},
  };
  for (const auto& [fmt, expected] : cases) {
    m_out.Clear();
    _Log(1, L"F", 1, fmt);
    ASSERT_EQ(m_out.Lines().size(), 1u);
    EXPECT_EQ(m_out.Lines()[0], expected);
  }
}

TEST_F(LogTest, OverlongOrEmptyMessageWritesNothing) {
  Configure(1, {});
  // The format is only "%s", so the limit applies to the expanded message: 4095 characters pass,
  // 4096 are dropped whole and not cut.
  std::wstring exact(4095, L'x');
  std::wstring over(4096, L'x');
  _Log(1, L"F", 1, L"%s", over);
  EXPECT_TRUE(m_out.Lines().empty());
  _Log(1, L"F", 1, L"");
  EXPECT_TRUE(m_out.Lines().empty());
  _Log(1, L"F", 1, L"%s", exact);
  EXPECT_EQ(m_out.Lines().size(), 1u);
}

TEST_F(LogTest, MismatchedArgumentWritesTheErrorLine) {
  Configure(1, {});
  // A number where the format wants text must be noticed by type. The error line then quotes the
  // format unexpanded.
  _Log(1, L"F", 1, L"count %s", 12);
  ASSERT_EQ(m_out.Lines().size(), 1u);
  const std::string line = m_out.Lines()[0];
  EXPECT_EQ(line.rfind("[OLVONUVIK] ", 0), 0u);
  EXPECT_NE(line.find("Log.cpp _Log count %s Error\r\n"), std::string::npos) << line;
}

TEST_F(LogTest, BinaryDumpOfTwentyBytesIsByteExact) {
  Configure(1, {});
  unsigned char bytes[20];
  // Twenty bytes make one full row of 16 and one of 4. The zero, CR and LF set below must print as
  // dots, or they would break the text column.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  bytes[3] = 0;
  bytes[4] = '\r';
  bytes[5] = '\n';
  SLogBin(1, bytes, sizeof bytes, 1);
  const std::vector<std::string> expected = {
      "[OLVONUVIK]Request: 20 Bytes\n",
      "[OLVONUVIK]-->  41 42 43 00 0d 0a 47 48 49 4a 4b 4c 4d 4e 4f 50   \tABC...GHIJKLMNOP\n",
  };
  auto lines = m_out.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], expected[0]);
  EXPECT_EQ(lines[1], expected[1]);
  // The 12 missing bytes take three characters each, hence 36 spaces that keep the text column
  // aligned.
  EXPECT_EQ(lines[2], "[OLVONUVIK]-->  51 52 53 54" + std::string(36, ' ') + "   \tQRST\n");

  m_out.Clear();
  SLogBin(1, bytes, 0, 0);
  ASSERT_EQ(m_out.Lines().size(), 1u);
  EXPECT_EQ(m_out.Lines()[0], "[OLVONUVIK]Answer: 0 Bytes\n");
}

TEST_F(LogTest, BinaryDumpAdmissionIgnoresTheSwitch) {
  Configure(1, 0);
  // With this switch _Log would admit the same private level at threshold 1, as the admission
  // table shows, but the dump must still be dropped.
  _SetLog(1);
  unsigned char b = 1;
  SLogBin(static_cast<int>(0x80000003u), &b, 1, 0);
  EXPECT_TRUE(m_out.Lines().empty());
  Configure(5, {});
  SLogBin(3, &b, 1, 0);
  EXPECT_TRUE(m_out.Lines().empty());
}

TEST_F(LogTest, ThreadsNeverInterleaveWithinALine) {
  Configure(1, {});
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread repeats its own letter, so a piece of another thread's line shows up as a
      // foreign character.
      std::wstring payload(100, static_cast<wchar_t>(L'a' + t));
      for (int i = 0; i < kLines; ++i) _Log(1, L"T", static_cast<unsigned long>(t), L"%s", payload);
    });
  }
  // The capture is read after the joins, when all 8 * 200 = 1600 lines have been written.
  for (auto& th : threads) th.join();
  auto lines = m_out.Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    // "[OLVONUVIK] [T-(n)] " then 100 copies of one letter.
    size_t start = line.find(")] ") + 3;
    std::string body = line.substr(start, 100);
    EXPECT_EQ(body, std::string(100, body[0])) << line;
    EXPECT_EQ(line.substr(start + 100), "\r\n");
  }
}

}  // namespace
