/*
 * Checks the styled button: its picture paths, text colours and fonts, width fitting, the look of
 * each state, the hover fade and clicks. The fixture points the image loader at the resource
 * folder and puts a root window in a frame with a fake clock; its Create helper then adds a button
 * at (10, 10). A test sets the style before that call, because the pictures are chosen when the
 * button is created. Looks are judged by painting the frame and reading pixels, and fades by
 * moving the clock and stepping the animations by hand.
 */
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/SDC.h"
#include "framework/SFrameImageSet.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/TarnicButton.h"

namespace {

namespace fs = std::filesystem;
using controlstest::ColorOf;
using rendertest::Pixel;

// The resource painter's colour of a face (see tools/res-painter).
constexpr COLORREF kStyle1Normal = 0xF4F4F4;
// Written as 0xRRGGBB, while a COLORREF holds red in its low byte. These values must pass through
// Painted before they are compared: 0xE8F1FB becomes 0xFBF1E8.
constexpr COLORREF kStyle1Over = 0xE8F1FB;
constexpr COLORREF kGrayNormal = 0x9E9E9E;
constexpr COLORREF kUpdateNor = 0x1E88E5;

// COLORREF from the painter's 0xRRGGBB.
COLORREF Painted(unsigned rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST(TarnicButtonPaths, ComposedPathsOfTheStyles) {
  struct Row {
    int style;
    // Style 1 has 12 pictures, in groups of left, middle and right for each state. Index 3 is thus
    // the left part of the second group, the "over" one. Style 5 has a single picture for each
    // state, 4 in all.
    size_t first;  // index in the style's list
    std::vector<const wchar_t*> paths;
  };
  const Row rows[] = {
      {1, 3,
       {L"\\res\\Common\\btn\\btn_w_left_over.png", L"\\res\\Common\\btn\\btn_w_middle_over.png",
        L"\\res\\Common\\btn\\btn_w_right_over.png"}},
      {5, 0, {L"\\res\\Common\\btn\\outlook_btn_nor.png"}},
      {7, 2, {L"\\res\\Common\\btn\\btn_cancel_click.png"}},
      {9, 0, {L"\\res\\home\\btn_home_left_normal.png"}},
      {10, 9, {L"\\res\\Window\\window_menu_sel_left_nor.png"}},
      {12, 9, {L"\\res\\Common\\btn\\btn_home_update_left_nor.png"}},
      {13, 11, {L"\\res\\Common\\btn\\btn_home_title_update_right_nor.png"}},
      {16, 1, {L"\\res\\Common\\btn\\btn_gray_over.png"}},
  };
  for (const Row& row : rows) {
    const std::vector<CString> paths = TarnicButton::StylePicturePaths(row.style);
    for (size_t i = 0; i < row.paths.size(); ++i) {
      // Stops the test before the next line could index past the end of a list that is too short.
      ASSERT_LT(row.first + i, paths.size()) << "style " << row.style;
      EXPECT_EQ(paths[row.first + i], CString(row.paths[i])) << "style " << row.style;
    }
  }
  EXPECT_TRUE(TarnicButton::StylePicturePaths(0).empty());
  EXPECT_EQ(TarnicButton::StylePicturePaths(1).size(), 12u);
  EXPECT_EQ(TarnicButton::StylePicturePaths(5).size(), 4u);
}

// Windows finds a file whatever the case of its name, but a case-sensitive file system does not,
// so the composed paths have to match the painted files letter by letter.
TEST(TarnicButtonPaths, EveryStylePictureIsPaintedWithItsExactCase) {
  for (const CString& path : TarnicButton::AllPicturePaths()) {
    std::string relative = path.ToUtf8();
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    // substr(1) drops the leading slash. With it the right side would be an absolute path, and the
    // / operator would discard the folder on the left.
    EXPECT_TRUE(fs::exists(fs::path(OLVO_RES_PARENT_DIR) / relative.substr(1))) << relative;
  }
}

class TarnicButtonTest : public controlstest::ControlTest {
 protected:
  // The program folder is set before a button exists, as the picture paths begin at "\res" and are
  // looked up below it.
  TarnicButtonTest() {
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    frame = MakeFrame(root, 500, 120);
  }
  // Expects button.style to be set already. A failed ASSERT here leaves this helper but not the
  // calling test, which goes on with an uncreated button.
  void Create(TarnicButton& button, const wchar_t* text, double width = 120, double height = 30) {
    button.SetStyle(text);
    const SMargin m(10, 10, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(button.Create(L"button", &root, &m, &s));
  }
  // Paints the frame anew on each call. Coordinates are the window's, so a point inside the button
  // is 10 more than in the button itself.
  COLORREF At(int x, int y) { return ColorOf(Pixel(Show(root, *frame), x, y)); }
  // The darkest pixel of the caption area, the text's colour for light
  // faces.
  COLORREF TextInk(TarnicButton& button, COLORREF face) {
    const SSize size = button.GetSize();
    return controlstest::FarthestFrom(Show(root, *frame), 10, 10, 10 + static_cast<int>(size.width),
                                      10 + static_cast<int>(size.height), face);
  }
  // The box is far wider than the captions measured with it, so it does not limit their width.
  static double TextWidth(const wchar_t* text, int fontId) {
    const SRect box(0, 0, 1000, 1000);
    return SDC::MeasureText(fontId, text, &box, 0, FALSE).Width();
  }

  // Declared before the frame and so destroyed after it: the frame is built on this window and
  // must go first.
  SColorWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(TarnicButtonTest, StyleTableColoursAndFonts) {
  struct Row {
    int style;
    // The fourth is the colour of disabled text: the 0xC5C5C5 of style 1 is what the test of a
    // disabled, hovered button finds on the screen.
    COLORREF colors[4];
    int font;
  };
  const Row rows[] = {
      {0, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xDBDBDB}, 115}, {1, {0x2197E0, 0x1F8FD5, 0x1F8FD5, 0xC5C5C5}, 115},
      {9, {0x555353, 0x555353, 0x555353, 0x555353}, 114}, {8, {0xFFFFFF, 0xFEE3A1, 0xFEE3A1, 0xFBF6F3}, 113},
      {16, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xE0E8EC}, 119}, {-1, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xE0E8EC}, 119},
  };
  for (const Row& row : rows) {
    TarnicButton button;
    button.style = row.style;
    // Font and colours are taken from the style number in this call; assigning the style alone
    // does not bring them. An unknown style such as -1 gets the same as style 16 here.
    button.SetStyle(CString());
    EXPECT_EQ(button.GetFontId(), row.font) << row.style;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(button.GetTextColors()[i], row.colors[i]) << row.style << " " << i;
  }
  EXPECT_EQ(TarnicButton::TextInset(13), 15);
  EXPECT_EQ(TarnicButton::TextInset(12), 15);
  EXPECT_EQ(TarnicButton::TextInset(10), 13);
  EXPECT_EQ(TarnicButton::TextInset(8), 12);
  // The space used for fitting is a value of its own: 15 for style 8, whose text inset is 12.
  EXPECT_EQ(TarnicButton::FittingSpace(8), 15);
}

// The width the caption needs: the text, two units for the rounding of its
// box to pixels, and the style's inset on each side.
double Needed(const wchar_t* text, int fontId, int style) {
  // A caption 40.3 wide in style 1 needs 41 + 2 + 2 * 15 = 73.
  const SRect box(0, 0, 1000, 1000);
  return std::ceil(SDC::MeasureText(fontId, text, &box, 0, FALSE).Width()) + 2 + 2 * TarnicButton::TextInset(style);
}

TEST_F(TarnicButtonTest, WidthFitting) {
  const double w1 = TextWidth(L"Update", 115);
  const double w10 = TextWidth(L"Update", 119);
  const wchar_t* const kLong = L"Check for updates now and install every waiting update for the earbuds";
  struct Row {
    int style;
    BOOL autoWidth;
    double requested;
    const wchar_t* text;
    double expected;
  };
  // The fitting's width, never below what the caption needs.
  const auto fitted = [](double width, double needed) { return std::max(width < 50 ? 50 : width, needed); };
  // With a caption 40.3 wide, the fitting of style 1 gives floor(70.3) = 70, and the 73 the
  // caption needs wins. A caption only 10 wide would need 42 and get the lower limit of 50.
  const Row rows[] = {
      {1, TRUE, 0, L"Update", fitted(std::floor(w1 + 30), Needed(L"Update", 115, 1))},
      {10, TRUE, 0, L"Update", fitted(std::floor(w10 + 26), Needed(L"Update", 119, 10))},
      {1, TRUE, 100, L"Update", std::max(100.0, Needed(L"Update", 115, 1))},
      {1, TRUE, 400, L"Update", 300},  // the maximum wins over the minimum
      // A caption longer than the maximum widens the button past it.
      {1, TRUE, 0, kLong, Needed(kLong, 115, 1)},
      // Without the fitting: the size given, or the caption's where wider.
      {1, FALSE, 124, L"Update", 124},
      {1, FALSE, 124, kLong, Needed(kLong, 115, 1)},
  };
  for (const Row& row : rows) {
    TarnicButton button;
    button.style = row.style;
    button.autoWidth = row.autoWidth;
    Create(button, row.text, row.requested);
    EXPECT_EQ(button.GetSize().width, row.expected) << row.style << " " << row.requested;
  }
  // Guards on the measured texts: "Update" must be wide enough that the limit of 50 does not
  // decide its rows, and the long caption must really exceed the maximum of 300.
  EXPECT_GT(w1 + 30, 50);
  EXPECT_GT(Needed(kLong, 115, 1), 300);
}

// Two buttons of a footer, 124 wide and 5 apart from x 98: a caption that
// widens one moves both apart around the row's centre.
TEST_F(TarnicButtonTest, ARowKeepsItsCentreAsACaptionWidensIt) {
  TarnicButton first, second;
  first.style = second.style = 12;
  first.SetStyle(L"OK");
  second.SetStyle(L"Cancel the transfer of the tracks");
  // The second button starts at 98 + 124 + 5 = 227, its place in the row as designed.
  const SMargin m1(98, 10, -1, -1), m2(227, 10, -1, -1);
  const SSize s(124, 31);
  ASSERT_TRUE(first.Create(L"first", &root, &m1, &s));
  ASSERT_TRUE(second.Create(L"second", &root, &m2, &s));
  // Takes the designed start, width and gap, not the current ones, so it can be called again after
  // a caption changes. It follows Create, and the Layout after it brings the new places into
  // effect.
  KeepButtonRowCentred({&first, &second}, 98, 124, 5);
  root.Layout();
  SRect a, b;
  first.GetRect(a, kSpaceWindow, TRUE);
  second.GetRect(b, kSpaceWindow, TRUE);
  EXPECT_EQ(a.Width(), 124);
  EXPECT_GT(b.Width(), 124);
  // The designed row is 124 + 5 + 124 = 253 wide, with its centre at 224.5. One unit is allowed
  // for rounding; the gap must stay exactly 5.
  EXPECT_NEAR((a.left + b.right) / 2, 98 + 253 / 2.0, 1.0);
  EXPECT_EQ(b.left - a.right, 5);
  // Captions that fit leave the row as designed.
  second.SetStyle(L"No");
  KeepButtonRowCentred({&first, &second}, 98, 124, 5);
  root.Layout();
  first.GetRect(a, kSpaceWindow, TRUE);
  second.GetRect(b, kSpaceWindow, TRUE);
  EXPECT_EQ(a.left, 98);
  EXPECT_EQ(b.left, 227);
}

TEST_F(TarnicButtonTest, LongCaptionGetsAnAutomaticToolTip) {
  TarnicButton button;
  button.style = 1;
  Create(button, L"Check for updates now and install every waiting update", 80);
  // The cast gives null for a missing tooltip as well as for one of another type, so both fail
  // here.
  EXPECT_NE(dynamic_cast<SAutoToolTipContent*>(button.GetToolTipContent()), nullptr);
}

TEST_F(TarnicButtonTest, Style0DrawsNoPictureAndWhiteText) {
  // A black ground makes the white caption measurable and shows through where the button draws no
  // picture.
  root.color = 0x000000;
  TarnicButton button;
  Create(button, L"OK");
  EXPECT_TRUE(button.PictureSets()[0] == nullptr);
  EXPECT_EQ(At(12, 12), 0x000000u);
  EXPECT_EQ(TextInk(button, 0x000000), 0xFFFFFFu);
}

TEST_F(TarnicButtonTest, PicturesPerState) {
  struct Row {
    const char* name;
    int style;
    BOOL enabled;
    BOOL hover;
    BOOL pressed;
    // Releases the third picture set, the pressed one, after creation, to get a button that has
    // none for that state.
    bool dropPressedSet;
    COLORREF face;  // at (50, 25): the middle slice
  };
  const Row rows[] = {
      {"style1 normal", 1, TRUE, FALSE, FALSE, false, Painted(kStyle1Normal)},
      {"style1 hover", 1, TRUE, TRUE, FALSE, false, Painted(kStyle1Over)},
      {"held without pressed pictures shows hover", 1, TRUE, TRUE, TRUE, true, Painted(kStyle1Over)},
      {"disabled while hovered shows hover", 1, FALSE, TRUE, FALSE, false, Painted(kStyle1Over)},
      {"style10 disabled shows nor", 10, FALSE, FALSE, FALSE, false, Painted(0x2B2B2B)},
      {"style12 disabled shows nor", 12, FALSE, FALSE, FALSE, false, Painted(kUpdateNor)},
      {"style13 disabled shows nor", 13, FALSE, FALSE, FALSE, false, Painted(0xFFFFFF)},
      {"style1 disabled shows dim", 1, FALSE, FALSE, FALSE, false, Painted(0xEDEDED)},
      {"style16 gray", 16, TRUE, FALSE, FALSE, false, Painted(kGrayNormal)},
  };
  for (const Row& row : rows) {
    TarnicButton button;
    button.style = row.style;
    // Without a caption no glyph can cover the pixel that is read.
    Create(button, L"");
    if (row.dropPressedSet) {
      const_cast<SFrameImageSet*>(button.PictureSets()[2])->Release();
    }
    button.SetEnabled(row.enabled);
    // Set directly and not through OnMouseEnter, which would start the fade and give a colour
    // between two pictures.
    button.hover = row.hover;
    button.pressed = row.pressed;
    EXPECT_EQ(At(50, 25), row.face) << row.name;
  }
}

// A caption too long for the button's size widens it: the caption shows
// whole, the style's text inset kept on each side.
TEST_F(TarnicButtonTest, TextInsetPerStyle) {
  struct Row {
    int style;
    int inset;
  };
  const Row rows[] = {{10, 13}, {8, 12}, {1, 15}, {13, 15}, {12, 15}};
  for (const Row& row : rows) {
    TarnicButton button;
    button.style = row.style;
    button.backgroundColor = 0xFFFFFF;
    // Created empty at 120 wide, so the widening has to come from the SetText call below.
    Create(button, L"", 120, 30);
    // The same colour for all four states, so the scan finds the ink whatever state the button is
    // in.
    button.SetText(L"WWWWWWWWWWWWWWW", 119, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0);
    const double width = button.GetSize().width;
    EXPECT_GT(width, 120) << row.style;
    cairo_surface_t* shown = Show(root, *frame);
    int first = -1;
    int last = -1;
    // Goes 10 past the button's right edge, so that text running out of it would be found too. A
    // column counts as soon as one of its pixels is near the text colour.
    for (int x = 10; x < 20 + width; ++x) {
      for (int y = 12; y < 38; ++y) {
        if (controlstest::Distance(ColorOf(Pixel(shown, x, y)), 0x0000FF) > 120) continue;
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
    ASSERT_GE(first, 0) << row.style;
    // The ink starts at the inset (a glyph's side bearing and the unit the
    // button keeps for rounding at most 3 more) and ends before the inset on
    // the right.
    EXPECT_GE(first - 10, row.inset) << row.style;
    // The 10 turns window into button coordinates. For an inset of 15 and a width of 300 the ink
    // may start at 15 to 18 and must end at 280 to 284.
    EXPECT_LE(first - 10, row.inset + 3) << row.style;
    EXPECT_LT(last - 10, width - row.inset) << row.style;
    // The whole text ends as near the right inset as it starts from the left.
    EXPECT_GE(last - 10, width - row.inset - 5) << row.style;
  }
}

TEST_F(TarnicButtonTest, DisabledWhileHoveredUsesTheDisabledTextColour) {
  TarnicButton button;
  button.style = 1;
  Create(button, L"Update");
  button.SetEnabled(FALSE);
  button.hover = TRUE;
  // The two looks part here: the face is the hover picture, but the text takes the disabled
  // colour.
  EXPECT_EQ(TextInk(button, Painted(kStyle1Over)), 0xC5C5C5u);
}

TEST_F(TarnicButtonTest, SinglePictureAtNaturalSizeInTheTopLeftCorner) {
  root.color = 0x000000;
  TarnicButton button;
  button.style = 16;
  Create(button, L"", 160, 60);
  EXPECT_EQ(At(12, 20), Painted(kGrayNormal));
  // 85 is inside the button's 160 but beyond the picture, which is neither stretched nor repeated.
  EXPECT_EQ(At(10 + 85, 20), 0x000000u);  // the picture is 80 wide
  EXPECT_EQ(At(50, 10 + 45), 0x000000u);  // and 30 high
}

TEST_F(TarnicButtonTest, StyleSetAfterCreateKeepsThePictures) {
  TarnicButton button;
  button.style = 1;
  Create(button, L"");
  button.style = 16;
  // A later style changes the text's looks, but the face is still that of style 1, loaded at
  // creation.
  button.SetStyle(CString());
  EXPECT_EQ(At(50, 25), Painted(kStyle1Normal));
}

TEST_F(TarnicButtonTest, EnterThenLeaveWithinTheFadeEndsOnThePlainLook) {
  TarnicButton button;
  button.style = 1;
  Create(button, L"");
  button.OnMouseEnter();
  EXPECT_TRUE(button.IsAnimationRunning(TarnicButton::kHoverFadeAnimation));
  // Moving the clock alone changes nothing on the button; StepAnimations applies the time that has
  // passed. The leave comes 100 into the fade, and 250 more must be enough to finish it.
  host.AdvanceClock(100);
  button.StepAnimations();
  button.OnMouseLeave();
  host.AdvanceClock(250);
  button.StepAnimations();
  EXPECT_FALSE(button.IsAnimationRunning(TarnicButton::kHoverFadeAnimation));
  EXPECT_EQ(At(50, 25), Painted(kStyle1Normal));
}

TEST_F(TarnicButtonTest, AClickDuringTheHoverFadeCounts) {
  TarnicButton button;
  button.style = 1;
  Create(button, L"Go");
  class Counter : public IButtonDelegate {
   public:
    void Button_Clicked(SButton*) override { ++clicks; }
    int clicks = 0;
  } counter;
  button.owner = &counter;
  const HWND hwnd = frame->GetSafeHwnd();
  // The move arrives first and by itself, so that the button is hovered and fading. The assertion
  // below makes sure of that before the click is sent to the same point.
  host.PostMouse(hwnd, WM_MOUSEMOVE, 40, 20);
  Pump();
  ASSERT_TRUE(button.IsAnimationRunning(TarnicButton::kHoverFadeAnimation));
  host.Click(hwnd, 40, 20);
  Pump();
  EXPECT_EQ(counter.clicks, 1);
}

TEST_F(TarnicButtonTest, DestroyedMidFade) {
  auto button = std::make_unique<TarnicButton>();
  button->style = 1;
  Create(*button, L"Go");
  button->OnMouseEnter();
  host.AdvanceClock(100);
  button->StepAnimations();
  // The button goes while its fade is under way and the root window lives on. Letting the rest of
  // the fade's time pass and painting once more must not touch it. There is nothing to compare:
  // the test passes by getting to its end.
  button.reset();
  RunFor(300);
  Show(root, *frame);
}

}  // namespace
