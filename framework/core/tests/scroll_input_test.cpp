// The scrolling widgets driven by desktop input posted to the frame.
#include <memory>

#include "ScrollTestSupport.h"
#include "framework/SScrollBarBase.h"
#include "framework/SView.h"
#include "framework/SWindowMessages.h"

namespace {

using scrolltest::ScrollTest;

class Row : public SWindowBase {};

// A view of 200 x 100 at (10, 10) in a 400 x 300 frame, content 180 x 2000
// with a row of 20 every 20: only the vertical bar shows, at x 196 .. 210.
class ScrollInputTest : public ScrollTest {
 protected:
  ScrollInputTest() {
    frame = MakeFrame(root);
    const SMargin m(10, 10, -1, -1);
    const SSize size(200, 100);
    EXPECT_TRUE(view.Create(L"view", &root, &m, &size, SView::kBothBars, TRUE));
    view.SetContentSize(SSize(180, 2000));
    for (int i = 0; i < 100; ++i) {
      rows.push_back(std::make_unique<Row>());
      const SMargin rm(0, 20.0 * i, -1, -1);
      const SSize rs(180, 20);
      EXPECT_TRUE(rows.back()->Create(&view, L"row", &rm, &rs, TRUE));
    }
    view.Layout(TRUE);
    Pump();
  }
  ~ScrollInputTest() override { rows.clear(); }

  HWND Handle() { return frame->GetSafeHwnd(); }
  void Post(UINT message, int x, int y) {
    host.PostMouse(Handle(), message, x, y, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
    Pump();
  }
  double Y() { return view.GetPosition(FALSE).y; }
  SWindowBase* HitAt(double x, double y) {
    SEvent e;
    e.point = SPoint(x, y);
    return root.ChildFromPoint(e, FALSE);
  }

  SWindowBase root;
  SView view;
  std::vector<std::unique_ptr<Row>> rows;
  std::unique_ptr<scrolltest::TestFrame> frame;
};

TEST_F(ScrollInputTest, HeldArrowScrollsUntilReleasedAnywhere) {
  Post(WM_LBUTTONDOWN, 203, 105);  // the down arrow at the bottom of the bar
  EXPECT_DOUBLE_EQ(Y(), 50);
  RunFor(310);
  EXPECT_DOUBLE_EQ(Y(), 100);
  RunFor(20);
  EXPECT_DOUBLE_EQ(Y(), 200);
  Post(WM_LBUTTONUP, 350, 280);  // released far from the bar
  RunFor(100);
  EXPECT_DOUBLE_EQ(Y(), 200);
  EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);
}

TEST_F(ScrollInputTest, ThumbDraggedBeyondTheWindowStopsAtBothEnds) {
  const SRect thumb = view.GetVerticalBar()->GetThumbRect();  // own coordinates
  const int y = static_cast<int>(10 + thumb.top + 2);
  Post(WM_LBUTTONDOWN, 203, y);
  ASSERT_TRUE(view.GetVerticalBar()->IsDragging());
  Post(WM_MOUSEMOVE, 203, y + 20);  // 20 of a 56 track: 20 / 56 of 2000
  EXPECT_DOUBLE_EQ(Y(), static_cast<int>(20.0 / 56 * 2000));
  Post(WM_MOUSEMOVE, 500, 2000);
  EXPECT_DOUBLE_EQ(Y(), 1900);
  Post(WM_MOUSEMOVE, -30, -400);
  EXPECT_DOUBLE_EQ(Y(), 0);
  Post(WM_LBUTTONUP, -30, -400);
  EXPECT_FALSE(view.GetVerticalBar()->IsDragging());
  EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);
}

TEST_F(ScrollInputTest, WheelOverAContentChildScrollsTheView) {
  host.Wheel(Handle(), 50, 50, -120);
  Pump();
  EXPECT_DOUBLE_EQ(Y(), 75);
  host.Wheel(Handle(), 50, 50, 120);
  Pump();
  EXPECT_DOUBLE_EQ(Y(), 0);
}

TEST_F(ScrollInputTest, WheelOverANestedViewScrollsOnlyThatView) {
  SView inner;
  const SMargin m(0, 30, -1, -1);
  const SSize size(100, 50);
  ASSERT_TRUE(inner.Create(L"inner", &view, &m, &size, SView::kBothBars, TRUE));
  inner.SetContentSize(SSize(80, 500));
  inner.Layout(TRUE);
  Pump();
  host.Wheel(Handle(), 30, 50, -120);  // over the inner view
  Pump();
  EXPECT_DOUBLE_EQ(inner.GetPosition(FALSE).y, 75);
  EXPECT_DOUBLE_EQ(Y(), 0);
}

TEST_F(ScrollInputTest, HitTestingFindsScrolledContentBarsAndEdges) {
  EXPECT_EQ(HitAt(10, 10), rows[0].get());  // the view's corner, exactly
  EXPECT_EQ(HitAt(203, 50), view.GetVerticalBar());
  view.GetVerticalBar()->SetPosition(405);
  // Row 21 (420 .. 440) is at 15 .. 35 of the view, 25 .. 45 in the frame.
  EXPECT_EQ(HitAt(50, 30), rows[21].get());
  EXPECT_EQ(HitAt(50, 10), rows[20].get());
  // Beside the rows but within the view: the view itself.
  EXPECT_EQ(HitAt(193, 50), &view);
  rows[21]->SetEnabled(FALSE);
  EXPECT_EQ(HitAt(50, 30), &view);
  SEvent e;
  e.point = SPoint(50, 30);
  EXPECT_EQ(root.ChildFromPoint(e, TRUE), rows[21].get());
}

}  // namespace
