/*
 * These tests put text buttons and check buttons in a small frame, draw it, and compare widths and
 * single pixels with computed values. The fixtures build on one another: the first owns the root
 * and frame and reads pixels back, the next adds a creation helper for check buttons, and the last
 * takes its states from a table. A test gives the control its text and pictures first, then
 * creates it, because creation settles the width, and sets the state after that. Controls sit at
 * (10, 10), so expected positions are 10 plus an offset inside the control. Pictures are handed
 * over as raw pointers and are declared before the control, so they outlive it.
 */
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/SDC.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/STextButton.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

using controlstest::ColorOf;
using rendertest::Pixel;

// Reading this colour back at a pixel means the control drew nothing there.
constexpr COLORREF kRoot = 0x202020;

// A picture of one colour (COLORREF), made in code.
std::unique_ptr<SImage> Solid(int width, int height, COLORREF c) {
  return controlstest::SolidPicture(width, height, c);
}

// The box is far larger than the captions measured, so it does not limit the result. Expected
// widths come from this measurement and not from constants, so they follow whatever font is
// installed.
double TextWidth(const wchar_t* text, int fontId) {
  const SRect box(0, 0, 1000, 1000);
  return SDC::MeasureText(fontId, text, &box, 0, FALSE).Width();
}

// std::lround takes halves away from zero, so 66.5 becomes 67.
int Round(double v) { return static_cast<int>(std::lround(v)); }

class TextButtonTest : public controlstest::ControlTest {
 protected:
  TextButtonTest() {
    root.color = kRoot;
    frame = MakeFrame(root, 400, 120);
  }
  // Shows the frame again on each call, so state fields that a test has just written directly
  // appear in the pixel it reads.
  COLORREF At(int x, int y) { return ColorOf(Pixel(Show(root, *frame), x, y)); }
  // The columns (frame pixels) holding pixels close to colour `c` (the
  // glyphs' smoothed stems included) in row band [top, bottom): first and
  // last, or -1.
  std::pair<int, int> Columns(COLORREF c, int top, int bottom) {
    // One picture serves the whole scan. The 400 columns are the frame's full width, so ink that
    // spills out of a control is found too.
    cairo_surface_t* shown = Show(root, *frame);
    int first = -1;
    int last = -1;
    for (int x = 0; x < 400; ++x) {
      for (int y = top; y < bottom; ++y) {
        if (controlstest::Distance(ColorOf(Pixel(shown, x, y)), c) > 90) continue;
        if (first < 0) first = x;
        last = x;
        // One matching pixel settles the column. As columns run left to right, `last` ends as the
        // rightmost match: ink in columns 50 and 70 gives {50, 70}.
        break;
      }
    }
    return {first, last};
  }

  SColorWindowBase root;
  // Declared after the root, so it is destroyed first, while the root it was made with still
  // exists.
  std::unique_ptr<controlstest::Frame> frame;
};

// ---------------------------------------------------------------- text button

TEST_F(TextButtonTest, ContentWidthAndFitting) {
  const double w = TextWidth(L"Connect", 112);
  auto icon = Solid(12, 12, 0x0000FF);
  struct Row {
    const char* name;
    double created;
    bool withIcon;
    BOOL fit;
    double width;
    bool toolTip;
  };
  // With a text 50.3 wide, the first row expects Round(66.3) = 66 and the icon row 66 + 12 + 8 =
  // 86. The text part is rounded before the icon is added, so the order of rounding matters for
  // the exact comparison.
  const Row rows[] = {
      {"grows to text + 16", 20, false, FALSE, static_cast<double>(Round(w + 16)), false},
      {"keeps a wider size", 200, false, FALSE, 200, false},
      {"icon adds its width + 8", 20, true, FALSE, static_cast<double>(Round(Round(w + 16) + 12.0 + 8)), false},
      {"fit to width keeps the width, with a tool tip", 30, false, TRUE, 30, true},
  };
  for (const Row& row : rows) {
    STextButton button;
    button.text = L"Connect";
    button.fitToWidth = row.fit;
    if (row.withIcon) button.icon = icon.get();
    const SMargin m(10, 10, -1, -1);
    const SSize s(row.created, 30);
    ASSERT_TRUE(button.Create(&root, L"text", &m, &s, TRUE));
    EXPECT_EQ(button.GetSize().width, row.width) << row.name;
    EXPECT_EQ(button.HasToolTip(), row.toolTip ? TRUE : FALSE) << row.name;
    if (row.toolTip) {
      EXPECT_NE(button.GetToolTipContent(), nullptr) << row.name;
    }
  }
}

