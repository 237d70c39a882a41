/*
 * Tests a scroll bar's geometry, clamping, auto-repeat, dragging and painting by calling its mouse
 * handlers directly. MakeBar puts a bar with a chosen track length, range and page into a frame
 * and attaches a recorder for position reports. Timed tests press, advance the clock with RunFor
 * and read the position, while capture and the timer count are read from the frame's agent. A
 * press takes the capture, so tests that hold the bar end with Release and check that capture and
 * timers are gone.
 */
#include <cmath>
#include <vector>

#include "RenderTestSupport.h"
#include "ScrollTestSupport.h"
#include "framework/SDC.h"
#include "framework/SScrollBar.h"
#include "framework/SScrollBarFactory.h"

namespace {

using scrolltest::ScrollTest;

// Length of an arrow along the axis; a bar 444 long therefore has a track of 400, from 22 to 422.
constexpr double kArrow = 22;

class ScrollRecorder : public IScrollBarDelegate {
 public:
  void ScrollBar_PositionChanged(SScrollBarBase* bar, double position, double range) override {
    (void)bar;
    // Both lists grow together, so the same index in each belongs to one report.
    positions.push_back(position);
    ranges.push_back(range);
  }
  std::vector<double> positions;
  std::vector<double> ranges;
};

// A bar in a frame: horizontal bars are `track` + both arrows long.
class ScrollBarTest : public ScrollTest {
 protected:
  // A nonzero orientation means vertical. Range and page are plain fields, so the thumb is
  // recomputed explicitly once both are set.
  void MakeBar(int orientation, double track, double range, double page) {
    frame = MakeFrame(root, 600, 600);
    ASSERT_TRUE(bar.Create(&root, orientation));
    const double length = track + 2 * kArrow;
    bar.SetRect(orientation != 0 ? SRect(0, 0, 14, length) : SRect(0, 0, length, 14));
    bar.SetVisible(TRUE);
    bar.delegate = &recorder;
    bar.range = range;
    bar.page = page;
    bar.UpdateThumbRect();
  }
  // The default of 7 is the middle of the bar's thickness of 14, so a test need only choose the
  // place along the axis.
  SEvent At(double along, double across = 7) {
    SEvent e;
    e.point = bar.IsVertical() ? SPoint(across, along) : SPoint(along, across);
    return e;
  }
  void Press(double along) {
    SEvent e = At(along);
    bar.OnLButtonDown(&e);
  }
  void Release() {
    SEvent e;
    bar.OnLButtonUp(&e);
  }
  SWindowAgent* Agent() { return frame->GetAgent(); }

