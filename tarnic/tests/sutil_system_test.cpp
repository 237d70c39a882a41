/*
 * Checks the parts of SUtil that depend on the machine: versions, adapters, network, dates,
 * languages, processes and the start of other programs. Parsing helpers from systemdetail get
 * literal input and exact answers, while public functions that read the real machine are mostly
 * checked for the form of their answer. The common fixture gives each test a settings store of its
 * own and captures the log, which is often the sole sign of why a call failed. Derived fixtures
 * fix the time zone or replace the desktop services with a recorder. Environment changes are
 * undone by ScopedEnv, and the replaced probe, services and chooser by passing null.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tarnic/Desktop.h"
#include "SUtilSystemDetail.h"
#include "olvo/debug_output.h"
#include "olvo/settings_store.h"
#include "olvo/testing/ScopedEnv.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

using namespace tarnic::systemdetail;

constexpr const wchar_t* kSystemProductKey = L"Software\\Pellarin\\Olvo Nuvik";

std::string Narrow(const CString& s) { return s.ToUtf8(); }

using olvotest::ScopedEnv;

// A fresh settings store with logging switched on, and the debug output
// captured.
class SUtilSystemTest : public ::testing::Test {
 protected:
  static olvo::SettingsStore Store() { return olvo::SettingsStore::ForCurrentUser(); }
  // Searches everything captured since the last Clear, so a loop that expects a line in each round
  // has to clear first or an earlier round will satisfy it.
  bool Logged(const std::string& text) const { return m_out.Text().find(text) != std::string::npos; }

  // The order of these members matters: the sandbox exists before m_dir asks for its root and
  // before the capture starts, and it is destroyed last, after the capture has ended.
  tarnic_test::LogSandbox m_sandbox;
  const std::string m_dir = m_sandbox.Root();
  olvo::DebugOutputCapture m_out;
};

// ---- The machine ------------------------------------------------------------------

TEST(SUtilMachine, VersionAnswers) {
  // The first three numbers come from the running system and vary; the last is fixed at 0.
  EXPECT_TRUE(std::regex_match(Narrow(SUtil::GetWindowVersionString()), std::regex(R"(\d+\.\d+\.\d+\.0)")));
  EXPECT_EQ(SUtil::GetWindowMajorVersion(), 10u);  // never the old-Windows branch

  struct Case {
    const char* release;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", L"6.1.0.0"},
      {"5.15.90.1-microsoft-standard-WSL2", L"5.15.90.0"},
      {"6.8", L"6.8.0.0"},
      {"4.19.0+", L"4.19.0.0"},
      {"", L"0.0.0.0"},
      {"x", L"0.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(KernelVersionText(c.release), c.text) << c.release;
}

TEST(SUtilMachine, OsLocaleIsEmptyOrLanguageWithCountry) {
  {
    // LC_ALL outranks LANG and the other LC_ variables, so the machine's own settings cannot
    // interfere. The C locale names no language, hence the empty answer.
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(SUtil::GetOsLocale(), CString());
  }
  // The language itself, not the locale's regional name of it ("American
  // English").
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"en_US.UTF-8", L"English (United States)"},
      {"de_DE.UTF-8", L"German (Germany)"},
      {"ko_KR.UTF-8", L"Korean (South Korea)"},
  };
  for (const auto& [name, text] : cases) {
    // Asks whether the C library has this locale without switching the process to it. Null means
    // it is not installed, and then no expectation about its text could hold.
    locale_t probe = newlocale(LC_ALL_MASK, name, nullptr);
    if (probe == nullptr) GTEST_SKIP() << name << " is not generated on this machine";
    freelocale(probe);
    ScopedEnv all("LC_ALL", name);
    EXPECT_EQ(SUtil::GetOsLocale(), CString(text)) << name;
  }
}

TEST(SUtilMachine, LanguageNameFromTheCodeTable) {
  // Shaped as the system's table, with what a reader can trip on: a code
  // that is also another entry's name, braces and quotes inside texts,
  // an entry without a name before a later one with the same code, a
  // member outside the language list, tight and loose spacing.
  const std::string table = R"json({
  "note": {"alpha_2": "xx", "name": "Not a language"},
  "639-3": [
    {"alpha_3": "aaa", "name": "Ghotuo", "scope": "I"},
    {
      "alpha_2": "en",
      "alpha_3": "eng",
      "name": "English"
    },
    {"alpha_3":"zzz","name":"de"},
    {"alpha_2": "de", "alpha_3": "deu", "name": "German"},
    {"alpha_3": "brc", "name": "Brace {and \"quote\"} (made up)"},
    {"alpha_2": "ms", "alpha_3": "msa", "name": "Malay (macrolanguage)"},
    {"alpha_3": "nnn", "common_name": "No name"},
    {"alpha_3": "nnn", "name": "Named later"},
    {"alpha_3": "dup", "name": "First"},
    {"alpha_3": "dup", "name": "Second"}
  ]
})json";
  // Either code finds an entry, and a remark in parentheses is cut from its name. "de" must not
  // stop at the entry whose name is "de", "xx" lies outside the list, "nnn" goes on to the later
  // entry that has a name, and "dup" takes the first.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "English"},     {"eng", "English"},  {"de", "German"},  {"deu", "German"},
      {"brc", "Brace {and \"quote\"}"},           {"ms", "Malay"},   {"nnn", "Named later"},
      {"dup", "First"},      {"aaa", "Ghotuo"},   {"xx", ""},        {"Ghotuo", ""},
      {"fr", ""},            {"", ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(LanguageNameInCodeTable(table, code), name) << code;
  // A table cut short or not a table at all names nothing.
  EXPECT_EQ(LanguageNameInCodeTable(table.substr(0, table.find("German") + 3), "de"), "");
  EXPECT_EQ(LanguageNameInCodeTable("", "en"), "");
  // The name is complete here but the entry's closing brace is missing. An entry counts only once
  // it is closed.
  EXPECT_EQ(LanguageNameInCodeTable(R"({"639-3": [{"alpha_2": "en", "name": "English")", "en"), "");
}

TEST(SUtilMachine, AdapterAddressOfTheLastAdapterWithAnAddress) {
  struct Case {
    // One inner list of bytes for each adapter, in the order the system reports them.
    std::vector<std::vector<uint8_t>> adapters;
    std::wstring text;
  };
  // The last usable adapter decides alone; addresses are not joined. Empty and all-zero ones are
  // passed over, so the answer falls back to the adapter before them, and any length is written
  // out in full.
  const Case cases[] = {
      {{}, L""},
      {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}, L"00:1A:2B:3C:4D:5E"},
      {{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {0x02, 0xfc, 0x00, 0x00, 0x00, 0x01}}, L"02:FC:00:00:00:01"},
      {{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {}}, L"AA:BB:CC:DD:EE:01"},  // no address: nothing restarts
      {{{1, 2, 3, 4, 5, 6, 7, 8}}, L"01:02:03:04:05:06:07:08"},
      {{{0x0f}}, L"0F"},
      {{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {0, 0, 0, 0}}, L"AA:BB:CC:DD:EE:01"},  // all zeros: no address
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAdapterAddress(c.adapters), c.text);
  // The real answer differs between machines and may be empty, so only its form is checked.
  EXPECT_TRUE(std::regex_match(Narrow(SUtil::GetMacAddress()), std::regex("([0-9A-F]{2}(:[0-9A-F]{2})*)?")));
}

TEST(SUtilMachine, PcIdentifierFromTheLastAdapterWithAnAddress) {
  struct Case {
    std::vector<std::vector<uint8_t>> adapters;
    std::string text;
  };
  // The text has 16 digits for any adapter it accepts: a six-byte address gets two zero bytes at
  // the end and a ten-byte one keeps its first eight. FormatAdapterAddress differs here, as it
  // writes every byte and pads nothing.
  const Case cases[] = {
      {{}, ""},
      {{{}}, ""},  // a tunnel without an address identifies nothing
      {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}, "001A2B3C4D5E0000"},  // the 8-byte field, zero-padded
      {{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {0x02, 0xfc, 0x00, 0x00, 0x00, 0x01}}, "02FC000000010000"},
      {{{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {}}, "AABBCCDDEE010000"},
      {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, "0102030405060708"},  // longer addresses are cut to the field
      {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0, 0, 0, 0, 0, 0}}, "001A2B3C4D5E0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(AdapterIdentifierText(c.adapters), c.text);

  // The identifier is the MD5 of that text, in lower case.
  const std::string text = AdapterIdentifierText(ReadAdapterAddresses());
  const CString id = SUtil::GetMacAddressByMD5();
  // This form holds on a machine without any adapter address too, so callers get 32 digits in
  // either case.
  EXPECT_TRUE(std::regex_match(Narrow(id), std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(id, SUtil::GetHashValue(CStringA(text)));
  if (text.empty()) {
    EXPECT_EQ(id, CString(L"d41d8cd98f00b204e9800998ecf8427e"));
  }
  // The same adapter gives the same identifier as its address text names.
  if (!SUtil::GetMacAddress().IsEmpty()) {
    // Without its colons, the six-byte "00:1A:2B:3C:4D:5E" is the start of the padded
    // "001A2B3C4D5E0000". This ties both public functions to the same choice of adapter.
    CString digits = SUtil::GetMacAddress();
    digits.Remove(L':');
    EXPECT_EQ(CString::FromUtf8(text).Left(digits.GetLength()), digits);
  }
}

TEST(SUtilMachine, ProcessorSpeed) {
  struct Case {
    const char* maxFreq;
    const char* cpuinfo;
    unsigned long mhz;
  };
  // The first text is in kHz and wins when it holds a number: 3400000 gives 3400 although the
  // second says 800. Otherwise the first "cpu MHz" line counts, with its fraction cut, so 2394.454
  // gives 2394. With neither, the speed is 0.
  const Case cases[] = {
      {"3400000\n", "cpu MHz\t\t: 800.000\n", 3400},
      {"", "processor\t: 0\ncpu MHz\t\t: 2394.454\ncpu MHz\t\t: 100\n", 2394},
      {"", "processor\t: 0\n", 0},
      {"garbage", "", 0},
      {"1800000", "", 1800},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessorSpeedMHz(c.maxFreq, c.cpuinfo), c.mhz) << c.maxFreq << c.cpuinfo;
}

TEST(SUtilMachine, GuidsAreBracedUpperCaseAndNew) {
  // The fixed 4 and the 8, 9, A or B in the next group are the version and variant marks of a
  // random UUID.
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  const CString a = SUtil::GetGUID();
  const CString b = SUtil::GetGUID();
  EXPECT_TRUE(std::regex_match(Narrow(a), form)) << a;
  EXPECT_TRUE(std::regex_match(Narrow(b), form)) << b;
  EXPECT_NE(a, b);
}

TEST(SUtilMachine, DefaultRouteFromTheRoutingTables) {
  const std::string v4Title =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Destination and prefix length are zero, which makes this a default route, and the flags
  // 00000003 include the lowest bit, the one for a route that is up.
  const std::string v6Default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
      "00000400 00000001 00000000 00000003 eth0\n";
  // Also has a zero destination, but the lowest bit of the flags 00200200 is not set and the
  // interface is loopback. The destination alone therefore does not prove a way out.
  const std::string v6Unreachable =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200 lo\n";
  struct Case {
    std::string v4, v6;
    bool route;
  };
  // In the first table the flags 0003 mean up (1) and through a gateway (2); 0002 lacks the up
  // bit, so the route does not count. The subnet row is up, but its destination is not zero.
  const Case cases[] = {
      {v4Title + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", true},
      {v4Title + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", false},  // a subnet only
      {v4Title + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},  // not up
      {v4Title, v6Default, true},
      {v4Title, v6Unreachable, false},
      {"", "", false},  // a machine whose only network is loopback
  };
  for (const auto& c : cases) EXPECT_EQ(HasDefaultRoute(c.v4, c.v6), c.route) << c.v4 << c.v6;
}

TEST(SUtilMachine, LocalServiceAddresses) {
  struct Case {
    const wchar_t* url;
    bool local;
  };
  // The host is judged by itself, after the user part and the port are split off and without
  // regard to case. It must be a loopback address or localhost as a whole: a name that merely
  // begins with loopback digits is remote, and so is any address that is not http or https.
  const Case cases[] = {
      {L"http://127.0.0.1:8080/update", true},
      {L"https://127.12.0.9/x", true},
      {L"http://LOCALHOST/x", true},
      {L"http://api.localhost:99", true},
      {L"http://[::1]:8080/", true},
      {L"http://user@127.0.0.1/", true},
      {L"https://update.example.com/update/hoplinepc", false},
      {L"http://127.0.0.1.example.com/", false},
      {L"http://128.0.0.1/", false},
      {L"ftp://127.0.0.1/", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalServiceAddress(c.url), c.local) << c.url;
}

TEST_F(SUtilSystemTest, ConnectionCheckFollowsTheProbeOrALocalServiceAddress) {
  // The probe answers in place of the routing tables, which makes both results independent of the
  // machine.
  SUtil::SetConnectionProbe([] { return false; });
  EXPECT_FALSE(SUtil::IsNetWorkConnectionCheck());
  SUtil::SetConnectionProbe([] { return true; });
  EXPECT_TRUE(SUtil::IsNetWorkConnectionCheck());
  // The probe is shared by the process. Null brings back the built-in check, which the last part
  // of this test needs.
  SUtil::SetConnectionProbe(nullptr);

  // Whatever the routes, a local update service counts as reachable.
  Store().SetValue(kSystemProductKey, L"UpdateServerURL", olvo::RegValue::Text(L"http://127.0.0.1:4711/update"));
  EXPECT_TRUE(SUtil::IsNetWorkConnectionCheck());
}

TEST_F(SUtilSystemTest, DeleteCurrentDeviceKeyKeepsTheRest) {
  const std::wstring device = std::wstring(kSystemProductKey) + L"\\CurrentDevice";
  Store().SetValue(device, L"usbID", olvo::RegValue::Text(L"USB\\VID_1234&PID_5678\\ABC"));
  SUtil::DeleteCurrentDeviceReg();
  EXPECT_FALSE(Store().KeyExists(olvo::RegHive::CurrentUser, device));
  // LogLevel sits directly under the product key, so finding it shows that only the subkey went.
  EXPECT_TRUE(Store().GetValue(olvo::RegHive::CurrentUser, kSystemProductKey, L"LogLevel").has_value());

  // Without the product key nothing is created.
  Store().DeleteKey(kSystemProductKey);
  // Opening the parent key with a call that creates it would bring the product key back, which the
  // next check would notice.
  SUtil::DeleteCurrentDeviceReg();
  EXPECT_FALSE(Store().KeyExists(olvo::RegHive::CurrentUser, kSystemProductKey));
}

// ---- Times --------------------------------------------------------------------------

class SUtilTimeTest : public SUtilSystemTest {
 protected:
  // The expected times below are worked out for Berlin. The zone is one or two hours ahead of UTC
  // and changes its clocks, so a mix-up of local time and UTC shows up.
  ScopedEnv m_tz{"TZ", "Europe/Berlin"};
};

TEST_F(SUtilTimeTest, OleDatesToTimeValues) {
  struct Case {
    double oleDate;
    int64_t time;
  };
  // OLE dates count days, and 25569 is the start of 1970. So 25570.0 is 86400 seconds in local
  // time, less the hour Berlin is ahead: 82800. The fraction is wall-clock time, so .5 means 12:00
  // even on the day that loses an hour.
  const Case cases[] = {
      {25570.0, 82800},                 // 2 January 1970, 00:00 in Berlin
      {42795.5, 1488366000},            // 2017-03-01 12:00 CET
      {43000.25, 1506052800},           // 2017-09-22 06:00 CEST
      {45382.5, 1711879200},            // 2024-03-31 12:00, the day the clocks go forward
      {42795.5 + 0.4 / 86400, 1488366000},  // rounded to the second
      {42795.99999999, 1488409200},     // rounds into the next day
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetTime(c.oleDate), c.time) << c.oleDate;
}

TEST_F(SUtilTimeTest, InvalidOleDatesGiveZeroAndLog) {
  // The first value lies just before 1970 and 3e6 past the last calendar date. NaN compares false
  // with everything, so a range check has to be written in a way that still rejects it.
  const double cases[] = {25569.999, 0.0, -5.0, 3e6, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
  for (double date : cases) {
    m_out.Clear();
    EXPECT_EQ(SUtil::GetTime(date), 0) << date;
    EXPECT_TRUE(Logged("SUtil::GetTime")) << date;
    EXPECT_TRUE(Logged("Invalid time")) << date;
  }
  EXPECT_TRUE(Logged("Invalid time 0"));  // the infinite date is not printed as a number
  m_out.Clear();
  SUtil::GetTime(25569.999);
  // The fraction is cut in the message, not rounded: 25569.999 is logged as 25569.
  EXPECT_TRUE(Logged("Invalid time 25569"));
}

TEST_F(SUtilTimeTest, DateTexts) {
  struct Case {
    int type;
    int64_t time;
    const wchar_t* text;
  };
  // Type 3 gives the year, 2 adds the month, and 1 and 0 both give the full date. 1483225199 is
  // the last second of 2016 in Berlin, so the 1800 added to it reach into 2017. In the last row
  // the -1 fields are padded to widths four and two, giving "-001", "-1" and "-1".
  const Case cases[] = {
      {3, 1488366000, L"2017"},
      {2, 1488366000, L"2017-03"},
      {1, 1488366000, L"2017-03-01"},
      {0, 1488366000, L"2017-03-01"},
      {2, 1483225199 + 1800, L"2017-01"},  // 23:30 UTC on New Year's Eve is already January in Berlin
      {1, INT64_MAX, L"-001--1--1"},       // no calendar date: every field -1
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetTimeString(c.type, c.time), CString(c.text)) << c.type;
  EXPECT_TRUE(
      std::regex_match(Narrow(SUtil::GetLocalTime()), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(SUtilTimeTest, DotNetTicks) {
  struct Case {
    int64_t time;
    uint64_t ticks;
  };
  // A tick is 100 nanoseconds, counted from the start of year 1, so one second adds 10,000,000.
  // Time 0 gives exactly the value for the start of 1970 although the zone is Berlin: the count is
  // in UTC.
  const Case cases[] = {
      {0, 621355968000000000ull},
      {1, 621355968010000000ull},
      {1488366000, 636239628000000000ull},
      {-86400, 621355104000000000ull},
  };
  for (const auto& c : cases) {
    CTime time(c.time);
    EXPECT_EQ(SUtil::GetCSharpTicks(time), c.ticks) << c.time;
  }
}

TEST_F(SUtilTimeTest, ParsingDateTexts) {
  // The slash forms are read by the locale's own rules. The C locale puts the month first, so the
  // rows mean the same on every machine.
  ScopedEnv all("LC_ALL", "C");
  struct Case {
    const wchar_t* text;
    int64_t time;
  };
  // Texts are taken as local time: midnight in Berlin is an hour before midnight UTC. The whole
  // text has to be a date, apart from outer blanks, and the day has to exist in that month and
  // year.
  const Case cases[] = {
      {L"2016-02-29", 1456700400},
      {L"2016-02-29 13:45:10", 1456749910},
      {L"2016-02-29T13:45:10", 1456749910},
      {L"02/29/16", 1456700400},  // the locale's own form
      {L"02/29/2016 13:45:10", 1456749910},
      {L" 2016-02-29 ", 1456700400},
      {L"2016-02-30", 0},  // February has no 30th
      {L"2015-02-29", 0},
      {L"not a date", 0},
      {L"2016-02-29 junk", 0},
      {L"", 0},
  };
  for (const auto& c : cases) {
    m_out.Clear();
    EXPECT_EQ(SUtil::CString2CTime(c.text).GetTime(), c.time) << c.text;
    // Ties the log to the result: a failure gives 0 and a line in the log, a success writes none.
    EXPECT_EQ(Logged("There are error !"), c.time == 0) << c.text;
  }
}

TEST_F(SUtilTimeTest, LastDayOfMonthFromTheCalendar) {
  struct Case {
    int month, year, days;
  };
  // Taking elapsed seconds and dividing by 86400 would go wrong in March 2024, when one day is an
  // hour short. 1900 is no leap year but 2000 is, and a month outside 1 to 12 gives 0.
  const Case cases[] = {
      {2, 2016, 29}, {12, 2015, 31}, {3, 2024, 31},  // its last day has 23 hours in Berlin
      {10, 2024, 31}, {2, 1900, 28},  {2, 2000, 29}, {4, 2023, 30}, {0, 2020, 0}, {13, 2020, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetLastDayOfMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

// ---- Locale-dependent time texts ------------------------------------------------------

TEST(SUtilLocale, LocaleNamesForLanguageIds) {
  struct Case {
    LCID lcid;
    const char* name;
  };
  // A few ids are matched as a whole. For the rest the low ten bits, the primary language, decide:
  // 3079 is 3072 + 7 and 1031 is 1024 + 7, so both end up as German.
  const Case cases[] = {
      // The languages offered in their own country.
      {1033, "en_US.UTF-8"}, {2057, "en_GB.UTF-8"}, {14337, "ar_AE.UTF-8"}, {3076, "zh_HK.UTF-8"},
      {1028, "zh_TW.UTF-8"}, {2052, "zh_CN.UTF-8"}, {2070, "pt_PT.UTF-8"}, {1046, "pt_BR.UTF-8"},
      {3084, "fr_CA.UTF-8"}, {2058, "es_MX.UTF-8"},
      // Otherwise the primary language decides.
      {1031, "de_DE.UTF-8"}, {3079, "de_DE.UTF-8"}, {1044, "nb_NO.UTF-8"}, {1041, "ja_JP.UTF-8"},
      {1066, "vi_VN.UTF-8"}, {9, "en_US.UTF-8"}, {0, ""}, {0x7F, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleNameForLcid(c.lcid), c.name) << c.lcid;
}

class SUtilLocaleTest : public SUtilSystemTest {
 protected:
  ScopedEnv m_tz{"TZ", "UTC"};
};

TEST_F(SUtilLocaleTest, MissingLocaleFallsBackToTheDefaultAndLogs) {
  // Not a language this system knows: the locale cannot be made.
  const CString text = SUtil::GetTimeStringByLocale(0, 0x7F);
  // The logged number is the Windows code for an invalid argument. The caller still receives a
  // text, so the log is the one place where the failure shows.
  EXPECT_TRUE(Logged("FAILED: 80070057"));
  // The process's default locale is C here: glibc writes "%c" as below,
  // where the Windows run time wrote "01/01/70 00:00:00".
  EXPECT_EQ(text, CString(L"Thu Jan  1 00:00:00 1970"));
}

// Every language of the programs writes the date and time its own way, with
// no system locale generated for it (a user's machine rarely has more than
// its own): day and month in the language's order, its separators, 12- or
// 24-hour time, the Thai solar year.
TEST_F(SUtilLocaleTest, EveryLanguageWritesTheTimeItsOwnWay) {
  struct Case {
    const char* language;
    LCID lcid;
    const wchar_t* text;
  };
  // 5 March 2024, 14:07:09 UTC.
  constexpr uint64_t kTime = 1709647629;
  const Case cases[] = {
      {"ar-AE", 14337, L"5\u200F/3\u200F/2024، 2:07:09 م"},
      {"bg-BG", 1026, L"5.03.2024\u202Fг., 14:07:09 ч."},
      {"zh-HK", 3076, L"5/3/2024 下午2:07:09"},
      {"zh-CN", 2052, L"2024/3/5 14:07:09"},
      {"zh-TW", 1028, L"2024/3/5 下午2:07:09"},
      {"hr-HR", 1050, L"05. 03. 2024. 14:07:09"},
      {"cs-CZ", 1029, L"5. 3. 2024 14:07:09"},
      {"da-DK", 1030, L"5.3.2024 14.07.09"},
      {"nl-NL", 1043, L"5-3-2024 14:07:09"},
      {"en-GB", 2057, L"05/03/2024, 14:07:09"},
      {"en-US", 1033, L"3/5/2024, 2:07:09\u202FPM"},
      {"fi-FI", 1035, L"5.3.2024 14.07.09"},
      {"fr-CA", 3084, L"2024-03-05 14 h 07 min 09 s"},
      {"fr-FR", 1036, L"05/03/2024 14:07:09"},
      {"de-DE", 1031, L"5.3.2024, 14:07:09"},
      {"el-GR", 1032, L"5/3/2024, 2:07:09\u202Fμ.μ."},
      {"he-IL", 1037, L"5.3.2024, 14:07:09"},
      {"hi-IN", 1081, L"5/3/2024, 2:07:09 pm"},
      {"hu-HU", 1038, L"2024. 03. 05. 14:07:09"},
      {"id-ID", 1057, L"5/3/2024, 14.07.09"},
      {"it-IT", 1040, L"5/3/2024, 14:07:09"},
      {"ja-JP", 1041, L"2024/3/5 14:07:09"},
      {"ko-KR", 1042, L"2024. 3. 5. 오후 2:07:09"},
      {"ms-MY", 1086, L"5/3/2024, 2:07:09\u202FPTG"},
      {"nb-NO", 1044, L"5.3.2024, 14:07:09"},
      {"pl-PL", 1045, L"5.03.2024, 14:07:09"},
      {"pt-BR", 1046, L"05/03/2024, 14:07:09"},
      {"pt-PT", 2070, L"05/03/2024, 14:07:09"},
      {"ro-RO", 1048, L"05.03.2024, 14:07:09"},
      {"ru-RU", 1049, L"05.03.2024, 14:07:09"},
      {"sk-SK", 1051, L"5. 3. 2024 14:07:09"},
      {"sl-SI", 1060, L"5. 3. 2024, 14:07:09"},
      {"es-MX", 2058, L"5/3/2024, 14:07:09"},
      {"es-ES", 1034, L"5/3/2024, 14:07:09"},
      {"sv-SE", 1053, L"2024-03-05 14:07:09"},
      {"th-TH", 1054, L"5/3/2567 14:07:09"},
      {"tr-TR", 1055, L"05.03.2024 14:07:09"},
      {"uk-UA", 1058, L"05.03.2024, 14:07:09"},
      {"vi-VN", 1066, L"14:07:09 5/3/2024"},
      {"lt-LT", 1063, L"2024-03-05 14:07:09"},
      {"lv-LV", 1062, L"5.03.2024. 14:07:09"},
      {"et-EE", 1061, L"5.3.2024, 14:07:09"}
      
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SUtil::GetTimeStringByLocale(kTime, c.lcid), CString(c.text)) << c.language;
  }
  // The capture is not cleared inside the loop, so this one check covers every language above.
  EXPECT_FALSE(Logged("FAILED")) << "every language has its format";
}

TEST_F(SUtilLocaleTest, TheTimeIsWrittenInTheLocalZoneAsItIsNow) {
  // The zone changes while the process runs (the library behind the
  // formats reads it once): the text follows the zone of each call.
  constexpr uint64_t kTime = 1709647629;
  struct Case {
    const char* zone;
    const wchar_t* text;
  };
  // One moment in three zones: nine hours ahead of 14:07 is 23:07, and five hours behind is 9:07,
  // written without a leading zero.
  for (const Case& c : {Case{"Asia/Tokyo", L"2024/3/5 23:07:09"}, Case{"America/New_York", L"2024/3/5 9:07:09"},
                        Case{"UTC", L"2024/3/5 14:07:09"}}) {
    ScopedEnv zone("TZ", c.zone);
    EXPECT_EQ(SUtil::GetTimeStringByLocale(kTime, 1041), CString(c.text)) << c.zone;
  }
}

TEST_F(SUtilLocaleTest, CurrentTimeFillsTheCallersFields) {
  struct tm now {};
  const time_t before = time(nullptr);
  const CString text = SUtil::GetCurrentTimeByLocaleEx(1033, &now);
  EXPECT_FALSE(text.IsEmpty());
  struct tm expected {};
  // gmtime_r matches the local time of the call because this fixture sets the zone to UTC.
  gmtime_r(&before, &expected);
  EXPECT_EQ(now.tm_year, expected.tm_year);
  EXPECT_FALSE(SUtil::GetCurrentTimeByLocale(1033).IsEmpty());
  // The structure is optional; with null the text is still returned.
  EXPECT_FALSE(SUtil::GetCurrentTimeByLocaleEx(1033, nullptr).IsEmpty());
}

TEST_F(SUtilLocaleTest, CurrentTimeInTheChosenInterfaceLanguage) {
  // The chosen language decides the locale: the text is the one the
  // language's LCID gives (read again when the second changed in between).
  Store().SetValue(kSystemProductKey, L"Language", olvo::RegValue::Text(L"de-DE"));
  CString chosen, direct;
  struct tm now {};
  // Two separate calls each read the clock, so their texts can differ by a second. If the clock
  // shows the same second before and after, both calls fell into it and can be compared; otherwise
  // they are made again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const time_t before = time(nullptr);
    chosen = SUtil::GetCurrentTimeByLocaleEx(&now);
    direct = SUtil::GetCurrentTimeByLocaleEx(1031, nullptr);
    if (time(nullptr) == before) break;
  }
  EXPECT_FALSE(chosen.IsEmpty());
  EXPECT_EQ(chosen, direct);
  EXPECT_GE(now.tm_year, 126);
  // The structure starts out as zeros and days of the month start at 1, so any other value shows
  // that the call filled it in.
  EXPECT_NE(now.tm_mday, 0);
  EXPECT_FALSE(SUtil::GetCurrentTimeByLocaleEx(nullptr).IsEmpty());
}

// ---- Processes -------------------------------------------------------------------------

TEST(SUtilProcesses, FindsRunningProcessesByExecutableName) {
  // The test program looks for itself, the one process sure to be running, by the name of its
  // executable as the kernel reports it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::string upper = self;
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& name : {self, upper}) {
    const auto ids = FindProcessIds(CString::FromUtf8(name).str());
    EXPECT_NE(std::find(ids.begin(), ids.end(), getpid()), ids.end()) << name;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  }
  EXPECT_TRUE(FindProcessIds(L"no-such-program-olvo.exe").empty());
  // An empty name must match nothing; treated as a prefix or a fragment it would match every
  // process.
  EXPECT_TRUE(FindProcessIds(L"").empty());
}

// ---- Desktop programs ------------------------------------------------------------------

// Records what would be launched instead of launching it.
class FakeDesktop : public tarnic::DesktopServices {
 public:
  // The first three fields are answers a test sets in advance; the lists below them are what the
  // calls leave behind.
  Association association = Association::None;
  bool openSucceeds = true;
  int code = 0;
  std::vector<std::string> opened, chooserShown, shownInFileManager, openedUris;
  std::vector<std::vector<std::string>> started;

  Association FindDefaultProgram(const std::string&, int& c) override {
    c = code;
    return association;
  }
  // The code is handed out on success too, so callers have to go by the return value. A path is
  // recorded only when the opening succeeds, so a count of 0 can also mean a failed attempt.
  bool OpenWithDefaultProgram(const std::string& path, int& c) override {
    c = code;
    if (openSucceeds) opened.push_back(path);
    return openSucceeds;
  }
  bool OpenUri(const std::string& uri, int& c) override {
    c = code;
    if (openSucceeds) openedUris.push_back(uri);
    return openSucceeds;
  }
  bool ShowOpenWithChooser(const std::string& path) override {
    chooserShown.push_back(path);
    return true;
  }
  bool ShowInFileManager(const std::string& path) override {
    shownInFileManager.push_back(path);
    return true;
  }
  // Program and arguments are kept as one list with the program first, so a test can compare the
  // whole command and see that no argument was split or joined.
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<std::string> line{program};
    line.insert(line.end(), args.begin(), args.end());
    started.push_back(line);
    return true;
  }
};

class SUtilDesktopTest : public SUtilSystemTest {
 protected:
  void SetUp() override {
    SUtilSystemTest::SetUp();
    m_fake = std::make_shared<FakeDesktop>();
    // The fixture and the desktop services share one object: what SUtil calls is what the test
    // reads and changes through m_fake.
    tarnic::SetDesktopServices(m_fake);
  }
  void TearDown() override {
    // The replacement is process-wide, so null brings the real services back before the next test
    // runs.
    tarnic::SetDesktopServices(nullptr);
    SUtilSystemTest::TearDown();
  }
  std::shared_ptr<FakeDesktop> m_fake;
};

TEST_F(SUtilDesktopTest, OpenWithDefaultProgram) {
  using A = tarnic::DesktopServices::Association;
  struct Case {
    A association;
    bool openSucceeds;
    int flag;
    BOOL result;
    size_t opened, chooser;
    bool logged;
  };
  // The result is TRUE only when the file was really opened. Showing the chooser still gives
  // FALSE, since nothing is open yet. The flag matters for a missing association alone: the two
  // failures log and show no chooser even with the flag set.
  const Case cases[] = {
      {A::Found, true, 0, TRUE, 1, 0, false},
      {A::Found, false, 1, FALSE, 0, 0, true},
      {A::None, true, 0, FALSE, 0, 0, false},  // no association, no flag: nothing shown
      {A::None, true, 1, FALSE, 0, 1, false},  // the chooser, and still FALSE
      {A::Failed, true, 1, FALSE, 0, 0, true},
  };
  for (const auto& c : cases) {
    *m_fake = FakeDesktop();
    // The fake is reset by assigning to the object rather than by making a new one, because the
    // services still hold this very object.
    m_fake->association = c.association;
    m_fake->openSucceeds = c.openSucceeds;
    m_fake->code = 2;
    m_out.Clear();
    EXPECT_EQ(SUtil::FileOpenWidthDefaultProgram(L"/music/a b.mp3", c.flag), c.result);
    EXPECT_EQ(m_fake->opened.size(), c.opened);
    EXPECT_EQ(m_fake->chooserShown.size(), c.chooser);
    EXPECT_EQ(Logged("SUtil::FileOpenWidthDefaultProgram"), c.logged);
    if (c.logged) {
      EXPECT_TRUE(Logged(": 2"));
    }
  }
}

TEST_F(SUtilDesktopTest, ShowsItemsInTheFileManager) {
  SUtil::ViewInWindowsExplorerMTP(L"/home/u/Music/a.mp3");
  EXPECT_EQ(m_fake->shownInFileManager, std::vector<std::string>{"/home/u/Music/a.mp3"});
}

TEST_F(SUtilDesktopTest, OtherProductsFoundThroughTheirKeys) {
  const std::string program = m_dir + "/hopline";
  std::ofstream(program) << "#!/bin/sh\n";
  // The execute permission is what this file has and notes.txt below lacks; the first is started
  // and the second is opened with its default program.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string document = m_dir + "/notes.txt";
  std::ofstream(document) << "x";

  // Begins with old content to show that a failed lookup empties the caller's text.
  CString path(L"stale");
  EXPECT_FALSE(SUtil::IsInstall_Hopline(path));
  EXPECT_EQ(path, CString());
  EXPECT_FALSE(SUtil::Execute_Hopline());
  EXPECT_FALSE(SUtil::IsInstall_Dapra2());

  Store().SetValue(L"SOFTWARE\\Pellarin\\Hopline", L"CurrentHoplineFilePath",
                   olvo::RegValue::Text(CString::FromUtf8("  " + program + "/ ").str()));
  // The value was stored with blanks around it and a slash at the end, and both are removed before
  // the file is looked up. The key was spelled SOFTWARE there and is spelled Software below; both
  // mean the same key, so the later value replaces this one.
  EXPECT_TRUE(SUtil::IsInstall_Hopline(path));
  EXPECT_EQ(path, CString::FromUtf8(program));
  EXPECT_TRUE(SUtil::Execute_Hopline());
  ASSERT_EQ(m_fake->started.size(), 1u);
  EXPECT_EQ(m_fake->started[0], std::vector<std::string>{program});

  // A document rather than a program is opened with its program.
  Store().SetValue(L"Software\\Pellarin\\Hopline", L"CurrentHoplineFilePath",
                   olvo::RegValue::Text(CString::FromUtf8(document).str()));
  EXPECT_TRUE(SUtil::Execute_Hopline());
  EXPECT_EQ(m_fake->opened, std::vector<std::string>{document});

  Store().SetValue(L"Software\\Pellarin\\Dapra2.0", L"InstallPath", olvo::RegValue::Text(CString::FromUtf8(m_dir + "/").str()));
  // Only the folder has to exist for this product. A stored path that leads nowhere counts as not
  // installed, as the next lines show.
  EXPECT_TRUE(SUtil::IsInstall_Dapra2());
  Store().SetValue(L"Software\\Pellarin\\Dapra2.0", L"InstallPath", olvo::RegValue::Text(L"/no/such/folder"));
  EXPECT_FALSE(SUtil::IsInstall_Dapra2());
}

TEST_F(SUtilDesktopTest, AlbumViewerFoundThroughItsKey) {
  const wchar_t* key = L"Software\\Pellarin\\Vessaly";
  const std::string folder = m_dir + "/Vessaly";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/vessaly-viewer";
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  // Nothing stored, or only half of it: not installed, nothing started.
  EXPECT_FALSE(SUtil::IsInstalledTamselViewer());
  EXPECT_FALSE(SUtil::OpenTamselViewer(L"/pictures/a.jpg"));
  Store().SetValue(key, L"ExeFileName", olvo::RegValue::Text(L"vessaly-viewer"));
  EXPECT_FALSE(SUtil::IsInstalledTamselViewer());
  Store().SetValue(key, L"InstallPath", olvo::RegValue::Text(CString::FromUtf8(folder + "/").str()));
  // The answer needs both values: the folder and the file name are joined, and the slash at the
  // end of the stored folder does no harm.
  EXPECT_TRUE(SUtil::IsInstalledTamselViewer());
  EXPECT_TRUE(m_fake->started.empty());

  // No running viewer can be reached, so a new one gets the path, unchanged.
  Store().SetValue(key, L"AppName", olvo::RegValue::Text(L"Vessaly"));
  m_out.Clear();
  // The blank in the path must not split it: the program receives exactly one argument, with no
  // quotes added.
  EXPECT_TRUE(SUtil::OpenTamselViewer(L"/pictures/My Album/a.jpg"));
  ASSERT_EQ(m_fake->started.size(), 1u);
  EXPECT_EQ(m_fake->started[0], (std::vector<std::string>{program, "/pictures/My Album/a.jpg"}));
  EXPECT_TRUE(Logged("IsRunProcess s: Vessaly"));
  EXPECT_TRUE(Logged("IsRunProcess e"));

  // A stored program that is gone is not installed.
  Store().SetValue(key, L"ExeFileName", olvo::RegValue::Text(L"missing-viewer"));
  EXPECT_FALSE(SUtil::IsInstalledTamselViewer());
  EXPECT_FALSE(SUtil::OpenTamselViewer(L"/pictures/a.jpg"));
  // Still the one start from before, so the refused call launched nothing.
  EXPECT_EQ(m_fake->started.size(), 1u);
}

// The real services, on a machine that knows no programs for any file.
TEST_F(SUtilSystemTest, RealDesktopReportsMissingAssociations) {
  // Both variables point to a folder that was never made. This hides the machine's own file
  // associations, so the answer is the same wherever the test runs.
  ScopedEnv dataHome("XDG_DATA_HOME", (m_dir + "/data").c_str());
  ScopedEnv dataDirs("XDG_DATA_DIRS", (m_dir + "/data").c_str());
  tarnic::SetDesktopServices(nullptr);
  auto desktop = tarnic::GetDesktopServices();

  const std::string file = m_dir + "/track.olvo-unknown";
  std::ofstream(file) << "x";
  int code = -1;
  // The file exists but no program handles it, which is None. A missing file further down is
  // Failed with a code, and SUtil logs that case but not this one.
  EXPECT_EQ(desktop->FindDefaultProgram(file, code), tarnic::DesktopServices::Association::None);
  EXPECT_FALSE(SUtil::FileOpenWidthDefaultProgram(CString::FromUtf8(file), 0));
  EXPECT_FALSE(SUtil::FileOpenWidthDefaultProgram(CString::FromUtf8(file), 1));  // no chooser installed

  EXPECT_EQ(desktop->FindDefaultProgram(m_dir + "/missing.mp3", code), tarnic::DesktopServices::Association::Failed);
  EXPECT_EQ(code, ENOENT);
  // An address whose scheme no program handles is refused with a reason.
  code = 0;
  EXPECT_FALSE(desktop->OpenUri("olvo-no-such-scheme:earbuds", code));
  EXPECT_NE(code, 0);
  m_out.Clear();
  EXPECT_FALSE(SUtil::FileOpenWidthDefaultProgram(CString::FromUtf8(m_dir + "/missing.mp3"), 1));
  EXPECT_TRUE(Logged("SUtil::FileOpenWidthDefaultProgram"));

  bool chosen = false;
  // The lambda stores the comparison in chosen and returns it as well. It refers to local
  // variables, so it has to be taken out again before the test ends.
  tarnic::SetOpenWithChooser([&](const std::string& path) { return chosen = path == file; });
  // The chooser was shown and accepted the file, yet the answer stays FALSE, because no program
  // has been opened by this call.
  EXPECT_FALSE(SUtil::FileOpenWidthDefaultProgram(CString::FromUtf8(file), 1));
  EXPECT_TRUE(chosen);
  tarnic::SetOpenWithChooser(nullptr);
}

TEST_F(SUtilSystemTest, StartedProgramsRunInTheirOwnSession) {
  tarnic::SetDesktopServices(nullptr);
  auto desktop = tarnic::GetDesktopServices();
  const std::string marker = m_dir + "/marker";
  // The sixth field of the stat file is the session id; cut reads its own, which it inherits from
  // the shell. The result goes into a temporary file that is then renamed, so the marker appears
  // only once it is complete. The extra "sh" becomes $0 and makes the marker path $1.
  ASSERT_TRUE(desktop->StartProgram(
      "/bin/sh", {"-c", "cut -d' ' -f6 /proc/self/stat > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", marker}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // StartProgram does not wait for the program to finish, so the test polls. The deadline keeps a
  // program that never ran from hanging the test.
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  long session = 0;
  std::ifstream(marker) >> session;
  // A program in the session of its starter could be ended along with it, for instance when a
  // terminal closes.
  EXPECT_NE(session, static_cast<long>(getsid(0)));

  // A program that does not exist is reported to the caller, so the failure must not stay hidden
  // in a child process.
  EXPECT_FALSE(desktop->StartProgram(m_dir + "/no-such-program", {}));
}

}  // namespace
