/*
 * Drags a selection band over a table in a real window with X pointer events and checks which rows
 * it selected. The rows sit in a list that the table is given after its columns are set up and its
 * window is created. The test runs the loop itself between pointer moves, as nothing here blocks
 * the thread, and saves a screenshot at the end.
 */
#include <string>

#include "GuiTestSupport.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/controls/SSeeThroughScrollBar.h"
#include "framework/controls/STTableView.h"

namespace {

class MusicLikeTable : public STTableView {
 public:
  MusicLikeTable() { UseSeeThroughScrollBars(*this); }
  SCell* CreateCell(const wchar_t* key, int row) override {
    (void)row;
    // Wrapped in a CString so that == compares the text and not the pointers.
    const CString k(key);
    if (k == L"Checkbox") return new SCheckBoxTableCell();
    if (k == L"FileSize") return new SFileSizeTableCell();
    if (k == L"Image") return new SImageTableCell();
    return new SDefaultTableCell();
  }
};

class TableViewGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    SImageTableCell::ForgetDefaultPicture();
  }
  void TearDown() override {
    SImageTableCell::ForgetDefaultPicture();
    SImage::SetProgramFolder(CString());
    ReleaseFonts();
    GuiTest::TearDown();
  }
};

// A band dragged with real pointer events selects the rows it covers, and
// a screenshot of the table is kept for review by eye.
TEST_F(TableViewGuiTest, AnXTestBandSelectsTheRowsItCovers) {
  guitest::RecordingFrame frame;
  ASSERT_TRUE(frame.Open(100, 100, 620, 400));
  SItemList list;
  for (int i = 0; i < 30; ++i) {
    SItem row;
    CString text;
    text.Format(L"Track %02d.mp3", i);
    row.SetValue(L"FileName", SItemData(text));
    row.SetValue(L"Artist", SItemData(L"Nina Simone"));
    row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(i) * 1234567 + 2048));
    list.AddItem(row);
  }
  MusicLikeTable table;
  table.rowHeight = 46;
  STableColumnInfoMap& columns = table.GetHeader().GetColumnMap();
  columns.SetInfo(L"Checkbox", {L"", 40, 40, 40, 0, 0});
  columns.SetInfo(L"Image", {L"", 60, 60, 60, 0, 0});
  columns.SetInfo(L"FileName", {L"Name", 220, 100, 400, 1, 1});
  columns.SetInfo(L"Artist", {L"Artist", 150, 50, 300, 0, 0});
  columns.SetInfo(L"FileSize", {L"Size", 120, 60, 200, 0, 0});
  table.GetHeader().checkAllDisplay = TRUE;
  const SMargin m(0, 41, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(table.Create(L"table", &frame.root, &m, &s, SView::kNoHorizontalBar));
  table.SetItemList(&list, L"FileName");
  ASSERT_TRUE(ShowAndWait(frame));
  guitest::XInput input;
  ASSERT_TRUE(input.IsOpen());
  const SRect at = ServerRect(WindowOf(frame));
  const int x = static_cast<int>(at.left) + 200;
  // The table starts 41 below the frame's top, the same 41 as in its margin.
  const int top = static_cast<int>(at.top) + 41;
  // 20 pixels into row 1, which spans 46 to 91 from the table's top.
  input.MoveTo(x, top + 46 + 20);
  input.Button(1, true);
  // Six steps of 23, half a row each, take the pointer from 66 to 66 + 138 = 204 below the table's
  // top. 204 / 46 is 4.4, so the band ends in row 4. Running the loop after each step lets the
  // table see the moves one by one.
  for (int step = 1; step <= 6; ++step) {
    input.MoveTo(x + step, top + 46 + 20 + step * 23);
    guitest::RunFor(dispatcher(), 20);
  }
  input.Button(1, false);
  EXPECT_TRUE(guitest::RunUntil(dispatcher(), [&] { return table.GetSelectedCount() >= 4; }));
  // The wait above ends as soon as four rows are selected; this extra time lets a fifth show up
  // before the exact count is checked.
  guitest::RunFor(dispatcher(), 100);
  EXPECT_EQ(table.GetSelectedCount(), 4);  // rows 1 to 4
  EXPECT_EQ(table.IsSelected(L"Track 01.mp3"), 1);
  EXPECT_EQ(table.IsSelected(L"Track 04.mp3"), 1);
  EXPECT_FALSE(table.HasCapture());

  GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(at.left), static_cast<int>(at.top),
                                        static_cast<int>(at.Width()), static_cast<int>(at.Height()));
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(guitest::SavePng(shot, "table-view").empty());
  g_object_unref(shot);
  // The table is a child of the frame's root, so it goes before the frame's window.
  table.Destroy();
  frame.DestroyWindow();
}

}  // namespace
