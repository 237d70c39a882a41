// Pictures, framed pictures and whole scenes (golden pictures) drawn
// through the drawing context.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "RenderTestSupport.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SFrameImageSet.h"
#include "framework/SImage.h"
#include "framework/SRenderingCore.h"
#include "framework/STextFormat.h"
#include "olvo/testing/TempFolder.h"

using namespace rendertest;

namespace {

// Draws flat-coloured pictures into off-screen contexts and reads single pixels or the bounds of
// the ink back, so the expected numbers are surface pixels while positions and sizes passed in are
// units. Plain tests call the image methods of the context directly; the fixture tests fill slots
// of one picture set and let SDC::DrawFrameImage arrange the pieces. DrawScene then mixes shapes,
// text and pictures for a comparison with stored images at two scales. The constants are ARGB
// words as stored in the surface, whereas colour arguments of the fill methods carry red in the
// low byte.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kCyan = 0xFF00FFFFu;

// The caller owns the returned picture. The surface goes to FromSurface and is not released here;
// scale says how many picture pixels make one unit, so a 20 pixel picture with scale 2 is 10 units
// wide.
std::unique_ptr<SImage> Solid(int width, int height, uint32_t argb, double scale = 1.0) {
  return std::unique_ptr<SImage>(SImage::FromSurface(SolidSurface(width, height, argb), scale));
}

// Two columns: red on the left, blue on the right.
std::unique_ptr<SImage> TwoColumns(int height) {
  // The whole surface starts blue and the left column is then painted over. Destroying the cairo
  // context drops just its own reference, so the surface is still valid when it is passed on.
  cairo_surface_t* s = SolidSurface(2, height, kBlue);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 1, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  return std::unique_ptr<SImage>(SImage::FromSurface(s, 1.0));
}

// Covered pixels are picture pixels times the context scale divided by the picture scale: 20 * 2 /
// 1 = 40, 20 * 2 / 2 = 20 and 20 * 1 / 1 = 20. The position (1, 1) is in units, so the ink starts
// at pixel 2 in a context of scale 2.
TEST(SDCImageTest, NaturalSizeFollowsTheContextAndThePictureScale) {
  struct Case {
    double pictureScale;
    double contextScale;
    int coveredWidth, coveredHeight;
  } cases[] = {{1.0, 2.0, 40, 20}, {2.0, 2.0, 20, 10}, {1.0, 1.0, 20, 10}};
  for (const auto& c : cases) {
    auto image = Solid(20, 10, kRed, c.pictureScale);
    auto dc = MakeDC(100, 100, c.contextScale);
    // The null size asks for the natural size of the picture; a size given here would hide the
    // effect of the two scales.
    dc->DrawImage(nullptr, image.get(), SPoint(1, 1), 0, 0);
    int l, t, r, b;
    ASSERT_TRUE(InkBounds(Cairo(*dc), 0u, l, t, r, b));
    EXPECT_EQ(l, static_cast<int>(c.contextScale));
    EXPECT_EQ(t, static_cast<int>(c.contextScale));
    EXPECT_EQ(r - l + 1, c.coveredWidth) << c.pictureScale << " in " << c.contextScale;
    EXPECT_EQ(b - t + 1, c.coveredHeight) << c.pictureScale << " in " << c.contextScale;
    EXPECT_EQ(At(*dc, l + 2, t + 2), kRed);
  }
}

TEST(SDCImageTest, EdgeExtensionRepeatsTheLastColumnAndStretchingScales) {
  auto image = TwoColumns(10);
  auto extended = MakeDC(300, 10);
  // The two source columns keep their width of one pixel, red at 0 and blue at 1, and the last one
  // fills pixels 2 to 299.
  extended->DrawImageExtended(image.get(), SPoint(0, 0), SSize(300, 10));
  EXPECT_EQ(At(*extended, 0, 5), kRed);
  EXPECT_EQ(At(*extended, 1, 5), kBlue);
  EXPECT_EQ(At(*extended, 299, 5), kBlue);

  auto stretched = MakeDC(300, 10);
  const SSize size(300, 10);
  stretched->DrawImage(&size, image.get(), SPoint(0, 0), 0, 0);
  // Each column spreads over 150 pixels, blended where they meet.
  EXPECT_EQ(At(*stretched, 75, 5), kRed);
  EXPECT_EQ(At(*stretched, 225, 5), kBlue);
  // Pixel 150 lies right beside the join, so it must hold some of both colours. The exact mix
  // depends on the filter and is left open.
  const uint32_t middle = At(*stretched, 150, 5);
  EXPECT_GT(rendertest::Red(middle), 0u);
  EXPECT_GT(rendertest::Blue(middle), 0u);
}

TEST(SDCImageTest, RotationTurnsAroundTheCentre) {
  auto image = Solid(20, 10, kGreen);
  auto dc = MakeDC(40, 40);
  // The picture covers x 10 to 30 and y 15 to 25, so its centre is (20, 20). A quarter turn about
  // that point gives x 15 to 25 and y 10 to 30, and the middle of the pixel indexes is 19.5 both
  // ways. One pixel of tolerance allows for smoothed edges.
  dc->DrawImageRotated(image.get(), SPoint(10, 15), 90, nullptr);
  int l, t, r, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), 0u, l, t, r, b));
  EXPECT_NEAR(r - l + 1, 10, 1);
  EXPECT_NEAR(b - t + 1, 20, 1);
  EXPECT_NEAR((l + r) / 2.0, 19.5, 1);
  EXPECT_NEAR((t + b) / 2.0, 19.5, 1);
}

