// The cable strip's tiling (including tiles narrower than a pixel) and the
// pictures both widgets draw in a frame.
#include <string>
#include <vector>

#include "HomeTestSupport.h"
#include "app/SPictureWidgets.h"

namespace {

using rendertest::Pixel;

// Both colours are fully opaque (alpha 0xFF), so the tests can compare drawn pixels with them
// exactly.
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;

struct TileCase {
  const char* name;
  double length;
  double endWidth;
  double tileWidth;
  size_t tiles;
  // Compared only when tiles is above 0, so the -1 rows never reach the check.
  int lastTile;  // -1: none
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class CableTilesTest : public ::testing::TestWithParam<TileCase> {};

TEST_P(CableTilesTest, TilesRunUpToTheEndPieceAndAlwaysAdvance) {
  const TileCase& c = GetParam();
  const std::vector<int> x = SCable::TilePositions(c.length, c.endWidth, c.tileWidth);
  // Must be a fatal check: with the size confirmed, a tile count above 0 guarantees that front()
  // and back() are not called on an empty vector.
  ASSERT_EQ(x.size(), c.tiles);
  if (c.tiles > 0) {
    EXPECT_EQ(x.front(), 0);
    EXPECT_EQ(x.back(), c.lastTile);
  }
}

// Tiles start below length - endWidth. 435 - 120 = 315 with step 10 gives 0, 10, ... 310, which is
// 32 tiles. Width 2.5 steps by 2, so a limit of 20 gives 0, 2, ... 18, which is 10 tiles. Widths
// below 1 step by 1, or the positions would never advance. The names become test name suffixes, so
// they hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CableTilesTest,
    ::testing::Values(TileCase{"HomeViewCable", 435, 120, 10, 32, 310},
                      TileCase{"HalfPixelTileStepsOnePixel", 435, 120, 0.5, 315, 314},
                      TileCase{"TileWithoutWidthStepsOnePixel", 435, 120, 0, 315, 314},
                      TileCase{"FractionalTileRoundsDown", 30, 10, 2.5, 10, 18},
                      TileCase{"LengthEqualToTheEndHasNoTile", 120, 120, 10, 0, -1},
                      TileCase{"LengthBelowTheEndHasNoTile", 100, 120, 10, 0, -1}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

class PictureWidgetsTest : public hometest::HomeTest {
 protected:
  // The 500 by 120 frame is larger than any widget placed in it, which leaves (450, 100) free as a
  // backdrop sample.
  PictureWidgetsTest() { frame = MakeFrame(root, 500, 120); }
  cairo_surface_t* Shown() { return Show(root, *frame); }
  // A failed ASSERT here returns from Place only; the calling test carries on.
  template <class W>
  void Place(W& widget, double width, double height) {
    const SMargin m(0, 0, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(widget.Create(&root, L"picture", &m, &s, TRUE));
  }
  // The cable 435 wide at the top-left corner with these pictures.
  void PlaceCable(SImage* endPicture, SImage* tilePicture, int length) {
    // The widget gets raw pointers; the unique_ptrs in the test or fixture keep ownership. The
    // fields are set before Create.
    cable.endImage = endPicture;
    cable.tileImage = tilePicture;
    cable.length = length;
    Place(cable, 435, 36);
  }
  // Declared first and so destroyed last, after the frame and the cable that were attached to it.
  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  SCable cable;
  std::unique_ptr<SImage> tile = hometest::SolidPicture(10, 36, kGreen);
  std::unique_ptr<SImage> end = hometest::SolidPicture(120, 36, kRed);
};

TEST_F(PictureWidgetsTest, CableDrawsItsTilesThenTheEndPieceAt315) {
  PlaceCable(end.get(), tile.get(), 435);
  cairo_surface_t* shown = Shown();
  EXPECT_EQ(Pixel(shown, 0, 10), kGreen);
  EXPECT_EQ(Pixel(shown, 314, 10), kGreen);
  // The last tile starts at 310 and is 10 wide, so it reaches past 315; red here shows that the
  // end piece wins where they overlap.
  EXPECT_EQ(Pixel(shown, 315, 10), kRed);
  EXPECT_EQ(Pixel(shown, 434, 10), kRed);
}

TEST_F(PictureWidgetsTest, ShortCableDrawsOnlyTheEndPieceFromANegativeX) {
  // The end piece starts at 100 - 120 = -20, so its visible part covers columns 0 to 99. Column
  // 100 stays bare although the widget is 435 wide.
  PlaceCable(end.get(), tile.get(), 100);
  cairo_surface_t* shown = Shown();
  EXPECT_EQ(Pixel(shown, 0, 10), kRed);
  EXPECT_EQ(Pixel(shown, 99, 10), kRed);
  EXPECT_NE(Pixel(shown, 100, 10), kRed);
  EXPECT_NE(Pixel(shown, 100, 10), kGreen);
}

TEST_F(PictureWidgetsTest, HalfPixelTileOfTheDoubleSetFillsTheStripAndEnds) {
  // One pixel at picture scale 2.0 is half a unit wide, and 72 rows make the strip's 36.
  std::unique_ptr<SImage> thin = hometest::SolidPicture(1, 72, kGreen, 2.0);
  PlaceCable(end.get(), thin.get(), 435);
  cairo_surface_t* shown = Shown();
  EXPECT_GT(rendertest::Alpha(Pixel(shown, 200, 10)), 0u) << "a half-pixel tile at every pixel";
  EXPECT_EQ(Pixel(shown, 315, 10), kRed);
}

// Tiles of one colour make one strip at either scale: the edges of a tile
// drawn larger do not fade into the background between tiles.
TEST_F(PictureWidgetsTest, CableTilesJoinWithoutSeamsAtEitherScale) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    SetUIScale(scale);
    // The fixture's frame was made before SetUIScale, so each scale gets a root and frame of its
    // own.
    SWindowBase scaledRoot;
    std::unique_ptr<controlstest::Frame> scaled = MakeFrame(scaledRoot, 500, 120);
    SCable strip;
    strip.endImage = end.get();
    strip.tileImage = tile.get();
    strip.length = 435;
    const SMargin m(0, 0, -1, -1);
    const SSize s(435, 36);
    ASSERT_TRUE(strip.Create(&scaledRoot, L"cable", &m, &s, TRUE));
    cairo_surface_t* shown = Show(scaledRoot, *scaled);
    // Counted in device pixels: at scale 2 this walks columns 0 to 629 on row 20.
    for (int x = 0; x < 315 * scale; ++x) ASSERT_EQ(Pixel(shown, x, 10 * scale), kGreen) << "pixel " << x;
    strip.Destroy();
  }
}

TEST_F(PictureWidgetsTest, CableWithoutEitherPictureDrawsNothing) {
  for (int missing = 0; missing < 2; ++missing) {
    PlaceCable(missing == 0 ? nullptr : end.get(), missing == 1 ? nullptr : tile.get(), 435);
    const uint32_t backdrop = Pixel(Shown(), 450, 100);
    int l = 0, t = 0, r = 0, b = 0;
    // InkBounds reports false when nothing differs from the backdrop colour.
    EXPECT_FALSE(rendertest::InkBounds(Shown(), backdrop, l, t, r, b)) << "missing " << (missing == 0 ? "end" : "tile");
    // Lets the next pass call Create again on the same cable member.
    cable.Destroy();
  }
}

TEST_F(PictureWidgetsTest, StaticImageStretchedOrAtItsOwnSize) {
  std::unique_ptr<SImage> square = hometest::SolidPicture(50, 50, kGreen);
  struct Case {
    int stretch;
    int right;   // last column covered
    int bottom;  // last row covered
  };
  // Stretched, the 50 by 50 picture fills the 100 by 40 widget. At its own size it ends at row 49,
  // below the widget's last row 39, so it is not cut to the widget's height.
  for (const Case& c : {Case{1, 99, 39}, Case{0, 49, 49}}) {
    SStaticImage picture;
    picture.image = square.get();
    picture.stretch = c.stretch;
    const SMargin m(0, 0, -1, -1);
    const SSize s(100, 40);
    ASSERT_TRUE(picture.Create(&root, L"picture", &m, &s, TRUE));
    cairo_surface_t* shown = Shown();
    const uint32_t backdrop = Pixel(shown, 450, 100);
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(rendertest::InkBounds(shown, backdrop, l, t, r, b)) << "stretch " << c.stretch;
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, c.right) << "stretch " << c.stretch;
    EXPECT_EQ(b, c.bottom) << "stretch " << c.stretch;
    picture.Destroy();
  }
}

TEST_F(PictureWidgetsTest, StaticImageWithoutPictureDrawsNothing) {
  SStaticImage picture;
  Place(picture, 100, 40);
  // Hiding and showing again must also cope with the null picture and still leave the frame bare.
  picture.SetVisible(FALSE);
  picture.SetVisible(TRUE);
  cairo_surface_t* shown = Shown();
  int l = 0, t = 0, r = 0, b = 0;
  EXPECT_FALSE(rendertest::InkBounds(shown, Pixel(shown, 450, 100), l, t, r, b));
}

}  // namespace
