/*
 * Checks how SStackPanel places its children one after another, and how it and SColorWindowBase
 * paint. Start creates the panel at (20, 20) on a red root, Add creates children inside it in
 * stacking order, and the tests compare GetChildOffset or the resulting rectangles with sums of
 * the children's sizes. The painting tests must call Show before At, since At reads the last
 * picture without drawing a new one.
 */
#include "FakeClockFrame.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/SStackPanel.h"

namespace {

using controlstest::ColorOf;

constexpr double kStackLeft = 20;
constexpr double kStackTop = 20;

class StackPanelTest : public controlstest::ControlTest {
 protected:
  // COLORREF keeps red in its low byte, so 0x0000FF is red and the panel's 0x00FFFF is yellow.
  StackPanelTest() { root.color = 0x0000FF; }  // red backdrop

  void Start(double width = 200, double height = 120) {
    frame = MakeFrame(root, 400, 300);
    const SMargin m(kStackLeft, kStackTop, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(panel.Create(&root, L"panel", &m, &s, TRUE));
  }
  void Add(SWindowBase& child, double width, double height) {
    const SMargin m(0, 0, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(child.Create(&panel, L"child", &m, &s, TRUE));
  }
  // The child's left and top inside the panel, from the rectangle the
  // widget base works out.
  SPoint Place(SWindowBase& child) {
    SRect r;
    child.GetRect(r, kSpaceWindow, TRUE);
    return SPoint(r.left - kStackLeft, r.top - kStackTop);
  }
  COLORREF At(int x, int y) { return ColorOf(rendertest::Pixel(WindowOf(*frame)->LastPicture(), x, y)); }

  SColorWindowBase root;
  // The test bodies hold the children as locals, so those are destroyed before the panel they
  // belong to.
  SStackPanel panel;
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(StackPanelTest, ColumnWithSpacingStacksTopToBottom) {
  Start();
  panel.SetSpacing(4);
  SWindowBase a, b, c;
  Add(a, 50, 20);
  Add(b, 50, 30.5);
  Add(c, 50, 10);
  EXPECT_EQ(panel.GetChildOffset(&a), 0);
  EXPECT_EQ(panel.GetChildOffset(&b), 24);
  // 24 + 30.5 + 4 is 58.5; the fraction is dropped.
  EXPECT_EQ(panel.GetChildOffset(&c), 58);
  EXPECT_EQ(Place(c).y, 58);
  EXPECT_EQ(Place(c).x, 0);  // the other axis keeps the margin placement
}

TEST_F(StackPanelTest, RightToLeftRowStacksFromTheRightEdge) {
  // Set before the panel and its children are created, so they are made under the right-to-left
  // locale.
  SetRightToLeftForLocale(L"ar-AE");
  Start(200, 40);
  panel.SetOrientation(1);
  SWindowBase a, b;
  Add(a, 50, 20);
  Add(b, 30, 20);
  ASSERT_TRUE(panel.IsRightToLeft());
  SRect ra, rb;
  a.GetRect(ra, kSpaceTarget, TRUE);
  b.GetRect(rb, kSpaceTarget, TRUE);
  SRect rp;
  panel.GetRect(rp, kSpaceTarget, TRUE);
  // The first child ends at the right edge, 200 - 50 = 150; the next ends where that one begins,
  // 150 - 30 = 120.
  EXPECT_EQ(ra.left - rp.left, 150);
  EXPECT_EQ(rb.left - rp.left, 120);
}

TEST_F(StackPanelTest, InvisibleChildrenCountToo) {
  Start();
  SWindowBase a, b;
  Add(a, 50, 20);
  Add(b, 50, 10);
  a.SetVisible(FALSE);
  EXPECT_EQ(panel.GetChildOffset(&b), 20);
}

TEST_F(StackPanelTest, ChildAddedTwiceIsRemovedOnce) {
  Start();
  SWindowBase a, b;
  Add(a, 50, 20);
  Add(b, 50, 10);
  panel.AddChild(&a);  // stacked again after b
  SWindowBase probe;
  Add(probe, 50, 5);
  // The stack is a, b, a, probe, so probe starts at 20 + 10 + 20.
  EXPECT_EQ(panel.GetChildOffset(&probe), 50);
  EXPECT_TRUE(panel.RemoveChild(&a));
  // One entry of a is left: the first went, so a now stacks after b.
  EXPECT_EQ(panel.GetChildOffset(&a), 10);
  EXPECT_EQ(panel.GetChildOffset(&probe), 30);
}

TEST_F(StackPanelTest, WidgetThatIsNotAChildGivesZero) {
  Start();
  SWindowBase a, stranger;
  Add(a, 50, 20);
  // 0 is also the first child's offset, so this answer alone doesn't tell a stranger from it;
  // RemoveChild does, with FALSE.
  EXPECT_EQ(panel.GetChildOffset(&stranger), 0);
  EXPECT_FALSE(panel.RemoveChild(&stranger));
}

TEST_F(StackPanelTest, DestroyedChildNoLongerCounts) {
  Start();
  SWindowBase last;
  {
    // This scope ends before the panel does, so gone is destroyed while still stacked ahead of
    // last.
    SWindowBase gone;
    Add(gone, 50, 40);
    Add(last, 50, 10);
    EXPECT_EQ(panel.GetChildOffset(&last), 40);
  }
  EXPECT_EQ(panel.GetChildOffset(&last), 0);
}

TEST_F(StackPanelTest, BorderFramesTheYellowInterior) {
  Start(100, 50);
  panel.border = TRUE;
  Show(root, *frame);
  const int l = static_cast<int>(kStackLeft), t = static_cast<int>(kStackTop);
  // The panel covers 20 to 119 across and 20 to 69 down. The border is one pixel wide, so the
  // interior begins at l + 1.
  for (const auto& [x, y] : {std::pair{l, t}, {l + 99, t}, {l, t + 49}, {l + 99, t + 49}, {l + 50, t}, {l, t + 25}})
    EXPECT_EQ(At(x, y), 0xE3E3E3u) << x << ", " << y;
  for (const auto& [x, y] : {std::pair{l + 1, t + 1}, {l + 98, t + 48}, {l + 50, t + 25}})
    EXPECT_EQ(At(x, y), 0x00FFFFu) << x << ", " << y;
  EXPECT_EQ(At(l - 1, t), 0x0000FFu);  // the backdrop outside
  EXPECT_EQ(At(l + 100, t + 50), 0x0000FFu);
}

TEST_F(StackPanelTest, ColourWindowFillsWhite) {
  Start();
  SColorWindowBase backdrop;
  EXPECT_EQ(backdrop.color, 0xFFFFFFu);
  EXPECT_EQ(backdrop.GetClassName(), CString(L"SColorWindowBase"));
  EXPECT_EQ(backdrop.GetBaseClassName(), CString(L"SColorWindowBase"));
  const SMargin m(250, 10, -1, -1);
  const SSize s(40, 30);
  ASSERT_TRUE(backdrop.Create(&root, L"backdrop", &m, &s, TRUE));
  Show(root, *frame);
  EXPECT_EQ(At(250, 10), 0xFFFFFFu);
  EXPECT_EQ(At(289, 39), 0xFFFFFFu);
  EXPECT_EQ(At(290, 39), 0x0000FFu);
}

TEST_F(StackPanelTest, LayoutAnswers) {
  // Start is not called: these are the answers of a panel that has not been created yet.
  EXPECT_TRUE(panel.IsLayoutContainer());
  EXPECT_EQ(panel.GetClassName(), CString(L"SStackPanel"));
  EXPECT_EQ(panel.GetOrientation(), 0);
  EXPECT_EQ(panel.GetSpacing(), 0);
  EXPECT_EQ(panel.backgroundColor, 0x00FFFFu);
}

}  // namespace