TEST(SDCImageTest, MissingOrUndecodablePicturesDrawNothing) {
  auto dc = MakeDC(20, 20);
  dc->DrawImage(nullptr, nullptr, SPoint(0, 0), 0, 0);
  const char junk[] = "not a picture";
  // Bytes that cannot be decoded still give an object, which then draws nothing, while a missing
  // file gives null further down. Callers therefore can't take a non-null result of LoadFromStream
  // as proof of a usable picture.
  std::unique_ptr<SImage> broken(SImage::LoadFromStream(junk, sizeof(junk)));
  ASSERT_NE(broken, nullptr);
  dc->DrawImage(nullptr, broken.get(), SPoint(0, 0), 0, 0);
  const SSize size(10, 10);
  dc->DrawImage(&size, broken.get(), SPoint(0, 0), 0, 1);
  std::unique_ptr<SImage> missing(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\no\\such.png", 0)));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(rendertest::CountInk(Cairo(*dc), 0, 0, 20, 20, 0u), 0);
}

TEST(SDCImageTest, DoubleResolutionCopyIsFoundAndDrawnAtItsPixelSize) {
  olvotest::TempFolder temp;
  const std::string folder = temp.Path();
  SImage::SetProgramFolder(CString::FromUtf8(folder));
  // The two files differ in colour as well as size, so the pixel read at the end tells which one
  // was loaded: red for the plain copy, blue for the one in the WQXGA folder.
  rendertest::WritePng(folder + "/res/image/icon.png", 8, 8, 0xFFFF0000);
  rendertest::WritePng(folder + "/res/image/WQXGA/icon.png", 16, 16, 0xFF0000FF);
  // The scale must be set before ResolvePath, which picks the copy by it. Scale and program folder
  // outlive this test, so both are put back before the first ASSERT, which would leave the
  // function on failure.
  SetUIScale(2.0);
  std::unique_ptr<SImage> image(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\image\\icon.png", 0)));
  SetUIScale(1.0);
  SImage::SetProgramFolder(CString());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->scale, 2.0);
  // 16 picture pixels at scale 2 are 8 units, which a context of scale 2 draws on 16 pixels again,
  // so the last inked row and column are 15.
  auto dc = MakeDC(20, 20, 2.0);
  dc->DrawImage(nullptr, image.get(), SPoint(0, 0), 0, 0);
  int l, t, r, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), 0u, l, t, r, b));
  EXPECT_EQ(r, 15);
  EXPECT_EQ(b, 15);
  EXPECT_EQ(At(*dc, 15, 15), kBlue);
}

