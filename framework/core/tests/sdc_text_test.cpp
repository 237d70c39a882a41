// Text of the drawing context, on the fonts pinned by RenderTestSupport.
#include <gtest/gtest.h>

#include <memory>

#include "RenderTestSupport.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SRenderingCore.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"

using namespace rendertest;

namespace {

// Checks drawing and measuring of text, mainly by looking at which pixels differ from the
// background rather than at exact glyph shapes. DrawText takes the text colour, a flag that is 1
// to keep what lies beneath, the background colour and a shadow flag. CalcTextRect measures with
// the scale last given to the font record by CreateScaledFont, so tests that compare sizes set
// that scale first. Font records remember earlier work, and the scratch for text is shared between
// contexts; several tests make sure that neither changes a result.
constexpr uint32_t kTextOpaqueWhite = 0xFFFFFFFFu;
constexpr UINT kCell = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;  // 0x40024

class SDCTextTest : public ::testing::Test {
 protected:
  // Every test gets its own font record, so a scale or layout left in it by one test cannot reach
  // the next.
  void SetUp() override { m_font.reset(CreateFontRecord(L"Segoe UI", -12, 400, FALSE)); }

  // Pixels of `colour` (opaque, 0xRRGGBB as stored) inside the rectangle.
  static int Count(SDC& dc, uint32_t argb, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (At(dc, x, y) == argb) ++n;
    return n;
  }
  SRect Measure(const wchar_t* text, UINT flags, double width = 1000, double height = 100,
                BOOL inPixels = TRUE) {
    // The default box is large enough not to limit the short texts measured here. Tests of
    // wrapping or shortening pass their own width.
    const SRect r(0, 0, width, height);
    return SDC::CalcTextRect(text, &r, flags, m_font.get(), inPixels);
  }

  std::unique_ptr<SFontRecord> m_font;
};

TEST_F(SDCTextTest, ShadowIsBlackUnderWhiteAndWhiteUnderAnyOtherColour) {
  // The pixels a shadow changes get darker under white text and lighter
  // under any other colour.
  struct Case {
    COLORREF colour;
    bool darker;
  } cases[] = {{0xFFFFFF, true}, {0x000000, false}, {0x808080, false}, {0x0000FF, false}};
  auto brightness = [](uint32_t p) { return static_cast<int>(Red(p) + Green(p) + Blue(p)); };
  for (const auto& c : cases) {
    auto plain = MakeDC(120, 30);
    auto shaded = MakeDC(120, 30);
    const SRect r(0, 0, 120, 30);
    // The background has channels 0, 128 and 128, so there is room for a shadow to make pixels
    // darker as well as lighter.
    plain->DrawText(L"HIMIH", &r, DT_SINGLELINE, m_font.get(), c.colour, 0, 0x808000, FALSE);
    shaded->DrawText(L"HIMIH", &r, DT_SINGLELINE, m_font.get(), c.colour, 0, 0x808000, TRUE);
    int darker = 0, lighter = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x) {
        const int d = brightness(At(*shaded, x, y)) - brightness(At(*plain, x, y));
        // Differences of up to 30 over the three channels together are ignored as smoothing noise.
        // Besides enough pixels changing the expected way, none may change the other way.
        darker += d < -30;
        lighter += d > 30;
      }
    EXPECT_GT(c.darker ? darker : lighter, 10) << std::hex << c.colour;
    EXPECT_EQ(c.darker ? lighter : darker, 0) << std::hex << c.colour;
  }
}

TEST_F(SDCTextTest, RectanglesUpTo4000UnitsAreDrawn) {
  struct Case {
    double width, height;
    bool drawn;
  } cases[] = {{4000, 20, true}, {4000.5, 20, false}, {0, 20, false}, {20, -1, false}, {20, 4000.5, false}};
  for (const auto& c : cases) {
    auto dc = MakeDC(4001, 21);
    // The surface is just larger than the biggest accepted size. It starts transparent, so an
    // opaque pixel at (10, 10) means the background of the text was filled; 4000 is still accepted
    // and 4000.5 is refused.
    const SRect r(0, 0, c.width, c.height);
    dc->DrawText(L"x", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0x0000FF, FALSE);
    EXPECT_EQ(Alpha(At(*dc, 10, 10)) == 255, c.drawn) << c.width << " x " << c.height;
  }
  auto dc = MakeDC(20, 20);
  const SRect r(0, 0, 20, 20);
  dc->DrawText(L"x", &r, DT_SINGLELINE, nullptr, 0, 0, 0x0000FF, FALSE);
  EXPECT_EQ(At(*dc, 10, 10), 0u) << "no font: nothing, not even the background";
}

