/*
 * Calls a list panel's mouse, key, focus and animation handlers directly and checks what it
 * reports, how it scrolls and what it paints. Build fills the item vector, hands the list pointers
 * to it and to the recording delegate, and creates the list under a root that records the keys
 * passed up to it. Press, Release and Move take a y in the list's own coordinates, and Scroll
 * reads the resulting offset. Two tests create the list without Build, one to leave it without
 * items and one to choose the item texts.
 */
#include <memory>
#include <vector>

#include "FakeClockFrame.h"
#include "SelectRecorder.h"
#include "framework/SScrollBarBase.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/ListPanel.h"

namespace {

using controlstest::ColorOf;

constexpr double kPanelLeft = 10;
constexpr double kPanelTop = 10;
constexpr double kWidth = 200;

// A root that records the keys the list passes up.
class KeyRecorder : public SWindowBase {
 public:
  BOOL OnKeyDown(UINT key, LPARAM) override {
    keys.push_back(key);
    // TRUE here means OnKeyDown on the list succeeds for keys it passes up as well as for those it
    // uses, so the tests look at the recorded keys to tell them apart.
    return TRUE;
  }
  std::vector<UINT> keys;
};

using Reports = controlstest::SelectRecorder;

class ListPanelTest : public controlstest::ControlTest {
 protected:
  ListPanelTest() { frame = MakeFrame(root, 300, 400); }
  // A list of `count` items named "item N", `rows` rows high.
  void Build(int count, int rows, const CString& prefix = L"item ") {
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<comboItem>();
      item->value = static_cast<DWORD>(i);
      item->text = prefix + CString::FromUtf8(std::to_string(i).c_str());
      items.push_back(std::move(item));
    }
    // The list is given the address of the vector, so the fixture keeps owning the items.
    list.items = &items;
    list.delegate = &reports;
    list.pageSize = rows;
    const SMargin m(kPanelLeft, kPanelTop, -1, -1);
    // Rows are 24 pixels high, so three of them make a 72-pixel view; more items than rows make
    // the list scroll.
    const SSize s(kWidth, rows * ListPanel::kRowHeight);
    ASSERT_TRUE(list.Create(L"ListPanel", &root, &m, &s, SView::kBothBars, TRUE));
    list.Layout();
  }
  // The point is relative to the list, so the panel's margin is not added, unlike in the pixel
  // checks.
  static SEvent At(double x, double y) {
    SEvent e;
    e.point = SPoint(x, y);
    return e;
  }
  void Press(double y) {
    SEvent e = At(50, y);
    list.OnLButtonDown(&e);
  }
  void Release(double y) {
    SEvent e = At(50, y);
    list.OnLButtonUp(&e);
  }
  void Move(double y) {
    SEvent e = At(50, y);
    list.OnMouseMove(&e);
  }
  double Scroll() { return list.GetPosition(FALSE).y; }

