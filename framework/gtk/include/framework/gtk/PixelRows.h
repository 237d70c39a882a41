#pragma once
// The per-pixel steps of drawing a picture straight to a window: rows of
// premultiplied ARGB blended over a neutral colour at a window opacity,
// written as the window's 24-bit pixels, and the part of a picture that is
// opaque enough to take clicks.
#include <cairo.h>

#include <cstdint>

namespace gtkhost {

// Blends `width` pixels of `in` (premultiplied ARGB) at `alpha` (0-255)
// over `neutral` (red, green, blue, 0-255) into `out` (0x00RRGGBB).
void BlendRowOverNeutral(const uint32_t* in, uint32_t* out, int width, unsigned alpha, const unsigned neutral[3]);

// TRUE when every one of `width` ARGB pixels of `row` is fully opaque.
bool RowOpaque(const uint32_t* row, int width);

// The region of an ARGB32 picture's pixels that are at least half opaque,
// as gdk_cairo_region_create_from_surface finds it. The caller owns it.
cairo_region_t* OpaqueRegion(const unsigned char* data, int stride, int width, int height);

}  // namespace gtkhost
