/*
 * Checks placement, wrapping, timing, drawing and lifetime of the tip window against a fake host,
 * so the tests decide when a timer fires and where the cursor is. A tip goes through fixed stages:
 * SetContent picks a panel and arms the show timer, that timer places the still hidden window, the
 * reveal timer makes it visible and the hide timer takes it away. The fixture's helpers fire these
 * timers by hand and pump the message queue afterwards. All tests reach the tip through the one
 * SToolTipWindow instance, which the fixture destroys after each test. Expected sizes come from
 * measuring the text again and adding margins.
 */
#include <cmath>

#include "RenderTestSupport.h"
#include "WidgetTestSupport.h"
#include "framework/SImage.h"
#include "framework/SShadowTooltipPanel.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"
#include "framework/SToolTipPanel.h"
#include "framework/SToolTipWindow.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

constexpr const wchar_t* kText = L"Copy to the earbuds";

// Holds the widgets and the one-monitor setup that the tests below build on. The UI scale is 1
// unless a test calls SetUIScale, so design units and pixels have the same size in the tests that
// leave it alone.
class ToolTipTest : public widgettest::WidgetTest {
 protected:
  ToolTipTest() {
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    // The edge cases compute with this monitor's right side at 1920 and its bottom at 1080.
    // Changing the size here means changing those expectations too.
    host.SetMonitors({SRect(0, 0, 1920, 1080)});
  }
  ~ToolTipTest() override {
    SToolTipWindow::DestroyInstance();  // its panels hold font records
    ReleaseFonts();
    // The folder is static state of SImage, so it is emptied again to keep this path from leaking
    // into the next test.
    SImage::SetProgramFolder(CString());
  }

  // A frame at the screen's origin with a 40 x 20 owner at (100, 200).
  void MakeOwner() {
    // The frame sits at the screen's origin, so a point inside it has the same numbers in window
    // and screen coordinates. The owner covers (100, 200) to (140, 220), which is why the tests
    // use (110, 205) as a point on it.
    ownerFrame = MakeFrame(root, 400, 300);
    Place(owner, root, SMargin(100, 200, -1, -1), SSize(40, 20));
  }
  // Fetches the instance anew at each use instead of keeping a pointer, because DestroyInstance
  // can run in the middle of a test and the next call then has to reach the new window.
  SToolTipWindow& Tip() { return *SToolTipWindow::GetInstance(); }
  fwtest::FakeHostWindow& TipWindow() { return *WindowOf(Tip()); }
  // The fake window keeps its running timers in a map from id to interval in milliseconds. A
  // missing id means the timer was not started or has been stopped.
  bool Armed(UINT id) { return TipWindow().Timers().count(id) != 0; }
  void Fire(UINT id) {
    // Firing a timer that is not running is a test failure, so each Fire also proves that the
    // previous stage armed it. The assertion leaves only this helper, and the calling test goes
    // on.
    ASSERT_TRUE(TipWindow().FireTimer(id)) << "timer " << id << " is not running";
    Pump();
  }
  void Post(UINT message, WPARAM wParam = 0) {
    // Sends the message through the queue without looking at the timer table. That lets a test
    // deliver a WM_TIMER whose timer is already stopped, which Fire would reject.
    dispatcher().PostMessage(Tip().GetSafeHwnd(), message, wParam, 0);
    Pump();
  }
  // Shows the content's tip with the cursor at `cursor`; the window's
  // rectangle on the screen.
  SRect ShowAt(SToolTipContent& content, const SPoint& cursor) {
    // The cursor is set first because placement uses it, and because a content with a show delay
    // is shown only if the cursor is still on its owner when the show timer fires. Both timers
    // must be armed even for a delay of 0. The content is passed by pointer and has to live as
    // long as its tip is in use.
    host.SetCursorPos(cursor);
    Tip().SetContent(&content);
    Fire(SToolTipWindow::kShowTimer);
    Fire(SToolTipWindow::kRevealTimer);
    return TipWindow().GetWindowRect();
  }
  // The text's size in pixels as the shadow panel measures it at `scale`.
  static SSize TextPixels(const CString& text, double scale, double wrap = 500) {
    // The font has to be created at the scale before it is measured. The wrap width is given in
    // design units and multiplied here, so 500 at scale 2.0 allows 1000 pixels; the result is
    // already in pixels and must not be scaled again.
    SFontRecord* font = GetFont(112);
    CreateScaledFont(font, scale);
    const SRect r(0, 0, wrap * scale, 1000 * scale);
    const SRect m = SDC::CalcTextRect(text, &r, DT_CENTER | DT_VCENTER | DT_WORDBREAK, font, TRUE);
    return SSize(m.Width(), m.Height());
  }

