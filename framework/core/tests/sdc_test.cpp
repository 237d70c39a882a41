// The drawing context: surfaces, coordinates, composing, showing and shapes.
#include <gtest/gtest.h>

#include <memory>

#include "RenderTestSupport.h"
#include "framework/SDC.h"
#include "framework/SRenderingCore.h"

using namespace rendertest;

namespace {

constexpr uint32_t kOpaqueBlue = 0xFF0000FFu;
constexpr uint32_t kOpaqueRed = 0xFFFF0000u;
constexpr uint32_t kSdcOpaqueWhite = 0xFFFFFFFFu;

// Compares the four edges one by one and goes on after a mismatch, so a failure shows which edges
// are off, with the label telling the calls apart.
void ExpectRect(const SRect& r, double l, double t, double rt, double b, const char* what) {
  EXPECT_DOUBLE_EQ(r.left, l) << what;
  EXPECT_DOUBLE_EQ(r.top, t) << what;
  EXPECT_DOUBLE_EQ(r.right, rt) << what;
  EXPECT_DOUBLE_EQ(r.bottom, b) << what;
}

TEST(SDCSurfaceTest, CreateSnapsOutwardAndRecordsTheMargin) {
  SDC dc(1, nullptr);
  const SRect requested = SRect::FromEdges(0.5, 0.5, 10.2, 10.0);
  // The edges are rounded outwards: x from 0.5 to 10.2 becomes 0 to 11 and y from 0.5 to 10
  // becomes 0 to 10. What was added is kept as margin, 0.5 at the left and 11 - 10.2 = 0.8 at the
  // right. Format 1 also clears the opaque flag given to the constructor.
  dc.Create(&requested, 1);
  EXPECT_EQ(dc.GetWidth(), 11);
  EXPECT_EQ(dc.GetHeight(), 10);
  EXPECT_EQ(dc.IsOpaque(), 0) << "format 1 has an alpha channel";
  ExpectRect(dc.GetRect(), 0, 0, 11, 10, "rectangle");
  EXPECT_DOUBLE_EQ(dc.GetMargin().left, 0.5);
  EXPECT_DOUBLE_EQ(dc.GetMargin().top, 0.5);
  EXPECT_NEAR(dc.GetMargin().right, 0.8, 1e-9);
  EXPECT_DOUBLE_EQ(dc.GetMargin().bottom, 0);
  ExpectRect(dc.GetContentRect(), 0.5, 0.5, 10.2, 10.0, "content");
}

TEST(SDCSurfaceTest, ScaleMultipliesTheSurfaceAndNullIsEmpty) {
  SDC twice(0, nullptr);
  // The scale is set before Create, which sizes the surface by it: 100 x 50 units become 200 x 100
  // pixels. Whole numbers need no rounding, so the margin is zero.
  twice.SetScale(2.0);
  const SRect r(0, 0, 100, 50);
  twice.Create(&r, 1);
  EXPECT_EQ(twice.GetWidth(), 200);
  EXPECT_EQ(twice.GetHeight(), 100);
  EXPECT_EQ(twice.GetMargin(), SMargin());

  SDC none(0, nullptr);
  // A null rectangle is accepted and leaves a context of size 0 x 0.
  none.Create(nullptr, 1);
  EXPECT_EQ(none.GetWidth(), 0);
  EXPECT_EQ(none.GetHeight(), 0);

  SDC opaque(1, nullptr);
  opaque.Create(&r, 0);
  EXPECT_EQ(opaque.IsOpaque(), 1) << "format 0 keeps the opaque flag";
  EXPECT_EQ(cairo_image_surface_get_format(Cairo(opaque)), CAIRO_FORMAT_RGB24);
}

TEST(SDCSurfaceTest, SubContextSharesThePixelsOfItsRectangle) {
  auto parent = MakeDC(100, 50, 2.0);
  parent->SetMirrored(TRUE);
  // The rectangle of 20 x 10 units at (10, 5) is pixels 20 to 59 by 10 to 29 of the parent. The
  // mirrored parent does not move it to the other side, although the flag itself is inherited.
  std::unique_ptr<SDC> sub(parent->CreateSubDC(10, 5, 20, 10));
  EXPECT_EQ(sub->GetWidth(), 40);
  EXPECT_EQ(sub->GetHeight(), 20);
  EXPECT_EQ(sub->GetScale(), 2.0);
  EXPECT_TRUE(sub->IsMirrored());
  EXPECT_EQ(sub->IsOpaque(), 0);
  EXPECT_EQ(sub->GetDepth(), 1);
  EXPECT_EQ(sub->GetContentRect(), SRect());
  sub->SetMirrored(FALSE);
  const SRect all(0, 0, 20, 10);
  // A new sub-context has an empty content rectangle, so it gets one before anything is drawn
  // through it.
  sub->SetContentRect(all);
  sub->FillRoundRect(&all, 0x00FF0000, 0);
  EXPECT_EQ(At(*parent, 20, 10), kOpaqueBlue);
  EXPECT_EQ(At(*parent, 59, 29), kOpaqueBlue);
  EXPECT_EQ(At(*parent, 60, 30), 0u);
  EXPECT_EQ(At(*parent, 19, 10), 0u);
}

TEST(SDCCoordinateTest, ToDeviceMapsPlainAndMirrored) {
  SDC dc(0, nullptr);
  dc.SetScale(2.0);
  dc.SetContentRect(SRect::FromEdges(100, 50, 300, 150));
  SRect r = SRect::FromEdges(10, 5, 30, 25);
  // The content rectangle starts at (100, 50), so x 10 becomes (100 + 10) * 2 = 220 and y 5
  // becomes (50 + 5) * 2 = 110.
  dc.ToDevice(r);
  ExpectRect(r, 220, 110, 260, 150, "plain");

  dc.SetMirrored(TRUE);
  // ToDevice changes its argument in place, so the rectangle has to be set again. Mirrored x
  // counts back from the right edge 300: (300 - 30) * 2 = 540 and (300 - 10) * 2 = 580, with left
  // still below right. The vertical direction stays as it was.
  r = SRect::FromEdges(10, 5, 30, 25);
  dc.ToDevice(r);
  ExpectRect(r, 540, 110, 580, 150, "mirrored");

  // A lone point has no width, so mirrored it gives 580, the right edge of the shape placed there.
  SPoint p(10, 5);
  dc.ToDevice(p);
  EXPECT_DOUBLE_EQ(p.x, 580);
  EXPECT_DOUBLE_EQ(p.y, 110);

  // The position is in units but the size is already in pixels and is not scaled again. Mirrored,
  // the 40 pixels extend to the left of 580, which gives 540.
  const SRect d = dc.ToDeviceRect(SPoint(10, 5), SSize(40, 40));
  ExpectRect(d, 540, 110, 580, 150, "position and pixel size, mirrored");
  dc.SetMirrored(FALSE);
  ExpectRect(dc.ToDeviceRect(SPoint(10, 5), SSize(40, 40)), 220, 110, 260, 150, "position and pixel size");
}

TEST(SDCCoordinateTest, OnlyANegativeScrollOriginShiftsDrawing) {
  struct Case {
    SPoint origin;
    int expectedTop;  // first blue row of a rectangle drawn at y = 50 (scale 2)
  } cases[] = {
      {SPoint(0, -40), 20},
      {SPoint(25, 0), 100},
      {SPoint(0, 0), 100},
  };
  for (const auto& c : cases) {
    // With the origin at -40 the rectangle moves from y 50 to 10, which is row 20 at scale 2. The
    // positive x origin of 25 changes nothing, so the top stays at row 100 and pixel 5 is still
    // covered.
    auto dc = MakeDC(50, 100, 2.0);
    dc->SetOrigin(c.origin);
    const SRect r(0, 50, 10, 20);
    dc->FillRoundRect(&r, 0x00FF0000, 0);
    EXPECT_EQ(At(*dc, 5, c.expectedTop), kOpaqueBlue) << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(At(*dc, 5, c.expectedTop - 1), 0u) << c.origin.x << "," << c.origin.y;
    // The translation is undone afterwards.
    dc->SetOrigin(SPoint());
    // Had the shift by -40 stayed in force, this probe would land above the surface and pixel (40,
    // 0) would remain empty.
    const SRect probe(20, 0, 1, 1);
    dc->FillRoundRect(&probe, 0x000000FF, 0);
    EXPECT_EQ(At(*dc, 40, 0), kOpaqueRed);
  }
}

// A 4 x 4 source: left half red, right half blue.
std::unique_ptr<SDC> HalfAndHalf() {
  auto src = MakeDC(4, 4);
  const SRect left(0, 0, 2, 4), right(2, 0, 2, 4);
  src->FillRoundRect(&left, 0x000000FF, 0);
  src->FillRoundRect(&right, 0x00FF0000, 0);
  return src;
}

TEST(SDCComposeTest, SameSizeIsCopiedUnscaledAndTwiceTheSizeIsSmoothed) {
  auto src = HalfAndHalf();
  auto plain = MakeDC(20, 20);
  const SSize same(4, 4);
  // Placed at (2, 2) in its own size, the source puts red on columns 2 and 3 and blue on 4 and 5,
  // with no mixed column between them.
  plain->DrawDC(&same, src.get(), 1, 0, 2, 2, 0, 0, 1.0);
  EXPECT_EQ(At(*plain, 3, 3), kOpaqueRed);
  EXPECT_EQ(At(*plain, 4, 3), kOpaqueBlue) << "nearest filter: a hard edge";
  EXPECT_EQ(At(*plain, 6, 3), 0u);

  auto scaled = MakeDC(20, 20);
  const SSize twice(8, 8);
  scaled->DrawDC(&twice, src.get(), 1, 0, 0, 0, 0, 0, 1.0);
  EXPECT_EQ(At(*scaled, 2, 2), kOpaqueRed);
  EXPECT_EQ(At(*scaled, 5, 5), kOpaqueBlue);
  // The centre of pixel 4 maps to 4.5 / 2 = 2.25 in the source, between the centres of the red
  // column at 1.5 and the blue one at 2.5, so both colours contribute.
  const uint32_t edge = At(*scaled, 4, 4);
  EXPECT_GT(Red(edge), 0u) << "good filter blends across the edge";
  EXPECT_GT(Blue(edge), 0u);
  EXPECT_EQ(At(*scaled, 8, 8), 0u);
}

TEST(SDCComposeTest, OffsetShiftsTheSourceAndIgnoresSizeAndRotation) {
  auto src = MakeDC(10, 40);
  const SRect lower(0, 30, 10, 10);
  src->FillRoundRect(&lower, 0x00FF0000, 0);
  auto dest = MakeDC(40, 80);
  const SSize bigger(20, 80);
  // The vertical offset of 30 brings source rows 30 to 39 to rows 0 to 9. The size would double
  // the width to 20 and the angle would tilt the block, yet pixel (12, 5) stays empty, as neither
  // applies once an offset is given.
  dest->DrawDC(&bigger, src.get(), 0, 45, 0, 0, 0, 30, 1.0);
  EXPECT_EQ(At(*dest, 5, 0), kOpaqueBlue) << "row 30 of the source lands on row 0";
  EXPECT_EQ(At(*dest, 5, 9), kOpaqueBlue);
  EXPECT_EQ(At(*dest, 5, 10), 0u);
  EXPECT_EQ(At(*dest, 12, 5), 0u) << "not scaled";
}

TEST(SDCComposeTest, NothingForANullOrEmptySource) {
  auto dest = MakeDC(10, 10);
  dest->DrawDC(nullptr, nullptr, 1, 0, 0, 0, 0, 0, 1.0);
  // A context that exists but has a surface without pixels must be passed over just like a null
  // pointer.
  SDC empty(0, nullptr);
  empty.Create(nullptr, 1);
  dest->DrawDC(nullptr, &empty, 1, 0, 0, 0, 0, 0, 1.0);
  EXPECT_EQ(rendertest::CountInk(Cairo(*dest), 0, 0, 10, 10, 0u), 0);
}

TEST(SDCComposeTest, MirroredDestinationPlacesFromTheRight) {
  auto src = HalfAndHalf();
  auto dest = MakeDC(20, 10);
  dest->SetMirrored(TRUE);
  dest->DrawDC(nullptr, src.get(), 1, 0, 2, 0, 0, 0, 1.0);
  // x = 2 from the right: pixels 14..17, the picture itself not flipped.
  EXPECT_EQ(At(*dest, 14, 1), kOpaqueRed);
  EXPECT_EQ(At(*dest, 17, 1), kOpaqueBlue);
  EXPECT_EQ(At(*dest, 18, 1), 0u);
}

TEST(SDCComposeTest, MarginsOfTheSourceLandOutsideItsPosition) {
  // A source made for (0.5, 0.5, 4.5, 4.5) covers 5 x 5 pixels from 0,
  // with half a unit of margin on every side.
  SDC src(0, nullptr);
  const SRect requested = SRect::FromEdges(0.5, 0.5, 4.5, 4.5);
  src.Create(&requested, 1);
  // The margins scale with the requested size relative to the 4 x 4 content. At 4 x 4 they stay
  // 0.5, giving 9.5 to 14.5; at 8 x 8 they double to 1, giving 9 to 19.
  ExpectRect(src.ExpandByMargin(SRect(10, 10, 4, 4)), 9.5, 9.5, 14.5, 14.5, "unscaled");
  ExpectRect(src.ExpandByMargin(SRect(10, 10, 8, 8)), 9, 9, 19, 19, "margins grow with the size");

  // The content begins half a unit inside the surface, so the fill starts at -0.5 to reach pixel 0
  // and colour the margin as well.
  const SRect all(-0.5, -0.5, 5, 5);
  src.FillRoundRect(&all, 0x00FF0000, 0);
  auto dest = MakeDC(40, 40);
  const SSize twice(8, 8);
  // The content covers 10 to 18 and the doubled margin adds a pixel on each side, so pixel 18
  // still gets colour and 19 does not.
  dest->DrawDC(&twice, &src, 1, 0, 10, 10, 0, 0, 1.0);
  EXPECT_EQ(At(*dest, 10, 10), kOpaqueBlue);
  EXPECT_GT(Blue(At(*dest, 18, 18)), 0u) << "the right margin lands past the size";
  EXPECT_EQ(At(*dest, 19, 19), 0u);
}

TEST(SDCClipTest, ClipIsMovedIntoTheSurfaceAndStays) {
  SDC dc(0, nullptr);
  const SRect r(10, 10, 40, 40);
  dc.Create(&r, 1);
  dc.ClipRect(SRect(20, 20, 10, 10));  // root pixels: (10, 10) .. (20, 20) here
  // The clip was set before this change and keeps its place on the surface. With the content at
  // (0, 0) the fills below use plain surface coordinates.
  dc.SetContentRect(SRect(0, 0, 40, 40));
  const SRect all(0, 0, 40, 40);
  dc.FillRoundRect(&all, 0x00FF0000, 0);
  EXPECT_EQ(At(dc, 10, 10), kOpaqueBlue);
  EXPECT_EQ(At(dc, 19, 19), kOpaqueBlue);
  EXPECT_EQ(At(dc, 20, 20), 0u);
  EXPECT_EQ(At(dc, 9, 9), 0u);
  // The clip limits every fill until it is reset on the surface; the same fill then reaches pixel
  // (0, 0).
  dc.GetSurface()->ResetClip();
  dc.FillRoundRect(&all, 0x00FF0000, 0);
  EXPECT_EQ(At(dc, 0, 0), kOpaqueBlue);
}

TEST(SDCClipTest, ClearMakesTheMappedRectangleTransparent) {
  auto dc = MakeDC(20, 20, 2.0);
  const SRect all(0, 0, 20, 20);
  dc->FillRoundRect(&all, 0x00FFFFFF, 0);
  dc->SetOrigin(SPoint(0, -2));
  const SRect hole(5, 5, 2, 2);
  // With the scroll applied the hole covers columns 10 to 13 and rows 6 to 9, so pixel (13, 9) is
  // the last one cleared and row 10 keeps its white.
  dc->ClearRect(&hole);
  EXPECT_EQ(At(*dc, 10, 6), 0u) << "(5, 5) - scroll (0, 2), times 2";
  EXPECT_EQ(At(*dc, 13, 9), 0u);
  EXPECT_EQ(At(*dc, 10, 10), kSdcOpaqueWhite);
  dc->ClearRect(nullptr);
  EXPECT_EQ(At(*dc, 0, 0), kSdcOpaqueWhite) << "null clears nothing";
}

// Stands in for a real window and keeps the arguments of the last Present call. The first pixel is
// read during the call, because the picture may be a temporary copy; afterwards the stored pointer
// is compared but not followed.
class RecordingWindow : public IPresentWindow {
 public:
  BOOL HasHandle() override { return handle; }
  BOOL Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) override {
    ++presents;
    lastPicture = picture;
    lastWidth = width;
    lastHeight = height;
    lastOpaque = opaque;
    lastAlpha = constantAlpha;
    if (picture) firstPixel = Pixel(Cairo(*picture), 0, 0);
    return TRUE;
  }
  BOOL handle = TRUE;
  int presents = 0;
  SDC* lastPicture = nullptr;
  int lastWidth = 0, lastHeight = 0;
  BOOL lastOpaque = FALSE;
  BYTE lastAlpha = 0;
  uint32_t firstPixel = 0;
};