class FrameImageTest : public ::testing::Test {
 protected:
  // The slots hold raw pointers taken out of their unique_ptr, so the clean-up rests on this call.
  // It also runs when an ASSERT ends a test early.
  void TearDown() override { set.Release(); }
  // Each test gets a new fixture and fills just the slots it needs. Which slots are filled decides
  // the layout, so nothing may carry over from another test.
  SFrameImageSet set;
};

TEST_F(FrameImageTest, OnePieceKeepsItsOwnSize) {
  set.images[0] = Solid(10, 10, kRed).release();
  auto dc = MakeDC(100, 100);
  // With slot 0 alone the requested 80 x 80 is not used for stretching: the 10 x 10 picture covers
  // pixels 5 to 14.
  SDC::DrawFrameImage(set, dc.get(), SPoint(5, 5), SSize(80, 80));
  int l, t, r, b;
  ASSERT_TRUE(InkBounds(Cairo(*dc), 0u, l, t, r, b));
  EXPECT_EQ(l, 5);
  EXPECT_EQ(r, 14);
  EXPECT_EQ(b, 14);
}

TEST_F(FrameImageTest, ThreePieceFaceStretchesItsMiddleBetweenTheEnds) {
  set.images[0] = Solid(10, 30, kRed).release();
  set.images[1] = Solid(1, 30, kBlue).release();
  set.images[2] = Solid(10, 30, kGreen).release();
  // The ends take 10 pixels each and the middle gets the remaining 80, so it covers 20 to 99 and
  // base + 89 is its last pixel. In the mirrored context the first piece moves to the right end,
  // unlike the corner pieces of an eight-piece frame, which keep their side of the surface.
  for (BOOL mirrored : {FALSE, TRUE}) {
    auto dc = MakeDC(120, 40);
    dc->SetMirrored(mirrored);
    SDC::DrawFrameImage(set, dc.get(), SPoint(10, 5), SSize(100, 30));
    const int base = 10;  // mirrored: 120 - 10 - 100
    EXPECT_EQ(At(*dc, base + 5, 20), mirrored ? kGreen : kRed);
    EXPECT_EQ(At(*dc, base + 10, 20), kBlue);
    EXPECT_EQ(At(*dc, base + 89, 34), kBlue);
    EXPECT_EQ(At(*dc, base + 95, 5), mirrored ? kRed : kGreen);
    EXPECT_EQ(At(*dc, base + 100, 20), 0u);
    EXPECT_EQ(At(*dc, base - 1, 20), 0u);
    EXPECT_EQ(At(*dc, 50, 4), 0u);
  }
}

TEST_F(FrameImageTest, ThreePieceJoinsLeaveNoSeamAtEitherScale) {
  // A button face of one colour in three slices: wherever it is drawn, at
  // whatever width, every pixel between its ends is fully covered.
  set.images[0] = Solid(10, 20, kRed).release();
  set.images[1] = Solid(1, 20, kRed).release();
  set.images[2] = Solid(10, 20, kRed).release();
  struct Case {
    double scale, x, width;
  };
  // Positions and widths with fractions put the joins between pixels, where two smoothed edges
  // side by side would leave a pixel partly transparent.
  const Case cases[] = {{1, 10, 64}, {1, 10.5, 63.5}, {1, 3.25, 57.3}, {2, 10, 64},
                        {2, 10.5, 63.5}, {2, 3.25, 57.3}, {2, 7.75, 100.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.x << " width " << c.width);
    auto dc = MakeDC(140, 30, c.scale);
    SDC::DrawFrameImage(set, dc.get(), SPoint(c.x, 2), SSize(c.width, 20));
    const int y = static_cast<int>(12 * c.scale);
    // The partly covered pixels at both outer ends are left out. For x 3.25 and width 57.3 at
    // scale 2 the face runs from 6.5 to 121.1, so pixels 7 to 120 must be opaque.
    const int first = static_cast<int>(std::ceil(c.x * c.scale));
    const int last = static_cast<int>(std::floor((c.x + c.width) * c.scale)) - 1;
    for (int px = first; px <= last; ++px) EXPECT_EQ(Alpha(At(*dc, px, y)), 0xFFu) << "pixel " << px;
  }
}