TEST_F(SDCTextTest, TextRectangleBecomesOpaqueAndKeepsOrReplacesItsBackground) {
  auto dc = MakeDC(100, 40);
  const SRect all(0, 0, 100, 40);
  dc->FillRoundRect(&all, 0x000000FF, 0);  // red
  const SRect upper(0, 0, 100, 20), lower(0, 20, 100, 20);
  dc->DrawText(L"Keep", &upper, DT_SINGLELINE, m_font.get(), 0, 1, 0x00FF00, FALSE);
  dc->DrawText(L"Fill", &lower, DT_SINGLELINE, m_font.get(), 0, 0, 0x00FF00, FALSE);
  // The probes sit at the far right, beyond the short words, so they show the background and not a
  // glyph.
  EXPECT_EQ(At(*dc, 99, 1), 0xFFFF0000u) << "transparent background keeps the red";
  EXPECT_EQ(At(*dc, 99, 21), 0xFF00FF00u) << "otherwise the background colour";

  auto clear = MakeDC(100, 20);
  dc->ClearRect(&all);
  clear->DrawText(L"Text", &upper, DT_SINGLELINE, m_font.get(), 0xFFFFFF, 1, 0, FALSE);
  // Even with the flag for a transparent background the rectangle ends up opaque from corner to
  // corner, on a surface that was transparent before. Text must therefore not be drawn where the
  // surface has to stay see-through.
  EXPECT_EQ(Alpha(At(*clear, 99, 19)), 255u) << "the whole rectangle is opaque";
  EXPECT_EQ(Alpha(At(*clear, 0, 0)), 255u);
}

TEST_F(SDCTextTest, MirroredContextAlignsFromTheRight) {
  for (BOOL mirrored : {FALSE, TRUE}) {
    auto dc = MakeDC(200, 20);
    dc->SetMirrored(mirrored);
    const SRect r(0, 0, 200, 20);
    dc->DrawText(L"Left", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
    int l, t, rt, b;
    // The rectangle was filled with white, so white and not 0 is passed as the background when
    // looking for ink. The other tests that fill with white do the same.
    ASSERT_TRUE(InkBounds(Cairo(*dc), kTextOpaqueWhite, l, t, rt, b));
    if (mirrored)
      EXPECT_GT(l, 150) << "left alignment starts at the right edge";
    else
      EXPECT_LT(rt, 50);
  }
}

TEST_F(SDCTextTest, SeveralLinesAreCentredBothWays) {
  auto dc = MakeDC(200, 100);
  const SRect r(0, 0, 200, 100);
  // Without DT_SINGLELINE the line break counts, and DT_VCENTER centres the block of both lines as
  // a whole.
  dc->DrawText(L"First line\nSecond", &r, DT_VCENTER | DT_CENTER | DT_WORDBREAK, m_font.get(), 0, 0, 0xFFFFFF,
               FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), kTextOpaqueWhite, l, t, rt, b));
  EXPECT_GT(b - t, 20) << "two lines";
  EXPECT_NEAR((l + rt) / 2.0, 100, 4);
  EXPECT_NEAR((t + b) / 2.0, 50, 5);
}

TEST_F(SDCTextTest, SingleLineIsCentredVertically) {
  auto dc = MakeDC(200, 60);
  const SRect r(0, 0, 200, 60);
  dc->DrawText(L"HHHH", &r, kCell, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), kTextOpaqueWhite, l, t, rt, b));
  // Capitals have no part below the baseline, so the ink isn't centred exactly in the height of
  // the line; the tolerance of 4 allows for that.
  EXPECT_NEAR((t + b) / 2.0, 30, 4);
  EXPECT_LT(l, 5);
}

