/*
 * Lays out, scrolls and paints a scrolling view inside a test frame and compares the result with
 * hand-computed numbers. Most cases go through one fixture, whose helper lazily makes one frame,
 * creates the view at a fixed place, gives it a content size and lays it out; the test then moves
 * a bar, turns the wheel or calls the view directly. Results are read back as scroll offsets,
 * rectangles, draw counts or pixels of the frame's back buffer. Painting is deferred, so draw
 * counts and pixels are only meaningful after the pending work has been pumped. Wheel lines and
 * text direction are set outside the view, so cases that change them put them back.
 */
#include <memory>
#include <vector>

#include "RenderTestSupport.h"
#include "ScrollTestSupport.h"
#include "WidgetTestSupport.h"
#include "framework/SScrollBarBase.h"
#include "framework/SView.h"

namespace {

using scrolltest::ScrollTest;
using widgettest::Place;
using widgettest::Probe;

// Fills its own area with its colour.
class Swatch : public SWindowBase {
 public:
  explicit Swatch(COLORREF c) : colour(c) {}
  // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
  COLORREF colour;
  int draws = 0;

 protected:
  void OnDraw(SDC* dc) override {
    ++draws;
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    dc->FillRoundRect(&r, colour, 0);
  }
};

// Counts its scroll reports.
class CountingView : public SView {
 public:
  // Pairs of orientation and position in the order they arrive; 0 is the vertical bar and 1 the
  // horizontal one.
  std::vector<std::pair<int, double>> reports;

 protected:
  void OnScrollPositionChanged(int orientation, double position, double range) override {
    (void)range;
    // The position is stored as reported, with its fraction, so tests can compare it with the
    // whole offset the view scrolls to.
    reports.emplace_back(orientation, position);
  }
};

class ViewTest : public ScrollTest {
 protected:
  // A view of 200 x 100 at (10, 10) in a 400 x 300 frame.
  // Content 180 wide fits beside the vertical bar.
  void MakeView(SView& v, int policy = SView::kBothBars, SSize content = SSize(180, 2000)) {
    // Tests that loop over cases call this once per view, so the frame is made on the first call
    // and reused.
    if (frame == nullptr) frame = MakeFrame(root);
    // A margin of -1 leaves that side unanchored, so the view hangs from its left and top and
    // keeps its 200 x 100 size.
    const SMargin m(10, 10, -1, -1);
    const SSize size(200, 100);
    // A fatal assertion in a helper returns from the helper only; the calling test would carry on
    // with a view that was not created.
    ASSERT_TRUE(v.Create(L"view", &root, &m, &size, policy, TRUE));
    v.SetContentSize(content);
    // The content size takes effect on the bars and the visible area at layout, so this comes
    // after SetContentSize.
    v.Layout(TRUE);
  }
  double Y(SView& v) { return v.GetPosition(FALSE).y; }
  double X(SView& v) { return v.GetPosition(FALSE).x; }
  // The colour word of a pixel of the frame after the pending repaints.
  COLORREF FramePixel(int x, int y) {
    // Pending work runs first and the redraw is flushed after it; reading the back buffer earlier
    // could return the previous picture.
    Pump();
    frame->GetAgent()->FlushRedraw();
    SDC* dc = frame->GetAgent()->GetBackBuffer();
    const uint32_t p = rendertest::At(*dc, x, y);
    // Packs the channels in COLORREF order, red lowest, so the result compares directly with a
    // Swatch colour.
    return rendertest::Red(p) | (rendertest::Green(p) << 8) | (rendertest::Blue(p) << 16);
  }
  void Repaint() {
    // Marking the whole root dirty makes the next paint visit everything, whether or not the
    // change under test invalidated it.
    frame->GetAgent()->MarkRootDirty();
    Pump();
  }