TEST_F(TextButtonTest, TextCentredAloneAndTogetherWithTheIcon) {
  constexpr COLORREF kInk = 0x0000FF;  // pure red: not in the bevel
  constexpr COLORREF kIcon = 0x00FF00;
  auto icon = Solid(12, 12, kIcon);
  for (bool withIcon : {false, true}) {
    STextButton button;
    button.text = L"HIH";  // stems on both ends: exact ink at both sides
    // Every entry gets the ink colour, so the scan finds the text whichever entry the button draws
    // with.
    std::fill(std::begin(button.textColors), std::end(button.textColors), kInk);
    if (withIcon) button.icon = icon.get();
    const SMargin m(10, 10, -1, -1);
    const SSize s(200, 40);
    ASSERT_TRUE(button.Create(&root, L"text", &m, &s, TRUE));
    // Rows 10 to 49 are the button's 40 rows. Column 210 is the first one past its right edge, so
    // ink in columns 90 to 129 leaves 90 - 10 = 80 on the left and 209 - 129 = 80 on the right.
    const auto [inkLeft, inkRight] = Columns(kInk, 10, 50);
    ASSERT_GE(inkLeft, 0) << withIcon;
    if (!withIcon) {
      // The same room on both sides, within the ink's rounding.
      EXPECT_NEAR(inkLeft - 10, 210 - 1 - inkRight, 2);
    } else {
      // For a text 30 wide, icon, gap and text take 50, so x = (200 - 50) / 2 = 75. The icon then
      // starts at column 85, the text rectangle at 105 and the ink near 108, which leaves about x
      // - 3 = 72 columns free on the right.
      const double tw = TextWidth(L"HIH", 112);
      const int x = Round((200 - (12 + tw + 8)) / 2);
      EXPECT_EQ(Columns(kIcon, 10, 50).first, 10 + x);
      EXPECT_EQ(At(10 + x, 10 + 14), kIcon);  // centred vertically: rows 14..25
      // The text follows 8 pixels after the icon, 3 into its rectangle.
      EXPECT_NEAR(inkLeft, 10 + x + 12 + 8 + 3, 2);
      // Icon, gap and text together are centred (the text rectangle's
      // 3 pixels shift them to the right).
      EXPECT_NEAR(x - 3, 210 - 1 - inkRight, 2);
    }
  }
}

// ---------------------------------------------------------------- check box

class CheckButtonTest : public TextButtonTest {
 protected:
  // Set text, type and pictures before calling this, since the width is worked out from them
  // during creation. The box covers rows 10 to 39, so row 10 + 15 used by the pixel checks is its
  // middle. ASSERT_TRUE needs a void function and leaves only this helper when it fails.
  void Create(SCheckButton& box, double width = 100, BOOL fixed = FALSE) {
    const SMargin m(10, 10, -1, -1);
    const SSize s(width, 30);
    ASSERT_TRUE(box.Create(&root, L"check", &m, &s, TRUE, FALSE, fixed));
  }
};

TEST_F(CheckButtonTest, WidthGrowsToTheContentOrKeepsTheFixedWidth) {
  const double w = TextWidth(L"Start with the system", 112);
  auto boxPicture = Solid(16, 16, 0x808080);
  struct Row {
    const char* name;
    int type;
    bool withBox;
    BOOL fixed;
    double expected;
  };
  // For a text 130.4 wide, Round(148.4) = 148, so the rows expect 164, 148 and 162. The strip row
  // has no pictures and still gains its 14. Each row starts from a width of 60, which only the
  // fixed one keeps.
  const Row rows[] = {
      {"box kind: text + 18 + box", SButton::kToggle, true, FALSE, Round(w + 18) + 16.0},
      {"text only", SButton::kToggle, false, FALSE, static_cast<double>(Round(w + 18))},
      {"strip kind adds 14", SButton::kToggleStrip, false, FALSE, Round(w + 18) + 14.0},
      {"fixed width kept", SButton::kToggle, true, TRUE, 60},
  };
  for (const Row& row : rows) {
    SCheckButton box;
    box.type = row.type;
    box.SetText(L"Start with the system", 112, 0xFFFFFF);
    if (row.withBox) box.boxImage = boxPicture.get();
    Create(box, 60, row.fixed);
    EXPECT_EQ(box.GetSize().width, row.expected) << row.name;
  }
}

TEST_F(CheckButtonTest, FixedWidthClipsTheText) {
  SCheckButton box;
  box.SetText(L"A long caption that cannot fit in sixty pixels", 112, 0xFFFFFF);
  Create(box, 60, TRUE);
  const auto [left, right] = Columns(0xFFFFFF, 10, 40);
  ASSERT_GE(left, 0);
  // Column 70 is the first past the box. The scan covered the whole frame, so unclipped text would
  // show up here.
  EXPECT_LT(right, 10 + 60);
  EXPECT_EQ(box.HasToolTip(), TRUE);  // the automatic tip: text + 20 is wider
}

