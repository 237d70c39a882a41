/*
 * Drives the table's column header through its mouse handlers and checks widths, sort state,
 * delegate reports and the check-all display. The fixture fills the column map and creates the
 * header at the window's origin. A press near the right edge of a resizable column starts a resize
 * that moves carry on and the release ends; a press elsewhere counts as a click on the column
 * under it, wherever the release comes. HeaderRecorder keeps the delegate calls as text in order,
 * while column state is read from the map.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/controls/STTableColumnView.h"
#include "framework/controls/STableCells.h"
#include "olvo/testing/TempFolder.h"

namespace {

using controlstest::ColorOf;

constexpr COLORREF kCheckedPicture = 0x0000FF;

uint32_t HeaderArgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST(TablePictures, AreAllPainted) {
  for (const wchar_t* path : {STTableColumnView::kCheckedPicturePath, STTableColumnView::kUncheckedPicturePath,
                              STTableColumnView::kDeletePicturePath, SImageTableCell::kDefaultPicturePath}) {
    std::string relative = CString(path).ToUtf8();
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    // substr(1) takes off the leading separator; left in place, it would make the right side
    // absolute and operator/ would drop the resource folder.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(OLVO_RES_PARENT_DIR) / relative.substr(1))) << relative;
  }
}

class HeaderRecorder : public ITTableColumnViewDelegate {
 public:
  void TableColumnView_Clicked(STTableColumnView*, const wchar_t* key, int order) override {
    log.push_back("clicked " + CString(key).ToUtf8() + " " + std::to_string(order));
  }
  void TableColumnView_Checked(STTableColumnView*, BOOL checked) override {
    log.push_back("checked " + std::to_string(checked));
  }
  std::vector<std::string> log;
};

// "Checkbox" 40 (fixed), "FileName" 297 (100 to 400), "Artist" 150 (50 to
// 300), in a header 41 high across a 600-wide frame.
class TableColumnViewTest : public controlstest::ControlTest {
 protected:
  TableColumnViewTest() {
    // Just the checked picture is written; the check-all test relies on the unchecked one being
    // absent.
    rendertest::WritePng(m_temp.Path() + "/res/Common/check_select_2.png", 14, 14, HeaderArgb(kCheckedPicture));
    SImage::SetProgramFolder(CString::FromUtf8(m_temp.Path().c_str()));
    frame = MakeFrame(root, 600, 100);
    STableColumnInfoMap& map = header.GetColumnMap();
    // The fields are title, width, least and greatest width, state and sort order. Equal limits,
    // as in 40 to 40, make a column fixed.
    map.SetInfo(L"Checkbox", {L"", 40, 40, 40, 0, 0});
    map.SetInfo(L"FileName", {L"Name", 297, 100, 400, 1, 1});
    map.SetInfo(L"Artist", {L"Artist", 150, 50, 300, 0, 0});
    header.delegate = &recorder;
    const SMargin m(0, 0, 0, -1);
    const SSize s(0, 41);
    // ASSERT_TRUE can't stand in a constructor, as it returns from the function; this check
    // reports a failure and goes on.
    EXPECT_TRUE(header.Create(L"STableColumnView", &root, &m, &s, SView::kNoBars, TRUE, TRUE));
  }
  SEvent At(double x, double y = 20) {
    SEvent e;
    e.point = SPoint(x, y);
    return e;
  }
  void Press(double x) {
    SEvent e = At(x);
    header.OnLButtonDown(&e);
  }
  void Move(double x) {
    SEvent e = At(x);
    header.OnMouseMove(&e);
  }
  void Release() {
    SEvent e = At(0);
    header.OnLButtonUp(&e);
  }
  void Click(double x) {
    Press(x);
    Release();
  }
  // Find's result is dereferenced unchecked, so the key must already be in the map.
  const STableColumnInfo& Info(const wchar_t* key) { return *header.GetColumnMap().Find(key); }

  olvotest::TempFolder m_temp;
  SWindowBase root;
  STTableColumnView header;
  HeaderRecorder recorder;
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(TableColumnViewTest, LaysColumnsSideBySide) {
  const SRect artist = header.GetColumnRect(2);
  EXPECT_EQ(artist.left, 337);
  EXPECT_EQ(artist.right, 487);
  EXPECT_EQ(artist.Height(), 41);
  EXPECT_EQ(header.GetTotalWidth(), 487);
  EXPECT_EQ(header.GetColumnRect(3), SRect());
  EXPECT_EQ(header.GetColumnKey(3), CString());
  EXPECT_EQ(header.ColumnAtPoint(SPoint(337, 10)), 1);  // edges belong to the first
  EXPECT_EQ(header.ColumnAtPoint(SPoint(500, 10)), -1);
  EXPECT_TRUE(header.HasCheckboxColumn());

  // A key ordered without a record of its own reads as an empty one.
  (void)header.GetColumnMap().GetInfo(L"Ghost");
  // Ghost takes index 3 with no width, so the total stays 40 + 297 + 150 = 487.
  EXPECT_EQ(header.GetColumnRect(3).Width(), 0);
  EXPECT_EQ(header.GetTotalWidth(), 487);
}

TEST_F(TableColumnViewTest, ResizingByTheRightEdgeStaysWithinTheLimits) {
  // The width follows the distance moved, not the pointer's place: 335 to 355 gives 297 + 20 =
  // 317, though 355 lies 315 from the column's left. Out of range it stops at a limit: 297 + 500
  // at 400, 297 - 300 at 100.
  const struct {
    const char* what;
    double edge;
    double to;
    BOOL cursor;
    const wchar_t* key;
    int width;
  } cases[] = {
      {"500 to the right", 337, 837, TRUE, L"FileName", 400},
      {"300 to the left", 337, 37, TRUE, L"FileName", 100},
      {"20 to the right", 335, 355, TRUE, L"FileName", 317},
      {"fixed column", 40, 140, FALSE, L"Checkbox", 40},
  };
  for (const auto& c : cases) {
    // Puts the right edge back at 337, where the FileName cases expect to grab it.
    header.GetColumnMap().GetInfo(L"FileName").width = 297;
    // Clears the shape left by the case before, which would otherwise show in the fixed column's
    // check.
    WindowOf(*frame)->SetCursor(0);
    SEvent e = At(c.edge);
    EXPECT_EQ(header.OnSetCursor(&e), c.cursor) << c.what;
    EXPECT_EQ(WindowOf(*frame)->Cursor(), c.cursor ? IDC_SIZEWE : 0) << c.what;
    Press(c.edge);
    EXPECT_EQ(header.IsResizing(), c.cursor) << c.what;
    Move(c.to);
    EXPECT_EQ(Info(c.key).width, c.width) << c.what;
    Release();
    EXPECT_FALSE(header.IsResizing()) << c.what;
    EXPECT_FALSE(header.HasCapture()) << c.what;
  }
  // Resizes report nothing; the fixed column's press was a click on it.
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"checked 1"}));
}

TEST_F(TableColumnViewTest, ClicksChangeSortStateAndReportOnlyTheSpecialColumns) {
  header.GetColumnMap().SetInfo(L"Image", {L"", 40, 40, 40, 0, 1});
  // The steps build on each other, starting from FileName's state 1. x 400 lies in Artist, 100 in
  // FileName, 20 in Checkbox and 500 in Image, which spans 487 to 527. A click on an unmarked sort
  // column moves the mark there and keeps its order; a click on the marked one flips the order.
  const struct {
    const char* what;
    BOOL checkAllDisplay;
    double x;
    int fileNameState, artistState, artistOrder, checkboxState;
    const char* report;  // empty: none
  } steps[] = {
      {"Artist marked sorted", FALSE, 400, 0, 1, 0, 0, ""},
      {"Artist again toggles its order", FALSE, 400, 0, 1, 1, 0, ""},
      {"and back", FALSE, 400, 0, 1, 0, 0, ""},
      {"FileName takes the mark", FALSE, 100, 1, 0, 0, 0, ""},
      {"check box on", FALSE, 20, 1, 0, 0, 1, "checked 1"},
      {"check box off", FALSE, 20, 1, 0, 0, 0, "checked 0"},
      {"delete button", FALSE, 500, 1, 0, 0, 0, "clicked Image 1"},
      {"delete button with check-all shown", TRUE, 500, 1, 0, 0, 0, ""},
  };
  for (const auto& s : steps) {
    recorder.log.clear();
    header.checkAllDisplay = s.checkAllDisplay;
    Press(s.x);
    EXPECT_TRUE(header.HasCapture()) << s.what;
    // Where the pointer is at the release does not matter.
    Move(590);
    Release();
    EXPECT_FALSE(header.HasCapture()) << s.what;
    EXPECT_EQ(Info(L"FileName").state, s.fileNameState) << s.what;
    EXPECT_EQ(Info(L"Artist").state, s.artistState) << s.what;
    EXPECT_EQ(Info(L"Artist").sortOrder, s.artistOrder) << s.what;
    EXPECT_EQ(Info(L"Checkbox").state, s.checkboxState) << s.what;
    EXPECT_EQ(recorder.log, std::string(s.report).empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{s.report})
        << s.what;
  }
}

TEST_F(TableColumnViewTest, ResetClearsSortMarksAndAscendingOrders) {
  header.GetColumnMap().GetInfo(L"Artist").sortOrder = 0;
  header.ResetColumnStates();
  // The fixture starts FileName with state 1 and order 1, so both zeros come from the reset.
  EXPECT_EQ(Info(L"FileName").state, 0);
  EXPECT_EQ(Info(L"FileName").sortOrder, 0);
}

TEST_F(TableColumnViewTest, CheckAllHeaderShowsThePictureAndTheCount) {
  header.checkAllDisplay = TRUE;
  header.selectedCount = 3;
  header.SetCheckAll(TRUE);
  cairo_surface_t* shown = Show(root, *frame);
  // The 14 box centred in 40 x 41 starts at x 13; the picture 6 above it.
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, 20, 10)), kCheckedPicture);
  // The background is sampled at (2, 30), left of the centred count; text reaching that pixel
  // would spoil the reference. The counted region starts at row 24, below the picture.
  const int countInk = rendertest::CountInk(shown, 0, 24, 40, 39, rendertest::Pixel(shown, 2, 30));
  EXPECT_GT(countInk, 0);
  header.SetCheckAll(FALSE);  // no unchecked picture: nothing drawn there
  // Drawn again, as the earlier picture was made with the box checked.
  shown = Show(root, *frame);
  EXPECT_EQ(ColorOf(rendertest::Pixel(shown, 20, 10)), header.backgroundColour);
}

}  // namespace