  // Members are destroyed in reverse order, so the frame goes before the root it shows. A view
  // local to a test is gone before both.
  SWindowBase root;
  std::unique_ptr<scrolltest::TestFrame> frame;
};

struct PolicyCase {
  const char* what;
  int policy;
  SSize content;
  bool vertical, horizontal;
};

TEST_F(ViewTest, BarsShowByContentAndPolicy) {
  const PolicyCase cases[] = {
      {"content fits", SView::kBothBars, SSize(150, 80), false, false},
      {"tall", SView::kBothBars, SSize(150, 500), true, false},
      {"wide", SView::kBothBars, SSize(500, 80), false, true},
      {"both", SView::kBothBars, SSize(500, 500), true, true},
      {"tall, no vertical bar", SView::kNoVerticalBar, SSize(150, 500), false, false},
      {"both, no vertical bar", SView::kNoVerticalBar, SSize(500, 500), false, true},
      {"both, no horizontal bar", SView::kNoHorizontalBar, SSize(500, 500), true, false},
      {"both, no bars", SView::kNoBars, SSize(500, 500), false, false},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.what);
    SView v;
    MakeView(v, c.policy, c.content);
    // Checks the bar's own flag, which is separate from whether its parents are shown.
    EXPECT_EQ(v.GetVerticalBar()->GetOwnVisible(), c.vertical ? TRUE : FALSE);
    EXPECT_EQ(v.GetHorizontalBar()->GetOwnVisible(), c.horizontal ? TRUE : FALSE);
    SRect b;
    v.GetBounds(b, kSpaceLocal);
    // A shown bar takes 14 from the visible area: 200 - 14 = 186 across and 100 - 14 = 86 down. A
    // bar that the policy forbids takes nothing, even when the content overflows.
    EXPECT_DOUBLE_EQ(b.Width(), c.vertical ? 186 : 200);
    EXPECT_DOUBLE_EQ(b.Height(), c.horizontal ? 86 : 100);
  }
}

TEST_F(ViewTest, ABarThatTheOtherMakesNecessaryShowsByTheNextDrawing) {
  // The horizontal bar takes 14 of the height, so 90 no longer fits once
  // it shows; the vertical bar was decided before it.
  SView v;
  MakeView(v, SView::kBothBars, SSize(500, 90));
  EXPECT_TRUE(v.GetHorizontalBar()->GetOwnVisible());
  // The first layout leaves 86 of height for 90 of content; the drawing is what brings the
  // vertical bar in.
  Repaint();
  EXPECT_TRUE(v.GetVerticalBar()->GetOwnVisible());
  EXPECT_DOUBLE_EQ(v.GetVerticalBar()->page, 86);
}

TEST_F(ViewTest, BarsArePlacedAlongTheRightAndBottomEdges) {
  SView v;
  MakeView(v, SView::kBothBars, SSize(500, 500));
  // Left, top, right, bottom. The right margin widens the vertical bar's strip to 14 + 4 = 18, and
  // the bottom margin makes the horizontal one 14 + 5 = 19 high.
  v.SetViewMargin(SMargin(2, 3, 4, 5));
  v.Layout(TRUE);
  SRect r;
  v.GetVerticalBar()->GetRect(r, kSpaceTarget, TRUE);
  // Each bar stops where the other's strip begins, which leaves an 18 x 19 corner to neither of
  // them.
  EXPECT_EQ(r, SRect::FromEdges(10 + 200 - 18, 10, 210, 110 - 19));
  v.GetHorizontalBar()->GetRect(r, kSpaceTarget, TRUE);
  EXPECT_EQ(r, SRect::FromEdges(10, 110 - 19, 210 - 18, 110));
  v.GetBounds(r, kSpaceTarget);
  EXPECT_EQ(r, SRect::FromEdges(12, 13, 210 - 18, 110 - 19));
  // The page is the height really visible, 100 - 3 - 19 = 78, while the range stays the full
  // content height of 500.
  EXPECT_DOUBLE_EQ(v.GetVerticalBar()->page, 100 - 3 - 19);
  EXPECT_DOUBLE_EQ(v.GetVerticalBar()->range, 500);
}

