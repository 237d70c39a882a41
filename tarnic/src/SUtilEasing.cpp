// SUtil: easing curves and the count of country calling codes.
#include <cmath>

#include "tarnic/SUtil.h"

namespace {

// Decimal constants of the curves, deliberately not the exact pi/2 and pi:
// published animations depend on these values.
constexpr double kHalfPi = 1.570796325;
// Slightly below pi, yet at t = d the cosine in easeInOutSine still rounds to -1, so that curve
// ends on b + c.
constexpr double kPi = 3.14159265;

}  // namespace

// In all these curves t is the time elapsed, b the start value, c the total change (not the end
// value) and d the duration, in the unit of t. d must not be zero, and t is not clamped to 0..d.
double SUtil::linearTween(double t, double b, double c, double d) { return c * t / d + b; }

double SUtil::easeInQuad(double t, double b, double c, double d) {
  const double u = t / d;
  return c * u * u + b;
}

double SUtil::easeOutQuad(double t, double b, double c, double d) {
  const double u = t / d;
  return -c * u * (u - 2) + b;
}

// v runs from 0 to 2, and both halves give b + c / 2 at v = 1. With b = 0, c = 100, d = 100 and t
// = 75, v is 1.5 and w is 0.5, giving -50 * (-0.75 - 1) = 87.5.
double SUtil::easeInOutQuad(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return c / 2 * v * v + b;
  const double w = v - 1;
  return -c / 2 * (w * (w - 2) - 1) + b;
}

double SUtil::easeInCubic(double t, double b, double c, double d) {
  const double u = t / d;
  return c * u * u * u + b;
}

double SUtil::easeOutCubic(double t, double b, double c, double d) {
  const double w = t / d - 1;
  return c * (w * w * w + 1) + b;
}

double SUtil::easeInOutCubic(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return c / 2 * v * v * v + b;
  // Measured back from the end, so w runs from -1 to 0: at w = -1 the bracket is 1 and meets the
  // first half, at 0 it is 2 and gives b + c.
  const double w = v - 2;
  return c / 2 * (w * w * w + 2) + b;
}

double SUtil::easeInQuart(double t, double b, double c, double d) {
  const double u = t / d;
  return c * u * u * u * u + b;
}

double SUtil::easeOutQuart(double t, double b, double c, double d) {
  const double w = t / d - 1;
  // An even power loses the sign of w, hence the negated c and the -1, where the cubic and quintic
  // forms use +1.
  return -c * (w * w * w * w - 1) + b;
}

double SUtil::easeInOutQuart(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return c / 2 * v * v * v * v + b;
  const double w = v - 2;
  return -c / 2 * (w * w * w * w - 2) + b;
}

double SUtil::easeInQuint(double t, double b, double c, double d) {
  const double u = t / d;
  return c * u * u * u * u * u + b;
}

double SUtil::easeOutQuint(double t, double b, double c, double d) {
  const double w = t / d - 1;
  return c * (w * w * w * w * w + 1) + b;
}

double SUtil::easeInOutQuint(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return c / 2 * v * v * v * v * v + b;
  const double w = v - 2;
  return c / 2 * (w * w * w * w * w + 2) + b;
}

// kHalfPi is just under pi/2, so at t = d the cosine is about 1.8e-9 rather than 0 and the result
// misses b + c by that fraction of c.
double SUtil::easeInSine(double t, double b, double c, double d) {
  return -c * std::cos(t / d * kHalfPi) + c + b;
}

double SUtil::easeOutSine(double t, double b, double c, double d) { return c * std::sin(t / d * kHalfPi) + b; }

double SUtil::easeInOutSine(double t, double b, double c, double d) {
  return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
}

double SUtil::easeInExpo(double t, double b, double c, double d) {
  // At t = 0 the power is 2^-10, so the curve starts at b + c / 1024, not at b; it ends exactly on
  // b + c.
  return c * std::pow(2.0, 10 * (t / d - 1)) + b;
}

double SUtil::easeOutExpo(double t, double b, double c, double d) {
  // The mirror case: exact at t = 0, but c / 1024 short of b + c at t = d.
  return c * (1 - std::pow(2.0, -10 * t / d)) + b;
}

double SUtil::easeInOutExpo(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return c / 2 * std::pow(2.0, 10 * (v - 1)) + b;
  return c / 2 * (2 - std::pow(2.0, -10 * (v - 1))) + b;
}

double SUtil::easeInCirc(double t, double b, double c, double d) {
  const double u = t / d;
  // Beyond t = d the root's argument turns negative and the result is NaN, so callers must keep t
  // within the duration.
  return -c * (std::sqrt(1 - u * u) - 1) + b;
}

double SUtil::easeOutCirc(double t, double b, double c, double d) {
  const double w = t / d - 1;
  return c * std::sqrt(1 - w * w) + b;
}

double SUtil::easeInOutCirc(double t, double b, double c, double d) {
  const double v = t / (d / 2);
  if (v < 1) return -c / 2 * (std::sqrt(1 - v * v) - 1) + b;
  const double w = v - 2;
  return c / 2 * (std::sqrt(1 - w * w) + 1) + b;
}

int SUtil::GetCountryCodeCount() { return 45; }
