#include "framework/gtk/PixelRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace gtkhost {

namespace {
// x * y / 255, rounded, as the compositing does it.
inline unsigned MulDiv255(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// One premultiplied pixel at opacity `alpha` over the neutral colour.
uint32_t BlendOverNeutral(uint32_t p, unsigned alpha, const unsigned neutral[3]) {
  unsigned c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
  unsigned a = p >> 24;
  if (alpha != 255) {
    for (unsigned& v : c) v = MulDiv255(v, alpha);
    a = MulDiv255(a, alpha);
  }
  const unsigned rest = 255 - a;
  for (int k = 0; k < 3; ++k) c[k] = std::min(255u, c[k] + MulDiv255(neutral[k], rest));
  return (c[0] << 16) | (c[1] << 8) | c[2];
}

#if defined(__SSE2__)
// The same for the eight channels of two pixels held as 16-bit lanes: every
// product stays under 2^16, and a sum over 255 saturates when packed.
__m128i MulDiv255(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

template <bool kFading>
__m128i BlendTwoOverNeutral(__m128i p, __m128i alpha, __m128i neutral) {
  // At full opacity the multiplication gives each value back.
  if (kFading) p = MulDiv255(p, alpha);
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xFF), 0xFF);
  return _mm_add_epi16(p, MulDiv255(neutral, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}

template <bool kFading>
int BlendRowOverNeutral(const uint32_t* in, uint32_t* out, int width, unsigned alpha, const unsigned neutral[3]) {
  const __m128i alphas = _mm_set1_epi16(static_cast<short>(alpha));
  // Lanes in memory order: blue, green, red, alpha.
  const auto n = [&](int k) { return static_cast<short>(neutral[k]); };
  const __m128i neutrals = _mm_setr_epi16(n(2), n(1), n(0), 0, n(2), n(1), n(0), 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Most of a window's picture is opaque, and at full opacity an opaque
    // pixel shows as it is: four such pixels are copied without the sums.
    if (!kFading && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, opaque), opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(px, rgb));
      continue;
    }
    const __m128i lo = BlendTwoOverNeutral<kFading>(_mm_unpacklo_epi8(px, zero), alphas, neutrals);
    const __m128i hi = BlendTwoOverNeutral<kFading>(_mm_unpackhi_epi8(px, zero), alphas, neutrals);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
  }
  return i;
}
#endif

// The first pixel from `x` on that is at least half opaque (`opaque`) or
// under that (!`opaque`), or `width`: the alpha's top bit decides, as it
// does where GDK cuts a region from a picture.
int SkipRun(const uint32_t* row, int x, int width, bool opaque) {
#if defined(__SSE2__)
  // Four pixels a step, their alpha bits read as the sign bits of floats.
  const int all = opaque ? 0xF : 0;
  while (x + 4 <= width &&
         _mm_movemask_ps(_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)))) == all) {
    x += 4;
  }
#endif
  while (x < width && ((row[x] >> 31) != 0) == opaque) ++x;
  return x;
}
}  // namespace

// A row of premultiplied pixels at opacity `alpha` over the neutral colour,
// as 24-bit pixels. Whole presents of a large see-through window (the main
// window's faded layers) run this over every pixel on the user-interface
// thread: four pixels a step where the processor allows.
void BlendRowOverNeutral(const uint32_t* in, uint32_t* out, int width, unsigned alpha, const unsigned neutral[3]) {
  int i = 0;
#if defined(__SSE2__)
  i = alpha == 255 ? BlendRowOverNeutral<false>(in, out, width, alpha, neutral)
                   : BlendRowOverNeutral<true>(in, out, width, alpha, neutral);
#endif
  for (; i < width; ++i) out[i] = BlendOverNeutral(in[i], alpha, neutral);
}

// Asked of every part a see-through window repaints (the parts of the main
// window are opaque but for its rounded margins): four pixels a step.
bool RowOpaque(const uint32_t* row, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= width; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, opaque), opaque)) != 0xFFFF) return false;
  }
#endif
  for (; x < width; ++x) {
    if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

// The region of an ARGB32 picture's pixels that are at least half opaque:
// the same region as gdk_cairo_region_create_from_surface, which goes
// through a 1-bit copy of the picture and adds it a row at a time (1.7 ms
// for the main window's picture, against some 0.2 here). Rows with the
// same runs as the row above extend its rectangles.
cairo_region_t* OpaqueRegion(const unsigned char* data, int stride, int width, int height) {
  std::vector<cairo_rectangle_int_t> rects;
  std::vector<std::pair<int, int>> runs, above;
  size_t band = 0;  // the first rectangle of the rows that `above` describes
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    runs.clear();
    for (int x = SkipRun(row, 0, width, false); x < width; x = SkipRun(row, x, width, false)) {
      const int start = x;
      x = SkipRun(row, x, width, true);
      runs.emplace_back(start, x);
    }
    if (y > 0 && runs == above) {
      for (size_t i = band; i < rects.size(); ++i) ++rects[i].height;
      continue;
    }
    band = rects.size();
    for (const auto& [start, end] : runs) rects.push_back(cairo_rectangle_int_t{start, y, end - start, 1});
    above.swap(runs);
  }
  return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

}  // namespace gtkhost