TEST_F(ViewTest, ContentThatFitsAgainHidesTheBarAndScrollsBackToTheTop) {
  CountingView v;
  MakeView(v);
  v.GetVerticalBar()->SetPosition(300);
  EXPECT_DOUBLE_EQ(Y(v), 300);
  // 50 fits in the height of 100, so no offset other than 0 remains valid.
  v.SetContentSize(SSize(200, 50));
  v.Layout(TRUE);
  EXPECT_FALSE(v.GetVerticalBar()->GetOwnVisible());
  EXPECT_DOUBLE_EQ(Y(v), 0);
  ASSERT_FALSE(v.reports.empty());
  // The return to the top has to be reported like a scroll by the user, otherwise a listener would
  // still believe in 300.
  EXPECT_EQ(v.reports.back(), std::make_pair(0, 0.0));
}

TEST_F(ViewTest, ShrunkContentClampsThePosition) {
  SView v;
  MakeView(v);
  // 1900 is the last offset for 2000 of content in a height of 100. With 1000 of content the
  // expected end is 1000 - 100 = 900.
  v.GetVerticalBar()->SetPosition(1900);
  v.SetContentSize(SSize(200, 1000));
  v.Layout(TRUE);
  EXPECT_DOUBLE_EQ(Y(v), 900);
}

TEST_F(ViewTest, BarPositionBecomesAWholeScrollOffset) {
  CountingView v;
  MakeView(v, SView::kBothBars, SSize(1000, 1000));
  v.GetVerticalBar()->SetPosition(10.9);
  v.GetHorizontalBar()->SetPosition(7.5);
  // The fraction is dropped, not rounded: 10.9 gives 10 and 7.5 gives 7.
  EXPECT_DOUBLE_EQ(Y(v), 10);
  EXPECT_DOUBLE_EQ(X(v), 7);
  ASSERT_EQ(v.reports.size(), 2u);
  // The report carries the bar's own value, so it can differ from the offset by less than one
  // pixel.
  EXPECT_EQ(v.reports[0], std::make_pair(0, 10.9));
  EXPECT_EQ(v.reports[1], std::make_pair(1, 7.5));
  // A bar that is not the view's own is ignored.
  SScrollBarBase stranger;
  v.ScrollBar_PositionChanged(&stranger, 50, 100);
  EXPECT_DOUBLE_EQ(Y(v), 10);
  EXPECT_EQ(v.reports.size(), 2u);
}

struct WheelCase {
  const char* what;
  // Lines per notch; -1 asks for a page and 0 for no scrolling, and neither moves the view here.
  int lines;
  std::vector<double> deltas;
  double start, end;
};

// The distance is delta * lines * 25 / 120, rounded, and a positive delta goes up. Three lines
// give 75 per notch. A delta of 30 with one line gives 6.25, so 6; a second one again gives 6,
// ending at 488, because the remainder is not carried over.
TEST_F(ViewTest, WheelScrollsByLinesOfTwentyFivePixels) {
  const WheelCase cases[] = {
      {"a notch away from the user goes up 75", 3, {120}, 500, 425},
      {"a notch toward the user goes down 75", 3, {-120}, 500, 575},
      {"opposite notches do not add up", 3, {120, -120}, 500, 500},
      {"two notches the same way", 3, {-120, -120}, 500, 650},
      {"a quarter notch with one line rounds to 6", 1, {30}, 500, 494},
      {"the accumulator is reset after a scroll", 1, {30, 30}, 500, 488},
      {"a page per notch does not scroll", -1, {120, 120}, 500, 500},
      {"no lines does not scroll", 0, {-120}, 500, 500},
      {"stops at the top", 3, {120, 120}, 100, 0},
      {"stops at the end", 3, {-120}, 1880, 1900},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh view per case starts with an empty accumulator, so no case inherits wheel movement
    // from the one before.
    SView v;
    MakeView(v, SView::kBothBars, SSize(180, 2000));
    SView::SetWheelScrollLines(c.lines);
    v.GetVerticalBar()->SetPosition(c.start);
    for (double d : c.deltas) {
      SEvent e;
      e.delta = d;
      // The wheel event counts as handled even in the cases that scroll nothing.
      EXPECT_TRUE(v.OnMouseWheel(&e));
    }
    // The last two cases hit the limits: 100 - 150 stops at 0, and 1880 + 75 stops at 2000 - 100 =
    // 1900.
    EXPECT_DOUBLE_EQ(Y(v), c.end);
  }
  // The line count is static, shared by all views, so it is put back for the tests that follow.
  SView::SetWheelScrollLines(3);
}

