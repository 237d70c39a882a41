#include "WidgetTestSupport.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

class WidgetLayoutTest : public widgettest::WidgetTest {};

// ---- placement in a 200 x 100 parent

struct PlacementCase {
  const char* name;
  // Left, top, right, bottom; -1 marks a side that is not anchored.
  SMargin margin;
  SSize size;
  bool rightToLeft;
  SRect expected;  // edges
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacementCase to name the case in failure messages.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public widgettest::WidgetTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, RectangleInParent) {
  const PlacementCase& c = GetParam();
  // Set before the frame and widgets exist, so they are laid out in this direction from the start.
  if (c.rightToLeft) SetRightToLeftForLocale(L"ar-AE");
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe parent, child;
  Place(parent, root, SMargin(0, 0, -1, -1), SSize(200, 100));
  Place(child, parent, c.margin, c.size);
  SRect r = child.CalcLayoutRect();
  EXPECT_EQ(r, c.expected) << c.name << ": (" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom
                           << ")";
}

// Two anchored sides stretch the child and override its size: 200 - 10 = 190 and 100 - 10 = 90.
// One anchored side keeps the size, as in 200 - 20 - 50 = 130. No anchored side centres it, (200 -
// 50) / 2 = 75, but an overflowing child starts at 0 instead of -50. Right to left mirrors only
// horizontally: a left margin of 7 puts the right edge at 193. Test names use the index, since
// GoogleTest allows no spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        PlacementCase{"stretched both ways", SMargin(10, 10, 10, 10), SSize(5, 5), false,
                      SRect::FromEdges(10, 10, 190, 90)},
        PlacementCase{"centred", SMargin(-1, -1, -1, -1), SSize(50, 20), false, SRect::FromEdges(75, 40, 125, 60)},
        PlacementCase{"centring overflow", SMargin(-1, -1, -1, -1), SSize(300, 20), false,
                      SRect::FromEdges(0, 40, 300, 60)},
        PlacementCase{"right and top anchored", SMargin(-1, 5, 20, -1), SSize(50, 20), false,
                      SRect::FromEdges(130, 5, 180, 25)},
        PlacementCase{"right and top anchored, right to left", SMargin(-1, 5, 20, -1), SSize(50, 20), true,
                      SRect::FromEdges(20, 5, 70, 25)},
        PlacementCase{"left anchored keeps its size", SMargin(7, -1, -1, 3), SSize(40, 30), false,
                      SRect::FromEdges(7, 67, 47, 97)},
        PlacementCase{"left anchored, right to left", SMargin(7, 0, -1, 0), SSize(40, 30), true,
                      SRect::FromEdges(153, 0, 193, 100)},
        PlacementCase{"overflow with a margin of -5", SMargin(-5, -1, -1, -1), SSize(300, 20), false,
                      SRect::FromEdges(-4, 40, 296, 60)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(WidgetLayoutTest, StretchedParentGivesItsChildrenItsLaidOutArea) {
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe parent, child;
  // Both axes are stretched, so the 1 x 1 size is not used and the parent covers 380 x 260 of the
  // root.
  Place(parent, root, SMargin(10, 20, 10, 20), SSize(1, 1));
  Place(child, parent, SMargin(-1, -1, 0, 0), SSize(30, 10));
  // Zero right and bottom margins anchor the child to the far corner of that area: 380 - 30 = 350
  // and 260 - 10 = 250. Using the stored 1 x 1 size would give negative positions.
  EXPECT_EQ(child.CalcLayoutRect(), SRect::FromEdges(350, 250, 380, 260));
}

TEST_F(WidgetLayoutTest, CoordinateSpacesAtScaleTwo) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  ASSERT_EQ(frame->GetScaleFactor(), 2.0);
  Probe panel, button;
  Place(panel, root, SMargin(10, 20, -1, -1), SSize(200, 100));
  Place(button, panel, SMargin(5, 6, -1, -1), SSize(30, 40));
  SRect r;
  button.GetRect(r, kSpaceLocal, TRUE);
  // Local space starts at the widget's own corner in design units; the pixel space below has the
  // same origin but is multiplied by the scale.
  EXPECT_EQ(r, SRect(0, 0, 30, 40));
  button.GetRect(r, kSpacePixels, TRUE);
  EXPECT_EQ(r, SRect(0, 0, 60, 80));
  button.GetRect(r, kSpaceTarget, TRUE);
  // Target space adds up the offsets of the parents, 10 + 5 and 20 + 6, still unscaled; window
  // space doubles the sum.
  EXPECT_EQ(r, SRect(15, 26, 30, 40));
  button.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect(30, 52, 60, 80));
  // The fake window sits at (0, 0) of the screen unless placed.
  button.GetRect(r, kSpaceScreen, TRUE);
  EXPECT_EQ(r, SRect(30, 52, 60, 80));
  EXPECT_EQ(button.GetScaleFactor(), 2.0);
  // The way back divides first and then subtracts the origin: (40, 62) / 2 = (20, 31), less (15,
  // 26), is (5, 5).
  const SPoint local = button.ToLocalPoint(SPoint(40, 62));
  EXPECT_EQ(local, SPoint(5, 5));
}

