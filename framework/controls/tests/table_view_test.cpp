/*
 * Checks what a table view shows and how it keeps its header, sort state and selection in step
 * with the bound list. MakeTable fills the list and lays out the table, then a test changes the
 * list, the scroll bar or the header, and Shown or Show paints the window. Results are read as
 * pixels, as records of the cells drawn, or as the owner's log. Selection and sorting are reached
 * both through the header's mouse hooks and by calling the table's header callbacks directly. A
 * few tests use a second source for the expected result, such as a row-by-row walk or a sorted
 * copy of the list.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "TableTestSupport.h"

namespace {

using tabletest::TableTest;

TEST(TableViewNames, AnswerTheirClass) {
  tabletest::TestTable table;
  EXPECT_EQ(table.GetClassName(), CString(L"STTableView"));
  // The base class name is the same as the class name here, not that of a parent class.
  EXPECT_EQ(table.GetBaseClassName(), CString(L"STTableView"));
  EXPECT_EQ(table.GetHeader().GetClassName(), CString(L"STTableColumnView"));
}

// The header is a child of the table's parent and so a sibling of the table, which hears from it
// as its delegate. It is 41 high, and at 700 wider than the 400 of the table.
TEST_F(TableTest, HeaderIsCreatedBesideTheTable) {
  MakeTable(3, 400, 200, {{L"FileName", 200}});
  EXPECT_EQ(table.GetHeader().GetParent(), &root);
  // The window name has one T fewer than the class name "STTableColumnView"; the two strings are
  // not interchangeable.
  EXPECT_EQ(table.GetHeader().GetName(), CString(L"STableColumnView"));
  EXPECT_EQ(table.GetHeader().delegate, static_cast<ITTableColumnViewDelegate*>(&table));
  SRect r;
  table.GetHeader().GetRect(r, kSpaceLocal, TRUE);
  EXPECT_EQ(r.Height(), 41);
  EXPECT_EQ(r.Width(), 700);
}

TEST_F(TableTest, WithoutAListPaintsOnlyTheBackground) {
  MakeTable(0, 400, 200, {{L"FileName", 200}});
  // Takes the list away from a table that already has its columns. One pixel inside the column and
  // one beyond it must both show the background, and no cell may be made.
  table.SetItemList(nullptr, L"FileName");
  table.backgroundColour = 0x123456;
  EXPECT_EQ(Shown(5, 5), 0x123456u);
  EXPECT_EQ(Shown(300, 150), 0x123456u);
  EXPECT_EQ(table.GetContentSize().height, 0);
  EXPECT_EQ(table.created, 0);
}

// A list given again every few rows while it grows below the view (as a
// listing fills the music table) paints none of the rows in view again:
// only the scroll bar follows. Rows that come into view are painted.
TEST_F(TableTest, RowsArrivingBelowTheViewRepaintNoRowInView) {
  MakeTable(30, 380, 300, {{L"FileName", 200}});
  // Lets the first paint finish, so that it is not counted against the first batch.
  host.AdvanceClock(400);
  Pump();
  // Proves that drawn cells are recorded at all; otherwise the empty record expected in the loop
  // would mean nothing.
  ASSERT_NE(table.Find("FileName", 0), nullptr);
  for (int batch = 0; batch < 5; ++batch) {
    table.drawn.clear();
    // The 30 rows from the start take 810, well past the view of 300, so each batch of ten lands
    // below it.
    for (int i = 0; i < 10; ++i) tabletest::AddRow(list, 30 + batch * 10 + i);
    table.SetItemList(&list, L"FileName");
    table.Layout();
    // Past the hold on repaints of arriving rows (200 ms).
    host.AdvanceClock(400);
    Pump();
    EXPECT_TRUE(table.drawn.empty()) << "batch " << batch << ": " << table.drawn.size() << " cells painted";
  }
  list.SortDescending(L"FileName", nullptr);  // "r9" ... first: other rows in view
  table.SetItemList(&list, L"FileName");
  table.Layout();
  host.AdvanceClock(400);
  Pump();
  // The record was cleared at the start of the last batch and has to be empty since, so what is
  // found here was painted after the sort.
  const tabletest::Drawn* top = table.Find("FileName", 0);
  ASSERT_NE(top, nullptr) << "the rows now in view were not painted";
  EXPECT_EQ(top->text, "r9");
}

TEST_F(TableTest, VisibleRowsComeFromTheScrollPosition) {
  MakeTable(10, 300, 100, {{L"FileName", 150}, {L"Artist", 100}});
  // The view then covers 40 to 140 of the content. 40 lies in row 1 (27 to 54) and 140 in row 5
  // (135 to 162), so both rows show in part and count as visible.
  table.GetVerticalBar()->SetPosition(40);
  EXPECT_EQ(table.GetVisibleRows(), SRange(1, 5));
  EXPECT_EQ(table.GetVisibleRowsByWalk(), SRange(1, 5));
  // Only the cells of visible rows are made.
  table.Forget();
  Show(root, *frame);
  EXPECT_EQ(table.createdRows, (std::set<int>{1, 2, 3, 4, 5}));
  // Five visible rows times two columns.
  EXPECT_EQ(table.created, 10);
}

TEST_F(TableTest, VisibleRowsAgreeWithTheWalkAtEveryPosition) {
  MakeTable(40, 300, 100, {{L"FileName", 150}});
  // The walk is the reference for the computed range. The heights include the extremes: at 1 all
  // 40 rows fit and 0 is the one position tried, and at 250 a single row is higher than the view.
  for (int height : {27, 46, 1, 100, 250}) {
    table.rowHeight = height;
    // The new row height has to be laid out before the bar is moved, since the scroll range
    // depends on it.
    table.Layout();
    const double end = std::max(0.0, 40.0 * height - 100);
    for (double y = 0; y <= end; y += 1) {
      table.GetVerticalBar()->SetPosition(y);
      ASSERT_EQ(table.GetVisibleRows(), table.GetVisibleRowsByWalk()) << "height " << height << " at " << y;
    }
  }
}

TEST_F(TableTest, RowsAlternateTheirBackgroundsAndSeparators) {
  MakeTable(4, 400, 200, {{L"FileName", 150}, {L"Artist", 150}});
  // Two colours found nowhere else in the table, so that a pixel tells which separator it belongs
  // to. A separator takes the last line of its row: 26 for row 0 and 53 for row 1.
  table.evenRowLineColour = 0x0000FF;
  table.oddRowLineColour = 0x00FF00;
  EXPECT_EQ(Shown(5, 13), 0xF8F8F8u);
  EXPECT_EQ(Shown(5, 40), 0xFFFFFFu);
  // The separator under row 0 runs from the left edge to 16 short of the right.
  const double right = table.GetClientSize().width;
  EXPECT_EQ(Shown(0, 26), 0x0000FFu);
  EXPECT_EQ(Shown(right - 17, 26), 0x0000FFu);
  EXPECT_EQ(Shown(right - 16, 26), 0xF8F8F8u);
  EXPECT_EQ(Shown(5, 53), 0x00FF00u);
}

TEST_F(TableTest, CheckboxColumnMovesTheSeparatorSixtyIn) {
  MakeTable(4, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}});
  table.evenRowLineColour = 0x0000FF;
  // The separator starts at 60, not at 40 where the check box column ends.
  EXPECT_EQ(Shown(59, 26), 0xF8F8F8u);
  EXPECT_EQ(Shown(60, 26), 0x0000FFu);
}

TEST_F(TableTest, CellsGetTheirRowsValuesAndLooks) {
  MakeTable(4, 400, 200, {{L"FileName", 150}, {L"Artist", 100}, {L"None", 50}});
  // The field is added empty and then given its number through the stored row.
  list.GetAt(2)->SetValue(L"IsManaged", SItemData());
  (*list.GetAt(2))[L"IsManaged"].SetInt(1);
  list.GetAt(1)->SetValue(L"Artist", SItemData(L"Shirley Horn"));
  table.SelectItemByKey(L"r3", 1, 0);
  Show(root, *frame);
  struct Case {
    const char* key;
    int row;
    // Highlight and selection are kept apart: row 2 is managed and drawn highlighted without being
    // selected, while the selected row 3 has both.
    BOOL highlight;
    BOOL selected;
    COLORREF background;
    const char* text;
  };
  const Case cases[] = {
      {"FileName", 0, FALSE, FALSE, 0xF8F8F8, "r0"},
      {"Artist", 1, FALSE, FALSE, 0xFFFFFF, "Shirley Horn"},
      {"Artist", 0, FALSE, FALSE, 0xF8F8F8, "<null>"},  // a missing field is no value
      {"FileName", 2, TRUE, FALSE, 0xF8F8F8, "r2"},     // managed: bold, not selected
      {"FileName", 3, TRUE, TRUE, 0xFFFFFF, "r3"},
  };
  for (const Case& c : cases) {
    const tabletest::Drawn* d = table.Find(c.key, c.row);
    ASSERT_NE(d, nullptr) << c.key << " " << c.row;
    EXPECT_EQ(d->highlight, c.highlight) << c.key << " " << c.row;
    EXPECT_EQ(d->state.selected, c.selected) << c.key << " " << c.row;
    EXPECT_EQ(d->state.background, c.background) << c.key << " " << c.row;
    EXPECT_EQ(d->state.textColour, table.textColour) << c.key << " " << c.row;
    EXPECT_EQ(d->text, c.text) << c.key << " " << c.row;
  }
  // Reading rows adds no field to them.
  EXPECT_EQ(list.GetAt(0)->Find(L"Artist"), nullptr);
  // Painting has to look fields up without creating them. A lookup that inserts would change the
  // list just by showing it.
  EXPECT_EQ(list.GetAt(0)->Find(L"IsManaged"), nullptr);
}

TEST_F(TableTest, HeaderCheckBoxSelectsAndClearsEveryRow) {
  MakeTable(5, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}});
  SEvent e;
  // Inside the check box column (0 to 40) and the header's height of 41. The same event serves
  // both clicks, the second of which clears what the first selected.
  e.point = SPoint(20, 20);
  table.GetHeader().OnLButtonDown(&e);
  table.GetHeader().OnLButtonUp(&e);
  EXPECT_EQ(Selection(), "0,1,2,3,4");
  EXPECT_TRUE(HeaderChecked());
  EXPECT_EQ(table.GetHeader().selectedCount, 5);
  EXPECT_EQ(owner.log.back(), "selected -1");
  table.GetHeader().OnLButtonDown(&e);
  table.GetHeader().OnLButtonUp(&e);
  EXPECT_EQ(Selection(), "");
  EXPECT_FALSE(HeaderChecked());
}

TEST_F(TableTest, HeaderCheckBoxOverNoRowsStaysClear) {
  MakeTable(0, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}});
  // With no rows, none selected equals all selected (0 of 0), which must not count as a full
  // selection. The callback is tried with the box clear and again with it already set.
  table.TableColumnView_Checked(&table.GetHeader(), TRUE);
  table.GetHeader().SetCheckAll(TRUE);
  table.TableColumnView_Checked(&table.GetHeader(), TRUE);
  EXPECT_FALSE(HeaderChecked());
}

TEST_F(TableTest, ColumnClicksSort) {
  MakeTable(0, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}, {L"Image", 40}});
  // Each width occurs twice, so the height has to settle the order within a pair.
  const int sizes[][2] = {{640, 480}, {1920, 1080}, {640, 360}, {1920, 1200}};
  for (int i = 0; i < 4; ++i) {
    SItem row;
    CString name;
    name.Format(L"r%d", i);
    row.SetValue(L"FileName", SItemData(name));
    row.SetValue(L"Width", SItemData());
    row.SetValue(L"Height", SItemData());
    SItem* added = list.AddItem(row);
    (*added)[L"Width"].SetInt(sizes[i][0]);
    (*added)[L"Height"].SetInt(sizes[i][1]);
  }
  table.SetItemList(&list, L"FileName");
  // The expected orders come from the list's own sorts on a copy.
  SItemList copy;
  for (int i = 0; i < list.GetCount(); ++i) {
    SItem* row = copy.AddItem(SItem());
    row->CopyFrom(*list.GetAt(i));
  }
  auto orderOf = [](SItemList& l) {
    std::string out;
    for (int i = 0; i < l.GetCount(); ++i) out += (i ? " " : "") + l.GetAt(i)->GetText(L"FileName").ToUtf8();
    return out;
  };
  copy.SortDescending(L"Width", L"Height");
  const std::string byResolution = orderOf(copy);
  // If sorting by resolution left the order as it was, the check after the click would pass
  // without any sort.
  ASSERT_NE(byResolution, Order());

  const std::string before = Order();
  // The key is in lower case, unlike the column's own "Checkbox", and the click must still leave
  // order and sort key alone.
  table.TableColumnView_Clicked(&table.GetHeader(), L"checkbox", 1);
  EXPECT_EQ(Order(), before);
  EXPECT_EQ(table.GetSortKey(), CString(L"FileName"));

  // No column of this table has that key. It stands for a sort by width and then height, and the
  // key kept afterwards is "Resolution" itself.
  table.TableColumnView_Clicked(&table.GetHeader(), L"Resolution", 0);
  EXPECT_EQ(Order(), byResolution);
  EXPECT_EQ(table.GetSortKey(), CString(L"Resolution"));
  EXPECT_EQ(table.GetSortOrder(), 0);
  EXPECT_TRUE(owner.log.empty());

  // The delete button's click reaches the owner.
  table.TableColumnView_Clicked(&table.GetHeader(), L"Image", 1);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"column Image 1"}));
}

TEST_F(TableTest, SelectItemsChecksTheHeaderOnlyWhenEveryRowIsSelected) {
  MakeTable(3, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}});
  // Set beforehand, so that an empty selection has to clear the box and not merely leave it clear.
  table.GetHeader().SetCheckAll(TRUE);
  table.SelectItems({});
  EXPECT_FALSE(HeaderChecked());
  EXPECT_EQ(Selection(), "");
  table.SelectItems({L"r0", L"r2"});
  EXPECT_EQ(Selection(), "0,2");
  EXPECT_FALSE(HeaderChecked());
  // Adds to the rows already selected: 0 and 2 stay, and row 1 completes the set, which checks the
  // header.
  table.SelectItems({L"r1"});
  EXPECT_EQ(Selection(), "0,1,2");
  EXPECT_TRUE(HeaderChecked());
}

TEST_F(TableTest, RemovingEveryRowClearsTheSortState) {
  MakeTable(3, 400, 200, {{L"FileName", 150}});
  // Written straight into the header's column map, as if the table were sorted by this column.
  // Removing the last rows must reset both values to 0.
  table.GetHeader().GetColumnMap().GetInfo(L"FileName").state = 1;
  table.GetHeader().GetColumnMap().GetInfo(L"FileName").sortOrder = 1;
  table.SelectAll();
  table.RemoveSelectedItems();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(table.GetHeader().GetColumnMap().Find(L"FileName")->state, 0);
  EXPECT_EQ(table.GetHeader().GetColumnMap().Find(L"FileName")->sortOrder, 0);
}

TEST_F(TableTest, BandRowsShowTheBandColours) {
  MakeTable(8, 400, 300, {{L"FileName", 150}});
  SEvent e;
  // y 59 lies in row 2 (54 to 81), and the move to 140 in row 5 (135 to 162). Rows 1 and 6 just
  // outside the band must keep their plain backgrounds.
  e.point = SPoint(200, 2 * 27 + 5);
  table.OnLButtonDown(&e);
  e.point = SPoint(210, 5 * 27 + 5);
  table.OnMouseMove(&e);
  EXPECT_EQ(Shown(5, 1 * 27 + 13), 0xFFFFFFu);
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(Shown(5, row * 27 + 13), table.bandRowColour) << row;
  EXPECT_EQ(Shown(5, 6 * 27 + 13), 0xF8F8F8u);
  const tabletest::Drawn* d = table.Find("FileName", 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state.textColour, table.bandTextColour);
  // Rows under the band count as selected for drawing while the button is still held.
  EXPECT_TRUE(d->state.selected);
  e.point = SPoint(210, 5 * 27 + 5);
  table.OnLButtonUp(&e);
}

TEST_F(TableTest, HeaderFollowsAHorizontalScroll) {
  MakeTable(3, 200, 200, {{L"FileName", 300}, {L"Artist", 300}});
  // The columns take 600 in a view of 200. The header has its own scroll position, which must
  // follow so that the titles stay above their columns.
  table.GetHorizontalBar()->SetPosition(120);
  EXPECT_EQ(table.GetHeader().GetPosition(FALSE).x, 120);
}

}  // namespace