TEST_F(ViewTest, SmallWheelDeltasScrollOnceTheyAddUpToAPixel) {
  SView v;
  MakeView(v);
  SView::SetWheelScrollLines(1);
  v.GetVerticalBar()->SetPosition(500);
  SEvent e;
  e.delta = -2;  // 2 * 25 / 120 rounds to 0: kept
  v.OnMouseWheel(&e);
  // The offset must not move yet, but the delta of -2 has to survive; dropping it would make slow
  // wheels never scroll.
  EXPECT_DOUBLE_EQ(Y(v), 500);
  v.OnMouseWheel(&e);  // 4 * 25 / 120 rounds to 1
  EXPECT_DOUBLE_EQ(Y(v), 501);
  SView::SetWheelScrollLines(3);
}

TEST_F(ViewTest, WithoutAVerticalBarTheWheelAndEnsureVisibleStillScroll) {
  SView v;
  MakeView(v, SView::kNoVerticalBar);
  ASSERT_FALSE(v.GetVerticalBar()->GetOwnVisible());
  SEvent e;
  e.delta = -120;
  v.OnMouseWheel(&e);
  // One notch at three lines, 3 * 25 = 75. The hidden bar still keeps the scroll position.
  EXPECT_DOUBLE_EQ(Y(v), 75);
  v.EnsureVisible(SRect(0, 1000, 10, 20));
  // The bottom of the rectangle, 1020, is aligned with the bottom of the 100 high view: 1020 - 100
  // = 920.
  EXPECT_DOUBLE_EQ(Y(v), 920);
}

struct EnsureCase {
  const char* what;
  SPoint start;
  SRect rect;
  SPoint end;
};

// Each axis is handled on its own. A far edge beyond the view is aligned with the view's far edge,
// as in 320 - 86 = 234 or 430 - 186 = 244; a near edge before it becomes the offset itself. The
// result is clamped: 1040 - 86 = 954 becomes 1000 - 86 = 914.
TEST_F(ViewTest, EnsureVisibleScrollsTheLeastNeeded) {
  // Visible area 186 x 86 (both bars shown), content 1000 x 1000.
  const EnsureCase cases[] = {
      {"already visible", SPoint(100, 100), SRect(120, 120, 20, 20), SPoint(100, 100)},
      {"below", SPoint(0, 0), SRect(0, 300, 10, 20), SPoint(0, 234)},
      {"above", SPoint(0, 500), SRect(0, 300, 10, 20), SPoint(0, 300)},
      {"right", SPoint(0, 0), SRect(400, 0, 30, 10), SPoint(244, 0)},
      {"left", SPoint(500, 0), SRect(400, 0, 30, 10), SPoint(400, 0)},
      {"partly below", SPoint(0, 0), SRect(0, 80, 10, 20), SPoint(0, 14)},
      {"taller than the view, bottom below: bottom edges align", SPoint(0, 0), SRect(0, 50, 10, 200),
       SPoint(0, 164)},
      {"beyond the content is clamped", SPoint(0, 0), SRect(0, 990, 10, 50), SPoint(0, 914)},
      {"both axes", SPoint(0, 0), SRect(600, 600, 10, 10), SPoint(424, 524)},
  };
  for (const EnsureCase& c : cases) {
    SCOPED_TRACE(c.what);
    SView v;
    MakeView(v, SView::kBothBars, SSize(1000, 1000));
    // The start is set through the bars, so the offsets are already clamped when EnsureVisible
    // begins.
    v.GetHorizontalBar()->SetPosition(c.start.x);
    v.GetVerticalBar()->SetPosition(c.start.y);
    v.EnsureVisible(c.rect);
    // Compares both axes, which also shows that an axis with nothing to do was left alone.
    EXPECT_EQ(v.GetPosition(FALSE), c.end) << X(v) << "," << Y(v);
  }
}

