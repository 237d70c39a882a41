// The crash handler's pieces, without a crash: codes, names, the stack walk,
// the module lookup, the hash and the record's fields.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "CrashModules.h"
#include "CrashReport.h"
#include "CrashText.h"
#include "crash_fields.h"
#include "tarnic/SUtil.h"

// Feeds each helper of the crash handler fixed inputs and compares the results with expected
// values, the C library, readelf or a second hash routine. The stack tests build chains of frames
// in an array and walk them with an empty module map; the module tests read the real map of the
// running process. Traces, times and codes then meet in FillReport, whose record fields are
// checked last. This function is a landmark in the binary: C linkage keeps its symbol name plain
// for readelf, and the attributes keep it from being inlined or dropped.
extern "C" __attribute__((noinline, used)) int OlvoCrashTestKnownFunction(int x) { return x * 3 + 1; }

namespace {

// The two flags change the result for the same signal: SIGSEGV with the guard flag and SIGABRT
// with the cxx flag get codes of their own. SIGSYS shows the form 0xE0000000 | signal, so 31
// becomes 0xE000001F.
TEST(CrashCodeTest, SignalsMapToTheServiceCodes) {
  const struct {
    int signal, code;
    bool guard, cxx;
    uint32_t want;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, false, 0xC0000005}, {SIGSEGV, SEGV_MAPERR, true, false, 0xC00000FD},
      {SIGBUS, BUS_ADRERR, false, false, 0xC0000006},   {SIGILL, ILL_ILLOPC, false, false, 0xC000001D},
      {SIGFPE, FPE_INTDIV, false, false, 0xC0000094},   {SIGFPE, FPE_INTOVF, false, false, 0xC0000095},
      {SIGFPE, FPE_FLTDIV, false, false, 0xC0000090},   {SIGTRAP, TRAP_BRKPT, false, false, 0x80000003},
      {SIGABRT, SI_TKILL, false, true, 0xE06D7363},     {SIGABRT, SI_TKILL, false, false, 0x40000015},
      {SIGSYS, 1, false, false, 0xE0000000u | SIGSYS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crash::ExceptionCodeOf(c.signal, c.code, c.guard, c.cxx), c.want) << "signal " << c.signal;
  }
}

TEST(CrashTextTest, CivilTimeMatchesTheCLibrary) {
  // The unlabelled values cover the last second of a day (2027-01-02 23:59:59), the start of 2100,
  // an ordinary moment in 2023 and, with a negative count, 1969-12-31.
  const int64_t cases[] = {0, 951782400 /* 2000-02-29 */, 1798934399, 4102444800, 1700000000 + 12345, -86400};
  for (int64_t seconds : cases) {
    const time_t t = static_cast<time_t>(seconds);
    tm want{};
    gmtime_r(&t, &want);
    const crash::CivilTime got = crash::ToCivil(seconds, 0);
    // struct tm counts years from 1900 and months from 0, while CivilTime holds the calendar
    // numbers themselves.
    EXPECT_EQ(got.year, want.tm_year + 1900) << seconds;
    EXPECT_EQ(got.month, want.tm_mon + 1) << seconds;
    EXPECT_EQ(got.day, want.tm_mday) << seconds;
    EXPECT_EQ(got.hour * 3600 + got.minute * 60 + got.second, want.tm_hour * 3600 + want.tm_min * 60 + want.tm_sec)
        << seconds;
  }
}

// Milliseconds follow the seconds with no separator and are padded to two digits, not three: 16 s
// and 7 ms give 1607, while 123 ms gives 16123. The last two arguments close the name in the order
// they are passed.
TEST(CrashTextTest, DumpFileNameRunsDateAndTimeTogether) {
  const struct {
    int millisecond;
    const char* want;
  } cases[] = {
      {7, "v1.2.3.4-20261212-17141607-1234-5678.dmp"},
      {0, "v1.2.3.4-20261212-17141600-1234-5678.dmp"},
      {123, "v1.2.3.4-20261212-171416123-1234-5678.dmp"},
  };
  for (const auto& c : cases) {
    char buffer[128];
    crash::TextBuf name(buffer, sizeof buffer);
    crash::FormatDumpFileName(name, "1.2.3.4", crash::CivilTime{2026, 12, 12, 17, 14, 16, c.millisecond}, 1234, 5678);
    EXPECT_STREQ(name.Str(), c.want);
  }
}

