/*
 * Pins the numeric results of the easing curves in SUtil, which share one signature and can
 * therefore be run from tables through a function pointer. The first table checks each curve at
 * its start, middle and end, the second checks the later branch of the in-out curves. Single
 * samples then cover the effect of the rounded pi constants and input past the end of the range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnic/SUtil.h"

namespace {

using Curve = double (*)(double, double, double, double);

// The curves take t, b, c and d: the position, the start value, the total change and the length of
// the run.
struct CurveCase {
  const char* name;
  Curve curve;
  double atStart;   // with b = 3, c = 7, d = 2
  double atMiddle;  // t = 1
  double atEnd;
};

// With d = 2 the middle falls on t = 1 exactly, so the expected fractions are simple: easeInQuad
// gives 3 + 7 / 4 = 4.75 there.
constexpr double B = 3, C = 7, D = 2;

TEST(EasingTest, EndPointsAndMiddles) {
  // The exponential curves do not meet their ends exactly. easeInExpo starts at 2 to the power
  // -10, so c / 1024 above b, and easeOutExpo stops the same distance short of b + c. The sine
  // rows repeat the rounded constants because true pi would give slightly different values.
  const CurveCase cases[] = {
      {"linearTween", SUtil::linearTween, B, B + C / 2, B + C},
      {"easeInQuad", SUtil::easeInQuad, B, B + C / 4, B + C},
      {"easeOutQuad", SUtil::easeOutQuad, B, B + C * 3 / 4, B + C},
      {"easeInOutQuad", SUtil::easeInOutQuad, B, B + C / 2, B + C},
      {"easeInCubic", SUtil::easeInCubic, B, B + C / 8, B + C},
      {"easeOutCubic", SUtil::easeOutCubic, B, B + C * 7 / 8, B + C},
      {"easeInOutCubic", SUtil::easeInOutCubic, B, B + C / 2, B + C},
      {"easeInQuart", SUtil::easeInQuart, B, B + C / 16, B + C},
      {"easeOutQuart", SUtil::easeOutQuart, B, B + C * 15 / 16, B + C},
      {"easeInOutQuart", SUtil::easeInOutQuart, B, B + C / 2, B + C},
      {"easeInQuint", SUtil::easeInQuint, B, B + C / 32, B + C},
      {"easeOutQuint", SUtil::easeOutQuint, B, B + C * 31 / 32, B + C},
      {"easeInOutQuint", SUtil::easeInOutQuint, B, B + C / 2, B + C},
      {"easeInSine", SUtil::easeInSine, B, B + C * (1 - std::cos(0.7853981625)), B + C - C * std::cos(1.570796325)},
      {"easeOutSine", SUtil::easeOutSine, B, B + C * std::sin(0.7853981625), B + C * std::sin(1.570796325)},
      {"easeInOutSine", SUtil::easeInOutSine, B, B + C / 2 * (1 - std::cos(1.570796325)),
       B + C / 2 * (1 - std::cos(3.14159265))},
      {"easeInExpo", SUtil::easeInExpo, B + C / 1024, B + C / 32, B + C},
      {"easeOutExpo", SUtil::easeOutExpo, B, B + C * 31 / 32, B + C * 1023 / 1024},
      {"easeInOutExpo", SUtil::easeInOutExpo, B + C / 2048, B + C / 2, B + C - C / 2048},
      {"easeInCirc", SUtil::easeInCirc, B, B + C * (1 - std::sqrt(0.75)), B + C},
      {"easeOutCirc", SUtil::easeOutCirc, B, B + C * std::sqrt(0.75), B + C},
      {"easeInOutCirc", SUtil::easeInOutCirc, B, B + C / 2, B + C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.curve(0, B, C, D), c.atStart);
    EXPECT_DOUBLE_EQ(c.curve(1, B, C, D), c.atMiddle);
    EXPECT_DOUBLE_EQ(c.curve(D, B, C, D), c.atEnd);
  }
}

// For easeInOutQuad a quarter of the run remains, so the result is 10 * (1 - 2 * 0.25 * 0.25) =
// 8.75.
TEST(EasingTest, SecondHalvesOfInOutCurves) {
  // t = 1.5 of 2: the second branch away from its joint.
  const struct {
    const char* name;
    Curve curve;
    double expected;  // b = 0, c = 10
  } cases[] = {
      {"easeInOutQuad", SUtil::easeInOutQuad, 8.75},
      {"easeInOutCubic", SUtil::easeInOutCubic, 9.375},
      {"easeInOutQuart", SUtil::easeInOutQuart, 9.6875},
      {"easeInOutQuint", SUtil::easeInOutQuint, 9.84375},
      {"easeInOutExpo", SUtil::easeInOutExpo, 5 * (2 - std::pow(2.0, -5))},
      {"easeInOutCirc", SUtil::easeInOutCirc, 5 * (std::sqrt(0.75) + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.curve(1.5, 0, 10, 2), c.expected);
  }
}

TEST(EasingTest, SamplePoints) {
  EXPECT_DOUBLE_EQ(SUtil::easeInQuad(1, 0, 10, 2), 2.5);
  EXPECT_DOUBLE_EQ(SUtil::easeInExpo(0, 0, 1024, 1), 1.0);
  const double end = SUtil::easeOutSine(5, 1, 10, 5);
  EXPECT_DOUBLE_EQ(end, 1 + 10 * std::sin(1.570796325));
  // The constant is a hair below half pi, which shows where the cosine is
  // taken: easeInSine ends just short of b + c.
  EXPECT_LT(SUtil::easeInSine(5, 1, 10, 5), 11.0);
  // The constant is about 1.8e-9 below half pi, which over a change of 10 leaves a gap near
  // 1.8e-8, well inside this bound.
  EXPECT_GT(SUtil::easeInSine(5, 1, 10, 5), 11.0 - 1e-7);
  // t / d is 1.5, so the root is taken of 1 - 2.25, a negative number.
  EXPECT_TRUE(std::isnan(SUtil::easeInCirc(3, 0, 1, 2))) << "t past d is not clamped";
}

// Pins the length of the country code list, so adding or removing a code needs a change here too.
TEST(EasingTest, CountryCodeCount) { EXPECT_EQ(SUtil::GetCountryCodeCount(), 45); }

}  // namespace
