// The line breaker of the welcome texts with a measurer of 10 pixels a
// character, and the container that shows its lines in a frame.
#include <string>
#include <vector>

#include "HomeTestSupport.h"
#include "app/SDummyPanelTextContainer.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"

namespace {

// Checks how a text is broken into lines, first by the splitter alone and then in a container
// inside a frame. The table of cases gives each text a width, a line limit and the exact lines
// expected, measured at a fixed width per character so that no font matters. The container tests
// set a text through Make and then read the lines, height, tool tip and line rectangles that
// follow from it. The last ones measure or draw with the real font.
struct SplitCase {
  const char* name;
  const wchar_t* text;
  int width;
  int maxLines;
  std::vector<std::wstring> lines;
};

// googletest finds this by the argument's type, so it must stay in the namespace of SplitCase.
// Without it a failed case would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Spaces count 10 like other characters, so a width of 50 holds five characters. The lines are
// copied into std::wstring so that they compare directly with the table's.
std::vector<std::wstring> Split(const wchar_t* text, int width, int maxLines) {
  std::vector<CString> lines;
  SDummyPanelTextContainer::SplitTextIntoLines(CString(text), lines, width, maxLines,
                                               [](const CString& s) { return 10.0 * s.GetLength(); });
  std::vector<std::wstring> out;
  for (const CString& l : lines) out.emplace_back(l.GetString());
  return out;
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Compares the whole vector, so a missing line, an extra one or a space left at an end fails the
// case.
TEST_P(SplitTest, BreaksAsTheWelcomeTextsNeed) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Split(c.text, c.width, c.maxLines), c.lines);
}