  Probe root;
  Probe owner;
  // Declared after the widgets so that it is destroyed before them: the frame goes while root and
  // owner still exist.
  std::unique_ptr<widgettest::TestFrame> ownerFrame;
};

// ---- placement

struct NormalCase {
  const char* what;
  double scale;
  SPoint cursor;
  // Expected left and top as functions of the panel's pixel size.
  int leftKind;  // 0: cursor + 3s - 10s; 1: monitor right - text width - 12s - 10s
  int topKind;   // 0: cursor + 15s - 10s + 20; 1: monitor bottom - text height - 4s - 10s + 20
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.what; }

class ToolTipPlacementTest : public ToolTipTest, public ::testing::WithParamInterface<NormalCase> {};

// Works out the rectangle from the measured text and compares it with the one the window got. For
// the cursor (1000, 500) at scale 2.0 the left is 1000 + 6 - 20 = 986 and the top 500 + 30 - 20 +
// 20 = 530. The last 20 is not multiplied by the scale.
TEST_P(ToolTipPlacementTest, NormalTipAtTheCursor) {
  const NormalCase& c = GetParam();
  SetUIScale(c.scale);
  const double s = c.scale;
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  const SRect r = ShowAt(content, c.cursor);
  const SSize text = TextPixels(kText, s);
  const double w = text.width + 12 * s;  // the text with its inner margin
  const double h = text.height + 4 * s;
  const double left = c.leftKind == 0 ? c.cursor.x + 3 * s - 10 * s : 1920 - w - 10 * s;
  const double top = c.topKind == 0 ? c.cursor.y + 15 * s - 10 * s + 20 : 1080 - h - 10 * s + 20;
  // The expected position can have a fraction when it depends on the text's size, while the
  // window's position is whole, so the fraction is cut off and not rounded.
  EXPECT_EQ(r.left, std::trunc(left)) << c.what;
  EXPECT_EQ(r.top, std::trunc(top)) << c.what;
  // The panel is the measured text plus margins and frame, in pixels once:
  // never that size multiplied by the scale again.
  EXPECT_NEAR(r.Width(), w + 20 * s, 1) << c.what;
  EXPECT_NEAR(r.Height(), h + 30 * s, 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ToolTipPlacementTest,
    ::testing::Values(NormalCase{"scale 1.0, room around", 1.0, SPoint(1000, 500), 0, 0},
                      NormalCase{"scale 2.0, room around", 2.0, SPoint(1000, 500), 0, 0},
                      NormalCase{"scale 1.0, near the right edge", 1.0, SPoint(1900, 500), 1, 0},
                      NormalCase{"scale 2.0, near the right edge", 2.0, SPoint(1900, 500), 1, 0},
                      NormalCase{"scale 1.0, near the bottom", 1.0, SPoint(600, 1075), 0, 1},
                      NormalCase{"scale 2.0, near the bottom", 2.0, SPoint(600, 1075), 0, 1}),
    olvotest::ParamName());

TEST_F(ToolTipTest, AtScaleOneANormalTipStartsBesideTheCursor) {
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  const SRect r = ShowAt(content, SPoint(1000, 500));
  EXPECT_EQ(r.left, 1003 - 10);
  EXPECT_EQ(r.top, 515 - 10 + 20);
}

// With w as the text and its inner margin, the left is 1920 - w - 10 and the width w + 20, so the
// right side ends at 1930. It is the body that stays on the monitor; the 10 pixels beyond it
// belong to the frame.
TEST_F(ToolTipTest, AtTheRightEdgeTheFrameMarginOverhangsTheMonitor) {
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  const SRect r = ShowAt(content, SPoint(1915, 300));
  EXPECT_NEAR(r.right, 1920 + 10, 1);
}

// Guards against scaling a size that is already in pixels. A text 100 wide gives 100 + 12 + 20 =
// 132 at scale one and 190 + 24 + 40 = 254 at scale two, a ratio of 1.92. Scaling the text and
// inner margin twice would give 468, far beyond the upper bound.
TEST_F(ToolTipTest, TipAtScaleTwoIsNotTwiceTheScaledText) {
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  const double one = ShowAt(content, SPoint(100, 100)).Width();
  // The instance is dropped before the scale changes, so the second tip is built from nothing at
  // scale 2.0 and not from a panel made at 1.0.
  SToolTipWindow::DestroyInstance();
  SetUIScale(2.0);
  const double two = ShowAt(content, SPoint(100, 100)).Width();
  // Fonts grow by 90 % of the scale's increase, margins by the scale.
  EXPECT_GT(two, 1.7 * one);
  EXPECT_LT(two, 2.1 * one);
}

struct TargetCase {
  const char* what;
  int type;
  BOOL rightToLeft;
  // left = target anchor + offset (per type), in terms of PW/PH.
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.what; }

class ToolTipTargetTest : public ToolTipTest, public ::testing::WithParamInterface<TargetCase> {};

// The target spans (100, 200) to (140, 220), while the cursor waits at (5, 5), so a tip placed by
// the cursor would miss these positions clearly. A centred tip stands on the target's top edge
// around x = 120. The side-aligned ones hang 5 below it, at 225, and stick out 5 past the side
// they align to, at 95 or 145.
TEST_P(ToolTipTargetTest, PlacedAgainstTheTarget) {
  const TargetCase& c = GetParam();
  if (c.rightToLeft) SetRightToLeftForLocale(L"ar-AE");
  TarnicToolTipContent content(kText, c.type);
  content.SetShowDelay(0);
  content.SetTargetRect(SRect::FromEdges(100, 200, 140, 220));
  const SRect r = ShowAt(content, SPoint(5, 5));
  const double pw = r.Width();
  const double ph = r.Height();
  // At scale one the frame alone takes 20 pixels of width, so anything wider shows that the text
  // was laid out before the positions are compared.
  ASSERT_GT(pw, 20);
  switch (c.type) {
    case SShadowToolTipContentBase::kCenterAligned:
      EXPECT_NEAR(r.left, 120 - pw / 2, 1) << c.what;
      EXPECT_EQ(r.bottom, 200) << c.what;
      EXPECT_NEAR(r.top, 200 - ph, 1) << c.what;
      break;
    case SShadowToolTipContentBase::kLeftAligned:
    case SShadowToolTipContentBase::kRightAligned: {
      // Right-to-left layout swaps the two sides: a left aligned tip then lines up with the
      // target's right edge, and a right aligned one with its left edge. The inequality of the two
      // booleans is true when exactly one of them holds.
      const bool startLeft = (c.type == SShadowToolTipContentBase::kLeftAligned) != (c.rightToLeft == TRUE);
      EXPECT_EQ(r.top, 225) << c.what;
      if (startLeft)
        EXPECT_EQ(r.left, 95) << c.what;
      else
        EXPECT_NEAR(r.right, 145, 1) << c.what;
      break;
    }
    default:
      FAIL();
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ToolTipTargetTest,
                         ::testing::Values(TargetCase{"centre aligned above", 1, FALSE},
                                           TargetCase{"left aligned below", 2, FALSE},
                                           TargetCase{"right aligned below", 3, FALSE},
                                           TargetCase{"left aligned, right to left", 2, TRUE},
                                           TargetCase{"right aligned, right to left", 3, TRUE}),
                         olvotest::ParamName());

// No target rectangle is set, so the tip takes the owner's rectangle, which has the same numbers
// as the target in the parameterised test and gives the same 95 and 225. The cursor must be on the
// owner because the default show delay is in force.
TEST_F(ToolTipTest, WithoutATargetTheOwnerIsTheTarget) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kLeftAligned);
  content.SetOwner(&owner);
  const SRect r = ShowAt(content, SPoint(110, 205));  // on the owner (100, 200, 140, 220)
  EXPECT_EQ(r.left, 95);
  EXPECT_EQ(r.top, 225);
}