TEST_F(SDCTextTest, MeasuringAddsOnePixelAndDividesByTheFontScale) {
  // Each of these cases gives an empty rectangle without the extra pixel: empty text, null text
  // with a null rectangle, a box of zero width, and no font.
  EXPECT_EQ(Measure(L"", DT_SINGLELINE), SRect());
  EXPECT_EQ(SDC::CalcTextRect(nullptr, nullptr, DT_SINGLELINE, m_font.get(), TRUE), SRect());
  EXPECT_EQ(Measure(L"W", DT_SINGLELINE, 0, 10), SRect());
  const SRect none(0, 0, 10, 10);
  EXPECT_EQ(SDC::CalcTextRect(L"W", &none, DT_SINGLELINE, nullptr, TRUE), SRect());

  CreateScaledFont(m_font.get(), 1.0);
  const SRect one = Measure(L"W", DT_SINGLELINE);
  auto dc = MakeDC(40, 40);
  const SRect r(0, 0, 40, 40);
  dc->DrawText(L"W", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), kTextOpaqueWhite, l, t, rt, b));
  // The measured width includes one extra pixel, so it must be strictly more than the number of
  // inked columns, which is rt - l + 1.
  EXPECT_GT(one.Width(), rt - l + 1) << "the logical extent plus one covers the ink";
  EXPECT_GE(one.Height(), 13);
  EXPECT_EQ(one.left, 0);

  // At scale 2 the same text measures in the font's pixels, or half of them.
  CreateScaledFont(m_font.get(), 2.0);
  const SRect pixels = Measure(L"W", DT_SINGLELINE, 1000, 100, TRUE);
  // With the last argument FALSE the result is divided by the font scale of 2, including the extra
  // pixel, so it is exactly half of the pixel result.
  const SRect logical = Measure(L"W", DT_SINGLELINE, 1000, 100, FALSE);
  EXPECT_GT(pixels.Width(), one.Width());
  EXPECT_DOUBLE_EQ(logical.Width(), pixels.Width() / 2);
  EXPECT_DOUBLE_EQ(logical.Height(), pixels.Height() / 2);
  const SRect fractional = SRect::FromEdges(5.7, 3.2, 100, 100);
  // The origin of the result is cut to whole numbers, so 5.7 becomes 5 and 3.2 becomes 3.
  const SRect offset = SDC::CalcTextRect(L"W", &fractional, 0, m_font.get(), TRUE);
  EXPECT_EQ(offset.left, 5);
  EXPECT_EQ(offset.top, 3);
}

TEST_F(SDCTextTest, WordBreakWrapsAtTheWidthAndSingleLineDoesNot) {
  CreateScaledFont(m_font.get(), 1.0);
  const wchar_t* text = L"one two three four five six seven";
  const SRect line = Measure(text, DT_SINGLELINE);
  const SRect wrapped = Measure(text, DT_WORDBREAK, 60, 400);
  EXPECT_GT(line.Width(), 100);
  // The limit is the box width of 60 plus the one pixel that measuring adds.
  EXPECT_LE(wrapped.Width(), 61);
  // The added pixel is taken off the line height before multiplying, so this asks for more than
  // three full lines.
  EXPECT_GT(wrapped.Height(), 3 * (line.Height() - 1));
  // With both flags set DT_SINGLELINE wins: the height stays that of one line although the box is
  // too narrow.
  const SRect ignoresBreak = Measure(text, DT_SINGLELINE | DT_WORDBREAK, 60, 400);
  EXPECT_EQ(ignoresBreak.Height(), line.Height());

  auto dc = MakeDC(60, 200);
  const SRect r(0, 0, 60, 200);
  dc->DrawText(text, &r, DT_WORDBREAK, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), kTextOpaqueWhite, l, t, rt, b));
  EXPECT_GT(b - t, 3 * 12);
}

TEST_F(SDCTextTest, EllipsisKeepsTheTextInsideItsRectangle) {
  CreateScaledFont(m_font.get(), 1.0);
  const wchar_t* text = L"A rather long title that cannot fit";
  // 81 is the box width of 80 plus the added pixel. Without the ellipsis flag measuring reports
  // the full text even if it is wider than the box; with it the shortened text is measured.
  EXPECT_GT(Measure(text, DT_SINGLELINE, 80, 20).Width(), 81);
  EXPECT_LE(Measure(text, kCell, 80, 20).Width(), 81);

  // Drawn with and without the ellipsis: both clipped, but only the
  // ellipsised text ends with visible space before the edge or a "..."
  // rather than a cut glyph, so its ink differs from the cut text's.
  auto cut = MakeDC(80, 20);
  auto dots = MakeDC(80, 20);
  const SRect r(0, 0, 80, 20);
  cut->DrawText(text, &r, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  dots->DrawText(text, &r, kCell, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*dots), kTextOpaqueWhite, l, t, rt, b));
  EXPECT_LT(rt, 80);
  int differing = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 40; x < 80; ++x) differing += At(*cut, x, y) != At(*dots, x, y);
  EXPECT_GT(differing, 5);
}