TEST_F(ViewTest, AutoScrollFollowsAPointerBeyondTheEdges) {
  SView v;
  MakeView(v, SView::kBothBars, SSize(1000, 1000));  // visible 186 x 86
  v.GetVerticalBar()->SetPosition(500);
  v.GetHorizontalBar()->SetPosition(500);
  // The point is measured in the visible area, so y = 120 lies 34 below its height of 86. The
  // first step of 50 comes at once, before any timer.
  v.AutoScrollAt(SPoint(50, 120));  // below
  EXPECT_DOUBLE_EQ(Y(v), 550);
  EXPECT_DOUBLE_EQ(X(v), 500);
  RunFor(320);
  // Two repeats of 50 fall into these 320 ms of run time.
  EXPECT_DOUBLE_EQ(Y(v), 650);
  v.AutoScrollAt(SPoint(-5, 130));  // also left of the view; vertical keeps running
  EXPECT_DOUBLE_EQ(X(v), 450);
  // A second call in the same vertical direction must not add an extra step, or each pointer move
  // would speed up the scrolling.
  EXPECT_DOUBLE_EQ(Y(v), 650);
  v.AutoScrollAt(SPoint(-5, 40));  // back within the height: vertical stops
  EXPECT_FALSE(v.GetVerticalBar()->IsRepeating());
  EXPECT_TRUE(v.GetHorizontalBar()->IsRepeating());
  v.AutoScrollAt(SPoint(186, 86));  // on the edge counts as inside
  EXPECT_FALSE(v.GetHorizontalBar()->IsRepeating());
  const SPoint stopped = v.GetPosition(FALSE);
  // Time passes with both bars stopped; a repeat left over from earlier would move the offset
  // here.
  RunFor(100);
  EXPECT_EQ(v.GetPosition(FALSE), stopped);
  v.AutoScrollAt(SPoint(-50, -50));
  EXPECT_TRUE(v.GetVerticalBar()->IsRepeating());
  v.StopAutoScroll();
  EXPECT_FALSE(v.GetVerticalBar()->IsRepeating());
  EXPECT_FALSE(v.GetHorizontalBar()->IsRepeating());
  // Stopping has to remove the timers as well, not only the repeating state.
  EXPECT_EQ(frame->GetAgent()->GetTimerCount(), 0u);
}

TEST_F(ViewTest, ChildrenWithTheNonScrollingFlagStayWithTheBase) {
  SView v;
  MakeView(v);
  Probe content, pinned;
  Place(content, v, SMargin(0, 0, -1, -1), SSize(10, 10));
  // The last argument sets the non-scrolling flag, which sends the child to the ordinary child
  // list instead of the content list.
  Place(pinned, v, SMargin(0, 0, -1, -1), SSize(10, 10), TRUE, L"", TRUE);
  ASSERT_EQ(v.GetContentChildren().size(), 1u);
  EXPECT_EQ(v.GetContentChildren()[0], &content);
  // The bars and the pinned child.
  EXPECT_EQ(v.GetChildren().size(), 3u);
  EXPECT_TRUE(v.RemoveChild(&content));
  // The second removal finds nothing and says so with FALSE; RemoveChild covers both lists, as the
  // pinned child below shows.
  EXPECT_FALSE(v.RemoveChild(&content));
  EXPECT_TRUE(v.RemoveChild(&pinned));
  EXPECT_EQ(v.GetChildren().size(), 2u);
}

TEST_F(ViewTest, ContentChildrenScrollAndPinnedOnesStay) {
  SView v;
  MakeView(v);
  Probe content, pinned;
  Place(content, v, SMargin(5, 300, -1, -1), SSize(10, 10));
  Place(pinned, v, SMargin(5, 30, -1, -1), SSize(10, 10), TRUE, L"", TRUE);
  v.GetVerticalBar()->SetPosition(250);
  SRect r;
  content.GetRect(r, kSpaceWindow, TRUE);
  // 10 for the view plus 300 in the content less the offset of 250 gives 60. The pinned child
  // ignores the offset and stays at 10 + 30 = 40.
  EXPECT_EQ(r, SRect(15, 60, 10, 10));
  pinned.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect(15, 40, 10, 10));
}