TEST_F(FrameImageTest, EightPieceShadowPlacesCornersAndEdges) {
  set.images[0] = Solid(20, 20, kRed).release();      // left top
  set.images[1] = Solid(1, 5, kBlue).release();       // top edge
  set.images[2] = Solid(20, 20, kGreen).release();    // right top
  set.images[3] = Solid(4, 1, kYellow).release();     // left edge
  set.images[4] = Solid(4, 1, kCyan).release();       // right edge
  set.images[5] = Solid(20, 20, kYellow).release();   // left bottom
  set.images[6] = Solid(1, 5, kCyan).release();       // bottom edge
  set.images[7] = Solid(20, 20, kBlue).release();     // right bottom
  auto dc = MakeDC(200, 100);
  // Corners are 20 wide, which leaves 200 - 40 = 160 for the top edge, pixels 20 to 179. Edges
  // keep their own thickness: the top one ends at row 4, the right one covers columns 196 to 199
  // and the bottom one rows 95 to 99.
  SDC::DrawFrameImage(set, dc.get(), SPoint(0, 0), SSize(200, 100));
  EXPECT_EQ(At(*dc, 19, 2), kRed);
  EXPECT_EQ(At(*dc, 20, 2), kBlue) << "the top edge starts 20 from the left";
  EXPECT_EQ(At(*dc, 179, 4), kBlue) << "and is 160 long";
  EXPECT_EQ(At(*dc, 180, 2), kGreen);
  EXPECT_EQ(At(*dc, 100, 5), 0u);
  EXPECT_EQ(At(*dc, 2, 50), kYellow);
  EXPECT_EQ(At(*dc, 197, 50), kCyan);
  EXPECT_EQ(At(*dc, 100, 97), kCyan);
  EXPECT_EQ(At(*dc, 199, 99), kBlue);
  EXPECT_EQ(At(*dc, 0, 99), kYellow);
  EXPECT_EQ(At(*dc, 100, 50), 0u) << "the inside is left alone";
}

TEST_F(FrameImageTest, MirroredDestinationSwapsLeftAndRightPieces) {
  // Four corners without edges: the empty slots between them are skipped and don't stop the
  // corners from being drawn.
  set.images[0] = Solid(20, 20, kRed).release();
  set.images[2] = Solid(20, 20, kGreen).release();
  set.images[5] = Solid(20, 20, kYellow).release();
  set.images[7] = Solid(20, 20, kBlue).release();
  auto dc = MakeDC(200, 100);
  dc->SetMirrored(TRUE);
  SDC::DrawFrameImage(set, dc.get(), SPoint(0, 0), SSize(200, 100));
  // The left-top picture takes the right-top place, which a mirrored
  // context puts at the left of the surface.
  EXPECT_EQ(At(*dc, 5, 5), kRed);
  EXPECT_EQ(At(*dc, 195, 5), kGreen);
  EXPECT_EQ(At(*dc, 5, 95), kYellow);
  EXPECT_EQ(At(*dc, 195, 95), kBlue);
}

TEST_F(FrameImageTest, FrameSmallerThanItsCornersDrawsNoEdges) {
  set.images[0] = Solid(20, 20, kRed).release();
  set.images[1] = Solid(1, 5, kBlue).release();
  set.images[2] = Solid(20, 20, kGreen).release();
  set.images[3] = Solid(4, 1, kYellow).release();
  auto dc = MakeDC(40, 40);
  // The corners need 40 units and the frame has 30, so the length left for an edge is -10. The
  // corners still appear, and pixel (25, 2) would turn blue if the top edge were drawn over them.
  SDC::DrawFrameImage(set, dc.get(), SPoint(0, 0), SSize(30, 30));
  EXPECT_EQ(rendertest::CountInk(Cairo(*dc), 0, 0, 40, 40, 0u) > 0, true);
  EXPECT_NE(At(*dc, 25, 2), kBlue);
}

