/*
 * Tests the see-through scroll bar from its factory to its painted pixels. Two plain tests check
 * class names and factory settings; the fixture tests put a view on a framed root window, call the
 * bar's mouse handlers directly and then read its position, animation state or colour. The tests
 * advance the clock themselves, so a cross-fade moves on through Settle and not by waiting.
 * CreateView has to run before Bar, BarPixel, Press, Release or Settle is used.
 */
#include <memory>

#include "FakeClockFrame.h"
#include "framework/controls/SSeeThroughScrollBar.h"

namespace {

using controlstest::ColorOf;

constexpr double kBarLeft = 10;
constexpr double kBarTop = 10;
constexpr double kBarWidth = 200;
constexpr double kHeight = 150;

TEST(SeeThroughScrollBarNames, AnswerTheirClassAndBase) {
  SSeeThroughScrollBar bar(FALSE, 9);
  EXPECT_EQ(bar.GetClassName(), CString(L"SSeeThroughScrollBar"));
  EXPECT_EQ(bar.GetBaseClassName(), CString(L"SScrollBar"));
  SCustomSView view;
  EXPECT_EQ(view.GetClassName(), CString(L"SView"));
  EXPECT_EQ(view.GetBaseClassName(), CString(L"SView"));
}

TEST(SeeThroughScrollBarFactory, MakesBarsOfItsThicknessAndTrack) {
  SSeeThroughScrollBarFactory factory;
  factory.thickness = 12;
  factory.translucentTrack = TRUE;
  std::unique_ptr<SScrollBarBase> bar(factory.CreateScrollBar());
  auto* see = dynamic_cast<SSeeThroughScrollBar*>(bar.get());
  ASSERT_NE(see, nullptr);
  EXPECT_EQ(see->GetThickness(), 12);
  EXPECT_TRUE(see->IsTranslucent());
}

// A view of 200 x 150 over content of 1000 x 1000, both bars shown.
class SeeThroughScrollBarTest : public controlstest::ControlTest {
 protected:
  SeeThroughScrollBarTest() { frame = MakeFrame(root, 300, 200); }
  void CreateView(SView& v) {
    v.SetContentSize(SSize(1000, 1000));
    const SMargin m(kBarLeft, kBarTop, -1, -1);
    const SSize s(kBarWidth, kHeight);
    // ASSERT_TRUE leaves just this helper when creation fails; the calling test runs on. The -1
    // right and bottom sides leave the extent to s.
    ASSERT_TRUE(v.Create(L"view", &root, &m, &s, SView::kBothBars, TRUE));
  }
  // The cast is unchecked, so it holds just for a created view whose factory makes see-through
  // bars.
  SSeeThroughScrollBar* Bar() { return static_cast<SSeeThroughScrollBar*>(view.GetVerticalBar()); }
  // The colour shown at a point of the vertical bar (bar coordinates).
  COLORREF BarPixel(double x, double y) {
    cairo_surface_t* shown = Show(root, *frame);
    // The bar fills the last 9 pixels of the view's width: 10 + 200 - 9 = 201, so BarPixel(4, 10)
    // reads window pixel (205, 20).
    return ColorOf(rendertest::Pixel(shown, static_cast<int>(kBarLeft + kBarWidth - 9 + x), static_cast<int>(kBarTop + y)));
  }
  void Press(double along) {
    SEvent e;
    e.point = SPoint(4, along);
    Bar()->OnLButtonDown(&e);
  }
  void Release() {
    SEvent e;
    Bar()->OnLButtonUp(&e);
  }
  void Settle(DWORD ms) {
    // The clock moves first, so the step that follows works with the new time.
    host.AdvanceClock(ms);
    Bar()->StepAnimations();
  }