TEST_F(ViewTest, ContentChildrenLeaveTheViewWhenDeleted) {
  SView v;
  MakeView(v);
  {
    // The inner scope destroys the child while the view lives on, so its destructor has to take it
    // out of the content list.
    Probe gone;
    Place(gone, v, SMargin(0, 0, -1, -1), SSize(10, 10));
    ASSERT_EQ(v.GetContentChildren().size(), 1u);
  }
  EXPECT_TRUE(v.GetContentChildren().empty());
  Repaint();  // would paint the deleted child
}

TEST_F(ViewTest, ContentChildrenOutliveTheirView) {
  // Declared outside the block so that it outlives the view; its parent pointer must then be
  // cleared rather than dangle.
  Probe survivor;
  {
    SView v;
    MakeView(v);
    Place(survivor, v, SMargin(0, 0, -1, -1), SSize(10, 10));
  }
  EXPECT_EQ(survivor.GetParent(), nullptr);
}

TEST_F(ViewTest, DestroyingTheViewTakesItsContentOutOfTheFrame) {
  SView v;
  MakeView(v);
  Probe content;
  content.MakeFocusable();
  Place(content, v, SMargin(0, 0, -1, -1), SSize(10, 10));
  // The focus sits on a content child, so destroying the view has to release it from the agent
  // too.
  frame->GetAgent()->SetFocusedWidget(&content);
  EXPECT_TRUE(v.Destroy());
  EXPECT_FALSE(content.IsCreated());
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), nullptr);
  EXPECT_TRUE(v.GetContentChildren().empty());
}

TEST_F(ViewTest, ContentChildrenFollowTheViewsVisibilityAndEnabling) {
  SView v;
  MakeView(v);
  Probe content;
  Place(content, v, SMargin(0, 0, -1, -1), SSize(10, 10));
  // Placing the child may already have reported a visibility change; clearing leaves just the one
  // caused by the view.
  content.visibleChanges.clear();
  v.SetVisible(FALSE);
  EXPECT_EQ(content.visibleChanges, std::vector<BOOL>{FALSE});
  EXPECT_FALSE(content.GetVisible());
  v.SetEnabled(FALSE);
  EXPECT_EQ(content.enabledChanges, std::vector<BOOL>{FALSE});
}

TEST_F(ViewTest, OnlyContentChildrenMeetingTheVisibleAreaArePainted) {
  SView v;
  MakeView(v, SView::kNoBars, SSize(200, 2000));
  std::vector<std::unique_ptr<Probe>> rows;
  for (int i = 0; i < 100; ++i) {
    // Held by pointer, because the view keeps the address of each row and growing the vector must
    // not move the widgets.
    rows.push_back(std::make_unique<Probe>());
    Place(*rows.back(), v, SMargin(0, 20.0 * i, -1, -1), SSize(200, 20));
  }
  rows[2]->SetVisible(FALSE);
  // With a height of 100 the painted rows are 0 to 5 without the hidden row 2, then 20 to 25, then
  // 94 to 99. At 0, row 5 starts exactly at 100 and still counts.
  for (const double y : {0.0, 410.0, 1900.0}) {
    SCOPED_TRACE(y);
    v.GetVerticalBar()->SetPosition(y);
    // Reset after scrolling and before the repaint, so the count covers a single drawing.
    for (auto& r : rows) r->draws = 0;
    Repaint();
    for (int i = 0; i < 100; ++i) {
      // Rows touching the visible area along an edge count as meeting it.
      const bool meets = 20.0 * i <= y + 100 && 20.0 * (i + 1) >= y && i != 2;
      EXPECT_EQ(rows[i]->draws, meets ? 1 : 0) << "row " << i;
    }
  }
}

