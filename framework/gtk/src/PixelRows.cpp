#include "framework/gtk/PixelRows.h"

#include <algorithm>

namespace gtkhost {

namespace {
// x * y / 255, rounded, as the compositing does it.
inline unsigned Mul(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}
}  // namespace

void BlendRowOverNeutral(const uint32_t* in, uint32_t* out, int width, unsigned alpha, const unsigned neutral[3]) {
  for (int i = 0; i < width; ++i) {
    const uint32_t p = in[i];
    unsigned c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
    unsigned a = p >> 24;
    if (alpha != 255) {
      for (unsigned& v : c) v = Mul(v, alpha);
      a = Mul(a, alpha);
    }
    const unsigned rest = 255 - a;
    for (int k = 0; k < 3; ++k) c[k] = std::min(255u, c[k] + Mul(neutral[k], rest));
    out[i] = (c[0] << 16) | (c[1] << 8) | c[2];
  }
}

}  // namespace gtkhost
