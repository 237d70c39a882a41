/*
 * Draws image buttons, link buttons and hyperlinks into a small frame and checks their pixels,
 * sizes, clicks and hover fades. A test sets up a control, creates it at (10, 10) under a shared
 * root window, changes its state directly or through posted mouse input, and then renders the
 * frame to read colours back. Posted input takes effect only when Pump runs, and fades move on
 * only when the fake clock advances and the animations are stepped. Pictures are handed over as
 * raw pointers, so the tests keep them alive longer than the buttons that draw them.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "FakeDesktop.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/HoverFade.h"
#include "framework/controls/SImageButton.h"
#include "framework/host/IWindowHost.h"
#include "tarnic/Desktop.h"

namespace {

using controlstest::ColorOf;
using rendertest::Pixel;

// The root's colour differs from kBack, so a pixel tells whether it belongs to a button's own
// background or to the window behind it.
constexpr COLORREF kImageRoot = 0x202020;
constexpr COLORREF kBack = 0xFFFFFF;

std::unique_ptr<SImage> SolidPicture(int width, int height, COLORREF c) {
  return controlstest::SolidPicture(width, height, c);
}

class ButtonFixture : public controlstest::ControlTest {
 protected:
  ButtonFixture() {
    root.color = kImageRoot;
    frame = MakeFrame(root, 400, 120);
  }
  // Renders the whole frame again on each call, so the result reflects state changed just before.
  COLORREF At(int x, int y) { return ColorOf(Pixel(Show(root, *frame), x, y)); }
  HWND Hwnd() { return frame->GetSafeHwnd(); }
  // The pixel of the area that differs most from `face`.
  COLORREF Ink(int left, int top, int right, int bottom, COLORREF face) {
    // Text pixels at the edge of a glyph are blended with the face, so the farthest colour is the
    // one the text was drawn in.
    return controlstest::FarthestFrom(Show(root, *frame), left, top, right, bottom, face);
  }

  // Declared before `frame`, which is built on it, and therefore destroyed after it.
  SColorWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
};

class Clicks : public IButtonDelegate {
 public:
  void Button_Clicked(SButton*) override { ++count; }
  int count = 0;
};

// -------------------------------------------------------------- image button

class ImageButtonTest : public ButtonFixture {
 protected:
  // Places the button at x 10..70 and y 10..50 of the frame. The coordinates in the tests below
  // count on this.
  void Create(SImageButton& button) {
    const SMargin m(10, 10, -1, -1);
    const SSize s(60, 40);
    ASSERT_TRUE(button.Create(&root, L"image", &m, &s));
  }
};

TEST_F(ImageButtonTest, PicturesPerStateAndTheirFallbacks) {
  constexpr COLORREF kNormal = 0x00A000, kHover = 0xA00000, kPressed = 0x0000A0, kDisabled = 0x606060;
  // Declared outside the loop because each button holds only pointers to them.
  auto normal = SolidPicture(20, 20, kNormal);
  auto over = SolidPicture(20, 20, kHover);
  auto held = SolidPicture(20, 20, kPressed);
  auto dim = SolidPicture(20, 20, kDisabled);
  struct Row {
    const char* name;
    bool hasHover, hasPressed, hasDisabled;
    BOOL hover, pressed, enabled;
    COLORREF centre;
  };
  // A pressed button falls back to the hover picture and then to the normal one, even when it
  // isn't hovered. A disabled button falls back to normal, but hovering takes precedence over
  // being disabled.
  const Row rows[] = {
      {"normal", true, true, true, FALSE, FALSE, TRUE, kNormal},
      {"hover", true, true, true, TRUE, FALSE, TRUE, kHover},
      {"hover without a hover picture shows normal", false, true, true, TRUE, FALSE, TRUE, kNormal},
      {"pressed", true, true, true, TRUE, TRUE, TRUE, kPressed},
      {"pressed without a pressed picture shows hover", true, false, true, FALSE, TRUE, TRUE, kHover},
      {"pressed with neither shows normal", false, false, true, FALSE, TRUE, TRUE, kNormal},
      {"disabled", true, true, true, FALSE, FALSE, FALSE, kDisabled},
      {"disabled while hovered shows hover", true, true, true, TRUE, FALSE, FALSE, kHover},
      {"disabled without a disabled picture shows normal", true, true, false, FALSE, FALSE, FALSE, kNormal},
  };
  for (const Row& row : rows) {
    SImageButton button;
    button.SetImage(0, normal.get(), row.hasHover ? over.get() : nullptr, row.hasPressed ? held.get() : nullptr,
                    row.hasDisabled ? dim.get() : nullptr);
    Create(button);
    // The flags are written directly, without mouse events, so that a row can combine states
    // freely, such as hovered and disabled.
    button.hover = row.hover;
    button.pressed = row.pressed;
    button.SetEnabled(row.enabled);
    EXPECT_EQ(At(40, 30), row.centre) << row.name;  // 20 x 20 centred in 60 x 40: (30..50, 20..40)
    EXPECT_EQ(At(12, 12), kBack) << row.name;
  }
}

TEST_F(ImageButtonTest, StateCycleDrawsEveryStateAtState0sPositions) {
  constexpr COLORREF kFirst = 0x00A000, kSecond = 0xA000A0;
  auto first = SolidPicture(20, 20, kFirst);
  auto second = SolidPicture(10, 10, kSecond);  // smaller: still at state 0's corner
  SImageButton button;
  button.SetStateCount(2);
  button.SetImage(0, first.get(), nullptr, nullptr, nullptr);
  button.SetImage(1, second.get(), nullptr, nullptr, nullptr);
  // With two states the valid indices are 0 and 1.
  button.SetImage(2, second.get(), second.get(), second.get(), second.get());  // past the count: ignored
  Create(button);
  // Centring the first picture gives (60 - 20) / 2 = 20 and (40 - 20) / 2 = 10, relative to the
  // button.
  EXPECT_EQ(button.Position(SImageButton::kNormal), SPoint(20, 10));
  Clicks clicks;
  button.owner = &clicks;
  host.Click(Hwnd(), 40, 30);
  Pump();
  EXPECT_EQ(button.stateIndex, 1);
  // The 10 x 10 picture keeps that corner and covers x 30..40, y 20..30 of the frame, so this is
  // its first pixel. Centred by its own size it would start at (35, 25) and this pixel would show
  // the background.
  EXPECT_EQ(At(10 + 20, 10 + 10), kSecond);
  EXPECT_EQ(At(10 + 35, 10 + 25), kBack);  // where only the larger first picture reached
  host.Click(Hwnd(), 40, 30);
  Pump();
  // The second click wraps from the last state back to 0.
  EXPECT_EQ(button.stateIndex, 0);
  EXPECT_EQ(At(10 + 35, 10 + 25), kFirst);
  EXPECT_EQ(clicks.count, 2);
}

TEST_F(ImageButtonTest, ANewStateCountDropsThePictures) {
  auto normal = SolidPicture(20, 20, 0x00A000);
  SImageButton button;
  button.SetImage(0, normal.get(), nullptr, nullptr, nullptr);
  // Pictures have to be set after the count, because changing the count discards them.
  button.SetStateCount(3);
  Create(button);
  EXPECT_EQ(At(40, 30), kBack);
  // With three states, 3 and -1 are both out of range and leave the index as it was.
  button.SetStateIndex(3);
  button.SetStateIndex(-1);
  EXPECT_EQ(button.stateIndex, 0);
}

TEST_F(ImageButtonTest, CaptionInTheHoverColourWhileHovered) {
  SImageButton button;
  button.caption = L"Close";
  button.captionFontId = 113;
  button.captionColor = 0x0000C0;
  button.captionHoverColor = 0xC00000;
  Create(button);
  // The button has no picture, so the caption is the only thing that stands out from the
  // background.
  EXPECT_EQ(Ink(10, 10, 70, 50, kBack), 0x0000C0u);
  button.hover = TRUE;
  EXPECT_EQ(Ink(10, 10, 70, 50, kBack), 0xC00000u);
}

TEST_F(ImageButtonTest, EnterThenLeaveWithinTheFadeEndsOnThePlainLook) {
  constexpr COLORREF kNormal = 0x00A000, kHover = 0xA00000;
  auto normal = SolidPicture(20, 20, kNormal);
  auto over = SolidPicture(20, 20, kHover);
  SImageButton button;
  button.SetImage(0, normal.get(), over.get(), nullptr, nullptr);
  Create(button);
  button.OnMouseEnter();
  EXPECT_TRUE(button.IsAnimationRunning(hoverfade::kAnimation));
  // Advancing the clock alone changes nothing in the button; StepAnimations makes it take in the
  // new time. The leave then arrives while the enter fade is still under way.
  host.AdvanceClock(100);
  button.StepAnimations();
  button.OnMouseLeave();
  host.AdvanceClock(250);
  button.StepAnimations();
  // The fade is over at most 250 ms after the leave, and no hover colour may remain in the
  // picture.
  EXPECT_FALSE(button.IsAnimationRunning(hoverfade::kAnimation));
  EXPECT_EQ(At(40, 30), kNormal);
}

TEST_F(ImageButtonTest, DestroyedMidFade) {
  auto normal = SolidPicture(20, 20, 0x00A000);
  auto button = std::make_unique<SImageButton>();
  button->SetImage(0, normal.get(), nullptr, nullptr, nullptr);
  Create(*button);
  button->OnMouseEnter();
  host.AdvanceClock(100);
  button->StepAnimations();
  // Destroys the button while its fade is running. The time and the drawing that follow would
  // reach the dead button if the window tree or a timer still referred to it; the test passes by
  // getting through them.
  button.reset();
  RunFor(300);
  Show(root, *frame);
}

// --------------------------------------------------------------- link button

class LinkButtonTest : public ButtonFixture {
 protected:
  // The box is far wider than the texts used here, so the result is their natural width in font
  // 113.
  static double TextWidth(const wchar_t* text) {
    const SRect box(0, 0, 1000, 1000);
    return SDC::MeasureText(113, text, &box, 0, FALSE).Width();
  }
};

TEST_F(LinkButtonTest, AutoSizeBetweenTheLimits) {
  const wchar_t* kLong = L"Read the privacy statement of the earbuds companion before you continue";
  // The long text must clearly exceed the maximum of 250, otherwise its row would not exercise the
  // limit.
  ASSERT_GT(TextWidth(kLong), 300);
  auto icon = SolidPicture(16, 16, 0x00A000);
  struct Row {
    const char* name;
    const wchar_t* text;
    double created;
    bool withIcon;
    double width;
    BOOL toolTip;
  };
  // Icon width 16, a gap of 5, and the text width plus 2, rounded. A text 24.6 wide would give 16
  // + 5 + 27 = 48.
  const double withIcon = std::lround(16 + 5 + std::lround(TextWidth(L"Help") + 2));
  // The width given at creation acts as a lower limit: 120 stays 120 although the text is shorter,
  // but 400 is cut to the maximum of 250. A tooltip is expected only where the text itself doesn't
  // fit, so the last row has none despite its reduced width.
  const Row rows[] = {
      {"one letter: the minimum", L"i", 0, false, 30, FALSE},
      {"long: the maximum", kLong, 0, false, 250, TRUE},
      {"created 120 wide: never narrower", L"Help", 120, false, 120, FALSE},
      {"icon and gap added", L"Help", 0, true, std::max(30.0, withIcon), FALSE},
      {"maximum wins over the minimum", L"Help", 400, false, 250, FALSE},
  };
  for (const Row& row : rows) {
    SLinkButton link;
    link.SetLinkStyle();
    link.text = row.text;
    link.autoSize = TRUE;
    link.maxWidth = 250;
    if (row.withIcon) link.icons[0] = icon.get();
    const SMargin m(10, 10, -1, -1);
    const SSize s(row.created, 24);
    ASSERT_TRUE(link.Create(&root, L"link", &m, &s));
    EXPECT_EQ(link.GetSize().width, row.width) << row.name;
    auto* tip = dynamic_cast<SAutoToolTipContent*>(link.GetToolTipContent());
    ASSERT_NE(tip, nullptr) << row.name;
    // The tooltip's state is brought up to date here, before HasToolTip is asked.
    tip->Update();
    EXPECT_EQ(link.HasToolTip(), row.toolTip) << row.name;
  }
}

// The long text is cut with an ellipsis: a different ending changes
// nothing that shows.
TEST_F(LinkButtonTest, LongTextIsCutShort) {
  SLinkButton link;
  link.SetLinkStyle();
  link.text = L"Read the privacy statement of the earbuds companion before you continue";
  link.autoSize = TRUE;
  link.maxWidth = 250;
  const SMargin m(10, 10, -1, -1);
  const SSize s(0, 24);
  ASSERT_TRUE(link.Create(&root, L"link", &m, &s));
  std::vector<uint32_t> before;
  cairo_surface_t* shown = Show(root, *frame);
  // Covers the link's full area, 250 x 24 pixels from (10, 10). The second pass must walk it in
  // the same order, as `i` simply counts along.
  for (int y = 10; y < 34; ++y) {
    for (int x = 10; x < 260; ++x) before.push_back(Pixel(shown, x, y));
  }
  link.text = L"Read the privacy statement of the earbuds companion before you go on";
  shown = Show(root, *frame);
  size_t differing = 0;
  size_t i = 0;
  for (int y = 10; y < 34; ++y) {
    for (int x = 10; x < 260; ++x) differing += Pixel(shown, x, y) != before[i++] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u);
  // Without this check, a link that drew no text at all would also pass the comparison. Ink in the
  // last 20 columns shows that the text fills the width.
  EXPECT_GT(rendertest::CountInk(shown, 240, 10, 260, 34, 0xFF000000u | kBack), 0);  // text up to the end
}

TEST_F(LinkButtonTest, ColourPerState) {
  struct Row {
    const char* name;
    BOOL hover, pressed, enabled;
    COLORREF colour;
  };
  // Pressed returns to the normal colour even under the pointer. Disabled takes precedence over
  // hover here, the reverse of the image button's pictures.
  const Row rows[] = {
      {"normal", FALSE, FALSE, TRUE, 0x25A8F9},
      {"hover", TRUE, FALSE, TRUE, 0x1F8FD5},
      {"pressed", TRUE, TRUE, TRUE, 0x25A8F9},
      {"disabled", FALSE, FALSE, FALSE, 0x2197E0},
      {"disabled while hovered", TRUE, FALSE, FALSE, 0x2197E0},
  };
  for (const Row& row : rows) {
    SLinkButton link;
    link.SetLinkStyle();
    link.text = L"Help";
    const SMargin m(10, 10, -1, -1);
    const SSize s(80, 24);
    ASSERT_TRUE(link.Create(&root, L"link", &m, &s));
    link.hover = row.hover;
    link.pressed = row.pressed;
    link.SetEnabled(row.enabled);
    EXPECT_EQ(Ink(10, 10, 90, 34, kBack), row.colour) << row.name;
  }
}

TEST_F(LinkButtonTest, IconPerState) {
  constexpr COLORREF kNormal = 0x00A000, kHover = 0xA00000, kDisabled = 0x606060;
  auto normal = SolidPicture(12, 12, kNormal);
  auto over = SolidPicture(12, 12, kHover);
  auto dim = SolidPicture(12, 12, kDisabled);
  struct Row {
    const char* name;
    bool hasHover, hasDisabled;
    BOOL hover, pressed, enabled;
    COLORREF at;
  };
  // Hover and pressed have no fallback: without their own icon none is drawn. Only disabled falls
  // back to the normal icon.
  const Row rows[] = {
      {"normal", true, true, FALSE, FALSE, TRUE, kNormal},
      {"hover", true, true, TRUE, FALSE, TRUE, kHover},
      {"hover without hover icon: none", false, true, TRUE, FALSE, TRUE, kBack},
      {"pressed without pressed icon: none", true, true, TRUE, TRUE, TRUE, kBack},
      {"disabled", true, true, FALSE, FALSE, FALSE, kDisabled},
      {"disabled without disabled icon: normal", true, false, FALSE, FALSE, FALSE, kNormal},
  };
  for (const Row& row : rows) {
    SLinkButton link;
    link.SetLinkStyle();
    link.text = L"Help";
    // The slots are 0 for normal, 1 for hover and 3 for disabled. Slot 2, for pressed, stays empty
    // in every row.
    link.icons[0] = normal.get();
    if (row.hasHover) link.icons[1] = over.get();
    if (row.hasDisabled) link.icons[3] = dim.get();
    const SMargin m(10, 10, -1, -1);
    const SSize s(80, 24);
    ASSERT_TRUE(link.Create(&root, L"link", &m, &s));
    link.hover = row.hover;
    link.pressed = row.pressed;
    link.SetEnabled(row.enabled);
    EXPECT_EQ(At(10 + 5, 10 + 12), row.at) << row.name;  // rows 6..17 of 24
  }
}

TEST_F(LinkButtonTest, ClickReachesTheOwnerAndHoverFades) {
  SLinkButton link;
  link.SetLinkStyle();
  link.text = L"Help";
  const SMargin m(10, 10, -1, -1);
  const SSize s(80, 24);
  ASSERT_TRUE(link.Create(&root, L"link", &m, &s));
  Clicks clicks;
  link.owner = &clicks;
  // The move has to be pumped before the click so that the fade is seen to start from hovering
  // alone.
  host.PostMouse(Hwnd(), WM_MOUSEMOVE, 30, 20);
  Pump();
  EXPECT_TRUE(link.IsAnimationRunning(hoverfade::kAnimation));
  host.Click(Hwnd(), 30, 20);
  Pump();
  EXPECT_EQ(clicks.count, 1);
}

// ------------------------------------------------------------ hyperlink

using controlstest::FakeDesktop;

class HyperlinkTest : public ButtonFixture {
 protected:
  // The desktop services are global, so the destructor takes the fake out again for the tests that
  // follow.
  HyperlinkTest() { tarnic::SetDesktopServices(desktop); }
  ~HyperlinkTest() override { tarnic::SetDesktopServices(nullptr); }
  // Each state gets a distinct colour, so a wrong choice shows in the pixels. A fallback program
  // is set by the test before this call.
  void Create(SHyperlinkButton& link) {
    link.text = L"olvo.example/support";
    link.address = L"https://olvo.example/support";
    link.SetLinkFont(CreateFontRecord(-12, 400, TRUE));
    link.colors[0] = 0xC00000;
    link.colors[1] = 0x00C000;
    link.colors[2] = 0x0000C0;
    link.colors[3] = 0x800080;
    const SMargin m(10, 10, -1, -1);
    const SSize s(200, 30);
    ASSERT_TRUE(link.Create(&root, L"hyperlink", &m, &s, TRUE));
    Show(root, *frame);  // fits its size to the text
  }
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

TEST_F(HyperlinkTest, AReleaseOpensTheAddressAlsoAfterAPressElsewhere) {
  SHyperlinkButton link;
  Create(link);
  host.Click(Hwnd(), 20, 20);
  Pump();
  ASSERT_EQ(desktop->uris.size(), 1u);
  EXPECT_EQ(desktop->uris[0], "https://olvo.example/support");
  // The press lands outside the link and only the release is over it, which is enough to open the
  // address a second time.
  host.PostMouse(Hwnd(), WM_LBUTTONDOWN, 300, 100, MK_LBUTTON);
  host.PostMouse(Hwnd(), WM_LBUTTONUP, 20, 20);
  Pump();
  EXPECT_EQ(desktop->uris.size(), 2u);
  // The fallback program stays unused as long as the desktop accepts the address.
  EXPECT_TRUE(desktop->started.empty());
}

TEST_F(HyperlinkTest, ARefusedAddressStartsTheFallbackProgramWhenSet) {
  desktop->uriSucceeds = false;
  for (const wchar_t* fallback : {L"", L"/usr/bin/olvo-browser"}) {
    // The fake desktop is shared by both rounds, so the programs recorded in the first must not
    // count in the second.
    desktop->started.clear();
    SHyperlinkButton link;
    link.fallbackProgram = fallback;
    Create(link);
    host.Click(Hwnd(), 20, 20);
    Pump();
    if (link.fallbackProgram.IsEmpty()) {
      EXPECT_TRUE(desktop->started.empty());
    } else {
      ASSERT_EQ(desktop->started.size(), 1u);
      // The address is passed to the program as its single argument.
      EXPECT_EQ(desktop->started[0],
                (std::vector<std::string>{"/usr/bin/olvo-browser", "https://olvo.example/support"}));
    }
  }
}

TEST_F(HyperlinkTest, TheVisitedColourStays) {
  SHyperlinkButton link;
  Create(link);
  // Read after Create has drawn the link once, so this is the size fitted to the text and not the
  // 200 x 30 it was created with.
  const SSize size = link.GetSize();
  const int right = 10 + static_cast<int>(size.width);
  const int bottom = 10 + static_cast<int>(size.height);
  // Compared with the root's colour because a hyperlink, unlike the other buttons here, lets the
  // window behind it show through.
  EXPECT_EQ(Ink(10, 10, right, bottom, kImageRoot), 0xC00000u);
  host.Click(Hwnd(), 20, 20);
  Pump();
  EXPECT_TRUE(link.visited);
  EXPECT_EQ(Ink(10, 10, right, bottom, kImageRoot), 0x800080u);  // under the pointer, visited wins
  // Moves the pointer off the link, to show that the visited colour doesn't depend on hovering.
  host.PostMouse(Hwnd(), WM_MOUSEMOVE, 350, 100);
  Pump();
  EXPECT_EQ(Ink(10, 10, right, bottom, kImageRoot), 0x800080u);
}

TEST_F(HyperlinkTest, SizedToItsTextAndAMoveAsksForTheHand) {
  SHyperlinkButton link;
  Create(link);
  const SRect box(0, 0, 200, 30);
  // Measured in font 113 within the box the link was created with, while the link draws with its
  // own font record. The sizes match only as long as both fonts give the same text extent.
  const SRect text = SDC::MeasureText(113, L"olvo.example/support", &box, 0, FALSE);
  // The width is exactly that of the text; the height has 10 added to it.
  EXPECT_EQ(link.GetSize(), SSize(text.Width(), text.Height() + 10));
  host.PostMouse(Hwnd(), WM_MOUSEMOVE, 20, 20);
  Pump();
  EXPECT_EQ(WindowOf(*frame)->Cursor(), IDC_HAND);
}

}  // namespace