// ---- wrapping

struct WrapCase {
  double scale;
  int maxWidth;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << "scale " << c.scale << ", at most " << c.maxWidth << " wide";
}

class ToolTipWrapTest : public ToolTipTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ToolTipWrapTest, LongTextWrapsToTheMaximumWidth) {
  const WrapCase& c = GetParam();
  SetUIScale(c.scale);
  CString text;
  for (int i = 0; i < 40; ++i) text += L"earbud ";
  TarnicToolTipContent content(text, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  content.SetMaxWidth(c.maxWidth);
  const SRect r = ShowAt(content, SPoint(10, 10));
  // Never wider than the maximum plus the inner margin and the frame.
  EXPECT_LE(r.Width(), (c.maxWidth + 12 + 20) * c.scale + 1);
  EXPECT_GT(r.Height(), 2 * TextPixels(L"earbud", c.scale).height);
  if (c.maxWidth < 500) {
    // Measured again at the maximum: the panel is that text and the frame.
    const SSize wrapped = TextPixels(text, c.scale, c.maxWidth);
    // Unlike a one-line tip, the wrapped one has no inner margin of 12 by 4 in its size, only the
    // frame's 20 by 30.
    EXPECT_NEAR(r.Width(), wrapped.width + 20 * c.scale, 1);
    EXPECT_NEAR(r.Height(), wrapped.height + 30 * c.scale, 1);
  }
  auto* panel = dynamic_cast<SShadowTooltipPanel*>(Tip().GetCurrentPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsMultiLine());
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolTipWrapTest,
                         ::testing::Values(WrapCase{1.0, 500}, WrapCase{1.0, 200}, WrapCase{2.0, 500},
                                           WrapCase{2.0, 200}),
                         olvotest::ParamName());

// Contents of one kind share a panel, so the long text changes the state that the short text meets
// when it comes back. The pointer comparison proves that it is the same panel and not a new one
// that happens to be multi-line.
TEST_F(ToolTipTest, AShortTextStaysOnOneLineAndTheWrapIsKeptOnceMade) {
  TarnicToolTipContent shortTip(L"OK", SShadowToolTipContentBase::kNormal);
  shortTip.SetShowDelay(0);
  ShowAt(shortTip, SPoint(10, 10));
  auto* panel = dynamic_cast<SShadowTooltipPanel*>(Tip().GetCurrentPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->IsMultiLine());
  CString text;
  for (int i = 0; i < 40; ++i) text += L"earbud ";
  TarnicToolTipContent longTip(text, SShadowToolTipContentBase::kNormal);
  longTip.SetShowDelay(0);
  ShowAt(longTip, SPoint(10, 10));
  ShowAt(shortTip, SPoint(10, 10));
  EXPECT_EQ(Tip().GetCurrentPanel(), panel);
  EXPECT_TRUE(panel->IsMultiLine());
}

// ---- timing

TEST_F(ToolTipTest, ShowsAfterTheDelayThenTenMillisecondsLater) {
  // Showing takes two timers. The first, after the default 500 milliseconds, gives the window its
  // size and place while it stays hidden; the second, 10 milliseconds later, makes it visible.
  // Both fire once: each is gone from the table after its turn.
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  host.SetCursorPos(SPoint(110, 205));
  Tip().SetContent(&content);
  ASSERT_TRUE(Armed(SToolTipWindow::kShowTimer));
  EXPECT_EQ(TipWindow().Timers().at(SToolTipWindow::kShowTimer), 500u);
  EXPECT_FALSE(TipWindow().IsVisible());
  Fire(SToolTipWindow::kShowTimer);
  EXPECT_FALSE(Armed(SToolTipWindow::kShowTimer));
  EXPECT_FALSE(TipWindow().IsVisible());  // placed, not yet shown
  EXPECT_GT(TipWindow().GetWindowRect().Width(), 0);
  ASSERT_TRUE(Armed(SToolTipWindow::kRevealTimer));
  EXPECT_EQ(TipWindow().Timers().at(SToolTipWindow::kRevealTimer), 10u);
  EXPECT_TRUE(TipWindow().Params().toolWindow);
  Fire(SToolTipWindow::kRevealTimer);
  EXPECT_TRUE(TipWindow().IsVisible());
  EXPECT_FALSE(Armed(SToolTipWindow::kRevealTimer));
}

TEST_F(ToolTipTest, CursorGoneFromTheOwnerBeforeTheDelayShowsNothing) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  host.SetCursorPos(SPoint(110, 205));
  Tip().SetContent(&content);
  // The cursor is on the owner when the tip is requested and off it when the delay ends. The check
  // happens in the show timer's handler, which then places nothing and does not start the reveal
  // timer.
  host.SetCursorPos(SPoint(300, 300));
  Fire(SToolTipWindow::kShowTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
  EXPECT_FALSE(Armed(SToolTipWindow::kRevealTimer));
  EXPECT_EQ(Tip().GetCurrentPanel() != nullptr, true);  // still current, nothing running
}

TEST_F(ToolTipTest, WithoutDelayTheTipShowsAnywhere) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  content.SetShowDelay(0);
  // A delay of 0 also skips the check that the cursor is on the owner, so (900, 900) is accepted
  // although the owner ends at (140, 220).
  ShowAt(content, SPoint(900, 900));  // far off the owner
  EXPECT_TRUE(TipWindow().IsVisible());
}