TEST_F(ViewTest, ContentIsDrawnMovedByTheScrollPositionAndClippedToTheView) {
  SView v;
  MakeView(v, SView::kBothBars, SSize(180, 2000));  // vertical bar only: visible 186 x 100
  Swatch red(0x0000FF), green(0x00FF00);
  Place(red, v, SMargin(0, 300, -1, -1), SSize(100, 40));
  Place(green, v, SMargin(0, 340, -1, -1), SSize(300, 40));  // wider than the view
  v.GetVerticalBar()->SetPosition(280);
  Repaint();
  // The red row is at 20 .. 60 of the visible area, the frame adds 10.
  EXPECT_NE(FramePixel(20, 29), 0x0000FFu);
  EXPECT_EQ(FramePixel(20, 31), 0x0000FFu);
  EXPECT_EQ(FramePixel(20, 69), 0x0000FFu);
  EXPECT_NE(FramePixel(20, 71), 0x0000FFu);
  EXPECT_EQ(FramePixel(20, 75), 0x00FF00u);
  // Nothing of the green row spills over the bar or out of the view.
  EXPECT_NE(FramePixel(10 + 190, 75), 0x00FF00u);
  EXPECT_NE(FramePixel(10 + 250, 75), 0x00FF00u);
}

TEST_F(ViewTest, NestedViewsCompose) {
  // Outer view at (10, 10), 200 x 100; inner view at content (0, 300) of
  // the outer, 150 x 80; a red row at content (0, 200) of the inner; a
  // third view inside the inner one holds a blue row.
  SView outer;
  MakeView(outer, SView::kNoBars, SSize(200, 1000));
  SView inner;
  const SMargin im(0, 300, -1, -1);
  const SSize is(150, 80);
  ASSERT_TRUE(inner.Create(L"inner", &outer, &im, &is, SView::kNoBars, TRUE));
  inner.SetContentSize(SSize(150, 1000));
  inner.Layout(TRUE);
  Swatch red(0x0000FF);
  Place(red, inner, SMargin(0, 200, -1, -1), SSize(150, 20));
  SView third;
  const SMargin tm(0, 400, -1, -1);
  const SSize ts(100, 50);
  ASSERT_TRUE(third.Create(L"third", &inner, &tm, &ts, SView::kNoBars, TRUE));
  third.SetContentSize(SSize(100, 500));
  third.Layout(TRUE);
  Swatch blue(0xFF0000);
  Place(blue, third, SMargin(0, 100, -1, -1), SSize(100, 10));

  outer.GetVerticalBar()->SetPosition(280);  // the inner view starts 20 down
  inner.GetVerticalBar()->SetPosition(190);  // the red row 10 down in it
  Repaint();
  // Samples at y = 45, inside the red row's 40 to 60; the next two, at 37 and 63, lie just outside
  // it.
  EXPECT_EQ(FramePixel(20, 10 + 20 + 10 + 5), 0x0000FFu);
  EXPECT_NE(FramePixel(20, 10 + 20 + 10 - 3), 0x0000FFu);
  EXPECT_NE(FramePixel(20, 10 + 20 + 10 + 23), 0x0000FFu);
  // Nesting must not cause the row to be painted again by an outer view.
  EXPECT_EQ(red.draws, 1);

  // Now the third view: at inner content 400, scrolled to 370 in the inner
  // view, 30 down; the blue row 100 down in it, scrolled to 80: 20 down.
  inner.GetVerticalBar()->SetPosition(370);
  third.GetVerticalBar()->SetPosition(80);
  Repaint();
  // The blue row covers 80 to 90 in the frame; 85 is inside and 77 above it.
  EXPECT_EQ(FramePixel(20, 10 + 20 + 30 + 20 + 5), 0xFF0000u);
  EXPECT_NE(FramePixel(20, 10 + 20 + 30 + 20 - 3), 0xFF0000u);
}

TEST_F(ViewTest, CornerIsFilledOnlyWhileBothBarsShow) {
  SView v;
  MakeView(v, SView::kBothBars, SSize(500, 500));
  Repaint();
  // The point (193, 93) in the view is beyond the visible 186 x 86 on both axes, so it belongs to
  // the corner.
  EXPECT_EQ(FramePixel(10 + 193, 10 + 93), 0xEBEBEBu);
  // 50 fits in the height, so the vertical bar goes and the corner with it.
  v.SetContentSize(SSize(500, 50));
  v.Layout(TRUE);
  Repaint();
  EXPECT_NE(FramePixel(10 + 193, 10 + 93), 0xEBEBEBu);
}

}  // namespace