  KeyRecorder root;
  ListPanel list;
  comboItemList items;
  Reports reports;
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(ListPanelTest, ReleaseReportsTheRowUnderThePointer) {
  struct Case {
    const char* what;
    double press;
    double release;
    // The row under the release, not the press: y 40 gives 40 / 24 = 1 even after a press in row
    // 0. Outside 0 to 71 it is -1.
    int reported;
  };
  // Three items in a 72-pixel list.
  const Case cases[] = {
      {"press and release in row 1", 30, 40, 1},
      {"released in another row", 5, 40, 1},
      {"released on the bottom edge", 30, 72, -1},
      {"released below the list", 30, 90, -1},
      {"released above the list", 30, -3, -1},
  };
  Build(3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.indices.clear();
    Press(c.press);
    EXPECT_TRUE(list.pressed);
    Release(c.release);
    // A release outside the rows still sends one report, with -1, as long as the press was on a
    // row.
    ASSERT_EQ(reports.indices.size(), 1u);
    EXPECT_EQ(reports.indices[0], c.reported);
    EXPECT_EQ(reports.senders[0], &list);
    EXPECT_EQ(list.pressedIndex, c.reported);
    EXPECT_FALSE(list.pressed);
  }
}

TEST_F(ListPanelTest, PressOutsideTheRowsReportsNothingOnRelease) {
  Build(3, 3);
  // 80 lies below the three rows, which end at 72, so the press is not taken and the later release
  // inside row 1 has nothing to finish.
  Press(80);
  EXPECT_FALSE(list.pressed);
  Release(30);
  EXPECT_TRUE(reports.indices.empty());
}

TEST_F(ListPanelTest, KeysMoveTheCurrentRowOrGoToTheParent) {
  struct Case {
    const char* what;
    UINT key;
    int from;
    // Page keys move by 8 and stop at the ends: 6 + 8 is held at 11, 3 - 8 at 0, and from no row
    // -1 + 8 gives 7. A key that cannot move the row any further goes to the parent.
    int to;            // the current row after the key
    bool toParent;
  };
  // 12 items, page size 8.
  const Case cases[] = {
      {"page down", VK_NEXT, 6, 11, false},
      {"page down from none", VK_NEXT, -1, 7, false},
      {"page down at the last row", VK_NEXT, 11, 11, true},
      {"page up", VK_PRIOR, 3, 0, false},
      {"page up at row 0", VK_PRIOR, 0, 0, true},
      {"down", VK_DOWN, 4, 5, false},
      {"down at the last row", VK_DOWN, 11, 11, true},
      {"up", VK_UP, 4, 3, false},
      {"up at row 0", VK_UP, 0, 0, true},
      {"up with no row", VK_UP, -1, -1, true},
      {"home", VK_HOME, 7, 0, false},
      {"end", VK_END, 2, 11, false},
      {"another key", 'A', 2, 2, true},
  };
  Build(12, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.keys.clear();
    list.currentIndex = c.from;
    EXPECT_TRUE(list.OnKeyDown(c.key, 0));
    EXPECT_EQ(list.currentIndex, c.to);
    EXPECT_EQ(root.keys.size(), c.toParent ? 1u : 0u);
  }
  // The new current row is brought into view.
  list.currentIndex = 0;
  list.OnKeyDown(VK_END, 0);
  // This comes to 287 - 192 = 95, one less than the 96 at which the content's end would meet the
  // view's bottom.
  EXPECT_EQ(Scroll(), 11 * 24 + 23 - 8 * 24);  // the row inset by one pixel at the view's bottom
}

TEST_F(ListPanelTest, WithoutItemsEveryKeyGoesToTheParent) {
  const SMargin m(kPanelLeft, kPanelTop, -1, -1);
  const SSize s(kWidth, 72);
  // The item pointer is left unset here, so the keys must cope with a list that has no items.
  ASSERT_TRUE(list.Create(L"ListPanel", &root, &m, &s, SView::kBothBars, TRUE));
  for (UINT key : {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_UP, VK_DOWN}) {
    EXPECT_TRUE(list.OnKeyDown(key, 0));
    EXPECT_EQ(list.currentIndex, -1);
  }
  EXPECT_EQ(root.keys.size(), 6u);
}

TEST_F(ListPanelTest, EnterReportsTheCurrentRow) {
  Build(5, 5);
  list.currentIndex = 3;
  EXPECT_TRUE(list.OnKeyDown(VK_RETURN, 0));
  // Enter leaves the row in pressedIndex just as a mouse release does, and the key is not passed
  // up.
  EXPECT_EQ(list.pressedIndex, 3);
  ASSERT_EQ(reports.indices.size(), 1u);
  EXPECT_EQ(reports.indices[0], 3);
  EXPECT_TRUE(root.keys.empty());
}

TEST_F(ListPanelTest, LosingTheFocusReportsNoChoice) {
  Build(3, 3);
  list.OnKillFocus(nullptr);
  ASSERT_EQ(reports.indices.size(), 1u);
  EXPECT_EQ(reports.indices[0], -1);
}

TEST_F(ListPanelTest, PointerHeldBeyondAnEdgeScrolls) {
  Build(12, 3);
  list.GetVerticalBar()->SetPosition(48);
  ASSERT_EQ(Scroll(), 48);
  // The press comes first because the scrolling is tested for a held button.
  Press(10);
  Move(-30);
  // The offset changes by the distance past the edge: 30 above the top gives 48 - 30 = 18, then 20
  // below the bottom of 72 gives 18 + 20 = 38.
  EXPECT_EQ(Scroll(), 18);
  EXPECT_EQ(list.currentIndex, -1);
  Move(72 + 20);
  EXPECT_EQ(Scroll(), 38);
  Move(30);  // back inside: row (30 + 38) / 24
  EXPECT_EQ(list.currentIndex, 2);
}

TEST_F(ListPanelTest, TwoColumnTextsGetAFirstColumnOfAtMost217) {
  CString first;
  CString second;
  ASSERT_TRUE(ListPanel::SplitColumns(L"Artist name|$|Song title", first, second));
  EXPECT_EQ(first, CString(L"Artist name"));
  EXPECT_EQ(second, CString(L"Song title"));
  // Only the full |$| splits a text; a lone dollar sign does not.
  EXPECT_FALSE(ListPanel::SplitColumns(L"Plain $ text", first, second));

  const CString wide(L"A first part that is far wider than two hundred and seventeen pixels");
  const int c = ListPanel::FirstColumnWidth(wide);
  EXPECT_EQ(c, 217);
  EXPECT_EQ(c + 24, 241);  // where the second column starts
  const SRect box(0, 0, 1000, 20);
  const double shortWidth = SDC::MeasureText(ListPanel::kFont, L"Abc", &box, 0, FALSE).Width();
  // Below the cap the column is the measured width less 8, cut to a whole number: 30.5 would give
  // 22.
  EXPECT_EQ(ListPanel::FirstColumnWidth(L"Abc"), static_cast<int>(shortWidth - 8));
}

TEST_F(ListPanelTest, UpwardRowsRunFromTheBottom) {
  Build(3, 3);
  list.dropDown = FALSE;
  // Set to the end value so that the list is painted fully revealed without running the animation.
  list.animationValue = 1.0;
  list.currentIndex = 2;
  list.upwardSelectionFill = 0x8F8F8F;
  cairo_surface_t* shown = Show(root, *frame);
  // The third item's row (48 to 72) is the selected one, the first at the top is not.
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, static_cast<int>(kPanelLeft + 190), static_cast<int>(kPanelTop + 60))), 0x8F8F8Fu);
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, static_cast<int>(kPanelLeft + 190), static_cast<int>(kPanelTop + 10))), 0xFFFFFFu);
  list.currentIndex = 0;
  shown = Show(root, *frame);
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, static_cast<int>(kPanelLeft + 190), static_cast<int>(kPanelTop + 10))), 0x8F8F8Fu);
}