// The default hide delay is 20 milliseconds. Hiding also clears the current panel, whereas a tip
// cancelled before it was shown keeps its panel current.
TEST_F(ToolTipTest, HideTimerHidesAfterTheContentsDelay) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  ShowAt(content, SPoint(110, 205));
  Tip().StartHideTimer();
  ASSERT_TRUE(Armed(SToolTipWindow::kHideTimer));
  EXPECT_EQ(TipWindow().Timers().at(SToolTipWindow::kHideTimer), 20u);
  Fire(SToolTipWindow::kHideTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
  EXPECT_EQ(Tip().GetCurrentPanel(), nullptr);
}

TEST_F(ToolTipTest, TheCursorOnTheTipKeepsItUntilItLeaves) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  content.SetHideDelay(40);
  ShowAt(content, SPoint(110, 205));
  // The mouse message goes to the tip's own window and marks the cursor as being on it. When the
  // hide timer then fires, the tip stays visible and only remembers that it was asked to hide.
  Post(WM_MOUSEMOVE);
  EXPECT_TRUE(Tip().IsCursorOnTip());
  Tip().StartHideTimer();
  Fire(SToolTipWindow::kHideTimer);
  EXPECT_TRUE(TipWindow().IsVisible());
  EXPECT_TRUE(Tip().IsHidePending());
  // Leaving the tip turns the pending request into a new hide timer with the content's full delay
  // of 40, not into an immediate hide.
  Post(WM_MOUSELEAVE);
  EXPECT_FALSE(Tip().IsHidePending());
  ASSERT_TRUE(Armed(SToolTipWindow::kHideTimer));
  EXPECT_EQ(TipWindow().Timers().at(SToolTipWindow::kHideTimer), 40u);
  Fire(SToolTipWindow::kHideTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
}