// A table-like scene: shapes, gradients, text cells (one with '&', one
// ellipsised, one with a shadow), a wrapped and centred block, a picture and
// a button face.
void DrawScene(SDC& dc, SFontRecord* font, SFontRecord* bold) {
  // The order of the calls matters, since later shapes cover earlier ones and text with a
  // transparent background shows what lies beneath. Any change here alters the picture and needs
  // new golden images for both scales.
  const SRect all(0, 0, 240, 120);
  dc.FillRoundRect(&all, 0x00F4F0EC, 0);
  const SRect bar(0, 0, 240, 16);
  dc.FillGradient(&bar, 0x00402010, 0x00C08040, 1, 0);
  const SRect title(6, 0, 228, 16);
  dc.DrawText(L"Tracks & Albums", &title, DT_SINGLELINE | DT_VCENTER, bold, 0xFFFFFF, 1, 0, TRUE);
  const SRect row1(6, 20, 110, 16), row2(6, 38, 110, 16);
  // 0x40124 is DT_SINGLELINE, DT_VCENTER, DT_WORD_ELLIPSIS and DT_NOCLIP together. This row fills
  // its cell with the colour of the ground, the next one with a different colour, so its extent
  // shows.
  dc.DrawText(L"Rock & Roll", &row1, 0x40124, font, 0x202020, 0, 0x00F4F0EC, FALSE);
  dc.DrawText(L"A title far too long for its cell", &row2, 0x40124, font, 0x202020, 0, 0x00FFE0C0, FALSE);
  const SRect block(122, 20, 112, 50);
  dc.FillRoundRect(&block, 0x00FFFFFF, 6);
  dc.StrokeRect(&block, 1, 0x00A0A0A0);
  dc.DrawText(L"Centred text over two lines", &block, DT_CENTER | DT_VCENTER | DT_WORDBREAK, font, 0x803000, 1, 0,
              FALSE);
  const SRect dot(10, 60, 14, 14);
  dc.FillCircle(&dot);
  dc.FillTriangle(30, 74, 44, 74, 37, 60, 0x000080FF);
  const SRect glass(50, 60, 60, 14);
  dc.FillRoundRect(&glass, 0x80FF0000, 4);

  // Three filled slots and five nulls select the three-piece layout: two ends of 6 units and a
  // middle stretched to 100 - 12 = 88.
  SFrameImageSet face(SImage::FromSurface(SolidSurface(6, 24, 0xFF3070C0), 1.0),
                      SImage::FromSurface(SolidSurface(1, 24, 0xFF4080D0), 1.0),
                      SImage::FromSurface(SolidSurface(6, 24, 0xFF3070C0), 1.0), nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  SDC::DrawFrameImage(face, &dc, SPoint(10, 84), SSize(100, 24));
  // The set can go right after drawing, because the pixels are already in the context.
  face.Release();
  const SRect label(10, 84, 100, 24);
  dc.DrawText(L"OK", &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER, bold, 0xFFFFFF, 1, 0, FALSE);
  std::unique_ptr<SImage> picture(SImage::FromSurface(SolidSurface(16, 16, 0xFF20A040), 1.0));
  dc.DrawImage(nullptr, picture.get(), SPoint(130, 84), 0, 0);
  dc.DrawImageRotated(picture.get(), SPoint(170, 84), 45, nullptr);
}

TEST(SDCGoldenTest, SceneAtScaleOneAndTwo) {
  // Both fonts serve both scales, so the second round draws with font records already used at
  // scale 1. Each scale has its own golden image, because text and smoothed edges at scale 2
  // aren't an enlarged copy of scale 1.
  std::unique_ptr<SFontRecord> font(CreateFontRecord(L"Segoe UI", -12, 400, FALSE));
  std::unique_ptr<SFontRecord> bold(CreateFontRecord(L"Segoe UI", -12, 700, FALSE));
  for (double scale : {1.0, 2.0}) {
    auto dc = MakeDC(240, 120, scale);
    DrawScene(*dc, font.get(), bold.get());
    const std::string name = scale == 1.0 ? "sdc_scene_scale1.png" : "sdc_scene_scale2.png";
    EXPECT_EQ(rendertest::CompareWithGolden(Cairo(*dc), name, 24, 0.01), "") << name;
  }
}

}  // namespace