TEST_F(ListPanelTest, DownwardCurrentRowIsHighlightedAboveItsSeparator) {
  Build(3, 3);
  list.animationValue = 1.0;
  list.currentIndex = 1;
  cairo_surface_t* shown = Show(root, *frame);
  const int x = static_cast<int>(kPanelLeft + 190);
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, x, static_cast<int>(kPanelTop + 30))), ListPanel::kCurrentFill);
  // Row 1 covers y 24 to 47, and its last pixel belongs to the separator, so the highlight ends at
  // 46.
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, x, static_cast<int>(kPanelTop + 47))), 0xC4C4C4u);
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, x, static_cast<int>(kPanelTop + 10))), 0xFFFFFFu);
}

TEST_F(ListPanelTest, ToolTipOnlyForTextsWiderThanTheList) {
  items.push_back(std::make_unique<comboItem>(comboItem{0, L"Short"}));
  items.push_back(std::make_unique<comboItem>(
      comboItem{1, L"A long item text that cannot fit into a list of two hundred pixels"}));
  items.push_back(std::make_unique<comboItem>(comboItem{2, L"Tiny"}));
  list.items = &items;
  const SMargin m(kPanelLeft, kPanelTop, -1, -1);
  const SSize s(kWidth, 72);
  ASSERT_TRUE(list.Create(L"ListPanel", &root, &m, &s, SView::kBothBars, TRUE));
  // The three moves fall in rows 0, 1 and 2, as 10, 30 and 58 divided by 24 show.
  Move(10);
  EXPECT_EQ(list.toolTipIndex, 0);
  EXPECT_EQ(list.GetToolTipContent(), nullptr);
  Move(30);
  EXPECT_EQ(list.toolTipIndex, 1);
  ASSERT_NE(list.GetToolTipContent(), nullptr);
  EXPECT_EQ(list.GetToolTipContent()->GetText(), items[1]->text);
  EXPECT_NE(dynamic_cast<TarnicToolTipContent*>(list.GetToolTipContent()), nullptr);
  Move(58);
  EXPECT_EQ(list.toolTipIndex, 2);
  // No new tip: the window's hide timer takes the old one away.
  EXPECT_EQ(list.GetToolTipContent()->GetText(), items[1]->text);
  // Either state will do: the hide may still be pending or its timer may already be running.
  EXPECT_TRUE(SToolTipWindow::GetInstance()->IsHidePending() || SToolTipWindow::GetInstance()->GetHideTimerId() != 0);
}

TEST_F(ListPanelTest, PressedRowComesIntoViewWhenTheRevealEnds) {
  Build(12, 3);
  list.pressedIndex = 10;
  list.OnAnimate(0, 0.5);
  EXPECT_EQ(Scroll(), 0);
  EXPECT_FALSE(list.animationFinished);
  list.OnAnimate(0, 1.0);
  EXPECT_TRUE(list.animationFinished);
  // Row 10 starts at 240, so its inset bottom is 263, and less the view's 72 the offset is 191.
  EXPECT_EQ(Scroll(), 10 * 24 + 23 - 72);
  // Only once per showing.
  list.GetVerticalBar()->SetPosition(0);
  // With animationFinished already set, a further end step must not scroll again, or it would undo
  // the user's own scrolling.
  list.OnAnimate(0, 1.0);
  EXPECT_EQ(Scroll(), 0);
}

}  // namespace