TEST_F(ToolTipTest, HideTimerWithoutAContentRunsTenMilliseconds) {
  // Create gives the tip its window without any content, so there is no hide delay to ask for and
  // the fixed 10 milliseconds apply.
  Tip().Create();
  Tip().StartHideTimer();
  ASSERT_TRUE(Armed(SToolTipWindow::kHideTimer));
  EXPECT_EQ(TipWindow().Timers().at(SToolTipWindow::kHideTimer), 10u);
}

// The panel depends on the content's kind and not on its class or text: an SAutoToolTipContent
// reuses the panel of the normal contents, while the centre aligned one adds a second.
TEST_F(ToolTipTest, ContentsOfOneKindShareOnePanel) {
  TarnicToolTipContent a(L"a", SShadowToolTipContentBase::kNormal);
  TarnicToolTipContent b(L"b", SShadowToolTipContentBase::kNormal);
  SAutoToolTipContent c(L"c", 0, nullptr, nullptr);
  TarnicToolTipContent d(L"d", SShadowToolTipContentBase::kCenterAligned);
  Tip().SetContent(&a);
  SToolTipPanel* first = Tip().GetCurrentPanel();
  Tip().SetContent(&b);
  Tip().SetContent(&c);
  EXPECT_EQ(Tip().GetCurrentPanel(), first);
  EXPECT_EQ(Tip().GetPanelCount(), 1u);
  Tip().SetContent(&d);
  EXPECT_EQ(Tip().GetPanelCount(), 2u);
}

TEST_F(ToolTipTest, KindNamesFollowTheType) {
  const char* names[] = {"TOOLTIP_TYPE_NORMAL", "TOOLTIP_TYPE_CENTER_ALIGNED", "TOOLTIP_TYPE_LEFT_ALIGNED",
                         "TOOLTIP_TYPE_RIGHT_ALIGNED"};
  for (int type = 0; type < 4; ++type)
    EXPECT_EQ(TarnicToolTipContent(L"x", type).GetTypeName(), CString::FromUtf8(names[type]));
  // Type 4 lies just past the last of the four kinds and gives an empty name instead of a failure.
  EXPECT_TRUE(TarnicToolTipContent(L"x", 4).GetTypeName().IsEmpty());
  EXPECT_EQ(SToolTipContent(L"x").GetTypeName(), CString(L"DefaultTooltip"));
}