namespace {

class RightToLeftViewTest : public ViewTest {
 protected:
  // The direction is set before MakeView creates the frame and the view, and the destructor sets
  // it back to left to right for later tests.
  RightToLeftViewTest() { SetRightToLeftForLocale(L"ar-AE"); }
  ~RightToLeftViewTest() override { SetRightToLeftForLocale(L"en-US"); }
};

TEST_F(RightToLeftViewTest, ContentStartsAtTheRightBesideABarOnTheLeft) {
  SView v;
  MakeView(v, SView::kBothBars, SSize(180, 2000));
  ASSERT_TRUE(v.IsRightToLeft());
  Swatch red(0x0000FF);
  Place(red, v, SMargin(0, 100, -1, -1), SSize(50, 20));
  v.GetVerticalBar()->SetPosition(90);
  // The view covers 190 .. 390 of the 400 wide frame; its bar is on the
  // left (190 .. 204) and the red row at the right edge, 10 down.
  SRect r;
  v.GetVerticalBar()->GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect::FromEdges(190, 10, 204, 110));
  red.GetRect(r, kSpaceWindow, TRUE);
  // Mirrored from the view's right edge: 390 - 50 = 340. Vertically nothing is mirrored: 10 + 100
  // - 90 = 20.
  EXPECT_EQ(r, SRect::FromEdges(340, 20, 390, 40));
  Repaint();
  EXPECT_EQ(FramePixel(385, 30), 0x0000FFu);
  EXPECT_NE(FramePixel(335, 30), 0x0000FFu);
  SEvent e;
  e.point = SPoint(385, 30);
  // Hit testing has to undo the same mirroring and scrolling that painting applied.
  EXPECT_EQ(root.ChildFromPoint(e, FALSE), &red);
}

}  // namespace

namespace {

TEST_F(ViewTest, CreateWithoutAParentFailsAndTheBarsGoWithTheView) {
  SView v;
  const SSize size(100, 100);
  EXPECT_FALSE(v.Create(L"view", nullptr, nullptr, &size, SView::kBothBars, TRUE));
  EXPECT_FALSE(v.IsCreated());
  // A view that was never created refuses layout, yet the calls below must tolerate it and leave
  // the offset at 0.
  EXPECT_FALSE(v.Layout(TRUE));
  SEvent e;
  e.delta = -120;
  EXPECT_TRUE(v.OnMouseWheel(&e));  // nothing to scroll, nothing breaks
  v.EnsureVisible(SRect(0, 500, 10, 10));
  EXPECT_DOUBLE_EQ(Y(v), 0);
}

TEST_F(ViewTest, AtDoubleScaleTheMarginIsScaledInWindowPixelsOnly) {
  SetUIScale(2.0);
  SView v;
  MakeView(v, SView::kBothBars, SSize(180, 2000));
  v.SetViewMargin(SMargin(2, 3, 4, 5));
  v.Layout(TRUE);
  SRect local, window;
  v.GetBounds(local, kSpaceLocal);
  v.GetBounds(window, kSpaceWindow);
  // In local units the scale does not show: the margin and the 14 wide bar give 200 - 18 = 182 and
  // 100 - 5 = 95.
  EXPECT_EQ(local, SRect::FromEdges(2, 3, 200 - 18, 100 - 5));
  EXPECT_EQ(window, SRect::FromEdges(2 * (10 + 2), 2 * (10 + 3), 2 * (210 - 18), 2 * (110 - 5)));
  Probe row;
  Place(row, v, SMargin(0, 100, -1, -1), SSize(50, 20));
  v.GetVerticalBar()->SetPosition(90);
  SEvent e;
  // Offset 90 plus 15 is content y 105, inside the row's 100 to 120. Applying the scale twice or
  // not at all to the margin or offset could miss the row.
  e.point = SPoint(2 * (12 + 10), 2 * (13 + 15));  // 15 down in the visible area
  EXPECT_EQ(root.ChildFromPoint(e, FALSE), &row);
}

}  // namespace
