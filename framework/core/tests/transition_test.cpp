/*
 * Checks transitions between two pictures on two levels: the rectangle and opacity that
 * Interpolate computes for each picture, and the pixels that Draw composes from them. The first
 * level needs no pictures or target. The second fills the old picture red and the new one blue,
 * sets a 100 by 100 target and samples the result, so a colour tells which picture covers a point
 * and how strongly. Two closing tests cover a picture that is null and a target that was not set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "RenderTestSupport.h"
#include "framework/SBasicTransition.h"
#include "framework/SDC.h"

namespace {

using rendertest::Alpha;
using rendertest::At;
using rendertest::Blue;
using rendertest::Red;

// ---- the frame states each kind computes

enum class Kind { Dissolve, Slide, SlideOnly, FadeOnly, Neither, ZoomTwoSided, ZoomOneSided };

// Builds a transition without pictures, enough for Interpolate. The two flags of the slide turn
// moving and fading on separately, and the last argument of the zoom makes it one-sided.
std::unique_ptr<SBasicTransition> Make(Kind kind) {
  switch (kind) {
    case Kind::Dissolve:
      return std::make_unique<SDissolveTransition>();
    case Kind::Slide:
      return std::make_unique<SSlideTransition>(nullptr, nullptr, TRUE, TRUE);
    case Kind::SlideOnly:
      return std::make_unique<SSlideTransition>(nullptr, nullptr, TRUE, FALSE);
    case Kind::FadeOnly:
      return std::make_unique<SSlideTransition>(nullptr, nullptr, FALSE, TRUE);
    case Kind::Neither:
      return std::make_unique<SSlideTransition>(nullptr, nullptr, FALSE, FALSE);
    case Kind::ZoomTwoSided:
      return std::make_unique<SZoomingTransition>(nullptr, nullptr, false);
    case Kind::ZoomOneSided:
      return std::make_unique<SZoomingTransition>(nullptr, nullptr, true);
  }
  return nullptr;
}

// Rectangles are fractions of the target's area, so {0, 0.25, 1, 1.25} is the full size moved down
// by a quarter of the height. The from values belong to the old picture and the to values to the
// new one.
struct StateCase {
  const char* what;
  Kind kind;
  double v;
  double from[4];  // left, top, right, bottom
  double fromOpacity;
  double to[4];
  double toOpacity;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.what; }

class TransitionStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(TransitionStateTest, FrameStatesAtValue) {
  const StateCase& c = GetParam();
  STransitionFrameState from;
  STransitionFrameState to;
  Make(c.kind)->Interpolate(c.v, from, to);
  const double* f = c.from;
  const double* t = c.to;
  EXPECT_NEAR(from.rect.left, f[0], 1e-12) << c.what;
  EXPECT_NEAR(from.rect.top, f[1], 1e-12) << c.what;
  EXPECT_NEAR(from.rect.right, f[2], 1e-12) << c.what;
  EXPECT_NEAR(from.rect.bottom, f[3], 1e-12) << c.what;
  EXPECT_NEAR(from.opacity, c.fromOpacity, 1e-12) << c.what;
  EXPECT_NEAR(to.rect.left, t[0], 1e-12) << c.what;
  EXPECT_NEAR(to.rect.top, t[1], 1e-12) << c.what;
  EXPECT_NEAR(to.rect.right, t[2], 1e-12) << c.what;
  EXPECT_NEAR(to.rect.bottom, t[3], 1e-12) << c.what;
  EXPECT_NEAR(to.opacity, c.toOpacity, 1e-12) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TransitionStateTest,
    ::testing::Values(
        StateCase{"slide and fade at 0.25", Kind::Slide, 0.25, {0, 0.25, 1, 1.25}, 0.75, {0, 0.75, 1, 1.75}, 0.25},
        StateCase{"slide without fade keeps both opaque", Kind::SlideOnly, 0.5, {0, 0.5, 1, 1.5}, 1, {0, 0.5, 1, 1.5}, 1},
        StateCase{"fade without slide keeps both in place", Kind::FadeOnly, 0.4, {0, 0, 1, 1}, 0.6, {0, 0, 1, 1}, 0.4},
        StateCase{"neither keeps the presets", Kind::Neither, 0.7, {0, 0, 1, 1}, 1, {0, 0, 1, 1}, 1},
        StateCase{"two-sided zoom at 0", Kind::ZoomTwoSided, 0, {0, 0, 1, 1}, 1, {0.05, 0.05, 0.95, 0.95}, 0},
        StateCase{"two-sided zoom at 1", Kind::ZoomTwoSided, 1, {0.05, 0.05, 0.95, 0.95}, 0, {0, 0, 1, 1}, 1},
        StateCase{"two-sided zoom halfway", Kind::ZoomTwoSided, 0.5, {0.025, 0.025, 0.975, 0.975}, 0.5,
                  {0.025, 0.025, 0.975, 0.975}, 0.5},
        StateCase{"one-sided zoom at 0", Kind::ZoomOneSided, 0, {0, 0, 1, 1}, 1, {0.1, 0, 1.0, 0.9}, 0},
        StateCase{"one-sided zoom at 1", Kind::ZoomOneSided, 1, {0, 0, 1, 1}, 1, {0, 0, 1, 1}, 1},
        StateCase{"dissolve at 0.5", Kind::Dissolve, 0.5, {0, 0, 1, 1}, 1, {0, 0, 1, 1}, 0.5}),
    olvotest::ParamName());

// ---- pictures composed into the target's area

// A target of 100 x 100 design units.
class Target : public SAnimatable {
 public:
  SAnimatable* GetRenderRoot() override { return this; }
  SDC* Render() override { return nullptr; }
  BOOL GetVisible() override { return TRUE; }
  BOOL IsFrameAnimating() override { return FALSE; }
  // Gives the same rectangle for every space, so positions in the pixel cases are simply the
  // fractions times 100.
  void GetRect(SRect& out, int space, BOOL prepare) override {
    (void)space;
    (void)prepare;
    out = SRect(0, 0, 100, 100);
  }
};

// Returns a released pointer, so the caller has to pass the picture on to an owner or delete it.
SDC* Solid(COLORREF colour, double scale) {
  SDC* dc = rendertest::MakeDC(100, 100, scale).release();
  const SRect all(0, 0, 100, 100);
  dc->FillRoundRect(&all, colour, 0);
  return dc;
}

struct Expected {
  double x, y;  // design units
  int alpha, red, blue;
};

struct PixelCase {
  const char* what;
  Kind kind;
  double v;
  double scale;
  Expected samples[3];
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.what; }

class TransitionPixelTest : public ::testing::TestWithParam<PixelCase> {};

std::unique_ptr<SBasicTransition> MakeWithPictures(Kind kind, double scale) {
  SDC* red = Solid(0x0000FF, scale);   // COLORREF: blue byte high, red low
  SDC* blue = Solid(0xFF0000, scale);
  switch (kind) {
    case Kind::Dissolve:
      return std::make_unique<SDissolveTransition>(red, blue);
    case Kind::Slide:
      return std::make_unique<SSlideTransition>(red, blue, TRUE, TRUE);
    case Kind::ZoomTwoSided:
      return std::make_unique<SZoomingTransition>(red, blue, false);
    case Kind::ZoomOneSided:
      return std::make_unique<SZoomingTransition>(red, blue, true);
    // The remaining kinds have no pixel case. No transition takes over the two pictures here, so
    // they are deleted before null is returned.
    default:
      delete red;
      delete blue;
      return nullptr;
  }
}

TEST_P(TransitionPixelTest, ComposedPixels) {
  const PixelCase& c = GetParam();
  // Declared before the transition, which gets its address, so the target is destroyed after it.
  Target target;
  auto transition = MakeWithPictures(c.kind, c.scale);
  transition->SetTarget(&target);
  auto dc = rendertest::MakeDC(100, 100, c.scale);
  transition->Draw(dc.get(), c.v, c.v);
  // Samples are in design units and multiplied to reach pixels, so one set of expectations serves
  // both scales. In the slide at 0.25 the red picture starts at y = 25 and the blue one at 75: y =
  // 10 is empty, 50 is red alone and 90 has both. Halfway through the one-sided zoom the new
  // picture spans x from 5 to 100 and y from 0 to 95, so (2, 50) and (50, 97) stay red.
  for (const Expected& e : c.samples) {
    const uint32_t p = At(*dc, static_cast<int>(e.x * c.scale), static_cast<int>(e.y * c.scale));
    EXPECT_NEAR(static_cast<int>(Alpha(p)), e.alpha, 2) << c.what << " at " << e.x << "," << e.y;
    EXPECT_NEAR(static_cast<int>(Red(p)), e.red, 2) << c.what << " at " << e.x << "," << e.y;
    EXPECT_NEAR(static_cast<int>(Blue(p)), e.blue, 2) << c.what << " at " << e.x << "," << e.y;
  }
}

// Premultiplied: red at 0.75 over nothing is (191, 191, 0, 0); blue at 0.25
// over that is alpha 0.8125 (207), red 143, blue 64.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TransitionPixelTest,
    ::testing::Values(
        PixelCase{"slide at 0.25: both moved down, faded",
                  Kind::Slide,
                  0.25,
                  1.0,
                  {{50, 10, 0, 0, 0}, {50, 50, 191, 191, 0}, {50, 90, 207, 143, 64}}},
        PixelCase{"the same at scale 2.0",
                  Kind::Slide,
                  0.25,
                  2.0,
                  {{50, 10, 0, 0, 0}, {50, 50, 191, 191, 0}, {50, 90, 207, 143, 64}}},
        PixelCase{"two-sided zoom at 0 shows only the old picture",
                  Kind::ZoomTwoSided,
                  0.0,
                  1.0,
                  {{1, 1, 255, 255, 0}, {50, 50, 255, 255, 0}, {98, 98, 255, 255, 0}}},
        PixelCase{"two-sided zoom at 1 shows only the new picture",
                  Kind::ZoomTwoSided,
                  1.0,
                  1.0,
                  {{1, 1, 255, 0, 255}, {50, 50, 255, 0, 255}, {98, 98, 255, 0, 255}}},
        PixelCase{"one-sided zoom halfway: the new picture grows from the top right",
                  Kind::ZoomOneSided,
                  0.5,
                  1.0,
                  {{2, 50, 255, 255, 0}, {50, 97, 255, 255, 0}, {50, 50, 255, 128, 128}}},
        PixelCase{"dissolve at 0.5: old picture opaque, new one half over it",
                  Kind::Dissolve,
                  0.5,
                  1.0,
                  {{10, 10, 255, 128, 128}, {50, 50, 255, 128, 128}, {90, 90, 255, 128, 128}}}),
    olvotest::ParamName());

// With only a new picture and fading off, the slide at 0.5 puts its top at 50. The empty upper
// half shows that the null old picture is passed over and the new one still drawn.
TEST(TransitionTest, AMissingPictureIsSkipped) {
  Target target;
  SSlideTransition in(nullptr, Solid(0xFF0000, 1.0), TRUE, FALSE);
  in.SetTarget(&target);
  auto dc = rendertest::MakeDC(100, 100);
  in.Draw(dc.get(), 0.5, 0.5);
  EXPECT_EQ(Alpha(At(*dc, 50, 20)), 0u);    // above the new picture's top at 50
  EXPECT_EQ(Blue(At(*dc, 50, 70)), 255u);   // the new picture
}

// The target supplies the area to draw into. Without one, Draw leaves the surface untouched even
// though a picture is there.
TEST(TransitionTest, WithoutATargetNothingIsDrawn) {
  SDissolveTransition t(Solid(0x0000FF, 1.0), nullptr);
  auto dc = rendertest::MakeDC(100, 100);
  t.Draw(dc.get(), 0.5, 0.5);
  EXPECT_EQ(At(*dc, 50, 50), 0u);
}

}  // namespace