// ---- contents that go away

TEST_F(ToolTipTest, ContentDeletedWhileItsTipIsPending) {
  auto content = std::make_unique<TarnicToolTipContent>(kText, SShadowToolTipContentBase::kNormal);
  host.SetCursorPos(SPoint(110, 205));
  Tip().SetContent(content.get());
  ASSERT_TRUE(Armed(SToolTipWindow::kShowTimer));
  // Deleting the content withdraws it from the tip window: the show timer stops and no panel is
  // current. Without that the window would later follow a pointer to a deleted object.
  content.reset();  // the widget drops it
  EXPECT_FALSE(Armed(SToolTipWindow::kShowTimer));
  EXPECT_EQ(Tip().GetCurrentPanel(), nullptr);
  // A timer message already queued still arrives: it finds nothing to show.
  Post(WM_TIMER, SToolTipWindow::kShowTimer);
  Post(WM_TIMER, SToolTipWindow::kHideTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
}

TEST_F(ToolTipTest, ContentReplacedWhileItsTipIsShownIsNeverDrawn) {
  MakeOwner();
  auto content = std::make_unique<TarnicToolTipContent>(kText, SShadowToolTipContentBase::kNormal);
  content->SetOwner(&owner);
  ShowAt(*content, SPoint(110, 205));
  Tip().StartHideTimer();  // the owner closes and starts the hide timer
  // The new content is built first, then the assignment deletes the old one while its tip is on
  // the screen, which hides the tip at once. The new content is not handed to the tip window, so
  // nothing may appear in its place.
  content = std::make_unique<TarnicToolTipContent>(L"new", SShadowToolTipContentBase::kNormal);
  EXPECT_FALSE(TipWindow().IsVisible());
  Post(WM_TIMER, SToolTipWindow::kHideTimer);
  Post(WM_TIMER, SToolTipWindow::kRevealTimer);
  // Painting the window now draws no content.
  Tip().GetAgent()->GetRoot()->Redraw();
  Pump();
}

TEST_F(ToolTipTest, OwnerDestroyedWhileTheCursorIsOnTheTipLetsItGo) {
  MakeOwner();
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetOwner(&owner);
  ShowAt(content, SPoint(110, 205));
  Post(WM_MOUSEMOVE);
  // With the owner gone, the cursor on the tip no longer holds it back: the hide timer hides the
  // tip at once instead of leaving a pending request that waits for the mouse to leave.
  owner.Destroy();
  Tip().StartHideTimer();
  Fire(SToolTipWindow::kHideTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
  EXPECT_FALSE(Tip().IsHidePending());
}

// ---- drawing

TEST_F(ToolTipTest, ShadowPanelDrawsAWhiteBodyWithTheTextInIt) {
  TarnicToolTipContent content(kText, SShadowToolTipContentBase::kNormal);
  content.SetShowDelay(0);
  const SRect r = ShowAt(content, SPoint(100, 100));
  Pump();
  cairo_surface_t* shown = TipWindow().LastPicture();
  ASSERT_NE(shown, nullptr);
  const int w = static_cast<int>(r.Width());
  const int h = static_cast<int>(r.Height());
  EXPECT_EQ(rendertest::Pixel(shown, 8, 5), 0xFFFFFFFFu);            // body, left of the text
  EXPECT_LT(rendertest::Alpha(rendertest::Pixel(shown, 0, h / 2)), 128u);  // shadow margin
  // The counted area leaves out 10 pixels on the left, top and right and 20 at the bottom, the
  // same 20 by 30 frame the size tests add, so the shadow cannot pass for text.
  EXPECT_GT(rendertest::CountInk(shown, 10, 10, w - 10, h - 20, 0xFFFFFFFF), 20);  // the text
}

TEST_F(ToolTipTest, CentredTipDrawsItsTailInTheMiddleOfTheBottomEdge) {
  TarnicToolTipContent content(L"", SShadowToolTipContentBase::kCenterAligned);
  SShadowTooltipPanel* panel = static_cast<SShadowTooltipPanel*>(content.CreatePanel());
  // The panel comes from CreatePanel as a raw pointer, and the test takes ownership. Declared
  // before holder and frame, it is destroyed after both, and the content it shows is destroyed
  // last.
  std::unique_ptr<SShadowTooltipPanel> owned(panel);
  Probe holder;
  // The width is odd on purpose for this check: the free space cannot be split evenly, so the test
  // also fixes which edge piece gets the spare pixel.
  auto frame = MakeFrame(holder, 81, 60);
  Place(*panel, holder, SMargin(0, 0, 0, 0), SSize(-1, -1));
  panel->SetContent(&content);
  holder.Redraw();
  cairo_surface_t* shown = WindowOf(*frame)->LastPicture();
  ASSERT_NE(shown, nullptr);
  // Corners 10 wide, tail 20: free = 81 - 40 = 41, so the edge pieces are
  // 20 and 21 wide and the tail covers x = 30 to 50, its point white.
  const int y = 60 - 20 + 8;
  EXPECT_EQ(rendertest::Pixel(shown, 40, y), 0xFFFFFFFFu);
  EXPECT_NE(rendertest::Pixel(shown, 20, y), 0xFFFFFFFFu);
  EXPECT_NE(rendertest::Pixel(shown, 60, y), 0xFFFFFFFFu);
}

TEST_F(ToolTipTest, PlainPanelIsAPaleYellowBoxWithABlackLine) {
  SToolTipContent content(kText);
  content.SetShowDelay(0);
  const SRect r = ShowAt(content, SPoint(100, 100));
  // This panel has no shadow frame, so the tip starts at the cursor plus (3, 15), without the
  // shift by the frame that the shadow tips get.
  EXPECT_EQ(r.left, 103);
  EXPECT_EQ(r.top, 115);
  Pump();
  cairo_surface_t* shown = TipWindow().LastPicture();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rendertest::Pixel(shown, 0, 0), 0xFF000000u);
  EXPECT_EQ(rendertest::Pixel(shown, 2, 1), 0xFFFFFFE1u);
}

}  // namespace

