/*
 * Pins down the results of the SUtil text helpers: UTF-8 and Base64 conversion, trimming and
 * splitting, version and command-line parsing, size and time formatting, e-mail checks and the
 * calling-code list. Many tests hold a local table of inputs with expected results and loop over
 * it, streaming the input on failure so that the failing row can be told apart. Where two helpers
 * are inverses, the test also feeds one's output to the other. The tests share no state, and those
 * that need files run on a fixture that gives each test a folder of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "olvo/testing/TempFolder.h"
#include "tarnic/SUtil.h"

namespace {

// ---- UTF-8 -----------------------------------------------------------------

TEST(SUtilUtf8, EncodeGivesExactBytesAndRoomForCharactersOutsideTheBmp) {
  // The expected bytes are spelled out, so a wrong encoder cannot hide behind a decoder that is
  // wrong in the same way. With a 32-bit wchar_t the last row has length 2 but needs 8 bytes plus
  // the terminator, 9 in all, where three bytes per character plus one would reserve 7.
  struct Case {
    const wchar_t* text;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {L"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
      // Two characters that need four bytes each: more than 3 x length + 1.
      {L"\U0001D11E\U0001F600", "\xf0\x9d\x84\x9e\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    // The caller owns the buffer and releases it with delete[], so UTF8_Encode has to allocate
    // with new[]. The Base64 encoder below differs: its buffer goes to std::free.
    std::unique_ptr<char[]> bytes(SUtil::UTF8_Encode(c.text));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes.get()), c.utf8);
    EXPECT_EQ(SUtil::UTF8_Decode(bytes.get()), CString(c.text));
  }
  // Null input still yields an owned, empty string. EXPECT_STREQ treats a null pointer as
  // different from "", so returning null would fail here.
  std::unique_ptr<char[]> none(SUtil::UTF8_Encode(nullptr));
  EXPECT_STREQ(none.get(), "");
}

TEST(SUtilUtf8, DecodeHandlesNullAndMalformedInput) {
  EXPECT_EQ(SUtil::UTF8_Decode(nullptr), CString());
  // The literal is split because a hex escape takes in every hex digit that follows, and "\xffb"
  // would be read as one escape. The byte FF cannot occur in UTF-8 and becomes a single U+FFFD,
  // while its neighbours survive.
  EXPECT_EQ(SUtil::UTF8_Decode("a\xff" "b"), CString(L"a\uFFFDb"));
  // Two bytes of a three-byte sequence give one replacement character, not one for each byte.
  EXPECT_EQ(SUtil::UTF8_Decode("\xe4\xb8"), CString(L"\uFFFD"));  // cut sequence

  CString target(L"kept");
  // Unlike UTF8_Decode, which turns null into an empty string, UTF82T leaves its target as it was.
  // The second call then shows that real input replaces the old text and is not appended to it.
  SUtil::UTF82T(nullptr, target);
  EXPECT_EQ(target, CString(L"kept"));
  SUtil::UTF82T("\xc3\xa9", target);
  EXPECT_EQ(target, CString(L"\u00e9"));
}

TEST(SUtilUtf8, NarrowFormsAreUtf8AndByteSizeStopsAt255WholeCharacters) {
  EXPECT_EQ(SUtil::Cstring2StdString(L"\u00e9a"), "\xc3\xa9" "a");
  struct Case {
    CString text;
    int bytes;
  };
  // The size is counted in UTF-8 bytes, not characters, and is capped at 255 without splitting a
  // character. For 128 two-byte characters, 127 of them make 254 and the next would reach 256, so
  // the answer is 254.
  const Case cases[] = {
      {L"", 0},
      {L"abc", 3},
      {L"\u00e9", 2},
      {CString(L'a', 300), 255},
      {CString(L'\u00e9', 128), 254},  // 256 bytes; the last character does not fit
      {CString(L"\U0001F600"), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetCStringByteSize(c.text), c.bytes) << c.text;
}

// ---- Base64 ----------------------------------------------------------------

TEST(SUtilBase64, EncodesTheStandardVectors) {
  struct Case {
    std::string data;
    std::string text;
  };
  // The last row needs an explicit length because its data starts with a zero byte. The bytes 00
  // FF FE split into the six-bit values 0, 15, 63 and 62, giving "AP/+", which covers the two
  // non-alphanumeric characters of the alphabet.
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                        {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) {
    char* out = nullptr;
    // The encoder allocates the output and hands it over, for empty data too. The returned length
    // leaves out the terminating zero, and the buffer must be released with std::free.
    const size_t n = SUtil::base64_encode(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, c.text.size());
    EXPECT_EQ(std::string(out), c.text);
    std::free(out);

    // Four spare bytes let a decoder that produces too much show it in the returned count. With an
    // exact buffer the size limit would cut the surplus and hide the error.
    std::vector<unsigned char> back(c.data.size() + 4);
    const size_t m = SUtil::base64_decode(c.text.c_str(), back.data(), back.size());
    EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<long>(m)), c.data) << c.text;
  }
  EXPECT_EQ(SUtil::base64_encode(reinterpret_cast<const unsigned char*>("x"), 1, nullptr), 0u);
}

// Decoding is lenient: line breaks, blanks and punctuation are passed over, even in the middle of
// a group. A short last group gives as many whole bytes as its bits allow: "Yg" holds 12 bits and
// gives one byte, while a lone "Y" holds 6 and gives none.
TEST(SUtilBase64, DecoderSkipsForeignCharactersAndKeepsPartialGroups) {
  struct Case {
    const char* text;
    std::string data;
  };
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm9v!!Ym Fy", "foobar"},
      {"Zm9vYg", "foob"},   // no padding
      {"Zm9vYmE", "fooba"},
      {"Zm9vY", "foo"},     // a lone character makes no byte
      {"====", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    unsigned char out[16] = {};
    const size_t n = SUtil::base64_decode(c.text, out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.data) << c.text;
  }
  unsigned char out[4] = {};
  EXPECT_EQ(SUtil::base64_decode(nullptr, out, sizeof out), 0u);
  EXPECT_EQ(SUtil::base64_decode("Zm9v", nullptr, 4), 0u);
}

TEST(SUtilBase64, DecoderNeverWritesPastTheOutputSize) {
  for (size_t size = 0; size <= 6; ++size) {
    // The text decodes to the nine bytes "foobarbaz", more than any size tried, so each call has
    // to stop early. Size 4, for instance, ends inside the second group. The eight extra bytes act
    // as a guard, and 0xAA is not among the decoded letters, so a stray write would show.
    std::vector<unsigned char> buffer(size + 8, 0xAA);
    const size_t n = SUtil::base64_decode("Zm9vYmFyYmF6", buffer.data(), size);
    EXPECT_EQ(n, std::min<size_t>(size, 9));
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << "size " << size << " byte " << i;
  }
}

// Base64Encode includes the string's terminator in the data: "hi" becomes 68 69 00 and so "aGkA",
// and the empty text becomes one zero byte, "AA==". Base64Decode stops at the first zero byte, so
// "aGkAeHl6", which holds "hi", a zero and "xyz", gives just "hi", but it also accepts data with
// no zero.
TEST(SUtilBase64, TextFormsCarryTheTerminatingZero) {
  EXPECT_EQ(SUtil::Base64Encode(L""), CString(L"AA=="));
  EXPECT_EQ(SUtil::Base64Encode(L"hi"), CString(L"aGkA"));
  EXPECT_EQ(SUtil::Base64Decode(L"aGkA"), CString(L"hi"));
  EXPECT_EQ(SUtil::Base64Decode(L"aGkAeHl6"), CString(L"hi"));  // cut at the first zero byte
  EXPECT_EQ(SUtil::Base64Decode(L"aGk="), CString(L"hi"));      // no zero at all
  EXPECT_EQ(SUtil::Base64Decode(L""), CString());
  for (const wchar_t* text : {L"plain", L"\u00e9t\u00e9 \u4e2d", L"\U0001D11E!"}) {
    EXPECT_EQ(SUtil::Base64Decode(SUtil::Base64Encode(text)), CString(text));
  }
}

// GoogleTest builds a new fixture object for each test, so every test works in its own TempFolder
// and files left by one cannot affect another.
class SUtilBase64File : public ::testing::Test {
 protected:
  CString PathOf(const std::string& rel) const { return CString::FromUtf8(m_dir + "/" + rel); }
  // Must stay declared before m_dir: members are initialized in declaration order, and m_dir is
  // read from this object.
  olvotest::TempFolder m_temp{"olvo-b64"};
  const std::string m_dir = m_temp.Path();
};

TEST_F(SUtilBase64File, RoundTripsBinaryFilesAndCreatesFolders) {
  const std::string bytes("\x00\x01\xff\x7fhello\x00world", 14);
  char* encoded = nullptr;
  SUtil::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &encoded);
  const CString text = CString::FromUtf8(encoded);
  std::free(encoded);

  // None of the folders a, b and c exist yet, so the call has to create the whole chain before it
  // can write.
  const CString path = PathOf("a/b/c/data.bin");
  ASSERT_TRUE(SUtil::CreateFileFromBase64EncodedString(text, path));
  // Read back with a plain stream, so the bytes on disk are checked without relying on SUtil's own
  // reader, which is tested next.
  std::ifstream in(path.ToUtf8(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);

  EXPECT_EQ(SUtil::Base64EncodedStringFromFile(path), text);
  CString target;
  SUtil::Base64EncodedStringFromFile(path, target);
  EXPECT_EQ(target, text);

  // Written anew: a longer old file does not leave its tail behind.
  ASSERT_TRUE(SUtil::CreateFileFromBase64EncodedString(L"Zm9v", path));
  EXPECT_EQ(SUtil::Base64EncodedStringFromFile(path), CString(L"Zm9v"));
}

TEST_F(SUtilBase64File, FailuresAreReported) {
  // The temporary stream is destroyed at the end of the statement, so the file is closed and holds
  // "x" before the cases use it.
  std::ofstream(m_dir + "/plain.txt") << "x";
  struct Case {
    CString text;
    CString path;
  };
  const Case cases[] = {
      {L"", PathOf("out.bin")},
      {L"Zm9v", L""},
      {L"Zm9v", PathOf("plain.txt/child.bin")},  // a file stands where the folder should be
      {L"Zm9v", PathOf("")},                     // the folder itself
  };
  for (const auto& c : cases) EXPECT_FALSE(SUtil::CreateFileFromBase64EncodedString(c.text, c.path)) << c.path;

  // Text without any Base64 data creates nothing.
  for (const wchar_t* garbage : {L"!!!!", L"====", L"Z", L"\u00e9\u00e9"}) {
    EXPECT_FALSE(SUtil::CreateFileFromBase64EncodedString(garbage, PathOf("garbage/out.bin"))) << garbage;
    // Only the absence of the file is checked. Whether the folder "garbage" gets created is left
    // open.
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/garbage/out.bin")) << garbage;
  }

  EXPECT_EQ(SUtil::Base64EncodedStringFromFile(PathOf("missing.bin")), CString());
  EXPECT_EQ(SUtil::Base64EncodedStringFromFile(PathOf("")), CString());  // a folder
  CString target(L"kept");
  // A failed read leaves the target alone, whereas a successful one replaces it. The last read,
  // "eA==" for the single byte "x", also shows that the earlier attempt to write below plain.txt
  // did not change that file.
  SUtil::Base64EncodedStringFromFile(PathOf("missing.bin"), target);
  EXPECT_EQ(target, CString(L"kept"));
  SUtil::Base64EncodedStringFromFile(PathOf("plain.txt"), target);
  EXPECT_EQ(target, CString(L"eA=="));
}

// An empty file counts as a successful read: the target is cleared, not kept as it is for a
// missing file. With this form a caller can tell the two apart by presetting the target.
TEST_F(SUtilBase64File, EmptyFileEncodesToTheEmptyText) {
  std::ofstream(m_dir + "/empty.bin").close();
  CString target(L"kept");
  SUtil::Base64EncodedStringFromFile(PathOf("empty.bin"), target);
  EXPECT_EQ(target, CString());
}

// ---- Trimming, splitting, fields ----------------------------------------------

TEST(SUtilText, Trim) {
  struct Case {
    std::string text, further, result;
  };
  // The further characters form a set that is stripped together with white space, in any order: in
  // the last row the end loses first a blank and then a quote. "xyx" vanishes entirely since both
  // letters are in the set, while the inner dash of "a-b" stays.
  const Case cases[] = {
      {"", "x", ""},
      {"  a b \t\n", "", "a b"},
      {"\a\b\f\v x \r", "", "x"},
      {"--a-b--", "-", "a-b"},
      {"   ", "", ""},
      {"xyx", "xy", ""},
      {"\"quoted\" ", "\"", "quoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::Trim(c.text, c.further), c.result) << c.text;
}

TEST(SUtilText, SplitIntoLines) {
  struct Case {
    CString text;
    wchar_t separator;
    CString lines;
    int count;
  };
  // The count is the number of separators plus one, whereas blank fields add no line. So "a, ,b"
  // counts 3 but yields two lines, and empty text counts 1 with none. Each field is trimmed and
  // then ended with a dot and a line break.
  const Case cases[] = {
      {L"a, ,b", L',', L"a.\r\nb.\r\n", 3},
      {L"", L',', L"", 1},
      {L"one", L',', L"one.\r\n", 1},
      {L"a,,", L',', L"a.\r\n", 3},
      {L" x ;y\t", L';', L"x.\r\ny.\r\n", 2},
  };
  for (const auto& c : cases) {
    // Starts at a value no split can return, so a call that never sets the count is noticed.
    int count = -1;
    EXPECT_EQ(SUtil::SplitString(c.text, c.separator, count), c.lines) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// Unlike the line form above, this overload keeps empty elements and takes a separator of several
// characters. "a||||b" has two separators and so three parts, and an empty separator returns the
// text whole.
TEST(SUtilText, SplitIntoArrayKeepsEmptyElements) {
  struct Case {
    CString text, separator;
    std::vector<CString> parts;
  };
  const Case cases[] = {
      {L"a||b", L"||", {L"a", L"b"}},
      {L"a||||b", L"||", {L"a", L"", L"b"}},
      {L"abc", L",", {L"abc"}},
      {L"", L",", {L""}},
      {L"a,", L",", {L"a", L""}},
      {L",a", L",", {L"", L"a"}},
      {L"abc", L"", {L"abc"}},
  };
  for (const auto& c : cases) {
    CAtlArray<CString> parts;
    // An old element must be gone afterwards, which shows that the array is cleared and not
    // appended to.
    parts.Add(L"stale");
    SUtil::SplitString(c.text, c.separator, parts);
    EXPECT_EQ(std::vector<CString>(parts.begin(), parts.end()), c.parts) << c.text;
  }
}

TEST(SUtilText, TokenCountAndFields) {
  // Despite the name, this counts separators, so "a,b,c" gives 2. That is also the index of the
  // last field, not the number of fields.
  EXPECT_EQ(SUtil::GetTokenCount(L"a,b,c", L','), 2);
  EXPECT_EQ(SUtil::GetTokenCount(L"", L','), 0);
  EXPECT_EQ(SUtil::GetTokenCount(nullptr, L','), 0);

  struct Case {
    const wchar_t* text;
    int index;
    CString field;
  };
  // Indexes start at 0. An index out of range, a negative one and null text all give an empty
  // string, which cannot be told apart from a field that is really empty, as in "a,,c" at 1.
  const Case cases[] = {
      {L"a,b,c", 0, L"a"}, {L"a,b,c", 2, L"c"}, {L"a,b,c", 3, L""}, {L"a,,c", 1, L""},
      {L"a,b,", 2, L""},   {L"a,b", -1, L""},   {L"", 0, L""},      {nullptr, 0, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetTokenString(c.text, L',', c.index), c.field) << c.index;

  EXPECT_EQ(SUtil::GetGroupStr(L""), CString(L"Unknown"));
  EXPECT_EQ(SUtil::GetGroupStr(L"Rock"), CString(L"Rock"));
}

// ---- Versions and command lines ---------------------------------------------------

TEST(SUtilText, CompareVersion) {
  struct Case {
    const wchar_t *a, *b;
    int result;
  };
  // Fields are compared as numbers from left to right, and missing or empty ones count as 0. So
  // 1.10 is above 1.9 because 10 > 9, and 1.2 equals 1.2.0.0.
  const Case cases[] = {
      {L"1.2", L"1.2.0.0", 0},
      {L"1.10", L"1.9", 1},
      {L"2", L"1.9.9.9.9.9", 1},
      {L"2.10.0", L"2.9.0", 1},
      {L"2.9.0", L"2.10.0", -1},
      {L"1.2.3.4.5.6", L"1.2.3.4.5.7", 0},  // fields after the fifth are not compared
      {L"1.2.3.4.5", L"1.2.3.4.6", -1},
      {L"1..2", L"1.0.2", 0},
      {L"", L"0", 0},
      {L"1.2a", L"1.2", 0},  // the leading number counts
      {L"v2", L"1", -1},     // no leading number: 0
      {L"1.-1", L"1.0", -1},
      {L" 3", L"2", 1},
      {L"99999999999", L"2147483647", 0},  // saturates like the run time's atoi
      {L"1.0.0.0.1", L"1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::CompareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row checks both directions and an equal
    // pair stays 0.
    EXPECT_EQ(SUtil::CompareVersion(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(SUtilText, GetArgvValue) {
  const wchar_t* updater = L"/v \"1.2.3\" /u \"http://example.test/pkg/setup.bin\"";
  struct Case {
    const wchar_t* line;
    const wchar_t* key;
    CString value;
  };
  // The key is looked up as a plain substring, and the value runs to the next " /" or the end of
  // the line, without its quotes and outer blanks. The slashes inside a URL do no harm because no
  // blank stands before them, but quotes do not protect a blank followed by a slash.
  const Case cases[] = {
      {updater, L"/v", L"1.2.3"},
      {updater, L"/u", L"http://example.test/pkg/setup.bin"},
      {L"/a BUGREPORTMAP_OlvoNuvik_1", L"/a", L"BUGREPORTMAP_OlvoNuvik_1"},
      {L"/a \"BUGREPORTMAP_OlvoNuvik_2\" ", L"/a", L"BUGREPORTMAP_OlvoNuvik_2"},
      {updater, L"/x", L""},
      {updater, L"/V", L""},                                  // case-sensitive
      {L"/u \"http://h/a b /c\"", L"/u", L"http://h/a b"},   // cut at " /"
      {L"/version 5", L"/v", L"ersion 5"},                   // found inside a longer word
      {L"/a", L"/a", L""},
      {L"", L"/a", L""},
      {nullptr, L"/a", L""},
      {updater, L"", L""},
  };
  for (const auto& c : cases) {
    // A null wide pointer must not be streamed, so a placeholder stands in for it in the message.
    EXPECT_EQ(SUtil::GetArgvValue(c.line, c.key), c.value) << (c.line ? c.line : L"(null)") << " " << c.key;
  }
}

// The updater and the crash-report sender get argv; the values they read
// from the rebuilt line must be those the Windows-style line gives.
TEST(SUtilText, CommandLineRebuiltFromArgvGivesTheSameValues) {
  struct Case {
    std::vector<const char*> argv;
    CString rebuilt;
    const wchar_t* windowsLine;
    std::vector<const wchar_t*> keys;
  };
  // The program name is dropped, and arguments that are empty or contain a blank are quoted, while
  // those already in quotes are not quoted again. In the first row the two lines differ in their
  // quotes, yet GetArgvValue must read the same values from both.
  const Case cases[] = {
      {{"updater", "/v", "1.2.3", "/u", "http://example.test/a?b=1&c=2"},
       L"/v 1.2.3 /u http://example.test/a?b=1&c=2",
       L"/v \"1.2.3\" /u \"http://example.test/a?b=1&c=2\"",
       {L"/v", L"/u"}},
      {{"updater", "/v", "\"1.2.3\"", "/u", "\"http://example.test/x\""},
       L"/v \"1.2.3\" /u \"http://example.test/x\"",
       L"/v \"1.2.3\" /u \"http://example.test/x\"",
       {L"/v", L"/u"}},
      {{"sender", "/a", "BUGREPORTMAP_OlvoNuvik_3"},
       L"/a BUGREPORTMAP_OlvoNuvik_3",
       L"/a BUGREPORTMAP_OlvoNuvik_3",
       {L"/a"}},
      {{"updater", "/v", "", "/u", "/home/u/My Files/pkg.bin"},
       L"/v \"\" /u \"/home/u/My Files/pkg.bin\"",
       L"/v \"\" /u \"/home/u/My Files/pkg.bin\"",
       {L"/v", L"/u"}},
      {{"sender"}, L"", L"", {L"/a"}},
  };
  for (const auto& c : cases) {
    const CString line = SUtil::GetCommandLineFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line, c.rebuilt);
    for (const wchar_t* key : c.keys) {
      EXPECT_EQ(SUtil::GetArgvValue(line, key), SUtil::GetArgvValue(c.windowsLine, key)) << line << " " << key;
    }
  }
  // A null array gives an empty line even when the count says there are arguments.
  EXPECT_EQ(SUtil::GetCommandLineFromArgv(3, nullptr), CString());
}

// ---- Sizes and play times -----------------------------------------------------------

TEST(SUtilText, GetStringSizeFromByte) {
  constexpr uint64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
  struct Case {
    uint64_t bytes;
    CString text;
  };
  // The unit changes at each power of 1024. Sizes below 1 GB are shown without decimals, so 10 MB
  // plus 300 KB reads "10 MB", while GB and TB get two. From 1024 TB on the text is "unknown".
  const Case cases[] = {
      {0, L"0 B"},
      {500, L"500 B"},
      {1023, L"1023 B"},
      {1024, L"1 KB"},
      {2048, L"2 KB"},
      // "%.0f" rounds an exact half to even with this C library (2.5 -> 2,
      // 3.5 -> 4); the Windows run time rounded halves up (3).
      {2560, L"2 KB"},
      {3584, L"4 KB"},
      {1536, L"2 KB"},
      {10 * MB + 300 * KB, L"10 MB"},
      {3 * GB, L"3.00 GB"},
      {1288490189, L"1.20 GB"},
      {GB + GB / 2, L"1.50 GB"},
      {TB + TB / 2, L"1.50 TB"},
      {TB - 1, L"1.00 TB"},  // single precision cannot hold TB - 1
      {1023 * TB, L"1023.00 TB"},
      {1024 * TB, L"unknown"},
      {UINT64_MAX, L"unknown"},
  };
  for (const auto& c : cases) {
    CString text(L"stale");
    SUtil::GetStringSizeFromByte(c.bytes, text);
    EXPECT_EQ(text, c.text) << c.bytes;
  }
}

TEST(SUtilText, GetFileLengthString) {
  struct Case {
    double bytes;
    CString text;
  };
  // One decimal throughout, and MB is the largest unit, so 5e9 bytes read "4768.4 MB". The unit is
  // chosen before rounding: 1048575 is still below 1 MB and therefore shows as "1024.0 KB".
  const Case cases[] = {
      {0, L"0.0 B"},         {1023, L"1023.0 B"},      {1024, L"1.0 KB"},        {1536, L"1.5 KB"},
      {1048575, L"1024.0 KB"}, {1048576, L"1.0 MB"},   {5e9, L"4768.4 MB"},      {1e15, L"953674316.4 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetFileLengthString(c.bytes), c.text) << c.bytes;
}

TEST(SUtilText, GetPlayTimeString) {
  struct Case {
    uint32_t seconds;
    CString text;
  };
  // Hours appear only from 3600 seconds on, and they are neither wrapped into days nor limited to
  // two digits. UINT32_MAX is 1193046 hours with 1695 seconds left over, which is 28:15.
  const Case cases[] = {
      {0, L"00:00"},        {59, L"00:59"},          {61, L"01:01"},          {3599, L"59:59"},
      {3600, L"01:00:00"},  {36061, L"10:01:01"},    {360000, L"100:00:00"},  {UINT32_MAX, L"1193046:28:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(SUtil::GetPlayTimeString(c.seconds), c.text) << c.seconds;
}

// ---- E-mail and calling codes -----------------------------------------------------------

TEST(SUtilText, IsValidEmailAddress) {
  struct Case {
    const char* address;
    BOOL valid;
  };
  const Case cases[] = {
      {"user@example.com", TRUE},
      {"first.last@sub.example.org", TRUE},
      {"\"john\\ doe\"@example.com", TRUE},  // an escaped blank inside quotes
      {"\"a\".b@x.y", TRUE},
      {"a+tag@x.y", TRUE},
      {"", FALSE},
      {nullptr, FALSE},
      {"user@localhost", FALSE},  // the domain needs a dot
      {"@example.com", FALSE},
      {"user.@example.com", FALSE},
      {"user@", FALSE},
      {"user@.example.com", FALSE},
      {"user@example..com", FALSE},
      {"us er@example.com", FALSE},
      {"user(x)@example.com", FALSE},
      {"us\xc3\xa9r@example.com", FALSE},  // above 127
      {"user@ex\xc3\xa9.com", FALSE},
      {"user@exam ple.com", FALSE},
      {"noatsign", FALSE},
      {"no.at.sign", FALSE},
      {"\"unclosed@example.com", FALSE},
      {"\"john doe\"@example.com", FALSE},  // a bare blank inside quotes
      {"\"a\"x@b.c", FALSE},
      {"a@b@c.com", FALSE},
      {"a\x7f@b.c", FALSE},
      {"\"a\\", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::IsValidEmailAddress(c.address), c.valid) << (c.address ? c.address : "(null)");
  }
}

TEST(SUtilText, CountryCodes) {
  // The order of the list is pinned at its start, at index 34 and at its end, so inserting or
  // moving an entry can break this test even if the count is adjusted.
  const std::vector<CString> codes = SUtil::GetCountryCodes();
  ASSERT_EQ(codes.size(), 45u);
  EXPECT_EQ(codes.front(), CString(L"1"));
  EXPECT_EQ(codes[34], CString(L"7"));
  EXPECT_EQ(codes.back(), CString(L"98"));
  // A set drops duplicates, so equal sizes mean that no code is listed twice.
  EXPECT_EQ(std::set<CString>(codes.begin(), codes.end()).size(), codes.size());
}

}  // namespace
