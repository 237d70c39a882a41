#pragma once
// Geometry values of the widget framework: points, extents, rectangles and
// placement margins, all in design units (doubles). The frame's scale factor
// turns them into window pixels. Passed and returned by value.
#include "olvo/types.h"

class SPoint {
 public:
  SPoint() = default;
  SPoint(double x_, double y_) : x(x_), y(y_) {}
  virtual ~SPoint() = default;
  SPoint(const SPoint&) = default;
  SPoint& operator=(const SPoint&) = default;
  bool operator==(const SPoint& o) const { return x == o.x && y == o.y; }

  double x = 0;
  double y = 0;
};

class SSize {
 public:
  SSize() = default;
  SSize(double width_, double height_) : width(width_), height(height_) {}
  virtual ~SSize() = default;
  SSize(const SSize&) = default;
  SSize& operator=(const SSize&) = default;
  bool operator==(const SSize& o) const { return width == o.width && height == o.height; }

  double width = 0;
  double height = 0;
};

// Right and bottom are exclusive in size arithmetic (width = right - left)
// but inclusive in hit tests.
class SRect {
 public:
  SRect() = default;
  // From a position and an extent.
  SRect(double x, double y, double width, double height)
      : left(x), top(y), right(x + width), bottom(y + height) {}
  SRect(const SPoint& position, const SSize& extent)
      : SRect(position.x, position.y, extent.width, extent.height) {}
  virtual ~SRect() = default;
  SRect(const SRect&) = default;
  SRect& operator=(const SRect&) = default;
  bool operator==(const SRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }

  // From the four edges.
  static SRect FromEdges(double left, double top, double right, double bottom);

  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  SPoint TopLeft() const { return SPoint(left, top); }
  SSize Size() const { return SSize(Width(), Height()); }

  void Offset(double dx, double dy);
  void Scale(double factor);
  // Edges included on all four sides.
  BOOL Contains(const SPoint& point) const;

  // FALSE, with `out` untouched, when the rectangles do not meet. Rectangles
  // that only touch along an edge meet, with an empty intersection.
  static BOOL Intersect(const SRect& a, const SRect& b, SRect& out);

  // Whole-pixel snapping: mode 0 copies, 1 snaps inwards (left/top raised,
  // right/bottom truncated), 2 outwards (left/top truncated, right/bottom
  // raised). Truncation goes towards zero. Another mode leaves `dest` as it
  // was; a null source gives an all-zero rectangle.
  static void Snap(const SRect* source, int mode, SRect& dest);
  void Snap(int mode, SRect& dest) const { Snap(this, mode, dest); }

  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// A widget's placement in its parent: a side of 0 or more is the distance
// from that side of the parent; a side of -1 is not anchored, and the
// widget's size decides.
class SMargin {
 public:
  static constexpr double kUnanchored = -1;

  SMargin() = default;
  // Every side greater than 0 is multiplied by `scale`; the others (the
  // unanchored -1 included) are kept as they are.
  SMargin(double left_, double top_, double right_, double bottom_, float scale = 1.0f);
  virtual ~SMargin() = default;
  SMargin(const SMargin&) = default;
  SMargin& operator=(const SMargin&) = default;
  bool operator==(const SMargin& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }

  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};
