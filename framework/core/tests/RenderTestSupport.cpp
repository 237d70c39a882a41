/*
 * Supports pixel-level drawing tests: it fixes the font configuration before the tests run, makes
 * surfaces and drawing contexts, and inspects what was drawn. The counting, bounding-box and
 * golden comparison helpers read through the surface overload of Pixel, so they share one view of
 * a pixel: a premultiplied 32-bit value, opaque when the surface has no alpha. Golden pictures and
 * the font configuration are found under the same data folder. A comparison returns its result as
 * text, empty for a pass, so the calling test decides how to report it.
 */
#include "RenderTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef FRAMEWORK_TEST_DATA_DIR
// Without a build definition, paths resolve against the working directory. The value must be a
// string literal, because the font path is joined to it at compile time.
#define FRAMEWORK_TEST_DATA_DIR "."
#endif

namespace {

// Text tests measure and compare pixels, so they must see the same fonts on
// every machine: the test configuration lists only DejaVu. Set before the
// first use of fontconfig (static initialisation, ahead of main).
struct PinFonts {
  // The final 1 overwrites a FONTCONFIG_FILE already in the environment, so a machine's own
  // setting cannot change the measured text.
  PinFonts() { setenv("FONTCONFIG_FILE", FRAMEWORK_TEST_DATA_DIR "/fonts.conf", 1); }
} g_pinFonts;

}  // namespace

// fontconfig keeps its configuration and font caches for the life of the
// process and never frees them; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Pango sets fontconfig up on a thread of its own and hands the result over
// with GLib's futex locks, which ThreadSanitizer does not see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\n";
}

namespace rendertest {

uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
  // Cairo may still hold pending drawing; the flush brings it into the memory read below.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows are stride bytes apart, which can be more than width * 4. x and y are not checked and
  // must lie inside the surface.
  uint32_t p = *reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4);
  // Cairo leaves the top byte of RGB24 pixels undefined, so it is forced to opaque to keep
  // comparisons stable.
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) p |= 0xFF000000u;
  return p;
}

uint32_t Pixel(SRenderingCore& core, int x, int y) { return Pixel(core.GetSurface(), x, y); }

std::unique_ptr<SDC> MakeDC(double width, double height, double scale, int format) {
  auto dc = std::make_unique<SDC>(format == 1 ? 0 : 1, nullptr);
  dc->SetScale(scale);
  const SRect r(0, 0, width, height);
  dc->Create(&r, format);
  return dc;
}

// The cast is unchecked: it relies on the context's surface being an SRenderingCore.
cairo_surface_t* Cairo(SDC& dc) { return static_cast<SRenderingCore*>(dc.GetSurface())->GetSurface(); }

// right and bottom are exclusive: left 2 and right 5 cover columns 2, 3 and 4. An empty rectangle
// gives 0.
int CountInk(cairo_surface_t* surface, int left, int top, int right, int bottom, uint32_t background) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (Pixel(surface, x, y) != background) ++n;
  return n;
}

bool InkBounds(cairo_surface_t* surface, uint32_t background, int& left, int& top, int& right, int& bottom) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  // The box starts inside out so that the first differing pixel sets all four edges. The edges are
  // inclusive, unlike CountInk's: a lone pixel at (3, 4) gives 3, 4, 3, 4.
  left = w;
  top = h;
  right = -1;
  bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Pixel(surface, x, y) != background) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
  return right >= 0;
}

// The caller owns the returned surface and must release it with cairo_surface_destroy.
cairo_surface_t* SolidSurface(int width, int height, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  const double a = (argb >> 24) / 255.0;
  // Cairo expects straight colour and premultiplies it itself, so each channel is divided by alpha
  // first. For 0x80400000, red becomes 64/128 = 0.5 and is stored as 0x40 again. Zero alpha skips
  // the division.
  cairo_set_source_rgba(cr, a ? ((argb >> 16) & 0xFF) / 255.0 / a : 0, a ? ((argb >> 8) & 0xFF) / 255.0 / a : 0,
                        a ? (argb & 0xFF) / 255.0 / a : 0, a);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

void WritePng(const std::string& path, int width, int height, uint32_t argb) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // This colour is already straight, so unlike in SolidSurface nothing is divided by alpha.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

std::string CompareWithGolden(cairo_surface_t* surface, const std::string& name, int tolerance,
                              double maxShareOff) {
  const std::string golden = std::string(FRAMEWORK_TEST_DATA_DIR) + "/" + name;
  const char* update = getenv("OLVO_UPDATE_GOLDENS");
  struct stat st;
  // Only the exact value "1" forces an update; any other setting still compares against an
  // existing golden.
  if ((update && std::string(update) == "1") || ::stat(golden.c_str(), &st) != 0) {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    cairo_surface_write_to_png(surface, golden.c_str());
    return std::string();
  }
  // On failure cairo returns an error surface, not null, hence the status check; destroying it
  // below is valid either way.
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  std::string problem;
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
    problem = "golden " + golden + " cannot be read";
  } else if (cairo_image_surface_get_width(expected) != w || cairo_image_surface_get_height(expected) != h) {
    // Settling the size first keeps the pixel loop inside both pictures.
    problem = "size differs from " + golden;
  } else {
    int off = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t a = Pixel(surface, x, y);
        const uint32_t b = Pixel(expected, x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          // The casts to int keep the difference signed: 0x10 against 0x12 gives -2, not a huge
          // unsigned number.
          const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
          if (d > tolerance || d < -tolerance) {
            ++off;
            // One channel beyond the tolerance is enough, and leaving here counts the pixel once.
            break;
          }
        }
      }
    // The limit itself passes: with a share of 0.01, a 100 by 50 picture may have 50 pixels off,
    // and 51 fail.
    if (off > maxShareOff * w * h)
      problem = std::to_string(off) + " of " + std::to_string(w * h) + " pixels differ from " + golden;
  }
  cairo_surface_destroy(expected);
  if (!problem.empty()) {
    const std::string actual = name + ".actual.png";
    cairo_surface_write_to_png(surface, actual.c_str());
    problem += " (actual picture written to " + actual + ")";
  }
  return problem;
}

}  // namespace rendertest