TEST_F(WidgetLayoutTest, RenderRootsSnapToWholePixels) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe panel;
  // Only a render root is snapped; an ordinary widget keeps its fractions, as the screen space
  // test shows.
  panel.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(10.3, 0.1, -1, -1), SSize(20.2, 10.1));
  SRect r;
  panel.GetRect(r, kSpaceWindow, TRUE);
  // 20.6 .. 61.0 and 0.2 .. 20.4 in pixels
  EXPECT_EQ(r, SRect::FromEdges(20, 0, 61, 20));
}

TEST_F(WidgetLayoutTest, UnscaledFrameIgnoresTheDisplayScale) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300, /*scaleMode=*/0);
  // Scale mode 0 pins the frame to 1, and an attached widget takes the frame's factor over the
  // display's.
  EXPECT_EQ(frame->GetScaleFactor(), 1.0);
  EXPECT_EQ(root.GetScaleFactor(), 1.0);
  Probe detached;
  EXPECT_EQ(detached.GetScaleFactor(), 2.0);  // not attached: the display scale
}

TEST_F(WidgetLayoutTest, RightToLeftMirrorsWindowPositions) {
  SetRightToLeftForLocale(L"ar-AE");
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe button;
  Place(button, root, SMargin(10, 10, -1, -1), SSize(50, 20));
  SRect r;
  button.GetRect(r, kSpaceWindow, TRUE);
  // The left margin counts from the right edge of the 400 wide frame: 400 - 10 = 390, less 50 is
  // 340.
  EXPECT_EQ(r, SRect::FromEdges(340, 10, 390, 30));
  // Frame pixels map back to local units measured from the right edge.
  EXPECT_EQ(button.ToLocalPoint(SPoint(385, 15)), SPoint(5, 5));
  // Turning mirroring off at the frame overrides the locale at once, without placing the button
  // again.
  frame->SetMirroringAllowed(FALSE);
  EXPECT_FALSE(button.IsRightToLeft());
  button.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect::FromEdges(10, 10, 60, 30));
}

TEST_F(WidgetLayoutTest, NeverCreatedWidgetHasAnEmptyRectangle) {
  Probe w;
  // Filled with other values first, to show that GetRect really overwrites the rectangle instead
  // of leaving it alone.
  SRect r(1, 2, 3, 4);
  w.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect());
  EXPECT_EQ(w.CalcLayoutRect(), SRect());
}

TEST_F(WidgetLayoutTest, SetRectAnchorsTopLeftAndSizes) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(1, 1));
  w.SetRect(SRect::FromEdges(5, 6, 105, 56));
  // The right and bottom anchors are cleared to -1; if they stayed anchored, the size that was set
  // would be stretched away.
  EXPECT_EQ(w.GetMargin(), SMargin(5, 6, -1, -1));
  EXPECT_EQ(w.GetSize(), SSize(100, 50));
  EXPECT_EQ(w.sizes.back(), (std::pair<int, int>(100, 50)));
}

TEST_F(WidgetLayoutTest, SetSizeWithTheSameSizeCallsNothing) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 20));
  struct Owner : IWindowBaseDelegate {
    int calls = 0;
    void WindowBase_SizeChanged(int, int) override { ++calls; }
  } owner;
  w.SetDelegate(&owner);
  w.SetSize(SSize(10, 20));
  EXPECT_TRUE(w.sizes.empty());
  EXPECT_EQ(owner.calls, 0);
  // The comparison uses the exact size, so 10.7 counts as a change, while the report carries whole
  // units and still says 10.
  w.SetSize(SSize(10.7, 20));
  EXPECT_EQ(w.sizes, (std::vector<std::pair<int, int>>{{10, 20}}));
  EXPECT_EQ(owner.calls, 1);
}

