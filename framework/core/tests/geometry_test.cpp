/*
 * Checks rectangle, point and margin arithmetic on plain values, without a window or a display.
 * The intersection and snapping tests preset their output to a rectangle of -7 on each side, so a
 * case can show that the function left it alone. Edges belong to a rectangle: a point on an edge
 * is inside, and two rectangles that share just an edge or a corner meet.
 */
#include <gtest/gtest.h>

#include "framework/SGeometry.h"

namespace {

// Takes edges, whereas the SRect constructor takes a position and an extent: E(2, 3, 12, 23)
// equals SRect(2, 3, 10, 20).
SRect E(double l, double t, double r, double b) { return SRect::FromEdges(l, t, r, b); }

TEST(GeometryTest, RectFromPositionAndExtent) {
  const SRect r(2, 3, 10, 20);
  EXPECT_EQ(r, E(2, 3, 12, 23));
  EXPECT_DOUBLE_EQ(r.Width(), 10);
  EXPECT_DOUBLE_EQ(r.Height(), 20);
}

TEST(GeometryTest, OffsetAndScale) {
  SRect r = E(1, 2, 11, 22);
  r.Offset(5, -2);
  EXPECT_EQ(r, E(6, 0, 16, 20));
  // Scaling multiplies all four edges, so the rectangle moves as well as grows: left 6 becomes 12
  // and right 16 becomes 32.
  r.Scale(2.0);
  EXPECT_EQ(r, E(12, 0, 32, 40));
}

struct IntersectCase {
  SRect a, b;
  BOOL meets;
  SRect expected;  // meaningful when they meet; otherwise the sentinel stays
};

TEST(GeometryTest, IntersectTable) {
  const SRect sentinel = E(-7, -7, -7, -7);
  const IntersectCase cases[] = {
      {E(0, 0, 10, 10), E(10, 0, 20, 10), TRUE, E(10, 0, 10, 10)},  // shared edge: empty
      {E(0, 0, 10, 10), E(11, 0, 20, 10), FALSE, sentinel},
      {E(0, 0, 10, 10), E(5, 5, 15, 15), TRUE, E(5, 5, 10, 10)},
      {E(0, 0, 10, 10), E(2, 2, 4, 4), TRUE, E(2, 2, 4, 4)},       // contained
      {E(0, 0, 10, 10), E(0, 11, 10, 20), FALSE, sentinel},        // below
      {E(0, 11, 10, 20), E(0, 0, 10, 10), FALSE, sentinel},        // above
      {E(11, 0, 20, 10), E(0, 0, 10, 10), FALSE, sentinel},        // left
      {E(0, 0, 10, 10), E(10, 10, 20, 20), TRUE, E(10, 10, 10, 10)},  // corner only
  };
  for (const auto& c : cases) {
    SRect out = sentinel;
    SCOPED_TRACE(::testing::PrintToString(c.a) + " & " + ::testing::PrintToString(c.b));
    EXPECT_EQ(SRect::Intersect(c.a, c.b, out), c.meets);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(GeometryTest, ContainsIncludesAllEdges) {
  const SRect r = E(0, 0, 10, 10);
  const struct {
    SPoint p;
    BOOL inside;
  } cases[] = {
      {SPoint(10, 10), TRUE}, {SPoint(0, 0), TRUE},      {SPoint(5, 5), TRUE},
      {SPoint(10.01, 5), FALSE}, {SPoint(-0.01, 5), FALSE}, {SPoint(5, 10.5), FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(r.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(GeometryTest, SnapTable) {
  const SRect sentinel = E(-7, -7, -7, -7);
  const struct {
    SRect src;
    int mode;
    SRect expected;
  } cases[] = {
      {E(0.5, 0.5, 10.2, 10.0), 2, E(0, 0, 11, 10)},
      {E(0.5, 0.5, 10.2, 10.0), 1, E(1, 1, 10, 10)},
      {E(0.5, 0.5, 10.2, 10.0), 0, E(0.5, 0.5, 10.2, 10.0)},
      {E(-3.7, -0.2, -1.5, 4.0), 2, E(-3, 0, -1, 4)},  // truncation goes towards zero
      {E(-3.7, -0.2, -1.5, 4.0), 1, E(-3, 0, -1, 4)},
      {E(1, 2, 3, 4), 3, sentinel},  // unknown mode: destination untouched
      {E(1, 2, 3, 4), -1, sentinel},
  };
  // Mode 2 truncates left and top and rounds right and bottom up, so 0.5 to 10.2 becomes 0 to 11.
  // Mode 1 does the reverse and gives 1 to 10. Mode 0 copies the source.
  for (const auto& c : cases) {
    SRect out = sentinel;
    SRect::Snap(&c.src, c.mode, out);
    EXPECT_EQ(out, c.expected) << ::testing::PrintToString(c.src) << " mode " << c.mode;
  }
  SRect out = sentinel;
  // A null source writes a zero rectangle, unlike an unknown mode, which writes nothing.
  SRect::Snap(nullptr, 2, out);
  EXPECT_EQ(out, E(0, 0, 0, 0));

  SRect self = E(0.5, 0.5, 10.2, 10.0);
  // Source and destination are the same object here, and the result must equal that of the first
  // table row.
  self.Snap(2, self);  // in place
  EXPECT_EQ(self, E(0, 0, 11, 10));
}

TEST(GeometryTest, MarginScalesOnlyPositiveSides) {
  const struct {
    SMargin m;
    double l, t, r, b;
  } cases[] = {
      {SMargin(-1, 5, -1, 0, 2.0f), -1, 10, -1, 0},
      {SMargin(3, 4, 5, 6, 1.0f), 3, 4, 5, 6},
      {SMargin(0.5, -1, 0, -2, 2.0f), 1, -1, 0, -2},
      {SMargin(1, 1, 1, 1), 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    // The fifth constructor argument is the scale. In the first row 5 becomes 10, while -1 and 0
    // stay, so a negative side keeps its exact value.
    EXPECT_EQ(c.m, SMargin(c.l, c.t, c.r, c.b)) << c.m.left << " " << c.m.top;
  }
}

}  // namespace