TEST_F(CheckButtonTest, EmptySetTextKeepsTheTextButTakesColourAndFont) {
  SCheckButton box;
  box.SetText(L"Mute", 112, 0x111111);
  box.SetText(L"", 115, 0x222222);
  EXPECT_EQ(box.text, CString(L"Mute"));
  EXPECT_EQ(box.textColor, 0x222222u);
  EXPECT_EQ(box.labelFontId, 115);
}

// Box and mark: which picture shows at the box's centre.
TEST_F(CheckButtonTest, BoxAndMarkPerState) {
  // COLORREF keeps blue in the high byte and red in the low one, so the hover mark is blue and the
  // pressed mark red. Four distinct colours let one pixel tell which picture was drawn on top.
  constexpr COLORREF kBox = 0x808080, kChecked = 0x00C000, kCheckedHover = 0xC00000, kPressed = 0x0000C0;
  auto boxPicture = Solid(16, 16, kBox);
  auto checked = Solid(8, 8, kChecked);
  auto checkedHover = Solid(8, 8, kCheckedHover);
  auto markPressed = Solid(8, 8, kPressed);
  struct Row {
    const char* name;
    BOOL selected, hover, pressed, enabled;
    COLORREF centre;
  };
  // Pressed outranks the other states: selected, hover and pressed together give mark 2, not mark
  // 1. Hover alone adds no mark to an unchecked box.
  const Row rows[] = {
      {"unchecked shows the box only", FALSE, TRUE, FALSE, TRUE, kBox},
      {"pressed shows mark 2", FALSE, FALSE, TRUE, TRUE, kPressed},
      {"checked pressed shows mark 2", TRUE, TRUE, TRUE, TRUE, kPressed},
      {"checked shows mark 0", TRUE, FALSE, FALSE, TRUE, kChecked},
      {"checked under the pointer shows mark 1", TRUE, TRUE, FALSE, TRUE, kCheckedHover},
      {"disabled shows neither", TRUE, FALSE, FALSE, FALSE, kRoot},
  };
  for (const Row& row : rows) {
    SCheckButton box;
    box.SetImages(checked.get(), checkedHover.get(), markPressed.get(), boxPicture.get());
    Create(box);
    // The state is written straight into the fields after creation, without mouse messages, so
    // each combination is tested apart from the input handling.
    box.selected = row.selected;
    box.hover = row.hover;
    box.pressed = row.pressed;
    box.SetEnabled(row.enabled);
    EXPECT_EQ(At(10 + 3, 10 + 15), row.centre) << row.name;  // marks at the box's left: (0..7, 11..18)
    // Row 8 lies in the 16-pixel box picture (rows 7 to 22) but above the 8-pixel mark (rows 11 to
    // 18), so this pixel shows the box even when a mark is drawn.
    EXPECT_EQ(At(10 + 1, 10 + 8), row.enabled ? kBox : kRoot) << row.name;
  }
}

TEST_F(CheckButtonTest, ClicksToggleAndTheMarkFollows) {
  constexpr COLORREF kBox = 0x808080, kChecked = 0x00C000, kCheckedHover = 0xC00000, kPressed = 0x0000C0;
  auto boxPicture = Solid(16, 16, kBox);
  auto checked = Solid(8, 8, kChecked);
  auto checkedHover = Solid(8, 8, kCheckedHover);
  auto markPressed = Solid(8, 8, kPressed);
  SCheckButton box;
  box.SetImages(checked.get(), checkedHover.get(), markPressed.get(), boxPicture.get());
  box.SetText(L"Mute", 112, 0xFFFFFF);
  Create(box);
  const HWND hwnd = frame->GetSafeHwnd();
  // The move comes first so that the box is hovered when the click lands. Messages go to the
  // frame's window, and (15, 20) lies inside the box.
  host.PostMouse(hwnd, WM_MOUSEMOVE, 15, 20);
  host.Click(hwnd, 15, 20);
  // The input takes effect as the queue is pumped, so the state is checked only after this.
  Pump();
  EXPECT_TRUE(box.selected);
  EXPECT_EQ(At(13, 25), kCheckedHover);  // still under the pointer
  host.Click(hwnd, 15, 20);
  Pump();
  EXPECT_FALSE(box.selected);
  EXPECT_EQ(At(13, 25), kBox);
}