TEST_F(WidgetLayoutTest, HandleSizeReachesChildrenStretchedWithZeroMargins) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe full, wide, fixed;
  Place(full, root, SMargin(0, 0, 0, 0), SSize(1, 1));
  Place(wide, root, SMargin(0, 5, 0, -1), SSize(10, 20));
  Place(fixed, root, SMargin(1, 1, 1, 1), SSize(10, 20));
  // Only an axis with zero margins on both sides follows the parent. The second child therefore
  // becomes 640 wide and keeps its height of 20, and margins of 1 get no size report at all.
  root.HandleSize(640, 480);
  EXPECT_EQ(full.sizes.back(), (std::pair<int, int>(640, 480)));
  EXPECT_EQ(wide.sizes.back(), (std::pair<int, int>(640, 20)));
  EXPECT_TRUE(fixed.sizes.empty());
}

// A horizontal or vertical stack that places its children one after the
// other with its own offsets.
class TestStack : public SWindowBase {
 public:
  explicit TestStack(int orientation) : m_orientation(orientation) {}
  // Makes the layout ask GetChildOffset for the position along the stack instead of using the
  // child's margin.
  BOOL IsLayoutContainer() override { return TRUE; }
  int GetOrientation() override { return m_orientation; }
  // Adds up the sizes of the children before this one plus a gap of 4 after each, width in a
  // horizontal stack and height in a vertical one. The first child gets 0.
  int GetChildOffset(SWindowBase* child) override {
    int offset = 0;
    for (SWindowBase* c : GetChildren()) {
      if (c == child) break;
      // Each sum is cut to whole units, because offsets are integers.
      offset += static_cast<int>(m_orientation ? c->GetSize().width : c->GetSize().height) + 4;
    }
    return offset;
  }

 private:
  int m_orientation;
};

TEST_F(WidgetLayoutTest, StackChildrenTakeTheStackOffsets) {
  Probe root;
  auto frame = MakeFrame(root);
  TestStack row(1), column(0);
  Place(row, root, SMargin(0, 0, -1, -1), SSize(200, 50));
  Place(column, root, SMargin(0, 60, -1, -1), SSize(50, 200));
  Probe a, b, c, d;
  Place(a, row, SMargin(30, 0, -1, -1), SSize(20, 10));
  Place(b, row, SMargin(30, 0, -1, -1), SSize(40, 10));
  Place(c, column, SMargin(0, 30, -1, -1), SSize(10, 15));
  Place(d, column, SMargin(0, 30, -1, -1), SSize(10, 25));
  SRect r;
  b.GetRect(r, kSpaceTarget, TRUE);
  EXPECT_EQ(r, SRect(24, 0, 40, 10));  // its own left margin is ignored
  b.GetRect(r, kSpaceLocal, TRUE);
  EXPECT_EQ(r, SRect(0, 0, 40, 10));
  d.GetRect(r, kSpaceTarget, TRUE);
  // The column starts at 60 and the first child takes 15 + 4 = 19, so the second one's top margin
  // of 30 plays no part.
  EXPECT_EQ(r, SRect(0, 60 + 19, 10, 25));
}

TEST_F(WidgetLayoutTest, HorizontalStackRunsFromTheRightInRightToLeft) {
  SetRightToLeftForLocale(L"ar-AE");
  Probe root;
  auto frame = MakeFrame(root);
  TestStack row(1);
  Place(row, root, SMargin(0, 0, -1, -1), SSize(200, 50));
  Probe a, b;
  Place(a, row, SMargin(0, 0, -1, -1), SSize(20, 10));
  Place(b, row, SMargin(0, 0, -1, -1), SSize(40, 10));
  SRect r;
  b.GetRect(r, kSpaceWindow, TRUE);
  // The row sits at the right of the 400-wide frame: 200 .. 400.
  EXPECT_EQ(r, SRect::FromEdges(200 + 200 - 24 - 40, 0, 200 + 200 - 24, 10));
}

TEST_F(WidgetLayoutTest, ResizingTheFrameLaysTheRootOutInDesignUnits) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  // Drops the reports from setting up the frame, so the last entry comes from the resize.
  root.sizes.clear();
  frame->WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 800));
  // WM_SIZE carries pixels, so 1000 x 800 at scale 2 becomes 500 x 400 design units, while the
  // back buffer keeps the pixel width.
  EXPECT_EQ(frame->GetDesignSize(), SSize(500, 400));
  EXPECT_EQ(root.GetSize(), SSize(500, 400));
  EXPECT_EQ(root.sizes.back(), (std::pair<int, int>(500, 400)));
  EXPECT_EQ(frame->GetAgent()->GetBackBuffer()->GetWidth(), 1000);
}