// Paints one green pixel on whatever context it is given and remembers that context, so a test can
// tell if the window was shown the same one.
class GreenFilter : public SDrawFilterDelegate {
 public:
  void DrawFilter(SDC* copy) override {
    seen = copy;
    const SRect dot(0, 0, 1, 1);
    copy->FillRoundRect(&dot, 0x0000FF00, 0);
  }
  SDC* seen = nullptr;
};

TEST(SDCPresentTest, LayeredBufferPassesItsAlphaByte) {
  RecordingWindow window;
  SDC buffer(0, &window);
  const SRect r(0, 0, 30, 20);
  buffer.Create(&r, 1);
  // The value is wider than a byte on purpose: 0x180 & 0xFF = 0x80 is what has to reach the
  // window.
  buffer.SetAlpha(0x180);
  buffer.UpdateLayeredWindow(FALSE);
  ASSERT_EQ(window.presents, 1);
  EXPECT_EQ(window.lastPicture, &buffer);
  EXPECT_EQ(window.lastWidth, 30);
  EXPECT_EQ(window.lastHeight, 20);
  EXPECT_FALSE(window.lastOpaque);
  EXPECT_EQ(window.lastAlpha, 0x80) << "only the low byte";
}

TEST(SDCPresentTest, FilterDrawsOnACopyAndTheBufferIsUntouched) {
  RecordingWindow window;
  GreenFilter filter;
  SDC buffer(1, &window);
  const SRect r(0, 0, 10, 10);
  buffer.Create(&r, 0);
  buffer.FillRoundRect(&r, 0x000000FF, 0);
  buffer.SetDrawFilter(&filter);
  // The filter gets a copy of the buffer, draws on it, and that copy goes to the window. The
  // buffer keeps its red pixel, so filter drawing does not pile up from one update to the next.
  buffer.UpdateLayeredWindow(TRUE);
  ASSERT_EQ(window.presents, 1);
  EXPECT_NE(window.lastPicture, &buffer);
  EXPECT_EQ(filter.seen, window.lastPicture);
  EXPECT_TRUE(window.lastOpaque);
  EXPECT_EQ(window.firstPixel, 0xFF00FF00u);
  EXPECT_EQ(At(buffer, 0, 0), kOpaqueRed);
}

