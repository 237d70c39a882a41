/*
 * Gives googletest readable text for geometry values; it finds PrintTo by argument type, so the
 * overloads stay in the global namespace with those types.
 */
#include "framework/testing/Printers.h"

void PrintTo(const SPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

void PrintTo(const SSize& s, std::ostream* os) { *os << s.width << "x" << s.height; }

void PrintTo(const SRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ") " << r.Width() << "x"
      << r.Height();
}

void PrintTo(const SMargin& m, std::ostream* os) {
  *os << "margin left " << m.left << " top " << m.top << " right " << m.right << " bottom " << m.bottom;
}
