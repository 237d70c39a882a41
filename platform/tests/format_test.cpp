#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "olvo/cstring.h"
#include "olvo/format.h"

namespace {

template <class... A>
std::wstring W(const wchar_t* fmt, const A&... args) {
  std::wstring out;
  EXPECT_TRUE(olvo::FormatW(out, fmt, args...)) << "format failed";
  return out;
}

template <class... A>
bool Fails(const wchar_t* fmt, const A&... args) {
  std::wstring out = L"untouched";
  bool ok = olvo::FormatW(out, fmt, args...);
  return !ok && out.empty();
}

TEST(FormatTest, WideFormatsFollowTheWindowsStringRules) {
  CString cs(L"cstr");
  std::wstring ws = L"wstr";
  EXPECT_EQ(W(L"%s", L"wide"), L"wide");
  EXPECT_EQ(W(L"%s", cs), L"cstr");
  EXPECT_EQ(W(L"%s", ws), L"wstr");
  EXPECT_EQ(W(L"%S", "narrow"), L"narrow");
  EXPECT_EQ(W(L"%hs", "narrow"), L"narrow");
  EXPECT_EQ(W(L"%ls", L"long"), L"long");
  // The real type is known, so a narrow string under %s still prints right.
  EXPECT_EQ(W(L"%s", "\xc3\xa9t\xc3\xa9"), L"\u00e9t\u00e9");
  EXPECT_EQ(W(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
  EXPECT_EQ(W(L"[%5s|%-5s|%.2s]", L"ab", L"cd", L"xyz"), L"[   ab|cd   |xy]");
  EXPECT_EQ(W(L"%c%c", L'\u00e9', 'x'), L"\u00e9x");
}

TEST(FormatTest, NumbersWidthsPrecisionAndPercent) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {W(L"%d", -42), L"-42"},
      {W(L"%5d|%-5d|%05d", 7, 7, 7), L"    7|7    |00007"},
      {W(L"%u", -1), L"4294967295"},  // reinterpreted at the argument's width
      {W(L"%x %X %#x", 255u, 255u, 255u), L"ff FF 0xff"},
      {W(L"%08X", 0xBEEFu), L"0000BEEF"},
      {W(L"%I64d", INT64_MIN), L"-9223372036854775808"},
      {W(L"%llu", UINT64_MAX), L"18446744073709551615"},
      {W(L"%lu", 4000000000u), L"4000000000"},
      {W(L"%d", static_cast<size_t>(5000000000ull)), L"5000000000"},  // never truncated
      {W(L"%.2f", 3.14159), L"3.14"},
      {W(L"%8.3f|%e", 2.5, 1000.0), L"   2.500|1.000000e+03"},
      {W(L"%*d|%.*f", 4, 1, 1, 0.25), L"   1|0.2"},
      {W(L"%*d|", -3, 1), L"1  |"},  // a negative width pads on the right
      {W(L"100%%"), L"100%"},
      {W(L"%hd", 70000), L"4464"},
      {W(L"%d", true), L"1"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // The lowest width has no positive: capped like any other, left-aligned.
  const std::wstring widest = W(L"%*d|", INT64_MIN, 1);
  EXPECT_EQ(widest.size(), 100001u);
  EXPECT_EQ(widest.substr(0, 2), L"1 ");
}

TEST(FormatTest, ArgumentsThatDoNotFitTheFormatFail) {
  EXPECT_TRUE(Fails(L"%s", 12));           // number for a string
  EXPECT_TRUE(Fails(L"%d", L"text"));      // string for a number
  EXPECT_TRUE(Fails(L"%f", 3));            // integer for a double
  EXPECT_TRUE(Fails(L"%d %d", 1));         // too few
  EXPECT_TRUE(Fails(L"%n", 1));            // never writes through arguments
  EXPECT_TRUE(Fails(L"%"));                // dangling
  EXPECT_TRUE(Fails(L"%k", 1));            // unknown conversion
  EXPECT_TRUE(Fails(L"%999999999d", 1));   // absurd width
  std::wstring out;
  EXPECT_TRUE(olvo::FormatW(out, L"%d", 1, 2));  // extra arguments are ignored, as printf does
  EXPECT_EQ(out, L"1");
}

TEST(FormatTest, NarrowFormatsTakeNarrowStringsAndConvertWideOnes) {
  std::string out;
  ASSERT_TRUE(olvo::FormatA(out, "%s|%S|%ls|%d", "a", L"\u00e9", L"w", 5));
  EXPECT_EQ(out, "a|\xc3\xa9|w|5");
  EXPECT_FALSE(olvo::FormatA(out, "%s", 1.5));
}

TEST(FormatTest, PointerIsUpperCaseHexOfPointerWidth) {
  EXPECT_EQ(W(L"%p", reinterpret_cast<void*>(0xabc)), L"0000000000000ABC");
}

}  // namespace