TEST(SDCPresentTest, NoWindowOrNoHandleShowsNothing) {
  RecordingWindow window;
  window.handle = FALSE;
  SDC gone(0, &window);
  const SRect r(0, 0, 10, 10);
  gone.Create(&r, 1);
  gone.UpdateLayeredWindow(TRUE);
  EXPECT_EQ(window.presents, 0);
  SDC offscreen(0, nullptr);
  offscreen.Create(&r, 1);
  // There is no window to ask here, so this test passes if the call simply returns.
  offscreen.UpdateLayeredWindow(FALSE);
}

TEST(SDCShapeTest, ColourWordsThroughTheContext) {
  auto dc = MakeDC(10, 10);
  const SRect all(0, 0, 10, 10);
  dc->FillRoundRect(&all, 0x00FFFFFF, 0);
  // The top byte is the alpha, with 0 meaning opaque. 0x80 covers about half: red over white falls
  // to 255 - 128 = 127, while blue stays at 255.
  dc->FillRoundRect(&all, 0x80FF0000, 0);
  const uint32_t half = At(*dc, 5, 5);
  EXPECT_EQ(Alpha(half), 255u);
  EXPECT_NEAR(static_cast<int>(Red(half)), 128, 2) << "half-transparent blue over white";
  EXPECT_EQ(Blue(half), 255u);
  dc->ClearRect(&all);
  dc->FillRoundRect(&all, 0x00FF0000, 0);
  EXPECT_EQ(At(*dc, 5, 5), kOpaqueBlue) << "opaque replaces, even over transparency";
}

