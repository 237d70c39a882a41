// The blend of a window's picture over the neutral colour, row by row,
// against the per-pixel formula: every width around the four-pixel steps,
// opaque runs broken by one pixel short of opaque, at full and partial
// window opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gtk/PixelRows.h"

namespace {

unsigned MulDiv255(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// What one premultiplied pixel at window opacity `alpha` shows over
// `neutral`, as 0x00RRGGBB.
uint32_t Expected(uint32_t p, unsigned alpha, const unsigned neutral[3]) {
  unsigned a = p >> 24;
  unsigned c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
  if (alpha != 255) {
    a = MulDiv255(a, alpha);
    for (unsigned& v : c) v = MulDiv255(v, alpha);
  }
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out = (out << 8) | std::min(255u, c[k] + MulDiv255(neutral[k], 255 - a));
  return out;
}

// A premultiplied pixel of alpha `a` whose colour follows `seed`.
uint32_t Pixel(unsigned a, unsigned seed) {
  const unsigned r = a * ((seed * 53 + 7) % 256) / 255;
  const unsigned g = a * ((seed * 17 + 90) % 256) / 255;
  const unsigned b = a * ((255 - seed * 5) % 256) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

struct RowCase {
  const char* name;
  unsigned (*alphaAt)(int x);
};

const RowCase kRows[] = {
    {"opaque", [](int) { return 255u; }},
    {"transparent", [](int) { return 0u; }},
    // One pixel short of opaque in every other group of four, at each place
    // in turn: the group must be blended, not copied.
    {"opaque, one pixel 254", [](int x) { return (x / 4) % 2 == 1 && x % 4 == (x / 8) % 4 ? 254u : 255u; }},
    {"opaque and half", [](int x) { return (x / 3) % 2 == 0 ? 255u : 128u; }},
    {"every alpha", [](int x) { return static_cast<unsigned>((x * 29 + 3) % 256); }},
};

TEST(PixelRowsTest, EveryRowBlendsAsEachPixelAlone) {
  const unsigned neutral[3] = {240, 240, 240};
  for (const RowCase& row : kRows) {
    for (const unsigned alpha : {255u, 254u, 200u, 77u, 0u}) {
      for (int width = 1; width <= 67; ++width) {
        SCOPED_TRACE(std::string(row.name) + ", opacity " + std::to_string(alpha) + ", width " +
                     std::to_string(width));
        // Starting one pixel into the buffer too: an unaligned part.
        for (const int offset : {0, 1}) {
          std::vector<uint32_t> in(static_cast<size_t>(width + offset));
          for (int x = 0; x < width; ++x) {
            in[static_cast<size_t>(x + offset)] = Pixel(row.alphaAt(x), static_cast<unsigned>(x));
          }
          std::vector<uint32_t> out(static_cast<size_t>(width), 0xDEADBEEF);
          gtkhost::BlendRowOverNeutral(in.data() + offset, out.data(), width, alpha, neutral);
          for (int x = 0; x < width; ++x) {
            ASSERT_EQ(out[static_cast<size_t>(x)], Expected(in[static_cast<size_t>(x + offset)], alpha, neutral))
                << "pixel " << x << ", offset " << offset;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Every width around the four-pixel steps, with one pixel just short of
// opaque at each place in turn (and none).
TEST(PixelRowsTest, ARowIsOpaqueOnlyWhenEveryPixelIs) {
  for (int width = 0; width <= 13; ++width) {
    for (int shy = -1; shy < width; ++shy) {
      std::vector<uint32_t> row(static_cast<size_t>(width) + 1, 0xFF336699u);
      row.back() = 0x10101010u;  // past the end: never read
      if (shy >= 0) row[static_cast<size_t>(shy)] = 0xFE336699u;
      EXPECT_EQ(gtkhost::RowOpaque(row.data(), width), shy < 0) << "width " << width << ", short at " << shy;
    }
  }
}

}  // namespace
