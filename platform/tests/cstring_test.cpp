/*
 * Pins down the edge behaviour of CString and the UTF conversions: clamped ranges, search results,
 * trimming, tokenizing, failed formats and malformed text.
 */
#include <gtest/gtest.h>

#include "olvo/cstring.h"
#include "olvo/utf.h"

namespace {

TEST(CStringTest, SubstringsClampOutOfRangeArguments) {
  CString s(L"abcdef");
  EXPECT_EQ(s.Left(2), L"ab");
  EXPECT_EQ(s.Left(99), L"abcdef");
  EXPECT_EQ(s.Left(-1), L"");
  EXPECT_EQ(s.Right(2), L"ef");
  EXPECT_EQ(s.Right(99), L"abcdef");
  EXPECT_EQ(s.Mid(4), L"ef");
  EXPECT_EQ(s.Mid(10), L"");
  EXPECT_EQ(s.Mid(1, 2), L"bc");
  EXPECT_EQ(s.Mid(4, 10), L"ef");
  EXPECT_EQ(s.GetAt(10), L'\0');
}

TEST(CStringTest, SearchAndEdit) {
  CString s(L"a.b.c");
  EXPECT_EQ(s.Find(L'.'), 1);
  EXPECT_EQ(s.Find(L'.', 2), 3);
  EXPECT_EQ(s.Find(L"b.c"), 2);
  EXPECT_EQ(s.Find(L"x"), -1);
  EXPECT_EQ(s.Find(L"a", 99), -1);
  EXPECT_EQ(s.ReverseFind(L'.'), 3);
  // The argument is a set of characters, not a substring: b at 2 comes before c at 4.
  EXPECT_EQ(s.FindOneOf(L"cb"), 2);
  CString r(L"aaa");
  // The result counts matches, not characters written: three matches leave six characters.
  EXPECT_EQ(r.Replace(L"a", L"bb"), 3);
  EXPECT_EQ(r, L"bbbbbb");
  EXPECT_EQ(r.Replace(L"", L"x"), 0);
  CString t(L"x1x2");
  EXPECT_EQ(t.Remove(L'x'), 2);
  EXPECT_EQ(t, L"12");
  t.Insert(1, L"-");
  EXPECT_EQ(t, L"1-2");
  // Five characters are asked for where three remain; the count is clamped, not refused.
  t.Delete(0, 5);
  EXPECT_EQ(t, L"");
}

TEST(CStringTest, TrimCaseAndCompare) {
  CString s(L"  \tHello\r\n");
  EXPECT_EQ(CString(s).Trim(), L"Hello");
  EXPECT_EQ(CString(L"\\\\a\\").Trim(L'\\'), L"a");
  // Trailing characters go while they are in the set, so trimming stops at a and the leading xy
  // stays.
  EXPECT_EQ(CString(L"xyaxy").TrimRight(L"xy"), L"xya");
  EXPECT_EQ(CString(L"\u00c9t\u00e9").MakeUpper(), L"\u00c9T\u00c9");
  EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
  // With case ignored, c against D decides. By raw value a (0x61) is above A (0x41), and the order
  // would be reversed.
  EXPECT_LT(CString(L"abc").CompareNoCase(L"ABD"), 0);
  EXPECT_GT(CString(L"abcd").Compare(L"abc"), 0);
}

TEST(CStringTest, TokenizeWalksAllTokensAndEndsAtMinusOne) {
  CString s(L";a;;bc;");
  int pos = 0;
  std::vector<CString> tokens;
  // The end shows in pos, not in an empty token, so pos is tested after each call and before the
  // push. Empty fields between separators are skipped.
  for (CString t = s.Tokenize(L";", pos); pos != -1; t = s.Tokenize(L";", pos)) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<CString>{L"a", L"bc"}));
}

TEST(CStringTest, FormatFailsCleanly) {
  CString s;
  EXPECT_TRUE(s.Format(L"%d-%s", 5, L"x"));
  EXPECT_EQ(s, L"5-x");
  // A string given for %d makes the call return false, and the earlier text must stay as it was.
  EXPECT_FALSE(s.AppendFormat(L"%d", L"oops"));
  EXPECT_EQ(s, L"5-x");
}

TEST(UtfTest, RoundTripsAndReplacesMalformedInput) {
  // One character for each UTF-8 length from one to four bytes, so every branch of the encoder and
  // decoder runs.
  const std::wstring text = L"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(olvo::Utf8ToWide(olvo::WideToUtf8(text)), text);
  EXPECT_EQ(olvo::Utf16ToWide(olvo::WideToUtf16(text)), text);
  EXPECT_EQ(olvo::WideToUtf16(L"\U0001F600").size(), 2u);
  const std::pair<std::string, std::wstring> bad[] = {
      {"\xff", L"\ufffd"},             // not a lead byte
      {"a\xc3", L"a\ufffd"},           // truncated
      {"\xc0\xaf", L"\ufffd"},         // overlong "/": never decodes to a separator
      {"\xed\xa0\x80", L"\ufffd"},     // surrogate
      {"\xc3(", L"\ufffd("},           // bad continuation keeps the next byte
  };
  for (const auto& [in, want] : bad) {
    EXPECT_EQ(olvo::Utf8ToWide(in), want);
    EXPECT_FALSE(olvo::IsValidUtf8(in));
  }
  EXPECT_EQ(olvo::Utf16ToWide(u"\xd800x"), L"\ufffdx");  // lone surrogate
}

}  // namespace