TEST(SDCShapeTest, StrokeCircleAndTriangle) {
  auto dc = MakeDC(40, 40);
  const SRect box(2, 2, 20, 20);
  dc->StrokeRect(&box, 2, 0x000000FF);
  EXPECT_EQ(At(*dc, 2, 10), kOpaqueRed);
  EXPECT_EQ(At(*dc, 10, 10), 0u);

  const SRect circle(20, 20, 20, 20);
  // The call takes no colour. The circle has its centre at (30, 30) and radius 10; the centre of
  // pixel (21, 38) is 8.5 away both ways, about 12 in all, so it stays empty though it lies in the
  // rectangle.
  dc->FillCircle(&circle);
  EXPECT_EQ(At(*dc, 30, 30), 0xFF4F4F4Fu) << "always dark grey";
  EXPECT_EQ(At(*dc, 21, 38), 0u);

  auto tri = MakeDC(20, 20, 2.0);
  // At scale 2 the corners are (0, 0), (20, 0) and (0, 20) in pixels. Pixel (2, 16) lies inside
  // that triangle but would be below an unscaled one, which ends at row 10.
  tri->FillTriangle(0, 0, 10, 0, 0, 10, 0x0000FF00);
  EXPECT_EQ(At(*tri, 2, 2), 0xFF00FF00u);
  EXPECT_EQ(At(*tri, 2, 16), 0xFF00FF00u) << "points are scaled";
  EXPECT_EQ(At(*tri, 30, 30), 0u);
}