TEST_F(WidgetLayoutTest, ScreenSpaceAddsTheWindowPositionAndKeepsFractions) {
  SetUIScale(2.0);
  widgettest::TestFrame frame;
  const SRect at(100, 50, 400, 300);
  ASSERT_TRUE(frame.CreateEx(0, L"", L"", 0, &at, nullptr, 0, nullptr, 1));
  // The window position is taken as pixels and left unscaled, but the size is in design units and
  // doubles to 800.
  EXPECT_EQ(WindowOf(frame)->Params().x, 100);
  EXPECT_EQ(WindowOf(frame)->Params().width, 800);
  Probe root, w;
  root.AttachToFrame(frame.GetAgent(), L"root");
  Place(w, root, SMargin(10.25, 5, -1, -1), SSize(10, 10));
  SRect r;
  w.GetRect(r, kSpaceScreen, TRUE);
  // 100 + 2 * 10.25 = 120.5 and 50 + 2 * 5 = 60; the half pixel stays because the widget is not a
  // render root.
  EXPECT_EQ(r, SRect(120.5, 60, 20, 20));
}

TEST_F(WidgetLayoutTest, FrameSizeGivesDesignSizeAndScale) {
  SetUIScale(2.0);
  widgettest::TestFrame unscaled;
  // No window is created here; the size alone settles the design size, and the display scale of 2
  // has no effect.
  unscaled.SetFrameSize(SSize(300, 200));
  EXPECT_EQ(unscaled.GetDesignSize(), SSize(300, 200));
  EXPECT_EQ(unscaled.GetScaleFactor(), 1.0);
}

TEST_F(WidgetLayoutTest, ClientRectIsTheNearestRenderRootsTargetRectangle) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel, inner, leaf;
  panel.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(10, 20, -1, -1), SSize(100, 100));
  Place(inner, panel, SMargin(5, 5, -1, -1), SSize(50, 50));
  Place(leaf, inner, SMargin(1, 1, -1, -1), SSize(5, 5));
  // The search climbs past the inner widget, which is no render root, up to the panel. The root
  // has none to find and gets an empty rectangle.
  EXPECT_EQ(leaf.GetClientRect(), SRect(10, 20, 100, 100));
  EXPECT_EQ(root.GetClientRect(), SRect());
  // The caller owns the returned DC, hence the unique_ptr.
  std::unique_ptr<SDC> off(CreateOffscreenDC(30, 20));
  EXPECT_EQ(off->GetWidth(), 30);
  EXPECT_FALSE(off->IsOpaque());
}

// A clip container whose content is wider than itself and scrolls.
class TestView : public SWindowBase {
 public:
  // Together with the 300 wide client size this lets a 100 wide view scroll up to 200 sideways, so
  // the test's offset of 100 is in range.
  BOOL IsClipContainer() override { return TRUE; }
  SSize GetClientSize() override { return SSize(300, 100); }
};

TEST_F(WidgetLayoutTest, ViewContentFollowsTheScrollPosition) {
  Probe root;
  auto frame = MakeFrame(root);
  TestView view;
  Place(view, root, SMargin(10, 10, -1, -1), SSize(100, 50));
  Probe item, pinned;
  Place(item, view, SMargin(120, 5, -1, -1), SSize(20, 10));
  Place(pinned, view, SMargin(-1, 0, 0, -1), SSize(8, 50), TRUE, L"", /*pinned=*/TRUE);
  // Scrolling after placement shows that item rectangles are derived from the current position and
  // not fixed when placed.
  view.SetPosition(SPoint(100, 0));
  SRect r;
  item.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect(10 + 120 - 100, 15, 20, 10));
  pinned.GetRect(r, kSpaceWindow, TRUE);
  EXPECT_EQ(r, SRect(10 + 92, 10, 8, 50));  // placed in the view itself, not scrolled
  // Converting a child's point adds the scroll offset, 1 + 100 = 101, but not the view's own place
  // at (10, 10).
  EXPECT_EQ(view.ToParentPoint(SPoint(1, 2)), SPoint(101, 2));
}

TEST_F(WidgetLayoutTest, ResizingAnUnscaledFrameKeepsScaleOne) {
  Probe root;
  auto frame = MakeFrame(root, 400, 300, /*scaleMode=*/0);
  // A resize recomputes the design size; at scale 1 the pixels are taken over unchanged.
  frame->WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 350));
  EXPECT_EQ(frame->GetScaleFactor(), 1.0);
  EXPECT_EQ(frame->GetDesignSize(), SSize(500, 350));
}

}  // namespace
