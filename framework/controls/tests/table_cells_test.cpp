/*
 * Checks the byte-size text and the table's cells, mostly by drawing single cells and reading back
 * pixels. TableCellTest writes a default thumbnail into a temporary program folder; DrawCell then
 * draws one cell into a fresh context, where colours, ink bounds or ink counts are compared. The
 * default picture is shared between thumbnail cells and outlives them, so the fixture clears it
 * before and after each test. A cell's value is a pointer: to an int for the check box, to text
 * for the text and picture cells, to an SItemData for the size cell.
 */
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "FakeClockFrame.h"
#include "framework/SItemData.h"
#include "framework/controls/STableCells.h"
#include "olvo/testing/TempFolder.h"

namespace {

using controlstest::ColorOf;
using rendertest::At;

// ---- byte sizes

TEST(FormatByteSize, GivesTheTruncatedTextOfTheLargestUnit) {
  // Digits past the second decimal are cut, not rounded: 1234567 / 1048576 = 1.177 gives 1.17MB,
  // and a byte short of 1GB stays 1,023.99MB. TB is the last unit, so larger counts just grow in
  // it. The greatest value needs care with doubles: converted to one it becomes 2^64 and would
  // read 16,777,216TB.
  const struct {
    UINT64 bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0B"},
      {1023, L"1,023B"},
      {1024, L"1KB"},
      {1536, L"1.5KB"},
      {1100, L"1.07KB"},
      {1234567, L"1.17MB"},
      {10485760, L"10MB"},
      {1073741823, L"1,023.99MB"},
      {5368709120ULL, L"5GB"},
      {1099511627776ULL, L"1TB"},
      {std::numeric_limits<UINT64>::max(), L"16,777,215.99TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), CString(c.text)) << c.bytes;
}

TEST(FileSizeCell, ReadsTheWideValueElseTheIntegerValue) {
  SItemData intOnly;
  intOnly.SetInt(2048);
  EXPECT_EQ(FormatByteSize(SFileSizeTableCell::SizeOf(&intOnly)), CString(L"2KB"));
  SItemData wide(UINT64{5368709120ULL});
  // Both values are set, and the wide one wins; 5368709120 would not fit a 32-bit int.
  wide.value = 7;
  EXPECT_EQ(FormatByteSize(SFileSizeTableCell::SizeOf(&wide)), CString(L"5GB"));
  EXPECT_EQ(FormatByteSize(SFileSizeTableCell::SizeOf(nullptr)), CString(L"0B"));
}

// ---- drawing

constexpr COLORREF kChecked = 0x0000FF;
constexpr COLORREF kUnchecked = 0x00FF00;
constexpr COLORREF kPrepared = 0xFF0000;
constexpr COLORREF kDefault = 0x00C000;

// COLORREF has red in the low byte and ARGB has it above green, so the ends swap: 0x0000FF becomes
// 0xFFFF0000, opaque.
uint32_t CellArgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

SImage* Solid(int side, COLORREF c) { return SImage::FromSurface(rendertest::SolidSurface(side, side, CellArgb(c)), 1.0); }

class TableCellTest : public controlstest::ControlTest {
 protected:
  TableCellTest() {
    rendertest::WritePng(m_folder + "/res/music_manager/MediaControllerThumbMusic.png", 20, 20, CellArgb(kDefault));
    SImage::SetProgramFolder(CString::FromUtf8(m_folder.c_str()));
    // A picture kept from an earlier test would hide this folder's one and upset the load count.
    SImageTableCell::ForgetDefaultPicture();
  }
  ~TableCellTest() override { SImageTableCell::ForgetDefaultPicture(); }

  // A cell of 100 x 60 drawn at (0, 0) into a fresh context.
  std::unique_ptr<SDC> DrawCell(SCell& cell) {
    auto dc = rendertest::MakeDC(100, 60);
    const SRect r(0, 0, 100, 60);
    cell.Draw(dc.get(), &r, nullptr);
    return dc;
  }
  bool Ink(SDC& dc, int& l, int& t, int& r, int& b) { return rendertest::InkBounds(rendertest::Cairo(dc), 0, l, t, r, b); }
  // The thumbnail's ink: 43 pixels square, 28 in and 8 down in its cell.
  void ExpectThumbnailBox(SDC& dc) {
    // (100 - 43) / 2 = 28.5 and (60 - 43) / 2 = 8.5 are cut to 28 and 8. The right and bottom
    // bounds lie one past the last inked pixel.
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(Ink(dc, l, t, r, b));
    EXPECT_EQ(l, 28);
    EXPECT_EQ(t, 8);
    EXPECT_EQ(r, 28 + 43);
    EXPECT_EQ(b, 8 + 43);
  }

  // Declared before m_folder, whose initialiser reads its path.
  olvotest::TempFolder m_temp;
  const std::string m_folder = m_temp.Path();
};

TEST_F(TableCellTest, CheckBoxShowsWhatThePressWillLeave) {
  std::unique_ptr<SImage> checked(Solid(14, kChecked));
  std::unique_ptr<SImage> unchecked(Solid(14, kUnchecked));
  const struct {
    const char* what;
    int value;
    BOOL pressed;
    bool pictures;
    COLORREF shown;
  } cases[] = {
      {"checked", 1, FALSE, true, kChecked},
      {"checked, held", 1, TRUE, true, kUnchecked},
      {"unchecked", 0, FALSE, true, kUnchecked},
      {"unchecked, held", 0, TRUE, true, kChecked},
      {"no pictures", 1, FALSE, false, SCheckBoxTableCell::kFallbackColour},
      {"no pictures, held", 1, TRUE, false, SCheckBoxTableCell::kFallbackPressedColour},
  };
  for (const auto& c : cases) {
    SCheckBoxTableCell cell;
    if (c.pictures) {
      cell.checkedPicture = checked.get();
      cell.uncheckedPicture = unchecked.get();
    }
    cell.value = &c.value;
    cell.state.pressed = c.pressed;
    auto dc = DrawCell(cell);
    // The 50 box covers 25 to 75 by 5 to 55, and a 14 picture 43 to 57 by 23 to 37. So (50, 30) is
    // in both and (30, 30) in the box alone.
    EXPECT_EQ(ColorOf(At(*dc, 50, 30)), c.shown) << c.what;
    // Pictures at their own size, the fallback over the whole 50 box.
    EXPECT_EQ(rendertest::Alpha(At(*dc, 30, 30)), c.pictures ? 0u : 255u) << c.what;
  }
}

TEST_F(TableCellTest, CheckBoxTakesOnlyPressesInsideItsBox) {
  // Constant, so a press can't change it: the 0 read through GetValue after a taken press comes
  // from other storage than this variable.
  const int selected = 1;
  const struct {
    const char* what;
    SPoint point;
    BOOL taken;
    int value;
  } cases[] = {
      {"in the box", SPoint(50, 30), TRUE, 0},
      {"on the box's edge", SPoint(25, 5), TRUE, 0},
      {"beside the box", SPoint(10, 30), FALSE, 1},
  };
  for (const auto& c : cases) {
    SCheckBoxTableCell cell;
    cell.value = &selected;
    SEvent e;
    e.point = c.point;
    e.rect = SRect(0, 0, 100, 60);
    EXPECT_EQ(cell.OnMouseDown(&e), c.taken) << c.what;
    EXPECT_EQ(*static_cast<const int*>(cell.GetValue()), c.value) << c.what;
  }
}

TEST_F(TableCellTest, ThumbnailDrawsThePreparedPictureAtThumbnailSizeCentred) {
  std::unique_ptr<SImage> prepared(Solid(10, kPrepared));
  SImageTableCell cell;
  cell.preparedPicture = prepared.get();
  const wchar_t* path = L"/nonexistent/song.mp3";
  cell.value = path;
  auto dc = DrawCell(cell);
  ExpectThumbnailBox(*dc);
  EXPECT_EQ(ColorOf(At(*dc, 50, 30)), kPrepared);
  EXPECT_EQ(SImageTableCell::DefaultPictureLoads(), 0);
}

TEST_F(TableCellTest, ThumbnailWithoutAPreparedPictureDrawsTheDefaultLoadedOnce) {
  // A FIFO stands for a file that must not be opened: an open would block.
  const std::string fifo = m_folder + "/song.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const CString path = CString::FromUtf8(fifo.c_str());
  for (int paint = 0; paint < 50; ++paint) {
    // A new cell for each paint, so a single load over 50 paints shows that the picture is shared
    // across cells, not kept in one.
    SImageTableCell cell;
    cell.value = path.GetString();
    auto dc = DrawCell(cell);
    ExpectThumbnailBox(*dc);
    EXPECT_EQ(ColorOf(At(*dc, 50, 30)), kDefault);
  }
  EXPECT_EQ(SImageTableCell::DefaultPictureLoads(), 1);
}

TEST_F(TableCellTest, ThumbnailWithoutAnyPictureDrawsNothing) {
  // Changing the folder is enough here, since the constructor has dropped the kept picture and
  // nothing has been drawn since.
  SImage::SetProgramFolder(CString::FromUtf8((m_folder + "/elsewhere").c_str()));
  SImageTableCell cell;
  auto dc = DrawCell(cell);
  int l = 0, t = 0, r = 0, b = 0;
  EXPECT_FALSE(Ink(*dc, l, t, r, b));
}

TEST_F(TableCellTest, TextCellsDrawTheirValueAndNothingWithout) {
  SDefaultTableCell empty;
  auto none = DrawCell(empty);
  int l = 0, t = 0, r = 0, b = 0;
  EXPECT_FALSE(Ink(*none, l, t, r, b));

  // Bold (highlighted) text covers more pixels than plain text.
  auto inkOf = [&](BOOL highlight) {
    SDefaultTableCell cell;
    cell.value = L"Highway Tune";
    cell.highlight = highlight;
    // White like the reference passed to CountInk; with another background the whole cell would
    // count as ink.
    cell.state.background = 0xFFFFFF;
    cell.state.textColour = 0x000000;
    auto dc = DrawCell(cell);
    return rendertest::CountInk(rendertest::Cairo(*dc), 0, 0, 100, 60, 0xFFFFFFFF);
  };
  const int plain = inkOf(FALSE);
  EXPECT_GT(plain, 0);
  EXPECT_GT(inkOf(TRUE), plain);

  // A size cell of a row without the field shows 0B, as an empty field does.
  auto sizeInk = [&](const SItemData* data) {
    SFileSizeTableCell cell;
    cell.value = data;
    cell.state.background = 0xFFFFFF;
    auto dc = DrawCell(cell);
    return rendertest::CountInk(rendertest::Cairo(*dc), 0, 0, 100, 60, 0xFFFFFFFF);
  };
  SItemData zero;
  zero.SetInt(0);
  // Without this, two blank cells would pass the comparison below.
  EXPECT_GT(sizeInk(nullptr), 0);
  EXPECT_EQ(sizeInk(nullptr), sizeInk(&zero));
}

}  // namespace