// A label measures its text whole and then draws it in its box: the drawing
// looks the same as for a text never measured, whether the text fits its
// box or has to be broken or shortened, in every script and alignment.
TEST_F(SDCTextTest, TextMeasuredWholeDrawsAsNeverMeasured) {
  constexpr UINT kFileLine = DT_VCENTER | DT_WORD_ELLIPSIS;  // centred by measuring first
  struct Case {
    const char* what;
    const wchar_t* text;
    UINT flags;
    double width, height;
    // The default lets the cases leave this field out; the one mirrored case sets it.
    BOOL mirrored = FALSE;
  };
  const Case cases[] = {
      {"fits", L"Morning Song.mp3", kCell, 300, 20},
      {"fits exactly the next text's box", L"/Music/Evening Song.mp3", kFileLine, 300, 16},
      {"too wide: shortened", L"A rather long title that cannot fit in the box", kCell, 80, 20},
      {"too wide without the ellipsis: cut", L"A rather long title that cannot fit", DT_SINGLELINE, 80, 20},
      {"marks above and below", L"Tiếng Việt có dấu ậ ỵ", kCell, 300, 24},
      {"right-to-left script", L"مرحبا بالعالم", kCell, 300, 20},
      {"mixed scripts", L"שלום Music 123", kFileLine, 300, 20},
      {"centred", L"Morning Song.mp3", kCell | DT_CENTER, 300, 20},
      {"right aligned", L"Morning Song.mp3", kCell | DT_RIGHT, 300, 20},
      {"mirrored context", L"Morning Song.mp3", kCell, 300, 20, TRUE},
      {"two lines that fit", L"First line\nSecond", DT_WORDBREAK | DT_WORD_ELLIPSIS, 200, 60},
      {"two lines, room for one", L"First line\nSecond", DT_WORDBREAK | DT_WORD_ELLIPSIS, 200, 16},
      {"wrapped at the width", L"one two three four five six seven", DT_WORDBREAK, 60, 200},
      {"a break made one line", L"First line\nSecond", kCell, 300, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each side its own font, so that neither finds the other's layouts.
    std::unique_ptr<SFontRecord> fresh(CreateFontRecord(L"Segoe UI", -12, 400, FALSE));
    std::unique_ptr<SFontRecord> measured(CreateFontRecord(L"Segoe UI", -12, 400, FALSE));
    CreateScaledFont(fresh.get(), 1.0);
    CreateScaledFont(measured.get(), 1.0);
    const SRect whole(0, 0, 1, 20);
    // The box is one unit wide and the flags are 0, so a width above 1 shows that the text was
    // measured whole and not wrapped or cut to the box.
    ASSERT_GT(SDC::CalcTextRect(c.text, &whole, 0, measured.get(), FALSE).Width(), 1);
    // The result is not used. The call matters for what it leaves in the measured font record
    // before the drawing below.
    FitLineHeight(c.text, measured.get(), 20, true);

    const SRect r(0, 0, c.width, c.height);
    auto expected = MakeDC(c.width, c.height);
    auto shown = MakeDC(c.width, c.height);
    expected->SetMirrored(c.mirrored);
    shown->SetMirrored(c.mirrored);
    // The two calls differ in nothing but the font record. The fresh one has not seen the text,
    // while the other has measured it in a different box and with different flags.
    expected->DrawText(c.text, &r, c.flags, fresh.get(), 0, 0, 0xFFFFFF, FALSE);
    shown->DrawText(c.text, &r, c.flags, measured.get(), 0, 0, 0xFFFFFF, FALSE);
    int differing = 0;
    for (int y = 0; y < static_cast<int>(c.height); ++y)
      for (int x = 0; x < static_cast<int>(c.width); ++x) differing += At(*expected, x, y) != At(*shown, x, y);
    // Not a single pixel may differ, as both sides use the same font, size and scale; a layout
    // reused with the wrong width or flags would show here.
    EXPECT_EQ(differing, 0);
    int l, t, rt, b;
    EXPECT_TRUE(InkBounds(Cairo(*shown), kTextOpaqueWhite, l, t, rt, b)) << "something was drawn";
    // Measuring again after drawing also has to agree, so drawing in a box may not leave its
    // shortened or wrapped layout behind as the answer for other requests.
    EXPECT_EQ(SDC::CalcTextRect(c.text, &r, c.flags, measured.get(), TRUE),
              SDC::CalcTextRect(c.text, &r, c.flags, fresh.get(), TRUE));
  }
}

TEST_F(SDCTextTest, AmpersandIsAlwaysText) {
  CreateScaledFont(m_font.get(), 1.0);
  EXPECT_GT(Measure(L"&", DT_SINGLELINE).Width(), 1);
  // Win32 DrawText by default takes '&' as a mark for the next letter and prints '&&' as one sign.
  // Here two signs are wider than one, so both are printed.
  EXPECT_GT(Measure(L"&&", DT_SINGLELINE).Width(), Measure(L"&", DT_SINGLELINE).Width());
  // The second text is the first with the sign taken out and both spaces kept, so the difference
  // in width comes from the sign alone.
  EXPECT_GT(Measure(L"Rock & Roll", kCell).Width(), Measure(L"Rock  Roll", kCell).Width());
  auto dc = MakeDC(30, 20);
  const SRect r(0, 0, 30, 20);
  dc->DrawText(L"&", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  EXPECT_GT(rendertest::CountInk(Cairo(*dc), 0, 0, 30, 20, kTextOpaqueWhite), 10);
}

TEST_F(SDCTextTest, LargerScaleNeverCutsTextOnASmallerSharedScratch) {
  {
    auto small = MakeDC(100, 20);
    const SRect r(0, 0, 100, 20);
    small->DrawText(L"first", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  }
  // Destroying a context dropped the scratch; make one at scale 1 again and
  // keep it alive while a scale-2 context draws 900 pixels of text.
  auto small = MakeDC(100, 20);
  auto big = MakeDC(450, 20, 2.0);
  const SRect r1(0, 0, 100, 20);
  // This drawing leaves a scratch sized for 100 pixels. The next one needs 450 * 2 = 900, so the
  // scratch has to grow instead of being reused as it is.
  small->DrawText(L"first", &r1, DT_SINGLELINE, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  const SRect r2(0, 0, 450, 20);
  big->DrawText(L"right", &r2, DT_SINGLELINE | DT_RIGHT, m_font.get(), 0, 0, 0xFFFFFF, FALSE);
  int l, t, rt, b;
  ASSERT_TRUE(InkBounds(Cairo(*big), kTextOpaqueWhite, l, t, rt, b));
  // Right alignment puts the word at the far end of the 900 pixels, the part a scratch that is too
  // small would lose. The white pixel at column 899 shows that the background got there too.
  EXPECT_GT(rt, 880);
  EXPECT_EQ(At(*big, 899, 0), kTextOpaqueWhite);
}

TEST_F(SDCTextTest, ScrolledTextMovesWithTheOrigin) {
  auto dc = MakeDC(100, 60);
  dc->SetOrigin(SPoint(0, -20));
  const SRect r(0, 30, 100, 20);
  dc->DrawText(L"Row", &r, DT_SINGLELINE, m_font.get(), 0, 0, 0x00FF00, FALSE);
  // The scroll moves the rectangle from y 30 to 10, so its background covers rows 10 to 29, and
  // rows 9 and 30 just outside stay empty.
  EXPECT_EQ(At(*dc, 99, 10), 0xFF00FF00u);
  EXPECT_EQ(At(*dc, 99, 29), 0xFF00FF00u);
  EXPECT_EQ(At(*dc, 99, 30), 0u);
  EXPECT_EQ(At(*dc, 99, 9), 0u);
}

TEST_F(SDCTextTest, FontIdsResolveThroughTheTable) {
  // The font table is shared by the whole program and another test may have filled it, so it is
  // emptied first to reach the state without a table.
  ReleaseFonts();
  auto dc = MakeDC(60, 20);
  const SRect r(0, 0, 60, 20);
  dc->DrawTextInRect(114, L"Id", &r, DT_SINGLELINE, 0, 0, 0xFFFFFF, FALSE);
  EXPECT_EQ(At(*dc, 1, 1), 0u) << "no table yet: nothing";
  EXPECT_EQ(SDC::MeasureText(114, L"Id", &r, DT_SINGLELINE, TRUE), SRect());
  // From here the same id finds a font, and the very calls that did nothing before now draw and
  // measure.
  InitFonts(L"en-US");
  dc->DrawTextInRect(114, L"Id", &r, DT_SINGLELINE, 0, 0, 0xFFFFFF, FALSE);
  EXPECT_EQ(At(*dc, 59, 19), kTextOpaqueWhite);
  EXPECT_GT(SDC::MeasureText(114, L"Id", &r, DT_SINGLELINE, TRUE).Width(), 5);
  // Leaves the table empty again, so that later tests don't depend on this one having run.
  ReleaseFonts();
}

}  // namespace