  SWindowBase root;
  SCustomSView view;
  // Declared last and so destroyed first, while the root it was made for still exists.
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(SeeThroughScrollBarTest, ReservesNinePixelsPerVisibleBar) {
  CreateView(view);
  SView plain;
  CreateView(plain);
  struct Case {
    const char* what;
    SView* v;
    double reserved;
  };
  for (const Case& c : {Case{"custom view", &view, 9}, Case{"plain view", &plain, 14}}) {
    // Bounds leave out the bars: 200 - 9 = 191 by 150 - 9 = 141 for the custom view, 186 by 136
    // with the plain view's 14.
    SRect b;
    c.v->GetBounds(b, kSpaceLocal);
    EXPECT_EQ(b.Width(), kBarWidth - c.reserved) << c.what;
    EXPECT_EQ(b.Height(), kHeight - c.reserved) << c.what;
    EXPECT_EQ(c.v->GetVerticalBar()->GetThickness(), c.reserved) << c.what;
  }
  EXPECT_EQ(Bar()->GetClassName(), CString(L"SSeeThroughScrollBar"));
}

TEST_F(SeeThroughScrollBarTest, ViewReplacingItsFactoryGetsTheSameBars) {
  SView replaced;
  UseSeeThroughScrollBars(replaced);
  CreateView(replaced);
  EXPECT_EQ(replaced.GetHorizontalBar()->GetClassName(), CString(L"SSeeThroughScrollBar"));
  EXPECT_EQ(replaced.GetHorizontalBar()->GetThickness(), 9);
}

TEST_F(SeeThroughScrollBarTest, PressNearTheStartStepsALineFurtherAlongPages) {
  CreateView(view);
  // The track is the whole bar, 141 long; the page 141 of 1000.
  struct Case {
    const char* what;
    double along;
    double position;
  };
  // A press in the first or last unit steps by 50, the edge at 1 included. At position 500 the
  // thumb starts near 70, so a press at 30 pages back by 141 to 359.
  const Case cases[] = {
      {"inside the first unit", 0.5, 450},
      {"on the first unit's edge", 1, 450},
      {"on the track before the thumb", 30, 500 - 141},
      {"inside the last unit", 140.5, 550},
  };
  for (const Case& c : cases) {
    // Each case starts again from 500, so an earlier step doesn't add to it.
    Bar()->SetPosition(500);
    Press(c.along);
    Release();
    EXPECT_EQ(Bar()->GetPosition(), c.position) << c.what;
  }
}

TEST_F(SeeThroughScrollBarTest, PaintsTrackAndThumbFlat) {
  CreateView(view);
  // Position 0: the thumb, about 20 long, starts the bar; inset by 1.
  EXPECT_EQ(BarPixel(4, 10), SSeeThroughScrollBar::kThumbColour);
  EXPECT_EQ(BarPixel(4, 100), SSeeThroughScrollBar::kTrackColour);
  EXPECT_EQ(BarPixel(0, 10), SSeeThroughScrollBar::kTrackColour);  // the thumb's inset
}

TEST_F(SeeThroughScrollBarTest, HoverDarkensTheThumbAfterTheCrossFade) {
  CreateView(view);
  Bar()->OnMouseEnter();
  EXPECT_TRUE(Bar()->IsAnimationRunning(SSeeThroughScrollBar::kHoverAnimation));
  Settle(SSeeThroughScrollBar::kCrossFadeMs + 10);
  EXPECT_FALSE(Bar()->IsAnimationRunning(SSeeThroughScrollBar::kHoverAnimation));
  EXPECT_EQ(BarPixel(4, 10), SSeeThroughScrollBar::kDarkThumbColour);
}

TEST_F(SeeThroughScrollBarTest, EnterThenLeaveWithinTheFadeEndsOnThePlainThumb) {
  CreateView(view);
  Bar()->OnMouseEnter();
  // 80 ms lies inside the fade, so the leave has to turn back from a partly changed colour.
  Settle(80);
  Bar()->OnMouseLeave();
  EXPECT_TRUE(Bar()->IsAnimationRunning(SSeeThroughScrollBar::kHoverAnimation));
  Settle(SSeeThroughScrollBar::kCrossFadeMs + 10);
  EXPECT_FALSE(Bar()->IsAnimationRunning(SSeeThroughScrollBar::kHoverAnimation));
  EXPECT_EQ(BarPixel(4, 10), 0xCAC3BFu);
}

TEST_F(SeeThroughScrollBarTest, DragKeepsTheDarkThumbWhenThePointerLeaves) {
  CreateView(view);
  Bar()->OnMouseEnter();
  // At position 0 the thumb spans about 0 to 20, so a press at 10 grabs it instead of paging.
  Press(10);
  ASSERT_TRUE(Bar()->IsDragging());
  Bar()->OnMouseLeave();
  Settle(SSeeThroughScrollBar::kCrossFadeMs + 10);
  EXPECT_EQ(BarPixel(4, 10), SSeeThroughScrollBar::kDarkThumbColour);
  Release();
  // No Settle comes before this read: the plain colour is back as soon as the drag ends.
  EXPECT_EQ(BarPixel(4, 10), SSeeThroughScrollBar::kThumbColour);
}

}  // namespace
