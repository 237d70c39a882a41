/*
 * Rectangle and margin arithmetic on double coordinates. Rectangles are held as four edges, and
 * both Contains and Intersect treat those edges as inclusive.
 */
#include "framework/SGeometry.h"

#include <algorithm>
#include <cmath>

SRect SRect::FromEdges(double l, double t, double r, double b) {
  SRect rc;
  rc.left = l;
  rc.top = t;
  rc.right = r;
  rc.bottom = b;
  return rc;
}

void SRect::Offset(double dx, double dy) {
  left += dx;
  top += dy;
  right += dx;
  bottom += dy;
}

void SRect::Scale(double factor) {
  left *= factor;
  top *= factor;
  right *= factor;
  bottom *= factor;
}

BOOL SRect::Contains(const SPoint& p) const {
  return (left <= p.x && p.x <= right && top <= p.y && p.y <= bottom) ? TRUE : FALSE;
}

BOOL SRect::Intersect(const SRect& a, const SRect& b, SRect& out) {
  // Strict comparisons, so rectangles that merely touch still intersect: right 10 against left 10
  // returns TRUE with a zero-width result. On FALSE, out is left untouched.
  if (a.bottom < b.top || a.left > b.right || a.right < b.left || a.top > b.bottom) return FALSE;
  out = FromEdges(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
  return TRUE;
}

namespace {

double Truncate(double v) { return std::trunc(v); }

// Truncates and adds 1 when a positive fraction was dropped.
double Raise(double v) {
  const double t = std::trunc(v);
  // 2.3 becomes 3, but -2.3 becomes -2, because truncation already moved it up.
  return (v - t > 0) ? t + 1 : t;
}

}  // namespace

void SRect::Snap(const SRect* source, int mode, SRect& dest) {
  if (source == nullptr) {
    dest = SRect();
    return;
  }
  // For non-negative edges, mode 1 shrinks to whole pixels and mode 2 grows: 1.2 to 5.8 becomes 2
  // to 5, or 1 to 6. An unknown mode leaves dest as it was.
  switch (mode) {
    case 0:
      dest = *source;
      break;
    case 1:
      dest = FromEdges(Raise(source->left), Raise(source->top), Truncate(source->right),
                       Truncate(source->bottom));
      break;
    case 2:
      dest = FromEdges(Truncate(source->left), Truncate(source->top), Raise(source->right),
                       Raise(source->bottom));
      break;
    default:
      break;
  }
}

SMargin::SMargin(double l, double t, double r, double b, float scale) {
  // Zero and negative sides pass through unscaled.
  auto scaled = [scale](double side) { return side > 0 ? side * static_cast<double>(scale) : side; };
  left = scaled(l);
  top = scaled(t);
  right = scaled(r);
  bottom = scaled(b);
}