TEST(CrashTextTest, NarrowCutsNeverSplitACharacter) {
  const struct {
    const char* text;
    const char* want;  // in a field of 6 bytes
  } cases[] = {
      {"abc", "abc"},
      {"abcde", "abcde"},
      {"abcdef", "abcde"},
      {"abcd\xC3\xA9", "abcd"},             // é would need bytes 5 and 6
      {"ab\xE2\x82\xAC\x78", "ab\xE2\x82\xAC"},  // € fits whole
      {"abc\xE2\x82\xAC", "abc"},           // € would cross the end
      {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80"},
      {"ab\xF0\x9F\x98\x80", "ab"},
  };
  for (const auto& c : cases) {
    char field[6];
    // Filled with a non-zero byte first, so the loop below can tell a cleared tail from one that
    // was never written.
    std::memset(field, 'x', sizeof field);
    crash::PutNarrow(field, c.text);
    EXPECT_STREQ(field, c.want) << c.text;
    // Starts at the terminator and runs to the end of the field: for "abc" bytes 3, 4 and 5 must
    // all be zero.
    for (size_t i = std::strlen(c.want); i < sizeof field; ++i) EXPECT_EQ(field[i], '\0');
  }
}

TEST(CrashTextTest, WideFieldsAreUtf16AndKeepPairsWhole) {
  char16_t field[4];
  crash::PutWide(field, "a\xC3\xA9\xF0\x9F\x98\x80");  // a é 😀: the pair does not fit
  EXPECT_EQ(field[0], u'a');
  EXPECT_EQ(field[1], u'\u00E9');
  // Only units 2 and 3 are left and one must hold the terminator, so the text ends here rather
  // than with half a pair.
  EXPECT_EQ(field[2], u'\0');
  char16_t wide[5];
  crash::PutWide(wide, "a\xF0\x9F\x98\x80\xFF");
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(wide[1], 0xD83D);
  EXPECT_EQ(wide[2], 0xDE00);
  EXPECT_EQ(wide[3], 0xFFFD);  // a malformed byte is marked, not dropped
  EXPECT_EQ(wide[4], u'\0');
}

TEST(CrashTraceTest, UnknownModuleLine) {
  char buffer[128];
  crash::TextBuf line(buffer, sizeof buffer);
  crash::FormatTraceLine(line, 0x1234, crash::LogicalAddress{});
  // A default LogicalAddress prints as zeros and a module of one blank, hence two spaces before
  // the newline. The address is padded to eight digits.
  EXPECT_STREQ(line.Str(), "00001234   \t 0000:00000000 \t  \n");
  line.Clear();
  crash::LogicalAddress where;
  where.module = "/usr/lib/libx.so";
  where.section = 14;
  where.offset = 0x2a0;
  // Eight digits are a minimum: this address keeps all twelve. Section 14 prints in hex as 000E.
  crash::FormatTraceLine(line, 0x7f0012345678, where);
  EXPECT_STREQ(line.Str(), "7F0012345678   \t 000E:000002A0 \t /usr/lib/libx.so\n");
}

// A stack of the test's own: frames are {next frame pointer, return address}.
class SyntheticStack : public ::testing::Test {
 protected:
  static constexpr size_t kWords = 4096;
  // Parsing empty text leaves no mappings, so no address in these tests belongs to a module and
  // the expected lines don't depend on where the process was loaded.
  void SetUp() override {
    m_maps = std::make_unique<crash::ProcMaps>();
    m_maps->Parse("", 0);
    m_trace = std::make_unique<crash::Trace>();
    m_stack.fill(0);
  }
  uint64_t At(size_t word) const { return reinterpret_cast<uint64_t>(&m_stack[word]); }
  // Writes two words, so word + 1 must stay below kWords.
  void Frame(size_t word, uint64_t next, uint64_t returnAddress) {
    m_stack[word] = next;
    m_stack[word + 1] = returnAddress;
  }
  // The program counter is always 0x1000, which makes the first trace line the same in every walk.
  // The trace object is reused between walks, so the counts the tests expect hold only if
  // WalkStack starts it afresh.
  void Walk(uint64_t fp) {
    crash::WalkStack(*m_maps, 0x1000, fp, At(0), At(0) + kWords * sizeof(uint64_t), *m_trace);
  }

  std::array<uint64_t, kWords> m_stack;
  std::unique_ptr<crash::ProcMaps> m_maps;
  std::unique_ptr<crash::Trace> m_trace;
};

TEST_F(SyntheticStack, WalkStopsAtEveryBadFramePointer) {
  const struct {
    const char* what;
    // Used as a selector for the switch below: 0 keeps the intact chain, 1 to 4 overwrite one
    // frame.
    uint64_t second;  // the frame pointer stored in the first frame
    // The program counter gives one line and each accepted frame one more. A frame's return
    // address is recorded before its next pointer is judged, so a bad pointer in the first frame
    // still leaves two lines, and one in the second leaves three.
    size_t lines;
  } cases[] = {
      {"increasing chain", 0 /* set below */, 4},
      {"points back", 1, 3},
      {"same frame", 2, 3},
      {"misaligned", 3, 2},
      {"beyond the stack", 4, 2},
  };
  for (const auto& c : cases) {
    // Each case damages a frame, so the chain is rebuilt from zeros every time.
    m_stack.fill(0);
    Frame(10, At(20), 0x2001);
    Frame(20, At(30), 0x2002);
    Frame(30, 0, 0x2003);
    switch (c.second) {
      // Closes a loop between frames 10 and 20; a walk that did not insist on rising addresses
      // would circle here.
      case 1: Frame(20, At(10), 0x2002); break;
      case 2: Frame(20, At(20), 0x2002); break;
      case 3: Frame(10, At(20) + 4, 0x2001); break;
      // The last word starts 8 bytes before the end, so this pointer lies 56 bytes past it.
      case 4: Frame(10, At(kWords - 1) + 64, 0x2001); break;
      default: break;
    }
    Walk(At(10));
    EXPECT_EQ(m_trace->lines, c.lines) << c.what << "\n" << m_trace->text;
  }
}

TEST_F(SyntheticStack, FramePointerZeroOrOutsideGivesOneLine) {
  // The third start is inside the stack, but its return address would lie just past the end; the
  // fourth is misaligned.
  const uint64_t starts[] = {0, At(0) - 64, At(kWords - 1), At(10) + 1};
  for (uint64_t fp : starts) {
    Walk(fp);
    EXPECT_EQ(m_trace->lines, 1u) << std::hex << fp;
    EXPECT_STREQ(m_trace->text, "00001000   \t 0000:00000000 \t  \n");
    EXPECT_STREQ(m_trace->firstLine, m_trace->text);
    EXPECT_STREQ(m_trace->faultMethod, "0000:00000000");
    EXPECT_FALSE(m_trace->firstInModule);
  }
}

TEST_F(SyntheticStack, DeepStackEndsAtTheLastWholeLine) {
  // Links over two thousand frames, far more than the text can hold, so the size limit ends the
  // walk and not the chain.
  for (size_t w = 0; w + 4 < kWords; w += 2) Frame(w, At(w + 2), 0x7F0000000000 + w);
  Walk(At(0));
  const std::string text = m_trace->text;
  ASSERT_GT(m_trace->lines, 50u);
  // The first line takes 31 units and each later one 35, so 113 frames fit: 31 + 113 * 35 = 3986.
  // Another would make 4021.
  EXPECT_LE(m_trace->units, 3999u);
  EXPECT_EQ(text.back(), '\n');
  // One more line would not have fitted.
  EXPECT_GT(m_trace->units + std::strlen("7F0000000000   \t 0000:00000000 \t  \n"), 3999u);

  _BUGREPORT record{};
  crash::CrashFacts facts;
  facts.trace = m_trace.get();
  crash::FillReport(record, facts);
  // The field has 4000 units and the last is kept for the terminator, which is where the limit of
  // 3999 comes from.
  EXPECT_EQ(record.StackTrace[3999], u'\0');
  EXPECT_EQ(AsciiOfField(record.StackTrace, 4000), text);
}

TEST(CrashModulesTest, KnownFunctionMatchesReadelf) {
  // The section table and the symbol of this test binary, as readelf sees them.
  auto run = [](const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  };
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate what it writes; the size passed above leaves room for this byte.
  exe[n] = '\0';
  const std::string sections = run(std::string("readelf -SW '") + exe + "'");
  const std::string symbols = run(std::string("readelf -sW '") + exe + "'");
  if (sections.empty()) GTEST_SKIP() << "readelf is not available";

  unsigned textIndex = 0;
  uint64_t textAddress = 0;
  std::istringstream lines(sections);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    // Parsing starts after the bracket because readelf pads small indexes, as in "[ 1]", which
    // would otherwise split into two fields.
    std::istringstream fields(line.substr(close + 1));
    std::string name, type, address;
    fields >> name >> type >> address;
    if (name == ".text") {
      textIndex = static_cast<unsigned>(std::stoul(line.substr(open + 1, close - open - 1)));
      textAddress = std::stoull(address, nullptr, 16);
    }
  }
  uint64_t symbolValue = 0;
  std::istringstream symbolLines(symbols);
  for (std::string line; std::getline(symbolLines, line);) {
    if (line.find(" OlvoCrashTestKnownFunction") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, value;
    fields >> number >> value;
    symbolValue = std::stoull(value, nullptr, 16);
  }
  // Zero means the search found nothing; stopping here keeps a failed parse from looking like a
  // wrong lookup.
  ASSERT_NE(textIndex, 0u);
  ASSERT_NE(symbolValue, 0u);

  auto maps = std::make_unique<crash::ProcMaps>();
  ASSERT_TRUE(maps->Read());
  // Four bytes into the function, so the lookup must handle an address inside it and not just its
  // start.
  const uint64_t address = reinterpret_cast<uint64_t>(&OlvoCrashTestKnownFunction) + 4;
  crash::LogicalAddress where;
  ASSERT_TRUE(crash::GetLogicalAddress(*maps, address, where));
  EXPECT_STREQ(where.module, exe);
  EXPECT_EQ(where.section, textIndex);
  // Offsets count from the start of the section, not of the file or mapping: a symbol at 0x1234
  // with .text at 0x1000 gives 0x238.
  EXPECT_EQ(where.offset, symbolValue + 4 - textAddress);
  EXPECT_EQ(OlvoCrashTestKnownFunction(1), 4);

  // Memory that belongs to no file is no module.
  auto heap = std::make_unique<int>(0);
  crash::LogicalAddress none;
  EXPECT_FALSE(crash::GetLogicalAddress(*maps, reinterpret_cast<uint64_t>(heap.get()), none));
  // A failed lookup leaves the values that print as an unknown module.
  EXPECT_STREQ(none.module, " ");
  EXPECT_EQ(none.section, 0u);
}

TEST(CrashModulesTest, BuildIdOfTheTestBinary) {
  auto maps = std::make_unique<crash::ProcMaps>();
  ASSERT_TRUE(maps->Read());
  const crash::Region* region = maps->Find(reinterpret_cast<uint64_t>(&OlvoCrashTestKnownFunction));
  ASSERT_NE(region, nullptr);
  for (size_t i = 0; i < maps->Count(); ++i) {
    const crash::Region& r = maps->At(i);
    // The function's own mapping need not start at file offset 0, where the ELF header lies, so
    // the mapping of the same file that does is looked up and its start passed on.
    if (r.offset != 0 || std::strcmp(r.path, region->path) != 0) continue;
    unsigned char id[64];
    EXPECT_GE(crash::ReadBuildId(r.start, id, sizeof id), 8u) << "the linker gives every module a build id";
    return;
  }
  FAIL() << "no first mapping of the test binary";
}

TEST(CrashReportTest, HashIsTheMd5OfCodeFirstLineAndFaultMethod) {
  const char* code = "0xc0000005";
  const char* line = "55D0C0A01234   \t 000F:00001234 \t /opt/olvo/Olvo Nuvik\n";
  const char* method = "000F:00001234";
  char hex[33];
  crash::ReportHash(code, line, method, hex);
  // The three parts are joined with no separator, and the line keeps its newline; changing either
  // changes the hash.
  EXPECT_EQ(std::string(hex), SUtil::GetHashValue(CStringA(std::string(code) + line + method)).ToUtf8());
}

TEST(CrashReportTest, RecordFieldsInTheirFormats) {
  crash::Trace trace;
  std::strcpy(trace.text, "00401000   \t 0001:00000010 \t /opt/olvo/x\n00401020   \t 0001:00000030 \t /opt/olvo/x\n");
  trace.length = std::strlen(trace.text);
  std::strcpy(trace.firstLine, "00401000   \t 0001:00000010 \t /opt/olvo/x\n");
  std::strcpy(trace.faultMethod, "0001:00000010");
  crash::CrashFacts facts;
  facts.code = 0xC0000094;
  // The 89 ms appear in neither the date nor the two file names below, which stop at seconds.
  facts.time = crash::CivilTime{2026, 3, 4, 5, 6, 7, 89};
  facts.trace = &trace;
  facts.softwareVersion = "4.0.0";
  facts.dumpPath = "/home/u/.cache/OlvoNuvikDumpFiles/v1-20260304-05060789-1-2.dmp";
  _BUGREPORT record{};
  crash::FillReport(record, facts);

  char hash[33];
  // The code is hashed as the lower-case text stored in ExceptionType, so both must be formatted
  // alike.
  crash::ReportHash("0xc0000094", trace.firstLine, trace.faultMethod, hash);
  EXPECT_STREQ(record.Date, "2026-03-04 05:06:07");
  EXPECT_STREQ(record.ExceptionType, "0xc0000094");
  EXPECT_STREQ(record.FaultMethod, "0001:00000010");
  EXPECT_EQ(AsciiOfField(record.LastCallStack, 512), trace.firstLine);
  EXPECT_EQ(AsciiOfField(record.StackTrace, 4000), trace.text);
  EXPECT_EQ(std::string(record.ReportFile),
            std::string("pcsw#0xc0000094#Unknowned#OlvoNuvik#4.0.0#") + hash + "#20260304050607.txt");
  // Differs from the report's name only in its extension, so the two can be matched.
  EXPECT_EQ(std::string(record.DumpFile),
            std::string("pcsw#0xc0000094#Unknowned#OlvoNuvik#4.0.0#") + hash + "#20260304050607.dmp");
  EXPECT_EQ(AsciiOfField(record.DumpPath, 260), facts.dumpPath);
}

}  // namespace