namespace {

// ---- widgets that carry a tip

TEST_F(ToolTipTest, HoverBeginsTheOwnersTipAndLeavingHidesIt) {
  MakeOwner();
  // The widget takes ownership of the content and makes itself its owner. The flag is set
  // separately.
  owner.SetToolTipContent(new TarnicToolTipContent(kText, SShadowToolTipContentBase::kNormal));
  owner.SetToolTipFlag(TRUE);
  EXPECT_EQ(owner.GetToolTipContent()->GetOwner(), &owner);
  host.PostMouse(ownerFrame->GetSafeHwnd(), WM_MOUSEMOVE, 110, 205);
  Pump();
  ASSERT_NE(Tip().GetCurrentPanel(), nullptr);
  EXPECT_EQ(Tip().GetCurrentPanel()->GetContent(), owner.GetToolTipContent());
  Fire(SToolTipWindow::kShowTimer);
  Fire(SToolTipWindow::kRevealTimer);
  EXPECT_TRUE(TipWindow().IsVisible());
  // (300, 280) is still inside the 400 by 300 frame but outside the owner, so the owner loses the
  // hover and starts the hide timer itself.
  host.PostMouse(ownerFrame->GetSafeHwnd(), WM_MOUSEMOVE, 300, 280);  // onto the root
  Pump();
  ASSERT_TRUE(Armed(SToolTipWindow::kHideTimer));
  Fire(SToolTipWindow::kHideTimer);
  EXPECT_FALSE(TipWindow().IsVisible());
}

TEST_F(ToolTipTest, AWidgetDeletedWithItsTipShownTakesTheTipAlong) {
  MakeOwner();
  auto doomed = std::make_unique<Probe>();
  Place(*doomed, root, SMargin(200, 100, -1, -1), SSize(40, 20));
  doomed->SetToolTipContent(new TarnicToolTipContent(kText, SShadowToolTipContentBase::kNormal));
  doomed->SetToolTipFlag(TRUE);
  ShowAt(*doomed->GetToolTipContent(), SPoint(210, 105));
  Tip().StartHideTimer();
  // Deleting the widget deletes its content too, with the tip shown and the hide timer running.
  // The late timer message and the redraw that follow must then find no content to use.
  doomed.reset();
  EXPECT_FALSE(TipWindow().IsVisible());
  EXPECT_EQ(Tip().GetCurrentPanel(), nullptr);
  Post(WM_TIMER, SToolTipWindow::kHideTimer);
  Tip().GetAgent()->GetRoot()->Redraw();
}

// Only the content set directly on the tip window is current. Replacing it on the owner deletes it
// and cancels its pending tip, but does not start one for the second text; setting null leaves the
// owner without a content.
TEST_F(ToolTipTest, ANewContentReplacesAndDeletesTheOldOne) {
  MakeOwner();
  owner.SetToolTipContent(new TarnicToolTipContent(L"first", SShadowToolTipContentBase::kNormal));
  host.SetCursorPos(SPoint(110, 205));
  Tip().SetContent(owner.GetToolTipContent());
  owner.SetToolTipContent(new TarnicToolTipContent(L"second", SShadowToolTipContentBase::kNormal));
  EXPECT_EQ(Tip().GetCurrentPanel(), nullptr);  // the pending tip of the old content is gone
  EXPECT_EQ(owner.GetToolTipContent()->GetText(), CString(L"second"));
  owner.SetToolTipContent(nullptr);
  EXPECT_EQ(owner.GetToolTipContent(), nullptr);
}

// ---- tips that are needed only when the owner's text does not fit

struct NeedCase {
  const char* what;
  int slack;       // owner width minus (text width + extra width)
  int flags;       // -1: no flags pointer
  BOOL flagBefore;
  BOOL flagAfter;
  int flagsAfter;  // -1: no flags pointer
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.what; }

class AutoToolTipTest : public ToolTipTest, public ::testing::WithParamInterface<NeedCase> {};

// Setting the content runs the need test at once, so the button must already have its size and its
// starting flag. The result overwrites that flag in both directions. The owner needs the text's
// width plus 20: a slack of 0 still fits, while -5 calls for a tip.
TEST_P(AutoToolTipTest, NeedTest) {
  const NeedCase& c = GetParam();
  MakeOwner();
  const CString text = L"Rock & Roll collection";
  int fontId = 112;
  const SRect box(0, 0, 1000, 1000);
  const int measured = static_cast<int>(SDC::MeasureText(fontId, text, &box, 0, FALSE).Width());
  ASSERT_GT(measured, 0);
  const int extra = 20;
  Probe button;
  Place(button, root, SMargin(0, 0, -1, -1), SSize(measured + extra + c.slack, 20));
  button.SetToolTipFlag(c.flagBefore);
  UINT flags = c.flags < 0 ? 0 : static_cast<UINT>(c.flags);
  button.SetToolTipContent(new SAutoToolTipContent(text, extra, &fontId, c.flags < 0 ? nullptr : &flags));
  EXPECT_EQ(button.HasToolTip(), c.flagAfter) << c.what;
  if (c.flags >= 0) {
    EXPECT_EQ(flags, static_cast<UINT>(c.flagsAfter)) << c.what;
  }
}

// Where the text is too wide, a tip is needed unless the flags have 0x10 without 0x20, since such
// an owner wraps its text. When it is needed and a flags pointer was given, 0x40000 is added to
// the owner's flags: 0x30 becomes 0x40030. Otherwise the flags stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoToolTipTest,
    ::testing::Values(
        NeedCase{"too narrow, no flags", -5, -1, FALSE, TRUE, -1},
        NeedCase{"fits exactly", 0, -1, TRUE, FALSE, -1},
        NeedCase{"fits with room", 30, 0x25, TRUE, FALSE, 0x25},
        NeedCase{"too narrow, the owner wraps", -5, 0x10, FALSE, FALSE, 0x10},
        NeedCase{"too narrow, wraps but single line", -5, 0x30, FALSE, TRUE, 0x30 | 0x40000},
        NeedCase{"too narrow, cuts its text", -5, 0x25, FALSE, TRUE, 0x25 | 0x40000}),
    olvotest::ParamName());

// With no font there is nothing to measure the text by, so the need test answers no and clears the
// flag, even for an owner only 5 wide.
TEST_F(ToolTipTest, WithoutAFontTheTipIsNotNeeded) {
  MakeOwner();
  Probe narrow;
  Place(narrow, root, SMargin(0, 0, -1, -1), SSize(5, 20));
  narrow.SetToolTipFlag(TRUE);
  narrow.SetToolTipContent(new SAutoToolTipContent(L"a long text that would not fit", 0, nullptr, nullptr));
  EXPECT_FALSE(narrow.HasToolTip());
}

}  // namespace
