#pragma once
// The per-pixel step of drawing a picture straight to a window: rows of
// premultiplied ARGB blended over a neutral colour at a window opacity,
// written as the window's 24-bit pixels.
#include <cstdint>

namespace gtkhost {

// Blends `width` pixels of `in` (premultiplied ARGB) at `alpha` (0-255)
// over `neutral` (red, green, blue, 0-255) into `out` (0x00RRGGBB).
void BlendRowOverNeutral(const uint32_t* in, uint32_t* out, int width, unsigned alpha, const unsigned neutral[3]);

}  // namespace gtkhost
