#pragma once
// Helpers for the drawing tests: pinned fonts, pixel reads, pictures made
// on the fly and golden-image comparison.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/SDC.h"
#include "framework/SRenderingCore.h"

namespace rendertest {

// A pixel as stored: premultiplied, 0xAARRGGBB.
uint32_t Pixel(SRenderingCore& core, int x, int y);
uint32_t Pixel(cairo_surface_t* surface, int x, int y);
inline uint32_t Alpha(uint32_t p) { return p >> 24; }
inline uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t Blue(uint32_t p) { return p & 0xFF; }

// A drawing context covering (0, 0, width, height) at the scale; format 1
// has an alpha channel.
std::unique_ptr<SDC> MakeDC(double width, double height, double scale = 1.0, int format = 1);
cairo_surface_t* Cairo(SDC& dc);
inline uint32_t At(SDC& dc, int x, int y) { return Pixel(Cairo(dc), x, y); }

// Number of pixels in the rectangle that differ from `background`.
int CountInk(cairo_surface_t* surface, int left, int top, int right, int bottom, uint32_t background);
// The bounding box of pixels that differ from `background`; false if none.
bool InkBounds(cairo_surface_t* surface, uint32_t background, int& left, int& top, int& right, int& bottom);

// Fills a new ARGB32 surface of the size with one premultiplied colour.
cairo_surface_t* SolidSurface(int width, int height, uint32_t argb);

// Writes a PNG of the size whose pixels are all `argb` (unpremultiplied
// 0xAARRGGBB), creating folders on the way.
void WritePng(const std::string& path, int width, int height, uint32_t argb);

// Compares the surface with the golden PNG at data/<name>. A missing golden
// (or OLVO_UPDATE_GOLDENS=1) writes it and passes. On a mismatch the actual
// picture is written next to the test binary as <name>.actual.png. Returns
// an empty string on success, else what differed.
std::string CompareWithGolden(cairo_surface_t* surface, const std::string& name, int tolerance,
                              double maxShareOff);

}  // namespace rendertest