  SWindowBase root;
  SScrollBar bar;
  ScrollRecorder recorder;
  // Declared last and so destroyed first, before the widgets it shows.
  std::unique_ptr<scrolltest::TestFrame> frame;
};

TEST_F(ScrollBarTest, CreatedHiddenPinnedAndNamedWhateverItsKind) {
  MakeBar(1, 400, 1000, 200);
  SScrollBarBase plain;
  ASSERT_TRUE(plain.Create(&root, 0));
  // Both kinds share one name; only GetClassName tells them apart.
  for (SScrollBarBase* b : {static_cast<SScrollBarBase*>(&bar), &plain}) {
    EXPECT_EQ(b->GetName(), CString(L"SScrollBar"));
    EXPECT_TRUE(b->IsPinned());
  }
  // Asked of the plain bar because MakeBar has already shown the other one.
  EXPECT_FALSE(plain.GetOwnVisible());
  EXPECT_TRUE(bar.IsVertical());
  EXPECT_FALSE(plain.IsVertical());
  EXPECT_EQ(plain.GetClassName(), CString(L"SScrollBarBase"));
  EXPECT_EQ(bar.GetClassName(), CString(L"SScrollBar"));
  SScrollBarBase orphan;
  EXPECT_FALSE(orphan.Create(nullptr, 1));
}

// Expected thumb for a track of 400. The length is page / range of the track: 200 / 1000 gives 80.
// The start is the arrow plus position / range of the track: 400 / 1000 gives 22 + 160. A page of
// 100 in 10000 would give 4, so the minimum of 15 applies, and at the end the thumb starts at 400
// - 15 = 385 past the arrow.
struct ThumbCase {
  const char* what;
  int orientation;
  double range, page, position;
  double start, length;  // along the axis, own coordinates
};

TEST_F(ScrollBarTest, ThumbGeometry) {
  const ThumbCase cases[] = {
      {"at the start", 0, 1000, 200, 0, kArrow, 80},
      {"half way", 0, 1000, 200, 400, kArrow + 160, 80},
      {"at range - page: the end of the track", 0, 1000, 200, 800, kArrow + 320, 80},
      {"vertical the same", 1, 1000, 200, 400, kArrow + 160, 80},
      {"a tiny page keeps the minimum length", 0, 10000, 100, 0, kArrow, 15},
      {"minimum length at the end", 0, 10000, 100, 9900, kArrow + 385, 15},
      // The view hides such a bar; the thumb must still be a number.
      {"nothing to scroll fills the track", 1, 0, 0, 0, kArrow, 400},
  };
  for (const ThumbCase& c : cases) {
    SCOPED_TRACE(c.what);
    SScrollBar b;
    ASSERT_TRUE(b.Create(&root, c.orientation));
    b.SetRect(c.orientation != 0 ? SRect(0, 0, 14, 444) : SRect(0, 0, 444, 14));
    b.range = c.range;
    b.page = c.page;
    // Set after range and page, because the position is clamped against both.
    b.SetPosition(c.position);
    b.UpdateThumbRect();
    const SRect t = b.GetThumbRect();
    const double start = c.orientation != 0 ? t.top : t.left;
    const double length = c.orientation != 0 ? t.Height() : t.Width();
    EXPECT_DOUBLE_EQ(start, c.start);
    EXPECT_DOUBLE_EQ(length, c.length);
    EXPECT_DOUBLE_EQ(c.orientation != 0 ? t.Width() : t.Height(), 14);
  }
  frame = MakeFrame(root);
}

// At position 400 the thumb covers 182 .. 262, and the page areas are what is left of the track on
// either side. Each arrow rectangle is 23 long and overlaps the track by one.
TEST_F(ScrollBarTest, RectanglesOfArrowsTrackAndPages) {
  MakeBar(0, 400, 1000, 200);
  bar.SetPosition(400);
  SRect r;
  EXPECT_EQ(*bar.GetArrowRect(&r, TRUE, kSpaceLocal), SRect::FromEdges(0, 0, 23, 14));
  EXPECT_EQ(*bar.GetArrowRect(&r, FALSE, kSpaceLocal), SRect::FromEdges(421, 0, 444, 14));
  EXPECT_EQ(*bar.GetTrackRect(&r, kSpaceLocal), SRect::FromEdges(22, 0, 422, 14));
  EXPECT_EQ(*bar.GetPageRect(&r, TRUE), SRect::FromEdges(22, 0, 182, 14));
  EXPECT_EQ(*bar.GetPageRect(&r, FALSE), SRect::FromEdges(262, 0, 422, 14));
}

// The stored value is the asked one held within 0 and range - page, and the upper limit never
// drops below 0: range 1000 with page 1500 stores 0. A report is due only if the stored value
// differs from the start, so asking for -5 at 0 reports nothing.
struct ClampCase {
  const char* what;
  double range, page, start, asked, stored;
  bool reported;
};

TEST_F(ScrollBarTest, SetPositionClampsAndReportsOnlyChanges) {
  MakeBar(1, 400, 1000, 200);
  const ClampCase cases[] = {
      {"below zero", 1000, 200, 0, -5, 0, false},
      {"beyond the end", 1000, 200, 0, 2000, 800, true},
      {"page larger than the range", 1000, 1500, 300, 200, 0, true},
      {"the stored value again", 1000, 200, 500, 500, 500, false},
      {"within", 1000, 200, 0, 123.5, 123.5, true},
      {"not a number is refused", 1000, 200, 100, std::nan(""), 100, false},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A wide range with no page lets any start value be stored as it is, even one the case's own
    // limits would refuse, such as 300 where the limit is 0.
    bar.range = 100000;
    bar.page = 0;
    bar.SetPosition(c.start);
    bar.range = c.range;
    bar.page = c.page;
    // Setting the start may itself have been reported; only the call under test should count.
    recorder.positions.clear();
    recorder.ranges.clear();
    bar.SetPosition(c.asked);
    EXPECT_DOUBLE_EQ(bar.GetPosition(), c.stored);
    if (c.reported) {
      ASSERT_EQ(recorder.positions.size(), 1u);
      EXPECT_DOUBLE_EQ(recorder.positions[0], c.stored);
      EXPECT_DOUBLE_EQ(recorder.ranges[0], c.range);
    } else {
      EXPECT_TRUE(recorder.positions.empty());
    }
  }
}

// A line step is 50. The press steps at once, the first delay lasts 300 ms, and from then on a
// tick comes every 10 ms: 1050 at the press, 1100 at 310 ms, and three more steps by 340 ms give
// 1250. A double click must act as a press, or quick clicking would lose steps.
TEST_F(ScrollBarTest, HeldArrowStepsAtOnceAfterTheFirstDelayThenEveryTick) {
  MakeBar(1, 400, 100000, 200);
  for (const bool doubleClick : {false, true}) {
    SCOPED_TRACE(doubleClick ? "double click" : "press");
    bar.SetPosition(1000);
    SEvent e = At(kArrow + 400 + 5);  // in the second arrow
    if (doubleClick) {
      bar.OnLButtonDblClk(&e);
    } else {
      bar.OnLButtonDown(&e);
    }
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1050);
    EXPECT_EQ(Agent()->GetCapture(), &bar);
    RunFor(299);
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1050);
    RunFor(1);  // the first delay ends: faster from now on, no step yet
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1050);
    RunFor(9);
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1050);
    RunFor(1);  // 310 ms
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1100);
    RunFor(30);
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1250);
    Release();
    EXPECT_EQ(Agent()->GetCapture(), nullptr);
    EXPECT_EQ(Agent()->GetTimerCount(), 0u);
    RunFor(100);
    EXPECT_DOUBLE_EQ(bar.GetPosition(), 1250);
  }
  // The first arrow steps back.
  Press(5);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 1200);
  Release();
}

