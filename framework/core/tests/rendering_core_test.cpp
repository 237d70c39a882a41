/*
 * Exercises the drawing core by painting on small in-memory surfaces and reading single pixels
 * back. The tests cover colour words and blending, shapes, clipping, scaled and circular painting,
 * transformations, and surfaces that share or must not share pixels. Most tests start from a new
 * surface, so an untouched pixel reads as 0 when there is an alpha channel. Sample points lie
 * clear of edges, or on edges that fall exactly between pixels, so that exact colours can be
 * compared despite smoothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "RenderTestSupport.h"
#include "framework/SRenderingCore.h"

using rendertest::Alpha;
using rendertest::Blue;
using rendertest::Pixel;
using rendertest::Red;

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// A colour word holds red in its low byte, blue in its third and transparency in its top byte,
// while the pixel read back is ARGB. So 0x00FF0000 reads back as 0xFF0000FF, and a top byte of 255
// leaves the white background as it was.
TEST(RenderingCoreColourTest, ColourWordsOverAWhiteBackground) {
  struct Case {
    COLORREF colour;
    uint32_t expected;  // premultiplied ARGB over opaque white
    const char* what;
  } cases[] = {
      {0x00FF0000, 0xFF0000FF, "blue byte 255 is opaque blue"},
      {0x000000FF, 0xFFFF0000, "low byte is red"},
      {0xFF000000, kOpaqueWhite, "top byte 255 is invisible"},
      {0xFFFF0000, kOpaqueWhite, "invisible blue"},
  };
  for (const auto& c : cases) {
    // A new white surface for each case keeps one colour from showing through in the next.
    SRenderingCore core(4, 4, TRUE);
    core.FillRoundRect(0, 0, 4, 4, 0x00FFFFFF, 0, 0);
    core.FillRoundRect(0, 0, 4, 4, c.colour, 0, 0);
    EXPECT_EQ(Pixel(core, 1, 1), c.expected) << c.what;
  }
}

TEST(RenderingCoreColourTest, HalfTransparentBlackBlendsAndOpaqueReplaces) {
  SRenderingCore core(4, 4, TRUE);
  core.ClearRect(0, 0, 4, 4);
  // The top byte 0x80 is 128, which leaves an alpha of 255 - 128 = 127.
  core.FillRoundRect(0, 0, 4, 4, 0x80000000, 0, 0);
  // Over a transparent surface: black at alpha 1 - 128/255.
  EXPECT_NEAR(static_cast<int>(Alpha(Pixel(core, 1, 1))), 127, 1);
  // An opaque colour replaces the pixels, alpha included.
  core.FillRoundRect(0, 0, 2, 4, 0x00FF0000, 0, 0);
  EXPECT_EQ(Pixel(core, 0, 0), 0xFF0000FFu);
  // A half-transparent red over opaque blue mixes.
  core.FillRoundRect(0, 0, 2, 4, 0x800000FF, 0, 0);
  const uint32_t p = Pixel(core, 0, 0);
  EXPECT_EQ(Alpha(p), 255u);
  // Red contributes 127/255 and the blue below keeps 128/255. The two shares add up to full alpha.
  EXPECT_NEAR(static_cast<int>(Red(p)), 127, 2);
  EXPECT_NEAR(static_cast<int>(Blue(p)), 128, 2);
}

TEST(RenderingCoreShapeTest, LineWidthZeroFillsOtherwiseOutlineOnly) {
  SRenderingCore filled(20, 20, TRUE);
  filled.FillRoundRect(2, 2, 16, 16, 0x000000FF, 0, 0);
  EXPECT_EQ(Pixel(filled, 10, 10), 0xFFFF0000u);

  SRenderingCore stroked(20, 20, TRUE);
  // A line of width 2 centred on x = 2 runs from 1 to 3, covering pixels 1 and 2 completely. That
  // is why both can be compared with the pure colour.
  stroked.FillRoundRect(2, 2, 16, 16, 0x000000FF, 2, 0);
  EXPECT_EQ(Pixel(stroked, 10, 10), 0u);   // inside stays empty
  EXPECT_EQ(Pixel(stroked, 2, 10), 0xFFFF0000u);  // the 2-pixel line straddles x = 2
  EXPECT_EQ(Pixel(stroked, 1, 10), 0xFFFF0000u);
}

// The corner arc has its centre at (6, 6). The nearest point of pixel (0, 0) is about 7.07 away,
// beyond the radius of 6, so not even smoothing touches it. Pixel (10, 0) lies on the straight
// part of the top edge and is filled.
TEST(RenderingCoreShapeTest, RoundedCornersLeaveTheCornerPixelEmpty) {
  SRenderingCore core(20, 20, TRUE);
  core.FillRoundRect(0, 0, 20, 20, 0x00000000, 0, 6);
  EXPECT_EQ(Pixel(core, 0, 0), 0u);
  EXPECT_EQ(Pixel(core, 10, 10), 0xFF000000u);
  EXPECT_EQ(Pixel(core, 10, 0), 0xFF000000u);
}

// The white passed first ends up at the bottom or right, the black passed second at the top or
// left. The limits 10 and 245 leave room because a pixel's centre lies half a pixel inside the
// edge, where the ramp has already begun.
TEST(RenderingCoreShapeTest, GradientRunsFromTheSecondColourToTheFirst) {
  struct Case {
    int vertical;
    int nearX, nearY, farX, farY;
  } cases[] = {{1, 5, 0, 5, 99}, {0, 0, 5, 99, 5}};
  for (const auto& c : cases) {
    SRenderingCore core(100, 100, TRUE);
    core.FillGradientRoundRect(0, 0, 100, 100, 0x00FFFFFF, 0x00000000, c.vertical, 0);
    EXPECT_LT(Red(Pixel(core, c.nearX, c.nearY)), 10u) << "black at the top/left";
    EXPECT_GT(Red(Pixel(core, c.farX, c.farY)), 245u) << "white at the bottom/right";
    EXPECT_EQ(Alpha(Pixel(core, 50, 50)), 255u);
  }
}

// The height of 40 only places the centre, at y = 20. The radius is 20 / 2 = 10, so the circle
// spans y 10 to 30, and rows 5 and 35 stay empty although they are inside the given box.
TEST(RenderingCoreShapeTest, CircleTakesItsSizeFromTheWidth) {
  SRenderingCore core(40, 40, TRUE);
  core.FillCircle(0, 0, 20, 40, 0x00000000);
  EXPECT_EQ(Pixel(core, 10, 20), 0xFF000000u);   // centre (10, 20), radius 10
  EXPECT_EQ(Pixel(core, 10, 5), 0u);
  EXPECT_EQ(Pixel(core, 10, 35), 0u);
}

TEST(RenderingCoreShapeTest, TriangleAndLine) {
  SRenderingCore core(20, 20, TRUE);
  // The slanted side runs along x + y = 20, so (3, 3) is inside and (17, 17) outside.
  core.FillPolygon(0, 0, 20, 0, 0, 20, 0x0000FF00);
  EXPECT_EQ(Pixel(core, 3, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(core, 17, 17), 0u);
  // At y = 15.5 a line of width 1 fills exactly row 15. At a whole number it would be spread over
  // two rows and neither would have the pure colour.
  core.DrawLine(0, 15.5, 20, 15.5, 1, 0x00FF0000);
  EXPECT_EQ(Pixel(core, 18, 15), 0xFF0000FFu);
}

TEST(RenderingCoreTest, ClearRectMakesPixelsTransparentOrBlack) {
  SRenderingCore argb(10, 10, TRUE);
  argb.FillRoundRect(0, 0, 10, 10, 0x00FFFFFF, 0, 0);
  argb.ClearRect(2, 2, 4, 4);
  EXPECT_EQ(Pixel(argb, 3, 3), 0u);
  EXPECT_EQ(Pixel(argb, 8, 8), kOpaqueWhite);

  // Without an alpha channel there is no transparent state, so a cleared pixel reads as opaque
  // black.
  SRenderingCore rgb(10, 10, FALSE);
  rgb.FillRoundRect(0, 0, 10, 10, 0x00FFFFFF, 0, 0);
  rgb.ClearRect(2, 2, 4, 4);
  EXPECT_EQ(Pixel(rgb, 3, 3), 0xFF000000u);
}

TEST(RenderingCoreTest, PaintOutsideTheStoredClipDrawsNothingAndKeepsTheClip) {
  SRenderingCore core(100, 100, TRUE);
  SRenderingCore source(rendertest::SolidSurface(20, 20, 0xFFFF0000));
  core.ClipRect(0, 0, 50, 50);
  // The target starts at 60, wholly beyond the clip that ends at 50. Skipping the paint must not
  // discard the clip, which the second paint, from 40 to 60, then shows by being cut at 50.
  core.PaintSurface(&source, 60, 60, 20, 20, 0, 0, 0, 1.0);
  EXPECT_EQ(rendertest::CountInk(core.GetSurface(), 0, 0, 100, 100, 0), 0);
  EXPECT_TRUE(core.HasClip());
  // The clip still holds: a paint across its edge is cut there.
  core.PaintSurface(&source, 40, 40, 20, 20, 0, 0, 0, 1.0);
  EXPECT_EQ(Pixel(core, 45, 45), 0xFFFF0000u);
  EXPECT_EQ(Pixel(core, 55, 55), 0u);
  core.ResetClip();
  EXPECT_FALSE(core.HasClip());
}

// The circle fits the shorter side of the 40 x 20 target: centre (20, 10), radius 10, x from 10 to
// 30. Columns 5 and 31 are inside the target but outside the circle.
TEST(RenderingCoreTest, CirclePaintStaysInsideTheInscribedCircle) {
  SRenderingCore core(40, 20, TRUE);
  SRenderingCore source(rendertest::SolidSurface(40, 20, 0xFFFF0000));
  core.PaintSurface(&source, 0, 0, 40, 20, 0, 0, 1, 1.0);
  EXPECT_EQ(Pixel(core, 20, 10), 0xFFFF0000u);
  EXPECT_EQ(Pixel(core, 20, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(core, 5, 10), 0u);   // outside the radius-10 circle
  EXPECT_EQ(Pixel(core, 31, 10), 0u);
}

// The 100 x 100 source is shrunk to 50 x 50, so offset 49 is painted and offset 51 is not. The
// case at (60, 60) falls outside the clip of 20 and draws nothing, and there too the matrix must
// come back unchanged.
TEST(RenderingCoreTest, ScaledPaintLeavesTheTransformationAsItWas) {
  SRenderingCore source(rendertest::SolidSurface(100, 100, 0xFF00FF00));
  struct Case {
    double x, y;
    bool clipAway;
  } cases[] = {{0, 0, false}, {10, 10, false}, {60, 60, true}};
  for (const auto& c : cases) {
    SRenderingCore core(100, 100, TRUE);
    if (c.clipAway) core.ClipRect(0, 0, 20, 20);
    cairo_matrix_t before, after;
    cairo_get_matrix(core.GetDC(), &before);
    core.PaintSurfaceRect(&source, c.x, c.y, 50, 50, 100, 100, 1, 0, 0, 1.0, -1);
    cairo_get_matrix(core.GetDC(), &after);
    EXPECT_EQ(before.xx, after.xx);
    EXPECT_EQ(before.yy, after.yy);
    EXPECT_EQ(before.x0, after.x0);
    if (!c.clipAway) {
      EXPECT_EQ(Pixel(core, static_cast<int>(c.x) + 49, static_cast<int>(c.y) + 49), 0xFF00FF00u);
      EXPECT_EQ(Pixel(core, static_cast<int>(c.x) + 51, static_cast<int>(c.y) + 25), 0u);
    } else {
      EXPECT_EQ(rendertest::CountInk(core.GetSurface(), 0, 0, 100, 100, 0), 0);
    }
  }
}

// A bar from x = 10 to 11 on a surface 200 wide is mirrored to 189 to 190, which is pixel 189.
TEST(RenderingCoreTest, TransformMirrorsAcrossTheSurfaceWidth) {
  SRenderingCore core(200, 10, TRUE);
  core.Transform();
  core.FillRoundRect(10, 0, 1, 10, 0x00000000, 0, 0);
  EXPECT_EQ(Pixel(core, 189, 5), 0xFF000000u);
  EXPECT_EQ(Pixel(core, 10, 5), 0u);
}

TEST(RenderingCoreTest, RotateTurnsByDegrees) {
  SRenderingCore core(10, 10, TRUE);
  core.Rotate(90);
  cairo_matrix_t m;
  cairo_get_matrix(core.GetDC(), &m);
  // The tolerance is tighter than the error of this shortened pi, which shifts the cosine at 90
  // degrees by about 1.8e-9. The check therefore passes only if Rotate converts with the same
  // digits. A more exact pi there would fail it.
  EXPECT_NEAR(m.xx, std::cos(90 * 3.14159265 / 180), 1e-12);
  EXPECT_NEAR(m.yx, std::sin(90 * 3.14159265 / 180), 1e-12);
}

TEST(RenderingCoreTest, BlockCopyReplacesAlpha) {
  SRenderingCore core(20, 20, TRUE);
  core.FillRoundRect(0, 0, 20, 20, 0x00FFFFFF, 0, 0);
  SRenderingCore source(rendertest::SolidSurface(10, 10, 0x40000000));  // mostly transparent black
  // Blending over white would leave the pixels opaque, but a copy puts 0x40000000 there as it is.
  // The block covers 5 to 8 in both directions, so 4 and 9 are its first untouched neighbours.
  core.DrawSurfaceAt(&source, 5, 5, 2, 2, 4, 4);
  EXPECT_EQ(Pixel(core, 6, 6), 0x40000000u);
  EXPECT_EQ(Pixel(core, 4, 4), kOpaqueWhite);
  EXPECT_EQ(Pixel(core, 9, 9), kOpaqueWhite);
}

TEST(RenderingCoreTest, FitPadsWithEdgePixels) {
  // A 1 x 10 column: top half red, bottom half blue, fitted into 30 x 10.
  cairo_surface_t* column = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 10);
  cairo_t* cr = cairo_create(column);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 1, 5);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 5, 1, 5);
  cairo_fill(cr);
  cairo_destroy(cr);
  SRenderingCore source(column);
  SRenderingCore core(40, 20, TRUE);
  // The target spans x 5 to 34 and y 5 to 14. Column 30 is far from where a single source column
  // could reach unpadded, so its colour comes from repeated edge pixels. Rows 6 and 13 fall in the
  // red and the blue half, and column 36 lies outside.
  core.DrawSurfaceFit(&source, 5, 5, 30, 10, 1, 10, 1, 1);
  EXPECT_EQ(Pixel(core, 30, 6), 0xFFFF0000u);
  EXPECT_EQ(Pixel(core, 30, 13), 0xFF0000FFu);
  EXPECT_EQ(Pixel(core, 36, 8), 0u);
  cairo_matrix_t m;
  // Fitting must leave no shift or scale behind for later drawing.
  cairo_get_matrix(core.GetDC(), &m);
  EXPECT_NEAR(m.x0, 0, 1e-9);
  EXPECT_NEAR(m.xx, 1, 1e-9);
}

// Surfaces of every size, window-sized ones (whose pixels are laid on
// large pages) among them, start empty and hold what is drawn up to their
// far corner, each on pixels of its own.
TEST(RenderingCoreTest, SurfacesOfEverySizeStartEmptyAndHoldTheirCorners) {
  // At four bytes a pixel, 723 x 723 needs 2,090,916 bytes, just under 2 MiB, and 725 x 725 needs
  // 2,102,500, just over. The pair tests both sides of that size.
  struct Case {
    int width, height;
    BOOL alpha;
  } cases[] = {{4, 4, TRUE}, {723, 723, TRUE}, {725, 725, FALSE}, {918, 718, TRUE}, {1837, 1437, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // If the second round gets memory the first one used, the red corner drawn there must not show
    // through.
    for (int round = 0; round < 2; ++round) {  // the second made after the first is gone
      SRenderingCore first(c.width, c.height, c.alpha);
      SRenderingCore second(c.width, c.height, c.alpha);
      for (const auto& [x, y] : {std::pair{0, 0}, {c.width / 2, c.height / 2}, {c.width - 1, c.height - 1}}) {
        // The top byte carries no meaning without an alpha channel, so it is masked out.
        EXPECT_EQ(Pixel(first, x, y) & (c.alpha ? 0xFFFFFFFFu : 0xFFFFFFu), 0u);
      }
      first.FillRoundRect(c.width - 2, c.height - 2, 2, 2, 0x000000FF, 0, 0);
      EXPECT_EQ(Pixel(first, c.width - 1, c.height - 1) & 0xFFFFFFu, 0xFF0000u);
      // Both surfaces are alive at once, so red here would mean that they share memory.
      EXPECT_EQ(Pixel(second, c.width - 1, c.height - 1) & 0xFFFFFFu, 0u);
    }
  }
}

TEST(RenderingCoreTest, SubSurfaceSharesPixels) {
  SRenderingCore parent(20, 20, TRUE);
  SRenderingCore child(&parent, 10, 10, 5.9, 5.9);
  // The size of 5.9 is cut down to 5, not rounded to 6.
  EXPECT_EQ(child.GetWidth(), 5);
  // The child's origin is the parent's (10, 10), so drawing at 0 in the child colours that parent
  // pixel and leaves (9, 9) empty.
  child.FillRoundRect(0, 0, 2, 2, 0x00000000, 0, 0);
  EXPECT_EQ(Pixel(parent, 10, 10), 0xFF000000u);
  EXPECT_EQ(Pixel(parent, 9, 9), 0u);
}

TEST(RenderingCoreTest, GroupIsPaintedBack) {
  SRenderingCore core(10, 10, TRUE);
  core.PushGroup();
  core.FillRoundRect(0, 0, 10, 10, 0x000000FF, 0, 0);
  // While the group is open, drawing goes to a temporary surface and the core's own pixels stay
  // empty. PopGroup paints the result onto them.
  EXPECT_EQ(Pixel(core, 5, 5), 0u);
  core.PopGroup();
  EXPECT_EQ(Pixel(core, 5, 5), 0xFFFF0000u);
}

}  // namespace
