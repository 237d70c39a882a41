/*
 * Creates labels under a root window, renders the frame to a cairo surface and compares measured
 * sizes, tool tips, format flags and single pixels with expected values. The fixture owns the root
 * and the frame, while the labels live in the tests. A label's fields are mostly set before
 * Create, because creation measures the text; Show then paints, and the pixel helpers read the
 * result. Show has to run again after a change before At can see it. The last test paints the same
 * text in a tall and in a low label and compares the rows their ink takes.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "FakeClockFrame.h"
#include "framework/SDC.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/SLabel.h"

namespace {

using controlstest::ColorOf;
using rendertest::Pixel;

constexpr int kFont = 112;
// The pixel helpers add kLeft and kTop to their coordinates, so the tests count from the label's
// own top left corner.
constexpr double kLeft = 10;
constexpr double kTop = 10;
constexpr const wchar_t* kShort = L"Music";
constexpr const wchar_t* kLong =
    L"Some of the music files could not be copied to the earbuds because there was not enough free space left";

// The rounded width the label measures a text at: flags 0, the test font.
double TextWidth(const wchar_t* text) {
  // The box is one pixel wide, but without DT_WORDBREAK in the flags the text is not wrapped into
  // it, so the result is the width of the whole line.
  const SRect box(0, 0, 1, 20);
  return std::round(SDC::CalcTextRect(text, &box, 0, GetFont(kFont), FALSE).Width());
}

// A 20 x 16 green picture, the icon of the icon tests.
SImage* GreenIcon() { return SImage::FromSurface(rendertest::SolidSurface(20, 16, 0xFF00FF00), 1.0); }

// Labels made by a test are locals of its body, so they are destroyed before the fixture's frame
// and root.
class LabelTest : public controlstest::ControlTest {
 protected:
  LabelTest() {
    // The labels get no font of their own and take this one through their parent. TextWidth
    // measures with the same font, which is what lets the tests compare widths exactly.
    root.SetOwnFont(GetFont(kFont));
    frame = MakeFrame(root, 700, 120);
  }
  void Create(SLabel& label, double width = 200, double height = 20) {
    // The -1 for right and bottom leaves those sides unanchored, so the label keeps a size of its
    // own. The stretched label further down passes a real right margin instead.
    const SMargin m(kLeft, kTop, -1, -1);
    const SSize s(width, height);
    // ASSERT_TRUE returns from the function it stands in and so needs one that returns void; that
    // is why the label comes in by reference.
    ASSERT_TRUE(label.Create(&root, L"label", &m, &s, TRUE));
  }
  // The bounding box of what differs from the white backdrop inside the
  // label's slot, in label coordinates; false when nothing was drawn.
  bool Ink(SLabel& label, int& left, int& top, int& right, int& bottom) {
    cairo_surface_t* shown = Show(root, *frame);
    const SSize size = label.GetSize();
    // The start values lie beyond any pixel of the slot, so the first inked pixel replaces them
    // all. If none is found, right stays -1, which the return value tests.
    left = top = 1 << 20;
    right = bottom = -1;
    for (int y = 0; y < static_cast<int>(size.height); ++y) {
      for (int x = 0; x < static_cast<int>(size.width); ++x) {
        if (Pixel(shown, static_cast<int>(kLeft) + x, static_cast<int>(kTop) + y) == 0xFFFFFFFFu) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        // Right and bottom are exclusive: a single inked pixel at x 5 gives left 5 and right 6.
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
    return right >= 0;
  }
  // The colour of the pixel furthest from white in the label's slot.
  COLORREF StrongestInk(SLabel& label) {
    cairo_surface_t* shown = Show(root, *frame);
    const SSize size = label.GetSize();
    COLORREF best = 0xFFFFFF;
    // Starting below zero makes the first pixel count even when it is white, so a slot without ink
    // yields white.
    int bestDistance = -1;
    for (int y = 0; y < static_cast<int>(size.height); ++y) {
      for (int x = 0; x < static_cast<int>(size.width); ++x) {
        const uint32_t p = Pixel(shown, static_cast<int>(kLeft) + x, static_cast<int>(kTop) + y);
        // 765 is three channels of 255, so white has distance 0 and black 765. The blended pixels
        // at glyph edges lie closer to white than the full text colour and lose against it.
        const int d = 765 - static_cast<int>(rendertest::Red(p) + rendertest::Green(p) + rendertest::Blue(p));
        if (d > bestDistance) {
          bestDistance = d;
          best = ColorOf(p);
        }
      }
    }
    return best;
  }
  // Reads the picture of the last Show without painting a new one. The result is a COLORREF with
  // red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
  COLORREF At(int x, int y) {
    return ColorOf(Pixel(WindowOf(*frame)->LastPicture(), static_cast<int>(kLeft) + x, static_cast<int>(kTop) + y));
  }

  SColorWindowBase root;
  // Declared after root and therefore destroyed before it, since members go in reverse order.
  std::unique_ptr<controlstest::Frame> frame;
};

// ---- measuring and the tool tip

enum class Width { kText, kFixed, kLimit, kOne };

// One row of the measuring table. The expected width is stored as a kind, not as a number, because
// the text's width is only worked out inside the test.
struct MeasureCase {
  const char* what;
  const wchar_t* text;
  std::function<void(SLabel&)> before;  // before Create
  std::function<void(SLabel&)> after;   // after Create
  Width width;
  double height;
  BOOL tip;
  UINT flags;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay in the same
// namespace as MeasureCase.
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.what; }

class LabelMeasureTest : public LabelTest, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(LabelMeasureTest, SizeToolTipAndFlags) {
  const MeasureCase& c = GetParam();
  SLabel label(c.text);
  // A std::function built from nullptr tests as false, so rows without a step skip it.
  if (c.before) c.before(label);
  Create(label);
  if (c.after) c.after(label);
  double width = 1;
  switch (c.width) {
    case Width::kText:
      width = TextWidth(c.text);
      break;
    case Width::kFixed:
      width = 200;
      break;
    case Width::kLimit:
      width = 500;
      break;
    case Width::kOne:
      width = 1;
      break;
  }
  EXPECT_EQ(label.GetSize(), SSize(width, c.height)) << c.what;
  EXPECT_EQ(label.HasToolTip(), c.tip) << c.what;
  EXPECT_EQ(label.formatFlags, c.flags) << c.what;
  // Non-empty text has its content set even where HasToolTip is FALSE; only empty text leaves the
  // content null. The two checks are therefore separate.
  if (*c.text == 0) {
    EXPECT_EQ(label.GetToolTipContent(), nullptr) << c.what;
  } else {
    ASSERT_NE(label.GetToolTipContent(), nullptr) << c.what;
    EXPECT_EQ(label.GetToolTipContent()->GetText(), CString(c.text)) << c.what;
  }
}

// The 200 x 20 passed to Create is not a fixed size: the short text shrinks the label to its own
// width, and only SetFixedSize holds 200. A fixed size of 200 x 0 is dropped as a whole, its width
// included. The names use the index because GoogleTest allows only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LabelMeasureTest,
    ::testing::Values(
        MeasureCase{"a short text in a 200-wide slot takes the text's width", kShort, nullptr, nullptr, Width::kText,
                    20, FALSE, 0x8024},
        MeasureCase{"a fixed size of 200 x 20 is kept", kShort, nullptr,
                    [](SLabel& l) { l.SetFixedSize(SSize(200, 20)); }, Width::kFixed, 20, FALSE, 0x8024},
        MeasureCase{"a fixed size with a zero extent is ignored", kShort, nullptr,
                    [](SLabel& l) { l.SetFixedSize(SSize(200, 0)); }, Width::kText, 20, FALSE, 0x8024},
        MeasureCase{"the width limit cuts a long text, which the tip shows whole", kLong,
                    [](SLabel& l) { l.widthLimitOn = TRUE; }, nullptr, Width::kLimit, 20, TRUE,
                    0x8024 | DT_WORD_ELLIPSIS},
        MeasureCase{"a word-wrapped block gets no tip and keeps its flags", kLong,
                    [](SLabel& l) {
                      // The limit still holds the width at 500, but with DT_WORDBREAK set before
                      // creation no DT_WORD_ELLIPSIS is added to the flags.
                      l.widthLimitOn = TRUE;
                      l.formatFlags = DT_WORDBREAK;
                    },
                    nullptr, Width::kLimit, 20, FALSE, DT_WORDBREAK},
        MeasureCase{"an empty text gets no tip and keeps the width", L"", nullptr, nullptr, Width::kOne, 20, FALSE,
                    0x8024}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LabelTest, TextSetBeforeCreationIsMeasuredAtCreation) {
  SLabel label;
  // Before Create the text is only stored; size and tool tip content follow at creation.
  label.SetText(kShort);
  EXPECT_EQ(label.GetSize(), SSize());  // nothing measured yet
  EXPECT_EQ(label.GetToolTipContent(), nullptr);
  Create(label);
  EXPECT_EQ(label.GetSize().width, TextWidth(kShort));
  EXPECT_NE(label.GetToolTipContent(), nullptr);
}

TEST_F(LabelTest, EmptyTextKeepsTheWidthOfTheLastText) {
  SLabel label(kShort);
  Create(label);
  // Empty text skips the width update, so the old width stays. A label that never had another text
  // ends at width 1 instead, as in the table above.
  label.SetText(L"");
  EXPECT_EQ(label.GetSize().width, TextWidth(kShort));
}

TEST_F(LabelTest, LimitedLabelKeepsTheWordEllipsisWhenTheTextFitsAgain) {
  SLabel label(kLong);
  label.widthLimitOn = TRUE;
  Create(label);
  // Guards the test's premise: creation with the over-long text must have added the flag, or the
  // last check would prove nothing about keeping it.
  ASSERT_NE(label.formatFlags & DT_WORD_ELLIPSIS, 0u);
  label.SetText(kShort);
  EXPECT_FALSE(label.HasToolTip());
  EXPECT_NE(label.formatFlags & DT_WORD_ELLIPSIS, 0u);
}

// A label stretched between its margins (the transfer popup's file line)
// shows each new text in its box: a long one shortened, a short one after
// it whole with nothing of the long one left, and the long one again
// shortened, however the texts were measured before.
TEST_F(LabelTest, AStretchedLabelShowsEachNewTextInItsBox) {
  constexpr double kBox = 150;
  SLabel label;
  label.formatFlags = DT_VCENTER | DT_WORD_ELLIPSIS;
  // The right margin is 700 - 10 - 150 = 540, so in the 700-wide frame the label spans x 10 to
  // 160. The size can give 0 as width because the two margins fix it.
  const SMargin m(kLeft, kTop, 700 - kLeft - kBox, -1);
  const SSize s(0, 20);
  ASSERT_TRUE(label.Create(&root, L"label", &m, &s, TRUE));
  // The right end of the ink in the row of the label, from its left edge.
  auto inkRight = [&] {
    cairo_surface_t* shown = Show(root, *frame);
    // The scan covers 600 columns, far past the 150 of the box, so text spilling out on the right
    // is found too.
    int right = -1;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 600; ++x)
        if (Pixel(shown, static_cast<int>(kLeft) + x, static_cast<int>(kTop) + y) != 0xFFFFFFFFu)
          right = std::max(right, x + 1);
    return right;
  };
  // The alternation matters: short after long would show leftover ink, and long after short would
  // show a box or shortening kept from the earlier measurement.
  for (const wchar_t* text : {kLong, kShort, kLong, kShort}) {
    SCOPED_TRACE(CString(text).ToUtf8());
    label.SetText(text);
    const int right = inkRight();
    if (text == kShort) {
      EXPECT_NEAR(right, TextWidth(kShort), 3);
    } else {
      EXPECT_LE(right, kBox);
      // Ink must end between 120 and 150, so a text cut much too early fails as well as one that
      // overflows.
      EXPECT_GT(right, kBox - 30) << "shortened to its box";
    }
  }
}

TEST_F(LabelTest, NoFontAnywhereGivesWidthOneAndDrawsNothing) {
  // With the root's font gone the label has none to inherit, so its text cannot be measured and
  // the width falls to 1 although the text is not empty.
  root.SetOwnFont(nullptr);
  SLabel label(kShort);
  Create(label);
  EXPECT_EQ(label.GetSize().width, 1);
  EXPECT_EQ(label.GetTextRect(), SRect());
  int l, t, r, b;
  EXPECT_FALSE(Ink(label, l, t, r, b));
}

// ---- icons

TEST_F(LabelTest, IconBeforeTheTextShiftsTheTextByIconWidthAndGap) {
  // The label holds a plain pointer to the icon. Declared first, the icon is destroyed after the
  // label that uses it.
  std::unique_ptr<SImage> icon(GreenIcon());
  SLabel label(kShort);
  label.icon = icon.get();
  Create(label, 200, 24);
  EXPECT_EQ(label.GetSize().width, TextWidth(kShort) + 20 + 8);
  Show(root, *frame);
  EXPECT_EQ(At(0, 4), 0x00FF00u);  // icon at x 0, centred: y 4 to 20
  EXPECT_EQ(At(19, 19), 0x00FF00u);
  EXPECT_EQ(At(20, 12), 0xFFFFFFu);
  // The text's ink starts after the icon and the gap.
  int inkLeft = 1 << 20;
  for (int x = 20; x < static_cast<int>(label.GetSize().width); ++x)
    for (int y = 0; y < 24; ++y)
      if (At(x, y) != 0xFFFFFFu) inkLeft = std::min(inkLeft, x);
  // 28 is the icon's 20 plus the gap of 8. Up to two more pixels are allowed because a glyph's ink
  // need not start exactly at its origin.
  EXPECT_GE(inkLeft, 28);
  EXPECT_LE(inkLeft, 30);
}

TEST_F(LabelTest, IconAfterTheTextStartsFivePixelsPastIt) {
  std::unique_ptr<SImage> icon(GreenIcon());
  SLabel label(kShort);
  label.icon = icon.get();
  label.iconAfterText = TRUE;
  Create(label, 200, 24);
  EXPECT_EQ(label.GetSize().width, TextWidth(kShort) + 20 + 8);
  Show(root, *frame);
  // The icon starts 5 pixels past the text while the width still reserves 8, so text + 5 + 20
  // leaves 3 free pixels at the right end.
  const int x = static_cast<int>(TextWidth(kShort)) + 5;
  EXPECT_EQ(At(x, 12), 0x00FF00u);
  EXPECT_EQ(At(x + 19, 12), 0x00FF00u);
  EXPECT_NE(At(x - 1, 12), 0x00FF00u);
}

TEST_F(LabelTest, VerticalLayoutAddsTheIconHeightAndGap) {
  std::unique_ptr<SImage> icon(GreenIcon());
  SLabel label(kShort);
  label.icon = icon.get();
  label.verticalLayout = TRUE;
  Create(label, 200, 20);
  // Stacked, the icon adds to the height instead of the width: 20 + 16 + 8 = 44.
  EXPECT_EQ(label.GetSize(), SSize(TextWidth(kShort), 20 + 16 + 8));
}

// ---- separator, border, state colours

TEST_F(LabelTest, SeparatorModeDrawsOneLineAndNoText) {
  SLabel label(kShort);
  label.separatorMode = TRUE;
  label.separatorLeftInset = 3;
  label.separatorRightInset = 4;
  label.SetFixedSize(SSize(100, 20));
  Create(label);
  Show(root, *frame);
  for (int x = 0; x < 100; ++x) {
    // The line runs from the left inset to the width less the right inset, exclusive: 3 to 100 - 4
    // = 96, so x 95 is its last pixel.
    const COLORREF expected = x >= 3 && x < 96 ? 0xC8C8C8 : 0xFFFFFF;
    EXPECT_EQ(At(x, 10), expected) << "x " << x;
  }
  // Rows 9 and 11 touch the line on row 10, so they pin its thickness to one pixel.
  for (int y : {0, 5, 9, 11, 19})
    for (int x = 0; x < 100; ++x) ASSERT_EQ(At(x, y), 0xFFFFFFu) << x << ", " << y;
}

TEST_F(LabelTest, BorderDrawsOnlyTheChosenSides) {
  SLabel label(L"");
  label.border = TRUE;
  label.borderColor = 0x0000FF;
  label.borderLeft = TRUE;
  label.borderBottom = TRUE;
  // The fixed size is needed because an empty label would otherwise be one pixel wide.
  label.SetFixedSize(SSize(60, 20));
  Create(label);
  Show(root, *frame);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(At(0, y), 0x0000FFu) << "left, y " << y;
  for (int x = 0; x < 60; ++x) EXPECT_EQ(At(x, 19), 0x0000FFu) << "bottom, x " << x;
  EXPECT_EQ(At(30, 0), 0xFFFFFFu);   // no top
  EXPECT_EQ(At(59, 10), 0xFFFFFFu);  // no right
}

// State 0 is expected to show textColor, 1 the hover colour and 2 the pressed one. A disabled
// label shows the disabled colour.
struct StateCase {
  int state;
  BOOL enabled;
  COLORREF colour;
};

void PrintTo(const StateCase& c, std::ostream* os) {
  *os << "state " << c.state << (c.enabled ? ", enabled" : ", disabled");
}

class LabelStateTest : public LabelTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(LabelStateTest, TextTakesTheColourOfTheState) {
  const StateCase& c = GetParam();
  SLabel label(L"MMMM");
  label.stateAppearance = TRUE;
  label.textColor = 0xFF0000;          // blue
  label.hoverTextColor = 0x0000FF;     // red
  label.pressedTextColor = 0x00FF00;   // green
  label.disabledTextColor = 0x808080;  // grey
  Create(label);
  label.state = c.state;
  label.SetEnabled(c.enabled);
  const COLORREF ink = StrongestInk(label);
  // Channels are compared one by one with a tolerance of 40, since even the strongest pixel may be
  // blended with white. For 0xFF0000 the top channel must reach 215 and the others stay at 40 or
  // less.
  for (int shift : {0, 8, 16}) {
    const int got = static_cast<int>((ink >> shift) & 0xFF);
    const int want = static_cast<int>((c.colour >> shift) & 0xFF);
    EXPECT_LE(std::abs(got - want), 40) << "state " << c.state << " enabled " << c.enabled << " ink " << std::hex
                                        << ink;
  }
}

INSTANTIATE_TEST_SUITE_P(States, LabelStateTest,
                         ::testing::Values(StateCase{0, TRUE, 0xFF0000}, StateCase{1, TRUE, 0x0000FF},
                                           StateCase{2, TRUE, 0x00FF00}, StateCase{0, FALSE, 0x808080}),
                         olvotest::ParamName());

TEST_F(LabelTest, WithoutStateAppearanceTheStateIsIgnored) {
  SLabel label(L"MMMM");
  label.textColor = 0xFF0000;
  label.hoverTextColor = 0x0000FF;
  Create(label);
  label.state = 1;
  const COLORREF ink = StrongestInk(label);
  // The mask keeps the blue byte in place, so the comparison asks for blue above 0xC0; the next
  // one asks for red below 0x40.
  EXPECT_GT(ink & 0xFF0000, 0xC00000u) << std::hex << ink;
  EXPECT_LT(ink & 0xFF, 0x40u) << std::hex << ink;
}

TEST_F(LabelTest, StateBackgroundFillsByState) {
  const std::pair<int, COLORREF> cases[] = {{0, 0xFFFFFF}, {1, 0x323232}, {2, 0x646464}};
  for (const auto& [state, fill] : cases) {
    SLabel label(L"");
    label.stateBackground = TRUE;
    label.SetFixedSize(SSize(40, 20));
    Create(label);
    label.state = state;
    Show(root, *frame);
    // Two opposite corners are read, so a fill that stops short of the slot's edges fails.
    EXPECT_EQ(At(0, 0), fill) << "state " << state;
    EXPECT_EQ(At(39, 19), fill) << "state " << state;
  }
}

TEST_F(LabelTest, UnderlineRunsUnderTheTextOnTheLastRow) {
  SLabel label(kShort);
  label.underline = TRUE;
  label.underlineColor = 0x0000FF;
  Create(label);
  Show(root, *frame);
  const int width = static_cast<int>(label.GetSize().width);
  EXPECT_NE(At(0, 19), 0x0000FFu);  // starts one pixel in
  // The line leaves one pixel free at each end: at width 40 it would cover x 1 to 38.
  for (int x = 1; x < width - 1; ++x) EXPECT_EQ(At(x, 19), 0x0000FFu) << "x " << x;
  EXPECT_NE(At(width / 2, 18), 0x0000FFu);
}

TEST_F(LabelTest, ClassNames) {
  SLabel label;
  EXPECT_EQ(label.GetClassName(), CString(L"SLabel"));
  EXPECT_EQ(label.GetBaseClassName(), CString(L"SLabel"));
  // Without a parent, creation is refused and reports FALSE.
  EXPECT_FALSE(label.Create(nullptr, L"label", nullptr, nullptr, TRUE));
}

}  // namespace

namespace {

// The rows a text's ink takes, from a picture of the frame, in the label's
// columns and up to 40 rows about its centre line; -1 rows without ink.
struct InkRows {
  int top = -1;
  int bottom = -1;
};

InkRows RowsAround(cairo_surface_t* shown, const SLabel& label, double centre) {
  InkRows rows;
  const int width = static_cast<int>(label.GetSize().width);
  for (int y = static_cast<int>(centre) - 40; y < static_cast<int>(centre) + 40; ++y) {
    if (y < 0) continue;
    for (int x = 0; x < width; ++x) {
      if (Pixel(shown, static_cast<int>(kLeft) + x, y) == 0xFFFFFFFFu) continue;
      // The top is set once, by the first row with ink, while the bottom moves with each further
      // one. The bottom is exclusive, and one inked pixel settles a row.
      if (rows.top < 0) rows.top = y;
      rows.bottom = y + 1;
      break;
    }
  }
  return rows;
}

// A centred line in a label lower than its font's line grows the label by as
// much above as below: the line stays where a tall label puts it, and every
// row of its ink shows.
TEST_F(LabelTest, ACentredLineLowerThanItsFontGrowsAboutItsCentre) {
  struct Case {
    const char* what;
    const wchar_t* text;
    double height;
    bool grows;
  };
  const Case cases[] = {
      {"Latin in its designed height", kShort, 20, false},
      {"Latin in a box lower than its line", L"Shipping", 6, true},
      {"Thai marks above and below", L"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48\u0E1B\u0E39\u0E49", 10, true},
      {"Arabic marks", L"\u062C\u0627\u0631\u064D \u0627\u0644\u0627\u062A\u0651\u0635\u0627\u0644", 12, true},
      {"Devanagari marks above the headline",
       L"\u0935\u0930\u094D\u0924\u092E\u093E\u0928 \u0938\u0949\u092B\u093C\u094D\u091F\u0935\u0947\u092F\u0930", 10, true},
  };
  // Centred as one line with or without DT_SINGLELINE: the drawing centres
  // either way.
  const UINT formats[] = {DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, DT_VCENTER | DT_WORD_ELLIPSIS};
  for (const UINT format : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format);
      constexpr double centre = 60;
      // The tall label is the reference: 60 pixels high around the same centre, it shows where the
      // line's ink lies when nothing cuts it.
      SLabel tall;
      tall.SetText(c.text);
      tall.formatFlags = format;
      const SMargin tallMargin(kLeft, centre - 30, -1, -1);
      const SSize tallSize(300, 60);
      ASSERT_TRUE(tall.Create(&root, L"tall", &tallMargin, &tallSize, TRUE)) << c.what;
      const InkRows whole = RowsAround(Show(root, *frame), tall, centre);
      // Must go before the next picture, or its ink would be counted as the low label's.
      tall.Destroy();

      SLabel label;
      label.SetText(c.text);
      label.formatFlags = format;
      label.SetFixedSize(SSize(300, c.height));
      const SMargin margin(kLeft, centre - c.height / 2, -1, -1);
      const SSize size(300, c.height);
      ASSERT_TRUE(label.Create(&root, L"label", &margin, &size, TRUE)) << c.what;
      const double height = label.GetSize().height;
      EXPECT_EQ(height > c.height, c.grows) << c.what << ": " << height;
      // Growth has to move the top up by half of what is added. A box of 6 starts at 57; if it
      // grew to 16, the top would have to be 52, as 52 + 8 is 60 again.
      EXPECT_EQ(label.GetMargin().top + height / 2, centre) << c.what << ": the centre line stays";
      const InkRows shown = RowsAround(Show(root, *frame), label, centre);
      // One row either way is allowed against the reference, as the two labels may round the
      // line's position differently.
      EXPECT_GE(shown.top, whole.top - 1) << c.what;
      EXPECT_LE(shown.top, whole.top + 1) << c.what << ": ink cut above";
      EXPECT_GE(shown.bottom, whole.bottom - 1) << c.what << ": ink cut below";
      // With no text the label is as it was designed again.
      label.SetText(CString());
      // The growth must be undone in both height and top margin: the box of 6 is back at top 57.
      EXPECT_EQ(label.GetSize().height, c.height) << c.what;
      EXPECT_EQ(label.GetMargin().top, centre - c.height / 2) << c.what;
      label.Destroy();
    }
  }
}

}  // namespace