TEST_F(ScrollBarTest, HeldTrackPagesUntilTheThumbReachesThePointer) {
  // Range 2000, page 200, track 400: the thumb is 40 long and moves 20 per
  // page of 200 (it starts at the arrow, 22).
  MakeBar(1, 400, 2000, 200);
  // At position 0 the thumb covers 22 .. 62, so a press at 172 lies beyond it and pages forward.
  const double press = kArrow + 150;
  Press(press);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 200);
  RunFor(309);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 200);
  RunFor(1);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 400);
  RunFor(200);  // stops once the thumb covers the press point
  // The position is 200 at the press, 400 at 310 ms and 600 at 320 ms. There the thumb covers 142
  // .. 182, which includes 172, so paging stops well short of the limit of 1800.
  const SRect thumb = bar.GetThumbRect();
  EXPECT_TRUE(thumb.Contains(SPoint(7, press)));
  const double reached = bar.GetPosition();
  EXPECT_LT(reached, 1800);
  EXPECT_TRUE(bar.IsRepeating());  // still held: the timer keeps running
  RunFor(100);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), reached);
  Release();
  EXPECT_FALSE(bar.IsRepeating());
  EXPECT_EQ(Agent()->GetTimerCount(), 0u);
}

TEST_F(ScrollBarTest, SecondAutoRepeatIsIgnoredWhileOneRuns) {
  MakeBar(1, 400, 100000, 200);
  bar.SetPosition(5000);
  bar.StartAutoRepeat(nullptr, FALSE, TRUE);
  // Both flags are reversed, so if this call were accepted the position would move the other way
  // or by pages. It must neither step nor add a second timer.
  bar.StartAutoRepeat(nullptr, TRUE, FALSE);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 5050);
  EXPECT_EQ(Agent()->GetTimerCount(), 1u);
  RunFor(320);
  // Two ticks, at 310 and 320 ms, add 100.
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 5150);  // still forward by lines
  bar.StopAutoRepeat();
  EXPECT_EQ(Agent()->GetTimerCount(), 0u);
  RunFor(100);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 5150);
}

TEST_F(ScrollBarTest, ReleaseGivesBackTheCaptureAfterTheRepeatWasStoppedElsewhere) {
  MakeBar(1, 400, 100000, 200);
  Press(5);
  ASSERT_EQ(Agent()->GetCapture(), &bar);
  bar.StopAutoRepeat();  // as a view does when a drag comes back inside
  // Stopping the repeat leaves the capture alone, so the release has to return it even when no
  // repeat is running.
  EXPECT_EQ(Agent()->GetCapture(), &bar);
  Release();
  EXPECT_EQ(Agent()->GetCapture(), nullptr);
}

