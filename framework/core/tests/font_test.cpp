/*
 * Checks the font table, the scaled fonts made from its records, the family names behind them and
 * the display scale they fall back to. The table is process-wide: InitFonts fills it for a
 * culture, GetFont looks a record up by id and ReleaseFonts empties it, so the fixture clears it
 * around each table test. The scaled font tests build records of their own and compare creation
 * counts as differences. A test that changes the reading direction, the UI scale or the DPI source
 * puts a plain value back before it ends.
 */
#include <gtest/gtest.h>

#include "framework/SDisplayScale.h"
#include "framework/SFont.h"

namespace {

class FontTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseFonts(); }
  void TearDown() override {
    // InitFonts also sets the family and the reading direction, so a run for en-US leaves Segoe UI
    // and left to right for later tests. The second release then drops the records that run made.
    ReleaseFonts();
    InitFonts(L"en-US");
    ReleaseFonts();
  }
};

TEST(FontLocaleTest, FamilyAndDirectionFollowTheCulture) {
  struct Case {
    const wchar_t* culture;
    const wchar_t* family;
    int rightToLeft;
  } cases[] = {
      {L"ko-KR", L"Malgun Gothic", 0}, {L"zh-TW", L"SimSun", 0},   {L"zh-CN", L"SimSun", 0},
      {L"zh-HK", L"SimSun", 0},        {L"ja-JP", L"Meiryo UI", 0}, {L"en-US", L"Segoe UI", 0},
      {L"ar-AE", L"Segoe UI", 1},      {L"he-IL", L"Segoe UI", 1},  {L"x-ko-KR-y", L"Malgun Gothic", 0},
      {L"", L"Segoe UI", 0},
  };
  // The row x-ko-KR-y shows that a culture is recognised inside a longer string, not by comparing
  // the whole of it.
  for (const auto& c : cases) {
    EXPECT_EQ(GetFontFaceForLocale(c.culture), CString(c.family)) << c.culture;
    SetRightToLeftForLocale(c.culture);
    EXPECT_EQ(GetRightToLeft(), c.rightToLeft) << c.culture;
  }
  SetRightToLeftForLocale(L"en-US");
}

TEST_F(FontTableTest, TableRowsFollowTheHeightRule) {
  InitFonts(L"en-US");
  // Ids 100 and 170 lie just outside the rows below, which run from 101 to 169.
  EXPECT_EQ(GetFont(100), nullptr);
  EXPECT_EQ(GetFont(170), nullptr);
  struct Row {
    int id;
    int height;
    int weight;
  } rows[] = {{101, -12, 400}, {102, -7, 400}, {103, -7, 700}, {111, -11, 700}, {112, -12, 400},
              {113, -12, 700}, {114, -13, 400}, {115, -13, 700}, {119, -15, 700}, {168, -40, 400},
              {169, -40, 700}};
  for (const auto& r : rows) {
    SFontRecord* f = GetFont(r.id);
    ASSERT_NE(f, nullptr) << r.id;
    EXPECT_EQ(f->logFont.lfHeight, r.height) << r.id;
    EXPECT_EQ(f->logFont.lfWeight, r.weight) << r.id;
    EXPECT_EQ(f->logFont.lfUnderline, 0);
    EXPECT_EQ(f->logFont.lfFaceName, CString(L"Segoe UI"));
    // A table record starts without a font and with scale 0; both are filled in when a scaled font
    // is first asked for.
    EXPECT_EQ(f->font, nullptr);
    EXPECT_EQ(f->scale, 0.0);
  }
}

TEST_F(FontTableTest, SecondInitKeepsRecordsButUpdatesFamilyAndDirection) {
  InitFonts(L"en-US");
  SFontRecord* before = GetFont(101);
  InitFonts(L"ar-AE");
  EXPECT_EQ(GetFont(101), before);
  // ar-AE and en-US share a family, so this line alone cannot show that the record was kept. The
  // ko-KR step can: the current family becomes Malgun Gothic while record 101 still names Segoe
  // UI.
  EXPECT_EQ(GetFont(101)->logFont.lfFaceName, CString(L"Segoe UI"));
  EXPECT_EQ(GetRightToLeft(), 1);
  InitFonts(L"ko-KR");
  EXPECT_EQ(GetFontFamily(), CString(L"Malgun Gothic"));
  EXPECT_EQ(GetFont(101)->logFont.lfFaceName, CString(L"Segoe UI"));
  EXPECT_EQ(GetRightToLeft(), 0);
}

TEST_F(FontTableTest, ReleaseEmptiesTheTable) {
  InitFonts(L"ja-JP");
  EXPECT_EQ(GetFont(101)->logFont.lfFaceName, CString(L"Meiryo UI"));
  ReleaseFonts();
  EXPECT_EQ(GetFont(101), nullptr);
  EXPECT_EQ(GetFont(169), nullptr);
}