struct StripRow {
  const char* name;
  int pictures;  // 6 or 8
  BOOL selected, hover, pressed, enabled;
  int shown;  // the index of the picture at the centre
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// StripRow. Without it a failure would print the parameter as raw bytes.
void PrintTo(const StripRow& r, std::ostream* os) { *os << r.name << " (" << r.pictures << " pictures)"; }

// Only the parameter interface is added, because the fixture already derives from the test base
// class; TestWithParam would bring in a second one.
class CheckStripTest : public CheckButtonTest, public ::testing::WithParamInterface<StripRow> {};

TEST_P(CheckStripTest, ShowsTheStatesPicture) {
  const StripRow& row = GetParam();
  std::vector<std::unique_ptr<SImage>> strip;
  std::vector<COLORREF> colours;
  for (int i = 0; i < 8; ++i) {
    // Each picture has its own colour, so the pixel identifies the index. The last one, i = 7, is
    // RGB(195, 60, 110), still within a byte per channel.
    colours.push_back(RGB(20 + 25 * i, 200 - 20 * i, 40 + 10 * i));
    strip.push_back(Solid(14, 14, colours.back()));
  }
  SCheckButton box;
  box.type = SButton::kToggleStrip;
  box.SetImagesEx(strip[0].get(), strip[1].get(), strip[2].get(), strip[3].get(), strip[4].get(), strip[5].get(),
                  row.pictures == 8 ? strip[6].get() : nullptr, row.pictures == 8 ? strip[7].get() : nullptr);
  // Null pictures must not be stored: the vector's size is what separates a strip with disabled
  // pictures from one without.
  ASSERT_EQ(box.images.size(), static_cast<size_t>(row.pictures));
  Create(box);
  box.selected = row.selected;
  box.hover = row.hover;
  box.pressed = row.pressed;
  box.SetEnabled(row.enabled);
  EXPECT_EQ(At(10 + 7, 10 + 15), colours[static_cast<size_t>(row.shown)]);
}

// Enabled states count from 0 unchecked or 3 checked, plus 1 for hover or 2 for pressed, with
// pressed winning: checked and pressed is 3 + 2 = 5. Disabled gives 6 or 7 with eight pictures,
// whatever the hover; with six it falls back to 0 or 3.
const StripRow kStripRows[] = {
    {"Unchecked", 6, FALSE, FALSE, FALSE, TRUE, 0},
    {"UncheckedHover", 6, FALSE, TRUE, FALSE, TRUE, 1},
    {"UncheckedPressed", 6, FALSE, TRUE, TRUE, TRUE, 2},
    {"Checked", 6, TRUE, FALSE, FALSE, TRUE, 3},
    {"CheckedHover", 6, TRUE, TRUE, FALSE, TRUE, 4},
    {"CheckedPressed", 6, TRUE, FALSE, TRUE, TRUE, 5},
    {"DisabledWithSixKeepsTheUncheckedPicture", 6, FALSE, FALSE, FALSE, FALSE, 0},
    {"DisabledWithSixKeepsTheCheckedPicture", 6, TRUE, FALSE, FALSE, FALSE, 3},
    {"DisabledUncheckedWithEight", 8, FALSE, FALSE, FALSE, FALSE, 6},
    {"DisabledCheckedWithEight", 8, TRUE, TRUE, FALSE, FALSE, 7},
};

// The row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(States, CheckStripTest, ::testing::ValuesIn(kStripRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A strip with fewer pictures than the state asks for draws none for that
// state (never reads past the vector) and says so once per button.
TEST_F(CheckButtonTest, StripIndexPastThePicturesIsRefusedAndLoggedOnce) {
  tarnic_test::LogSandbox sandbox;
  olvo::DebugOutputCapture out;
  auto picture = Solid(14, 14, 0x00C000);
  SCheckButton box;
  box.type = SButton::kToggleStrip;
  // Fills the vector directly, since SetImagesEx takes at least six pictures. The valid indices
  // are 0 to 3.
  box.images = {picture.get(), picture.get(), picture.get(), picture.get()};
  box.SetText(L"Mute", 112, 0xFFFFFF);
  Create(box);
  EXPECT_EQ(At(10 + 7, 10 + 15), 0x00C000u);  // index 0
  box.selected = TRUE;
  box.hover = TRUE;  // index 4: past the four pictures
  EXPECT_EQ(At(10 + 7, 10 + 15), kRoot);
  // Index 5 is a second bad index on the same button. The count below still expects one line, so
  // the report is limited per button and not per index.
  box.pressed = TRUE;  // index 5
  Show(root, *frame);
  size_t lines = 0;
  for (const std::string& line : out.Lines()) lines += line.find("among its 4") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1u) << out.Text();
}

}  // namespace