TEST(SDCShapeTest, GradientRunsFromTheSecondColourAtTheTopAndNarrowOnesAreSkipped) {
  auto dc = MakeDC(20, 100);
  const SRect r(0, 0, 20, 100);
  // The second colour is where the gradient starts, at the top or, with the direction argument 0,
  // at the left. The limits 10 and 245 leave room because pixel centres lie slightly inside the
  // two ends.
  dc->FillGradient(&r, 0x00FFFFFF, 0x00000000, 1, 0);
  EXPECT_LT(Red(At(*dc, 10, 0)), 10u) << "black at the top";
  EXPECT_GT(Red(At(*dc, 10, 99)), 245u) << "white at the bottom";

  auto across = MakeDC(100, 10);
  const SRect wide(0, 0, 100, 10);
  across->FillGradient(&wide, 0x00FFFFFF, 0x00000000, 0, 0);
  EXPECT_LT(Red(At(*across, 0, 5)), 10u);
  EXPECT_GT(Red(At(*across, 99, 5)), 245u);

  auto narrow = MakeDC(10, 10);
  // A width of 4.9 is below what FillGradient accepts, so not even a flat colour appears.
  const SRect thin(0, 0, 4.9, 10);
  narrow->FillGradient(&thin, 0x00FFFFFF, 0x00000000, 1, 0);
  EXPECT_EQ(rendertest::CountInk(Cairo(*narrow), 0, 0, 10, 10, 0u), 0);
}

TEST(SDCShapeTest, MirroredShapesMirrorTheirPosition) {
  auto dc = MakeDC(100, 10);
  dc->SetMirrored(TRUE);
  // The rectangle at x 0 with width 10 lands on pixels 90 to 99 of the 100 wide surface, so 95 is
  // covered and 89 is just outside.
  const SRect r(0, 0, 10, 10);
  dc->FillRoundRect(&r, 0x00FF0000, 0);
  EXPECT_EQ(At(*dc, 95, 5), kOpaqueBlue);
  EXPECT_EQ(At(*dc, 5, 5), 0u);
  EXPECT_EQ(Green(At(*dc, 89, 5)), 0u);
}

}  // namespace