// Two cases traced: with width 50 and limit 3, "aa bb" is 50 and fits; " cc dd" with its space is
// 60, so "cc" stands alone and "dd" is the last line. With width 170, the first line holds nine
// letters and eight spaces, 17 characters; the second begins with a space, so nine letters would
// need 18 and it takes eight. The function at the end makes each case's name part of the test's
// name, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"EmptyTextGivesNoLine", L"", 100, 3, {}},
        SplitCase{"FitsOnOneLine", L"one two", 100, 3, {L"one two"}},
        SplitCase{"LimitTwoLastLineTakesTheRest", L"aaaa bbbb cccc dddd", 40, 2, {L"aaaa", L"bbbb cccc dddd"}},
        SplitCase{"LimitThreeLastLineTakesTheRest", L"aa bb cc dd", 50, 3, {L"aa bb", L"cc", L"dd"}},
        SplitCase{"WideWordStandsAlone", L"a verylongword b", 50, 5, {L"a", L"verylongword", L"b"}},
        SplitCase{"WidthZeroOneWordALineUntilTheLimit", L"ab cd ef gh", 0, 3, {L"ab", L"cd", L"ef gh"}},
        SplitCase{"NegativeWidthCountsAsZero", L"ab cd ef gh", -480, 3, {L"ab", L"cd", L"ef gh"}},
        SplitCase{"NegativeWidthWithoutLimitEnds", L"ab cd ef", -480, 9, {L"ab", L"cd", L"ef"}},
        SplitCase{"LeadingSpaceIsMeasuredThenTrimmed", L" ab cd", 30, 5, {L"ab", L"cd"}},
        SplitCase{"TwoSpacesInsideALineStay", L"ab  cd", 100, 3, {L"ab  cd"}},
        SplitCase{"TwoSpacesAtABreakAreTrimmed", L"ab  cd", 40, 3, {L"ab", L"cd"}},
        SplitCase{"OnlySpacesGiveNoLine", L"   ", 0, 3, {}},
        // Texts without spaces break where their script allows.
        SplitCase{"ChineseBreaksBetweenCharacters", L"\x6B22\x8FCE\x4F7F\x7528\x672C\x8F6F\x4EF6", 30, 2,
                  {L"\x6B22\x8FCE\x4F7F", L"\x7528\x672C\x8F6F\x4EF6"}},
        // Long lines: the longest candidate that fits is found among many.
        // 30 times the same character: lines of 25 and 5.
        SplitCase{"ChineseLongLines",
                  L"\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3"
                  L"\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3"
                  L"\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3",
                  250,
                  5,
                  {L"\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3"
                   L"\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3\x97F3"
                   L"\x97F3\x97F3\x97F3\x97F3\x97F3",
                   L"\x97F3\x97F3\x97F3\x97F3\x97F3"}},
        // Each line after the first is measured with the space before it.
        SplitCase{"ManyWordsOnALine", L"a b c d e f g h i j k l m n o p q r s t", 170, 5,
                  {L"a b c d e f g h i", L"j k l m n o p q", L"r s t"}},
        // Never before a small kana nor before the full stop.
        SplitCase{"JapaneseKeepsSmallKanaAndStops",
                  L"\x30C7\x30D0\x30A4\x30B9\x3092\x63A5\x7D9A\x3057\x3066\x59CB\x3081\x307E\x3057\x3087"
                  L"\x3046\x3002",
                  30,
                  9,
                  {L"\x30C7\x30D0\x30A4", L"\x30B9\x3092\x63A5", L"\x7D9A\x3057\x3066", L"\x59CB\x3081\x307E",
                   L"\x3057\x3087", L"\x3046\x3002"}},
        SplitCase{"JapaneseBetweenSpacedWords",
                  L"\x30B1\x30FC\x30B9\x3092 PC \x306B\x63A5\x7D9A\x3057\x3066\x304F\x3060\x3055\x3044\x3002",
                  60,
                  9,
                  {L"\x30B1\x30FC\x30B9\x3092", L"PC \x306B\x63A5", L"\x7D9A\x3057\x3066\x304F\x3060\x3055",
                   L"\x3044\x3002"}},
        // Thai words found by their dictionary, never split inside.
        SplitCase{"ThaiBreaksBetweenWords",
                  L"\x0E40\x0E0A\x0E37\x0E48\x0E2D\x0E21\x0E15\x0E48\x0E2D\x0E2D\x0E38\x0E1B\x0E01\x0E23\x0E13"
                  L"\x0E4C\x0E02\x0E2D\x0E07\x0E04\x0E38\x0E13",
                  100,
                  9,
                  {L"\x0E40\x0E0A\x0E37\x0E48\x0E2D\x0E21\x0E15\x0E48\x0E2D",
                   L"\x0E2D\x0E38\x0E1B\x0E01\x0E23\x0E13\x0E4C\x0E02\x0E2D\x0E07", L"\x0E04\x0E38\x0E13"}},
        SplitCase{"AfterAHyphen", L"well-known words", 60, 5, {L"well-", L"known", L"words"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitAppendTest, TheLimitCountsLinesAlreadyInTheVector) {
  std::vector<CString> lines{CString(L"earlier")};
  // "earlier" uses one of the three lines, which leaves two. "aa" fills the width of 20 exactly;
  // "bb cc" is the last line and takes the rest although it measures 50.
  SDummyPanelTextContainer::SplitTextIntoLines(CString(L"aa bb cc"), lines, 20, 3,
                                               [](const CString& s) { return 10.0 * s.GetLength(); });
  // An ASSERT, because the lines below index the vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_STREQ(lines[1].GetString(), L"aa");
  EXPECT_STREQ(lines[2].GetString(), L"bb cc");
}

class TextContainerTest : public hometest::HomeTest {
 protected:
  TextContainerTest() { frame = MakeFrame(root, 400, 300); }
  // A container 200 wide at (100, 10), given its text.
  SDummyPanelTextContainer& Make(const wchar_t* text, int maxLines, int lineHeight = 20) {
    // Margins of 100 at the left and right of the 400-wide root leave 200. The height comes from
    // the text set below, not from this margin or size.
    const SMargin m(100, 10, 100, -1);
    const SSize s(0, 0);
    // Not an ASSERT: that macro returns without a value, which a function returning a reference
    // cannot do.
    EXPECT_TRUE(box.Create(&root, L"box", &m, &s, TRUE));
    // 118 is also what LinesWithoutSpacesFitTheWidth passes to MeasureText. Keep the two equal, or
    // that test measures the lines differently from how they are set here.
    box.SetText(CString(text), maxLines, lineHeight, DT_CENTER, 118);
    return box;
  }
  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  SDummyPanelTextContainer box;
};

TEST_F(TextContainerTest, EmptyTextHasNoLineNoHeightAndNoToolTip) {
  Make(L"", 2);
  EXPECT_TRUE(box.GetLines().empty());
  EXPECT_EQ(box.GetSize().height, 0);
  EXPECT_FALSE(box.HasToolTip());
  // With no lines there is no last element to read; an empty string is expected instead.
  EXPECT_TRUE(box.GetLastLine().IsEmpty());
}

TEST_F(TextContainerTest, ShortTextIsOneLineWithoutToolTip) {
  Make(L"Connect", 2, 35);
  ASSERT_EQ(box.GetLines().size(), 1u);
  // One line of the requested 35, so the font's own line must not be taller than that.
  EXPECT_EQ(box.GetSize().height, 35);
  EXPECT_EQ(box.GetSize().width, 200);
  EXPECT_FALSE(box.HasToolTip());
}

TEST_F(TextContainerTest, CutLastLineEndsWithEllipsisAndShowsTheWholeTextOnHover) {
  const wchar_t* text =
      L"Put your left and right devices into the charging case and then connect it to your PC with the cable";
  Make(text, 2);
  ASSERT_EQ(box.GetLines().size(), 2u);
  // 20 a line, or the font's own line where that is taller.
  const int line = box.GetLineHeight();
  EXPECT_GE(line, 20);
  EXPECT_EQ(box.GetSize().height, 2 * line);
  EXPECT_TRUE(box.HasToolTip()) << "the last line holds the rest and does not fit";
  ASSERT_NE(box.GetToolTipContent(), nullptr);
  // The tool tip holds the full text, not just the part that was cut off.
  EXPECT_STREQ(box.GetToolTipContent()->GetText().GetString(), text);
  EXPECT_EQ(box.LineFormat(0), DT_CENTER);
  // Only the last line gets the ellipsis flag, since it alone may be wider than the box.
  EXPECT_EQ(box.LineFormat(1), DT_CENTER | DT_WORD_ELLIPSIS);
  const SRect first = box.LineRect(0);
  const SRect last = box.LineRect(1);
  // Line rectangles count from the top of the box, so the first starts at 0 although the box sits
  // at 10 in the root.
  EXPECT_EQ(first.top, 0);
  EXPECT_EQ(first.bottom, line);
  EXPECT_EQ(last.top, line);
  EXPECT_EQ(last.bottom, 2 * line);
}

// The welcome description in scripts written without spaces between words,
// in the real font: every line but the last, which may end in an ellipsis,
// fits the box.
TEST_F(TextContainerTest, LinesWithoutSpacesFitTheWidth) {
  const wchar_t* texts[] = {
      L"Pellarin \x306F\x3001PC \x304B\x3089 Olvo Nuvik \x306B\x97F3\x697D\x30D5\x30A1\x30A4\x30EB\x3092\x30B3"
      L"\x30D4\x30FC\x3059\x308B\x305F\x3081\x306E\x30BD\x30D5\x30C8\x30A6\x30A7\x30A2\x3067\x3059\x3002"
      L"\x5DE6\x53F3\x306E\x30A4\x30E4\x30DB\x30F3\x3092\x5145\x96FB\x30B1\x30FC\x30B9\x306B\x5165\x308C"
      L"\x3066\x3001\x30B1\x30FC\x30B9\x3092 PC \x306B\x63A5\x7D9A\x3057\x3066\x304F\x3060\x3055\x3044\x3002",
      L"Pellarin \x662F\x7528\x4E8E\x5C06\x97F3\x4E50\x6587\x4EF6\x4ECE\x7535\x8111\x590D\x5236\x5230 Olvo "
      L"Nuvik \x7684\x8F6F\x4EF6\x3002\x8BF7\x5C06\x5DE6\x53F3\x8033\x673A\x653E\x5165\x5145\x7535\x76D2"
      L"\xFF0C\x7136\x540E\x5C06\x5145\x7535\x76D2\x8FDE\x63A5\x5230\x7535\x8111\x3002",
      L"\x0E40\x0E0A\x0E37\x0E48\x0E2D\x0E21\x0E15\x0E48\x0E2D\x0E2D\x0E38\x0E1B\x0E01\x0E23\x0E13\x0E4C"
      L"\x0E02\x0E2D\x0E07\x0E04\x0E38\x0E13\x0E40\x0E1E\x0E37\x0E48\x0E2D\x0E40\x0E23\x0E34\x0E48\x0E21"
      L"\x0E15\x0E49\x0E19\x0E43\x0E0A\x0E49\x0E07\x0E32\x0E19",
  };
  for (const wchar_t* text : texts) {
    Make(text, 5);
    const auto& lines = box.GetLines();
    EXPECT_GT(lines.size(), 1u) << "broken into lines";
    const SRect area(0, 0, 1000, 1000);
    // Written as k + 1 < size() because size() - 1 would wrap round to a huge number if there were
    // no lines, and the EXPECT above does not stop the test.
    for (size_t k = 0; k + 1 < lines.size(); ++k)
      EXPECT_LE(SDC::MeasureText(118, lines[k].GetString(), &area, DT_CENTER, FALSE).Width(), 200) << k;
    // The same box is created again for the next text, so this one has to be taken down first.
    box.Destroy();
  }
}

TEST_F(TextContainerTest, WhiteLinesAreDrawnInsideTheBox) {
  Make(L"Connect your device to get started.", 2);
  cairo_surface_t* shown = Show(root, *frame);
  ASSERT_NE(shown, nullptr);
  int l = 0, t = 0, r = 0, b = 0;
  // The point (5, 200) lies left of the box, which starts at 100, so it gives the plain background
  // that ink is told apart from.
  const uint32_t backdrop = rendertest::Pixel(shown, 5, 200);
  ASSERT_TRUE(rendertest::InkBounds(shown, backdrop, l, t, r, b)) << "text was drawn";
  EXPECT_GE(l, 100);
  // The box spans 100 to 300 across and starts at 10 down; the right and bottom edges are given
  // one pixel of slack.
  EXPECT_LE(r, 300 + 1);
  EXPECT_GE(t, 10);
  EXPECT_LE(b, 10 + static_cast<int>(box.GetSize().height) + 1);
}

}  // namespace
