/*
 * Drives a table view through its mouse and key hooks and checks the selection, anchor, header
 * check box, band, scrolling and owner calls that result. Run splits a script such as "click 3;
 * shift-click 6" at its semicolons, and Step sets the modifier keys, works out a point and sends
 * the events. A list of such scripts feeds one parameterised test that compares the end state and
 * the owner's log. Other tests look at the table in the middle of a press, and the last two use a
 * table lower than its rows to follow the scroll position. A press needs a later release, as the
 * table holds the mouse in between.
 */
#include <sstream>
#include <string>
#include <vector>

#include "TableTestSupport.h"

namespace {

using tabletest::TableTest;

constexpr double kRow = 27;
constexpr double kNameX = 100;  // inside "FileName"
constexpr double kBoxX = 20;    // the check box's centre
constexpr double kBesideX = 3;  // in "Checkbox", beside its 14 box
constexpr double kBelowY = 300;

// The middle of a row while the view is not scrolled: row 4 covers 108 to 135 and gives 4 * 27 +
// 13 = 121. The popup heights in the sequences build on it: row 6 is at 175, and 41 more makes
// 216.
double RowY(int row) { return row * kRow + 13; }

// "Checkbox" 0 to 40, "FileName" 40 to 240, "Rating" 240 to 300: ten rows
// in a 320 x 320 table, which needs no bars.
class TableInputTest : public TableTest {
 protected:
  TableInputTest() { MakeTable(10, 320, 320, {{L"Checkbox", 40}, {L"FileName", 200}, {L"Rating", 60}}); }

