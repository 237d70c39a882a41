#pragma once
// How the framework's geometry shows in test output: points and sizes by
// their numbers, rectangles and margins by their four edges. Part of the
// test prelude of every test binary built on the framework.
#include <ostream>

#include "framework/SGeometry.h"
#include "olvo/testing/Printers.h"

void PrintTo(const SPoint& p, std::ostream* os);
void PrintTo(const SSize& s, std::ostream* os);
void PrintTo(const SRect& r, std::ostream* os);
void PrintTo(const SMargin& m, std::ostream* os);