TEST_F(FontTableTest, CreateFontsRefusesEmptyTablesAndExistingIds) {
  const SFontTableRow rows[] = {{500, -9, FALSE}, {501, -9, TRUE}};
  EXPECT_FALSE(CreateFonts(rows, 0, FALSE));
  EXPECT_TRUE(CreateFonts(rows, 1, FALSE));
  EXPECT_FALSE(CreateFonts(rows, 2, FALSE));  // stops at the existing 500
  EXPECT_EQ(GetFont(501), nullptr);
  // With TRUE as the last argument the existing 500 no longer ends the call, so 501 is reached.
  // Its row has TRUE in the third field, which gives weight 700.
  EXPECT_TRUE(CreateFonts(rows, 2, TRUE));
  ASSERT_NE(GetFont(501), nullptr);
  EXPECT_EQ(GetFont(501)->logFont.lfWeight, 700);
}

TEST(ScaledFontTest, MadeOncePerScaleAndReplacedForAnother) {
  std::unique_ptr<SFontRecord> record(CreateFontRecord(L"Segoe UI", -12, 400, FALSE));
  // The count runs on for the whole process, so only differences from this value mean anything.
  const int before = GetScaledFontCreationCount();
  SScaledFont* a = CreateScaledFont(record.get(), 1.0);
  EXPECT_EQ(CreateScaledFont(record.get(), 1.0), a);
  EXPECT_EQ(GetScaledFontCreationCount() - before, 1);
  SScaledFont* b = CreateScaledFont(record.get(), 2.0);
  EXPECT_EQ(GetScaledFontCreationCount() - before, 2);
  EXPECT_EQ(record->scale, 2.0);
  // 0 means the scale the record was last used with.
  EXPECT_EQ(CreateScaledFont(record.get(), 0), b);
  // A record keeps one scaled font. Going back from 2.0 to 1.0 therefore makes a third one instead
  // of finding the first again.
  CreateScaledFont(record.get(), 1.0);
  EXPECT_EQ(GetScaledFontCreationCount() - before, 3);
  EXPECT_EQ(CreateScaledFont(nullptr, 1.0), nullptr);
}

TEST(ScaledFontTest, PixelSizeGrowsByNinetyPercentOfTheScale) {
  EXPECT_EQ(ScaledFontPixelSize(-12, 1.0), 12);
  // The factor is 1 + 0.9 * (scale - 1), so scale 2.0 gives 12 * 1.9 = 22.8. The sign of the
  // height is dropped.
  EXPECT_EQ(ScaledFontPixelSize(-12, 2.0), 22);  // 22.8 truncated
  EXPECT_EQ(ScaledFontPixelSize(-40, 2.0), 76);
  EXPECT_EQ(ScaledFontPixelSize(-7, 2.0), 13);   // 13.3
  EXPECT_EQ(ScaledFontPixelSize(15, 1.0), 15);
}

TEST(ScaledFontTest, ZeroScaleOnAFreshRecordUsesTheDisplayScale) {
  SetUIScale(2.0);
  std::unique_ptr<SFontRecord> record(CreateFontRecord(-12, 400, FALSE));
  // The record has not been used at a scale yet, so 0 cannot mean its last one; the UI scale is
  // taken and stored.
  CreateScaledFont(record.get(), 0);
  EXPECT_EQ(record->scale, 2.0);
  SetUIScale(1.0);
}

TEST(FontFamilyTest, WindowsFamiliesMapToInstalledOnes) {
  // Find must return 0, so the mapped name has to begin with this family; what follows it is left
  // open.
  EXPECT_EQ(MapFontFamily(L"Segoe UI").Find(L"Noto Sans"), 0);
  EXPECT_EQ(MapFontFamily(L"segoe ui").Find(L"Noto Sans"), 0);
  EXPECT_EQ(MapFontFamily(L"Malgun Gothic").Find(L"Noto Sans CJK KR"), 0);
  EXPECT_EQ(MapFontFamily(L"SimSun").Find(L"Noto Sans CJK SC"), 0);
  EXPECT_EQ(MapFontFamily(L"Meiryo UI").Find(L"Noto Sans CJK JP"), 0);
  EXPECT_EQ(MapFontFamily(L"DejaVu Serif"), CString(L"DejaVu Serif, sans-serif"));
}

TEST(DisplayScaleTest, OnlyOneAndTwo) {
  struct Case {
    double dpi;
    double scale;
  } cases[] = {{96, 1.0}, {120, 1.0}, {143.9, 1.0}, {144, 2.0}, {192, 2.0}, {288, 2.0}, {72, 1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi;
    // The lambda refers to the local table, so the source must be replaced before this test
    // returns. The switch to 2.0 comes at 144 DPI, one and a half times 96.
    SetScreenDpiSource([&] { return c.dpi; });
    DetectUIScale();
    EXPECT_EQ(GetUIScale(), c.scale) << c.dpi;
  }
  SetScreenDpiSource(nullptr);
  DetectUIScale();
  EXPECT_EQ(GetUIScale(), 1.0);
}

}  // namespace