TEST_F(ScrollBarTest, DragStopsAtBothEnds) {
  for (const int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    SScrollBar b;
    ASSERT_TRUE(b.Create(&root, orientation));
    // One frame serves both passes; the first bar is created before it exists, the second after.
    if (frame == nullptr) frame = MakeFrame(root, 600, 600);
    b.SetRect(orientation != 0 ? SRect(0, 0, 14, 444) : SRect(0, 0, 444, 14));
    b.range = 1000;
    b.page = 200;
    b.SetPosition(400);  // thumb at 182 .. 262
    // The fixture's At reads the orientation of its own bar, so this local bar needs its own
    // helper.
    auto event = [orientation](double along) {
      SEvent e;
      e.point = orientation != 0 ? SPoint(7, along) : SPoint(along, 7);
      return e;
    };
    SEvent e = event(192);  // grabbed 10 into the thumb
    b.OnLButtonDown(&e);
    EXPECT_TRUE(b.IsDragging());
    EXPECT_EQ(frame->GetAgent()->GetCapture(), &b);
    // The grab offset of 10 is kept: the thumb goes from 182 to 222, and 40 / 400 of the range of
    // 1000 adds 100.
    e = event(232);  // 40 further: 40 / 400 of the range
    b.OnMouseMove(&e);
    EXPECT_DOUBLE_EQ(b.GetPosition(), 500);
    e = event(5000);
    b.OnMouseMove(&e);
    EXPECT_DOUBLE_EQ(b.GetPosition(), 800);
    e = event(-5000);
    b.OnMouseMove(&e);
    EXPECT_DOUBLE_EQ(b.GetPosition(), 0);
    e = event(0);
    b.OnLButtonUp(&e);
    EXPECT_FALSE(b.IsDragging());
    EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);
    // Moves without a drag do nothing.
    e = event(300);
    b.OnMouseMove(&e);
    EXPECT_DOUBLE_EQ(b.GetPosition(), 0);
  }
}

TEST_F(ScrollBarTest, DragOnABarWithoutTrackKeepsThePosition) {
  MakeBar(1, 400, 1000, 200);
  bar.SetPosition(100);
  Press(bar.GetThumbRect().top + 1);
  ASSERT_TRUE(bar.IsDragging());
  // With both arrows filling the bar, turning pointer travel into a position would divide by a
  // track length of zero; the old position must survive.
  bar.SetRect(SRect(0, 0, 14, 2 * kArrow));  // the track shrinks to nothing
  SEvent e = At(300);
  bar.OnMouseMove(&e);
  EXPECT_DOUBLE_EQ(bar.GetPosition(), 100);
  Release();
}

TEST_F(ScrollBarTest, PressWhereTheThumbFillsTheTrackDoesNothing) {
  // A page equal to the range makes the thumb as long as the track, so there is no page area to
  // press.
  MakeBar(1, 400, 100, 100);
  // The thumb fills the track; only the arrows are left.
  EXPECT_DOUBLE_EQ(bar.GetThumbRect().Height(), 400);
  SEvent e = At(kArrow + 200, 30);  // beside the bar
  bar.OnLButtonDown(&e);
  EXPECT_FALSE(bar.IsRepeating());
  EXPECT_FALSE(bar.IsDragging());
  EXPECT_EQ(Agent()->GetCapture(), nullptr);
}

TEST_F(ScrollBarTest, FactoryMakesThePlainBar) {
  SScrollBarFactory factory;
  SScrollBarBase* made = factory.CreateScrollBar();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetClassName(), CString(L"SScrollBar"));
  EXPECT_EQ(made->GetThickness(), 14);
  // The caller owns the bar the factory makes.
  delete made;
}

// The colour word of a pixel of the widget painted alone at scale 1.
COLORREF PixelAt(SWindowBase& w, int x, int y) {
  // The snapshot belongs to the caller, so it is held here until the pixel has been read.
  std::unique_ptr<SDC> dc(w.PaintSnapshot());
  const uint32_t p = rendertest::At(*dc, x, y);
  // A COLORREF keeps red in the low byte and blue in the third, so 0x96887B is red 0x7B, green
  // 0x88, blue 0x96.
  return rendertest::Red(p) | (rendertest::Green(p) << 8) | (rendertest::Blue(p) << 16);
}

// Mean of the three channels, rounded down: 0x96887B gives (123 + 136 + 150) / 3 = 136.
int Brightness(COLORREF c) { return static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3; }

TEST_F(ScrollBarTest, PaintsTrackArrowAndAThumbThatDarkensWhileDragged) {
  MakeBar(1, 400, 1000, 200);
  bar.SetPosition(400);
  const SRect thumb = bar.GetThumbRect();
  const int cx = 7;
  // The thumb covers 182 .. 262, so its centre is at 222, well away from the track pixel read at
  // 100.
  const int cy = static_cast<int>((thumb.top + thumb.bottom) / 2);
  const int idle = Brightness(PixelAt(bar, cx, cy));
  EXPECT_GT(idle, 0xF0);
  EXPECT_EQ(PixelAt(bar, 7, 12), 0x96887Bu);          // inside the first arrow triangle
  EXPECT_LT(Brightness(PixelAt(bar, 7, 100)), 0xD0);  // the track
  SEvent e = At(cy);
  // Pressed without a move, so the thumb stays put and the same pixel can be compared.
  bar.OnLButtonDown(&e);
  const int dragged = Brightness(PixelAt(bar, cx, cy));
  EXPECT_LT(dragged, idle);
  // Still lighter than the track, which was found below this value.
  EXPECT_GT(dragged, 0xD0);
  Release();
}

}  // namespace