  // Takes the hook as a member pointer, so that one helper serves presses, moves, releases and
  // double clicks. Only the point is filled in; modifier keys reach the table through its own
  // setters in Step.
  void Send(BOOL (STTableView::*hook)(SEvent*), double x, double y) {
    SEvent e;
    e.point = SPoint(x, y);
    (table.*hook)(&e);
  }
  // Runs steps such as "click 3; shift-click 6; key down" (see Step).
  void Run(const std::string& steps) {
    std::istringstream in(steps);
    std::string step;
    while (std::getline(in, step, ';')) Step(step);
  }
  // A step is an optional modifier, a verb and an optional argument. One prefix at most is taken
  // off: "ctrl-shift-click 3" would leave the verb "shift-click" and end as an unknown step.
  void Step(std::string step) {
    while (!step.empty() && step.front() == ' ') step.erase(0, 1);
    BOOL ctrl = FALSE;
    BOOL shift = FALSE;
    if (step.rfind("ctrl-", 0) == 0) {
      ctrl = TRUE;
      step.erase(0, 5);
    } else if (step.rfind("shift-", 0) == 0) {
      shift = TRUE;
      step.erase(0, 6);
    }
    table.SetCtrlKeyDown(ctrl);
    table.SetShiftKeyDown(shift);
    std::istringstream words(step);
    std::string verb;
    std::string arg;
    words >> verb >> arg;
    // A numeric argument is taken as a row here even for "move-y", whose branch ignores this y and
    // reads the argument again as a plain coordinate. Any other word must be listed here, or
    // std::stoi throws on it.
    const double y = arg == "below" ? kBelowY : (arg.empty() || arg == "up" || arg == "down" || arg == "other")
                                                    ? 0
                                                    : RowY(std::stoi(arg));
    if (verb == "click") {
      Send(&STTableView::OnLButtonDown, kNameX, y);
      Send(&STTableView::OnLButtonUp, kNameX, y);
    } else if (verb == "down") {
      Send(&STTableView::OnLButtonDown, kNameX, y);
    } else if (verb == "move") {
      // Ten to the right of the press, so that the band has a width as well as a height.
      Send(&STTableView::OnMouseMove, kNameX + 10, y);
    } else if (verb == "move-y") {
      Send(&STTableView::OnMouseMove, kNameX + 10, std::stod(arg));
    } else if (verb == "up") {
      // Releases at y 0, far from where most scripts moved to. The expected selections therefore
      // also show that the release point does not stretch the band: "down 2; move 5; up" stays at
      // rows 2 to 5.
      Send(&STTableView::OnLButtonUp, kNameX, 0);
    } else if (verb == "box") {
      // Presses without releasing, unlike "beside" and "click", so that a test can look at the
      // held box. The script has to add "up".
      Send(&STTableView::OnLButtonDown, kBoxX, y);
    } else if (verb == "beside") {
      Send(&STTableView::OnLButtonDown, kBesideX, y);
      Send(&STTableView::OnLButtonUp, kBesideX, y);
    } else if (verb == "rclick") {
      Send(&STTableView::OnRButtonUp, kNameX, y);
    } else if (verb == "dbl") {
      // The order in which Windows reports a double click: the second press arrives as the double
      // click message, and its release follows as usual.
      Send(&STTableView::OnLButtonDown, kNameX, y);
      Send(&STTableView::OnLButtonUp, kNameX, y);
      Send(&STTableView::OnLButtonDblClk, kNameX, y);
      Send(&STTableView::OnLButtonUp, kNameX, y);
    } else if (verb == "key") {
      (void)table.OnKeyDown(arg == "up" ? 0x26 : arg == "down" ? 0x28 : 0x41, 0);
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
    // The modifiers last for one step, so events that a test sends directly after Run are plain
    // ones.
    table.SetCtrlKeyDown(FALSE);
    table.SetShiftKeyDown(FALSE);
  }
  std::string Log() {
    std::string out;
    for (const std::string& line : owner.log) out += (out.empty() ? "" : "|") + line;
    return out;
  }
};

struct Sequence {
  const char* what;
  const char* steps;
  const char* selection;
  // A row's key, not its index. It may name a row that is no longer selected: after "click 3;
  // ctrl-click 3" the selection is empty and the anchor is still "r3".
  const char* anchor;
  BOOL headerBox;
  const char* log;  // the owner's calls, "S" standing for "selected -1"
};

// GoogleTest finds this by argument-dependent lookup and prints the sequence's description in a
// failure instead of the bytes of the struct.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.what; }

class TableSequenceTest : public TableInputTest, public ::testing::WithParamInterface<Sequence> {};

// Plays one script, then compares the end state with the row of the list. The last four checks
// hold for each script alike: no capture, band or pressed cell may be left over, and the header's
// count must match the table's.
TEST_P(TableSequenceTest, EndsWithTheExpectedSelectionAndCalls) {
  const Sequence& s = GetParam();
  Run(s.steps);
  EXPECT_EQ(Selection(), s.selection);
  EXPECT_EQ(table.GetAnchorKey().ToUtf8(), s.anchor);
  EXPECT_EQ(HeaderChecked(), s.headerBox);
  std::string log = s.log;
  // The search is case-sensitive, so the inserted "selected -1" is not matched again and the loop
  // ends. Expected logs must not hold a capital S for anything else, since it would be replaced
  // too.
  for (size_t at = log.find('S'); at != std::string::npos; at = log.find('S', at)) log.replace(at, 1, "selected -1");
  EXPECT_EQ(Log(), log);
  EXPECT_FALSE(table.HasCapture());
  EXPECT_FALSE(table.IsBandActive());
  EXPECT_EQ(table.GetPressRecord().cell, nullptr);
  EXPECT_EQ(table.GetHeader().selectedCount, table.GetSelectedCount());
}

// Popup points are screen pixels: the table sits 41 below the frame's
// top-left corner, at the screen's origin.
const Sequence kTableSequences[] = {
    {"plain click leaves only the clicked row", "click 1; ctrl-click 2; click 3", "3", "r3", FALSE, "S|S|S"},
    {"ctrl click toggles a row", "click 3; ctrl-click 3", "", "r3", FALSE, "S|S"},
    {"shift click selects from the anchor", "click 3; shift-click 6", "3,4,5,6", "r3", FALSE, "S|S"},
    {"click below the rows clears", "click 1; click below", "", "r1", FALSE, "S|S"},
    {"ctrl click below the rows keeps", "click 1; ctrl-click below", "1", "r1", FALSE, "S|S"},
    {"band from below the rows", "down below; move 4; up", "4,5,6,7,8,9", "r9", FALSE, "S"},
    {"band adds to the press's selection", "click 8; down 2; move 5; up", "2,3,4,5", "r5", FALSE, "S|S"},
    {"ctrl band adds to the selection", "click 8; ctrl-down 2; ctrl-move 5; ctrl-up", "2,3,4,5,8", "r5", FALSE,
     "S|S"},
    {"band upward stops at row 0", "down 5; move-y -50; up", "0,1,2,3,4,5", "r4", FALSE, "S"},
    {"press and release without moving", "down 5; up", "5", "r5", FALSE, "S"},
    {"check box adds its row", "click 1; box 4; up", "1,4", "r4", FALSE, "S|S"},
    {"check box selecting the last row checks the header", "click 0; shift-click 8; box 9; up",
     "0,1,2,3,4,5,6,7,8,9", "r9", TRUE, "S|S|S"},
    {"check box of a selected row unselects it", "click 0; shift-click 9; box 4; up", "0,1,2,3,5,6,7,8,9", "r4",
     FALSE, "S|S|S"},
    {"press beside the box is a row press", "click 1; beside 4", "4", "r4", FALSE, "S|S"},
    {"right click on an unselected row", "click 1; rclick 6", "6", "r6", FALSE, "S|popup 100,216|S"},
    {"right click on a selected row", "click 1; ctrl-click 2; rclick 2", "1,2", "r2", FALSE, "S|S|popup 100,108|S"},
    {"right click below the rows", "click 1; rclick below", "1", "r1", FALSE, "S|S"},
    {"ctrl right click", "click 1; ctrl-rclick 6", "1", "r1", FALSE, "S|S"},
    {"shift right click", "click 1; shift-rclick 6", "1", "r1", FALSE, "S|S"},
    {"double click executes once", "dbl 3", "3", "r3", FALSE, "S|executed r3|S"},
    {"down key on the last row keeps it", "click 9; key down", "9", "r9", FALSE, "S|S"},
    {"down key", "click 4; key down", "5", "r5", FALSE, "S|S"},
    {"up key", "click 4; key up", "3", "r3", FALSE, "S|S"},
};

INSTANTIATE_TEST_SUITE_P(Table, TableSequenceTest, ::testing::ValuesIn(kTableSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique. Two descriptions that differ just in
                           // spaces or punctuation would collide here.
                           std::string name;
                           for (const char* c = info.param.what; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(TableInputTest, OtherKeysGoToTheParent) {
  EXPECT_TRUE(table.OnKeyDown(0x41, 0));
  EXPECT_EQ(root.keys, (std::vector<UINT>{0x41}));
  // The table handles arrow keys itself, so the parent's list still holds the one key from before.
  Run("key up");
  EXPECT_EQ(root.keys.size(), 1u);
}

TEST_F(TableInputTest, BandAndCellPressesHoldTheMouseUntilTheRelease) {
  Run("down 2");
  EXPECT_TRUE(table.HasCapture());
  EXPECT_TRUE(table.IsBandActive());
  Run("move 5");
  // The band's rows come from the press and the latest move, and are known before the release. The
  // rectangle runs from (100, 67) to (110, 148), the two pointer positions themselves, not the
  // edges of the rows.
  EXPECT_EQ(table.GetBandFirstRow(), 2);
  EXPECT_EQ(table.GetBandLastRow(), 5);
  const SRect band = table.GetDragRect();
  EXPECT_EQ(band, SRect::FromEdges(kNameX, RowY(2), kNameX + 10, RowY(5)));
  Run("up");
  EXPECT_FALSE(table.HasCapture());
  // -1 stands for no band.
  EXPECT_EQ(table.GetBandFirstRow(), -1);
  EXPECT_EQ(table.GetDragRect(), SRect());
}

TEST_F(TableInputTest, HeldCheckBoxLooksPressedUntilTheRelease) {
  Run("box 4");
  ASSERT_NE(table.GetPressRecord().cell, nullptr);
  EXPECT_TRUE(table.HasCapture());
  EXPECT_EQ(Shown(kBoxX, RowY(4)), SCheckBoxTableCell::kFallbackPressedColour);
  // The row below is the control: the pressed look belongs to the held box, not to the column.
  EXPECT_EQ(Shown(kBoxX, RowY(5)), SCheckBoxTableCell::kFallbackColour);
  Run("up");
  EXPECT_EQ(Shown(kBoxX, RowY(4)), SCheckBoxTableCell::kFallbackColour);
  EXPECT_FALSE(table.HasCapture());
}

TEST_F(TableInputTest, RatingCellPressAndMovesSetTheRowsRating) {
  STableColumnInfo& rating = table.GetHeader().GetColumnMap().GetInfo(L"Rating");
  rating.state = 1;  // the rows are sorted by rating, ascending
  rating.sortOrder = 1;
  // x 252 is 12 into the rating column and sets 2; the later move to 290 is 50 into it and sets 5.
  Send(&STTableView::OnLButtonDown, 252, RowY(2));
  EXPECT_EQ(list.GetAt(2)->Find(L"Rating")->value, 2);
  EXPECT_EQ(Selection(), "");  // a cell press selects nothing
  // The pointer is now over row 7, yet the value changes in row 2: the pressed cell keeps getting
  // the moves until the release.
  Send(&STTableView::OnMouseMove, 290, RowY(7));
  EXPECT_EQ(list.GetAt(2)->Find(L"Rating")->value, 5);
  // Up to here the list has kept its order, as index 2 still found the pressed row. The release
  // brings the new sort, so the row must be looked up at index 9 afterwards.
  Send(&STTableView::OnLButtonUp, 290, RowY(7));
  EXPECT_EQ(table.GetPressRecord().cell, nullptr);
  EXPECT_FALSE(table.HasCapture());
  // The changed rating re-sorts the list: rows without one come first.
  EXPECT_EQ(list.GetAt(9)->GetText(L"FileName"), CString(L"r2"));
}

// A 100-high table over ten rows 27 high: the row an arrow key selects
// comes into view whole, by the least scroll, both ways (the next command,
// Delete, acts on it: it must be in sight).
TEST_F(TableTest, TheRowAnArrowKeySelectsComesIntoView) {
  MakeTable(10, 320, 100, {{L"FileName", 200}});
  SEvent e;
  e.point = SPoint(kNameX, 10);
  // Selects row 0, from which the key presses below count.
  table.OnLButtonDown(&e);
  table.OnLButtonUp(&e);
  struct Step {
    UINT key;
    int presses;
    const char* selection;
    double position;
  };
  // Each step goes on from the one before. Row 5 ends at 162, so a view of 100 scrolls to 62; row
  // 9 ends at 270, giving 170; row 7 starts at 189 and is already in view; row 2 starts at 54.
  // Nine presses down and three up overshoot the ends, where the key still counts as handled.
  for (const Step& step : {Step{STTableView::kKeyDown, 2, "2", 0}, Step{STTableView::kKeyDown, 3, "5", 162 - 100},
                           Step{STTableView::kKeyDown, 9, "9", 170}, Step{STTableView::kKeyUp, 2, "7", 170},
                           Step{STTableView::kKeyUp, 5, "2", 54}, Step{STTableView::kKeyUp, 3, "0", 0}}) {
    for (int i = 0; i < step.presses; ++i) EXPECT_TRUE(table.OnKeyDown(step.key, 0));
    EXPECT_EQ(Selection(), step.selection);
    EXPECT_EQ(table.GetVerticalBar()->GetPosition(), step.position) << "row " << step.selection;
  }
  // The columns in view stay as they were.
  EXPECT_EQ(table.GetHorizontalBar()->GetPosition(), 0);
}

// A 100-high table over ten rows: the band scrolls the view while the
// pointer is past its bottom edge.
TEST_F(TableTest, BandScrollsWhileThePointerIsPastTheEdge) {
  MakeTable(10, 320, 100, {{L"FileName", 200}});
  SEvent e;
  e.point = SPoint(kNameX, 40);
  table.OnLButtonDown(&e);
  e.point = SPoint(kNameX, 150);
  table.OnMouseMove(&e);
  EXPECT_EQ(table.GetVerticalBar()->GetPosition(), 50);  // one line at once
  // The pointer's 150 plus the scroll of 50 is 200 in the content, which lies in row 7 (189 to
  // 216).
  EXPECT_EQ(table.GetBandLastRow(), 7);
  RunFor(200);
  EXPECT_EQ(table.GetVerticalBar()->GetPosition(), 50);
  RunFor(400);
  EXPECT_EQ(table.GetVerticalBar()->GetPosition(), 170);  // the end
  EXPECT_EQ(table.GetBandLastRow(), 9);
  // Back inside the view the scrolling stops, and the band shrinks: 50 + 170 = 220 lies in row 8.
  // Its first row stays 1, where the press was, though that row has scrolled out of view.
  e.point = SPoint(kNameX, 50);
  table.OnMouseMove(&e);
  RunFor(400);
  EXPECT_EQ(table.GetVerticalBar()->GetPosition(), 170);
  table.OnLButtonUp(&e);
  EXPECT_EQ(Selection(), "1,2,3,4,5,6,7,8");
  // A release past the edge stops the scrolling too.
  table.GetVerticalBar()->SetPosition(0);
  // The same drag again, released while the pointer is still below the view. The position stays at
  // the 50 of the first move.
  e.point = SPoint(kNameX, 40);
  table.OnLButtonDown(&e);
  e.point = SPoint(kNameX, 150);
  table.OnMouseMove(&e);
  table.OnLButtonUp(&e);
  RunFor(400);
  EXPECT_EQ(table.GetVerticalBar()->GetPosition(), 50);
}

}  // namespace
