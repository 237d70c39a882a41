/*
 * Draws shapes, pictures and text with cairo into m_surface through the context m_cr. The surface
 * is made here, is a part of a parent's surface, or is adopted from the caller. Most drawing
 * builds a path, sets a source and an operator, then fills or strokes; the operator and the
 * transformation stay in m_cr for the next call. Two clips are kept outside cairo: a base clip in
 * surface pixels and one rectangle from ClipRect. Painting a picture uses up the clip, so both are
 * put back afterwards.
 */
#include "framework/SRenderingCore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <string>
#include <utility>

#include "TextEngine.h"
#include "olvo/debug_output.h"
#include "olvo/format.h"

namespace {

// The constants the drawing code has always used for turns, kept so that
// arcs land on exactly the same pixels.
constexpr double kFullCircle = 6.2831853;
constexpr double kQuarterTurn = 1.570796325;
constexpr double kHalfTurn = 3.14159265;
constexpr double kThreeQuarters = 4.712388975;

// Pixels of a picture large enough to hold whole 2 MiB pages.
constexpr size_t kHugePage = size_t{2} << 20;

// Runs when cairo destroys the surface. The pair holds the address and length that mmap was given,
// not the aligned start of the pixels, since the whole mapping has to go.
void UnmapPixels(void* mapping) {
  auto* m = static_cast<std::pair<void*, size_t>*>(mapping);
  ::munmap(m->first, m->second);
  delete m;
}

// A surface whose pixels sit on 2 MiB pages where they fill them: a window
// sized picture is touched page by page as it is first drawn, and each of
// its 4 KiB pages costs the kernel a fault (hundreds for one picture).
// Only whole 2 MiB pages are asked for, so that the picture takes no more
// memory than its own. Null where the system gives no such mapping.
cairo_surface_t* CreateOnLargePages(cairo_format_t format, int width, int height) {
  const int stride = cairo_format_stride_for_width(format, width);
  // cairo answers -1 for a width it cannot handle; a width of 0 gives 0.
  if (stride <= 0) return nullptr;
  // Widened before multiplying, as the product may not fit an int.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // At four bytes a pixel, 1024 x 512 is exactly 2 MiB and passes; 800 x 600 does not, and the
  // caller makes an ordinary surface.
  if (bytes < kHugePage) return nullptr;
  // Room to start on a 2 MiB boundary.
  const size_t length = bytes + kHugePage;
  // An anonymous mapping starts zeroed, so the picture begins empty like one that cairo allocates.
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  // Rounds up to the next 2 MiB boundary: 0x301000 becomes 0x400000. The advice after it covers
  // whole pages only, 4 MiB of a 5 MiB picture, and its result is ignored because the pixels work
  // on small pages too.
  auto* pixels = reinterpret_cast<unsigned char*>((start + kHugePage - 1) & ~(kHugePage - 1));
  (void)::madvise(pixels, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, format, width, height, stride);
  // cairo tells user data apart by the key's address, so the key must outlive every surface.
  static cairo_user_data_key_t key;
  auto* owned = new std::pair<void*, size_t>(mapping, length);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &key, owned, &UnmapPixels) != CAIRO_STATUS_SUCCESS) {
    // The pixels must outlast the surface. The callback was not attached on this path, so the
    // mapping is released by hand.
    cairo_surface_destroy(surface);
    UnmapPixels(owned);
    return nullptr;
  }
  return surface;
}

cairo_filter_t FilterFor(int smooth) { return smooth == 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST; }
cairo_operator_t OperatorFor(int replace) { return replace == 1 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER; }

// Red is in the lowest byte (shift 0), green at 8 and blue at 16; cairo wants each as 0 to 1.
double Component(COLORREF colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF) / 255.0; }
// The top byte is transparency, not opacity: 0 is solid, 0x80 gives about 0.5 and 0xFF is
// invisible.
double AlphaOf(COLORREF colour) { return 1.0 - static_cast<double>((colour >> 24) & 0xFF) / 255.0; }

}  // namespace

SRenderingCore::SRenderingCore(int width, int height, BOOL alpha) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  const cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  m_surface = CreateOnLargePages(format, m_width, m_height);
  // Takes over for small pictures and whenever the large mapping fails.
  if (m_surface == nullptr) m_surface = cairo_image_surface_create(format, m_width, m_height);
  m_cr = cairo_create(m_surface);
  // cairo_create returns a context in an error state, never null; drawing on it then has no
  // effect.
  const cairo_status_t status = cairo_status(m_cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::wstring line;
    if (olvo::FormatW(line, L"----------cairo_create is Fail (%d)-----------------\n", static_cast<int>(status)))
      olvo::DebugOutput(line);
  }
}

// Shares the parent's pixels: (0, 0) here is (x, y) there, and what is drawn shows in the parent.
// cairo keeps the parent's surface alive as long as this one needs it.
SRenderingCore::SRenderingCore(SRenderingCore* parent, double x, double y, double width, double height) {
  m_width = std::max(static_cast<int>(width), 0);
  m_height = std::max(static_cast<int>(height), 0);
  m_surface = cairo_surface_create_for_rectangle(parent->m_surface, x, y, width, height);
  m_cr = cairo_create(m_surface);
}

// Takes over the caller's reference, which the destructor gives up. Only an image surface can tell
// its size, so m_width and m_height are set for that type alone.
SRenderingCore::SRenderingCore(cairo_surface_t* adopted) : m_surface(adopted) {
  if (cairo_surface_get_type(adopted) == CAIRO_SURFACE_TYPE_IMAGE) {
    m_width = cairo_image_surface_get_width(adopted);
    m_height = cairo_image_surface_get_height(adopted);
  }
  m_cr = cairo_create(m_surface);
}

SRenderingCore::~SRenderingCore() {
  cairo_destroy(m_cr);
  cairo_surface_destroy(m_surface);
}

// A solid colour replaces the pixels, any other is blended over them. The operator stays set after
// the call.
void SRenderingCore::SetColour(COLORREF colour) {
  const double alpha = AlphaOf(colour);
  if (alpha == 1.0) {
    cairo_set_source_rgb(m_cr, Component(colour, 0), Component(colour, 8), Component(colour, 16));
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
  } else {
    cairo_set_source_rgba(m_cr, Component(colour, 0), Component(colour, 8), Component(colour, 16), alpha);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  }
}

// Only adds the outline to the path; the caller fills or strokes it.
void SRenderingCore::RoundRectPath(double x, double y, double width, double height, double radius) {
  if (radius == 0) {
    cairo_rectangle(m_cr, x, y, width, height);
    return;
  }
  // A radius beyond half a side would make the corners' arcs cross and
  // leave holes at the ends: the ends become half circles instead.
  const double r = std::min({radius, width / 2, height / 2});
  // Reached with a negative radius or an empty side.
  if (r <= 0) {
    cairo_rectangle(m_cr, x, y, width, height);
    return;
  }
  // Without a new sub-path cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(m_cr);
  // The corners go top right, bottom right, bottom left, top left. cairo joins each arc to the one
  // before with a straight line, which makes the sides, so the order matters.
  cairo_arc(m_cr, x + width - r, y + r, r, -kQuarterTurn, 0);
  cairo_arc(m_cr, x + width - r, y + height - r, r, 0, kQuarterTurn);
  cairo_arc(m_cr, x + r, y + height - r, r, kQuarterTurn, kHalfTurn);
  cairo_arc(m_cr, x + r, y + r, r, kHalfTurn, kThreeQuarters);
  cairo_close_path(m_cr);
}

// The rectangle is read in the transformation now in force, so it must be the one ClipRect was
// called under. The base clip has to be in place already, as this clip narrows it.
void SRenderingCore::RestoreStoredClip() {
  if (!m_clipSet) return;
  cairo_rectangle(m_cr, m_clipX, m_clipY, m_clipWidth, m_clipHeight);
  cairo_clip(m_cr);
}

// Turns the path the caller has built into a clip and paints the picture through it, with its top
// left corner at (x, y). The reset at the end also drops the ClipRect rectangle, so callers run
// RestoreStoredClip afterwards.
void SRenderingCore::PaintIntoPath(SRenderingCore* surface, double x, double y, int smooth, double alpha) {
  cairo_clip(m_cr);
  cairo_set_source_surface(m_cr, surface->m_surface, x, y);
  cairo_pattern_set_filter(cairo_get_source(m_cr), FilterFor(smooth));
  if (alpha == 1.0)
    cairo_paint(m_cr);
  else
    cairo_paint_with_alpha(m_cr, alpha);
  ResetToBaseClip();
}

// Draws from the origin of the current transformation; the two unnamed arguments have no effect.
void SRenderingCore::DrawSurface(SRenderingCore* surface, double, double, double width, double height,
                                 int smooth) {
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface->m_surface);
  // Where the area is larger than the picture, its edge pixels are carried on outwards.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&identity, 1.0, 1.0);
  cairo_pattern_set_matrix(pattern, &identity);
  cairo_set_source(m_cr, pattern);
  cairo_pattern_set_filter(cairo_get_source(m_cr), FilterFor(smooth));
  cairo_rectangle(m_cr, 0, 0, width, height);
  cairo_fill(m_cr);
  cairo_pattern_destroy(pattern);
}

void SRenderingCore::DrawSurfaceFit(SRenderingCore* surface, double x, double y, double width, double height,
                                    double sourceWidth, double sourceHeight, int smooth, int pad) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return;
  // The smaller ratio keeps the proportions: a 50 x 50 source in 400 x 100 gives a scale of 2. The
  // rectangle filled below is then 200 x 50 in scaled units, the whole target, and pad decides how
  // the rest beside the picture is filled.
  const double s = std::min(width / sourceWidth, height / sourceHeight);
  // The negated test also catches NaN. Such a scale would put the context into an error state that
  // cairo never leaves.
  if (!(s > 0) || !std::isfinite(s)) return;
  cairo_translate(m_cr, x, y);
  Scale(s, s);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface->m_surface);
  cairo_pattern_set_extend(pattern, pad == 1 ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&identity, 1.0, 1.0);
  cairo_pattern_set_matrix(pattern, &identity);
  cairo_set_source(m_cr, pattern);
  cairo_pattern_set_filter(cairo_get_source(m_cr), FilterFor(smooth));
  cairo_rectangle(m_cr, 0, 0, width / s, height / s);
  cairo_fill(m_cr);
  cairo_pattern_destroy(pattern);
  // Undoes the scale and then the shift, the reverse of how they were applied.
  Scale(1 / s, 1 / s);
  cairo_translate(m_cr, -x, -y);
}

// Paints the picture at its own size; width and height only bound the area it may cover.
void SRenderingCore::PaintSurface(SRenderingCore* surface, double x, double y, double width, double height,
                                  int smooth, int replace, int circle, double alpha) {
  cairo_set_operator(m_cr, OperatorFor(replace));
  if (circle != 0) {
    cairo_arc(m_cr, x + width * 0.5, y + height * 0.5, 0.5 * std::min(width, height), 0, kFullCircle);
  } else {
    double left = x, top = y, right = x + width, bottom = y + height;
    if (m_clipSet) {
      // A picture from 0 to 100 under a clip from 60 to 160 is cut to 60 to 100. If nothing is
      // left the call ends before a path is begun.
      left = std::max(left, m_clipX);
      top = std::max(top, m_clipY);
      right = std::min(right, m_clipX + m_clipWidth);
      bottom = std::min(bottom, m_clipY + m_clipHeight);
    }
    if (right <= left || bottom <= top) return;
    cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  }
  PaintIntoPath(surface, x, y, smooth, alpha);
  RestoreStoredClip();
}

void SRenderingCore::PaintSurfaceAt(SRenderingCore* surface, double x, double y, int smooth, int replace,
                                    int circle, double alpha) {
  PaintSurface(surface, x, y, surface->m_width, surface->m_height, smooth, replace, circle, alpha);
}

void SRenderingCore::PaintSurfaceRect(SRenderingCore* surface, double x, double y, double width, double height,
                                      double sourceWidth, double sourceHeight, int smooth, int replace,
                                      int circle, double alpha, double diameter) {
  // Turns away zero sizes, which would lead to a division by zero below.
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return;
  cairo_set_operator(m_cr, OperatorFor(replace));
  const double sx = width / sourceWidth;
  const double sy = height / sourceHeight;
  const bool scaled = sx != 1.0 || sy != 1.0;
  if (scaled) Scale(sx, sy);
  // The scale also applies to positions, so they are divided first: x = 100 at a scale of 2
  // becomes 50 and lands on 100 again. The clip edges below are converted the same way.
  const double dx = x / sx;
  const double dy = y / sy;
  if (circle != 0) {
    // A negative diameter means the largest circle that fits. Like the source size, it is measured
    // before scaling.
    const double d = diameter >= 0 ? diameter : std::min(sourceWidth, sourceHeight);
    cairo_arc(m_cr, dx + sourceWidth * 0.5, dy + sourceHeight * 0.5, d * 0.5, 0, kFullCircle);
  } else {
    double left = dx, top = dy, right = dx + sourceWidth, bottom = dy + sourceHeight;
    if (m_clipSet) {
      left = std::max(left, m_clipX / sx);
      top = std::max(top, m_clipY / sy);
      right = std::min(right, (m_clipX + m_clipWidth) / sx);
      bottom = std::min(bottom, (m_clipY + m_clipHeight) / sy);
    }
    if (right <= left || bottom <= top) {
      // The scale has to be undone on this way out too, or all later drawing would be stretched.
      if (scaled) Scale(1 / sx, 1 / sy);
      return;
    }
    cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  }
  PaintIntoPath(surface, dx, dy, smooth, alpha);
  // Comes before RestoreStoredClip, as the stored rectangle is in unscaled units.
  if (scaled) Scale(1 / sx, 1 / sy);
  RestoreStoredClip();
}

void SRenderingCore::Translate(double dx, double dy) { cairo_translate(m_cr, dx, dy); }
void SRenderingCore::Rotate(double degrees) { cairo_rotate(m_cr, degrees * 3.14159265 / 180); }
void SRenderingCore::Scale(double sx, double sy) { cairo_scale(m_cr, sx, sy); }

void SRenderingCore::FillRoundRect(double x, double y, double width, double height, COLORREF colour,
                                   double lineWidth, double radius) {
  RoundRectPath(x, y, width, height, radius);
  SetColour(colour);
  // A line width of 0 fills the shape. Any other draws the outline, centred on the edge, so half
  // the line lies outside the rectangle.
  if (lineWidth == 0) {
    cairo_fill(m_cr);
  } else {
    cairo_set_line_width(m_cr, lineWidth);
    cairo_stroke(m_cr);
  }
}

void SRenderingCore::FillCircle(double x, double y, double width, double height, COLORREF colour) {
  cairo_new_sub_path(m_cr);
  // The radius comes from the width alone; the height only places the centre.
  cairo_arc(m_cr, x + width * 0.5, y + height * 0.5, width * 0.5, 0, kFullCircle);
  SetColour(colour);
  cairo_fill(m_cr);
}

void SRenderingCore::ClearRect(double x, double y, double width, double height) {
  // Sets the pixels to zero, transparent where the surface has alpha. CLEAR stays the operator
  // until a later call sets another.
  cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(m_cr, x, y, width, height);
  cairo_fill(m_cr);
}

void SRenderingCore::FillGradientRoundRect(double x, double y, double width, double height, COLORREF first,
                                           COLORREF second, int vertical, double radius) {
  // The first colour sits at the end of the line and the second at its start: for a vertical fill
  // with y = 10 and height = 40, the second is at 10 and the first at 50.
  cairo_pattern_t* pattern = vertical == 1 ? cairo_pattern_create_linear(0, y, 0, y + height)
                                           : cairo_pattern_create_linear(x, 0, x + width, 0);
  // Both colours must be solid for the fill to replace what is there; otherwise it is blended.
  if (AlphaOf(first) == 1.0 && AlphaOf(second) == 1.0) {
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, Component(first, 0), Component(first, 8), Component(first, 16));
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, Component(second, 0), Component(second, 8),
                                     Component(second, 16));
  } else {
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_pattern_add_color_stop_rgba(pattern, 1.0, Component(first, 0), Component(first, 8),
                                      Component(first, 16), AlphaOf(first));
    cairo_pattern_add_color_stop_rgba(pattern, 0.0, Component(second, 0), Component(second, 8),
                                      Component(second, 16), AlphaOf(second));
  }
  RoundRectPath(x, y, width, height, radius);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(m_cr, pattern);
  cairo_fill(m_cr);
  // The context holds its own reference to the pattern, so this gives up only ours.
  cairo_pattern_destroy(pattern);
}

void SRenderingCore::DrawLine(double x1, double y1, double x2, double y2, double lineWidth, COLORREF colour) {
  cairo_move_to(m_cr, x1, y1);
  cairo_line_to(m_cr, x2, y2);
  cairo_set_line_width(m_cr, lineWidth);
  SetColour(colour);
  cairo_stroke(m_cr);
}

void SRenderingCore::FillPolygon(int x1, int y1, int x2, int y2, int x3, int y3, COLORREF colour) {
  cairo_move_to(m_cr, x1, y1);
  cairo_line_to(m_cr, x2, y2);
  cairo_line_to(m_cr, x3, y3);
  cairo_close_path(m_cr);
  SetColour(colour);
  cairo_fill(m_cr);
}

// Finishes pending drawing, which is needed before the pixels are read other than through cairo.
void SRenderingCore::Flush() { cairo_surface_flush(m_surface); }
// Drawing goes to a temporary surface until PopGroup, so the two calls must pair up.
void SRenderingCore::PushGroup() { cairo_push_group(m_cr); }

void SRenderingCore::PopGroup() {
  cairo_pop_group_to_source(m_cr);
  // Popping brings back the state from before PushGroup, so the group is painted with the operator
  // and clip that were in force then.
  cairo_paint(m_cr);
}

// cairo can only narrow a clip, so a second rectangle is cut by the first unless ResetClip is
// called in between. Only the latest rectangle is stored.
void SRenderingCore::ClipRect(double x, double y, double width, double height) {
  m_clipX = x;
  m_clipY = y;
  m_clipWidth = width;
  m_clipHeight = height;
  m_clipSet = TRUE;
  cairo_rectangle(m_cr, x, y, width, height);
  cairo_clip(m_cr);
}

void SRenderingCore::ResetClip() {
  ResetToBaseClip();
  m_clipSet = FALSE;
}

void SRenderingCore::ResetToBaseClip() {
  cairo_reset_clip(m_cr);
  if (m_baseClip.empty()) return;
  // In the surface's own pixels, whatever the drawing's transformation.
  cairo_matrix_t drawing;
  cairo_get_matrix(m_cr, &drawing);
  cairo_identity_matrix(m_cr);
  // Path left over from earlier drawing would otherwise become part of the clip.
  cairo_new_path(m_cr);
  for (const cairo_rectangle_t& r : m_baseClip) cairo_rectangle(m_cr, r.x, r.y, r.width, r.height);
  cairo_clip(m_cr);
  cairo_set_matrix(m_cr, &drawing);
}

// An empty list lifts the base clip. The rectangle from ClipRect is forgotten in either case.
void SRenderingCore::SetBaseClip(const std::vector<cairo_rectangle_t>& rects) {
  m_baseClip = rects;
  m_clipSet = FALSE;
  ResetToBaseClip();
}

void SRenderingCore::DrawText(const wchar_t* text, SFontRecord* font, double x, double y) {
  if (!text || !font) return;
  cairo_set_source_rgb(m_cr, 0, 0, 0);
  textengine::ShowLine(m_cr, font, text, x, y);
}

void SRenderingCore::DrawSurfaceAt(SRenderingCore* surface, double destX, double destY, double sourceX,
                                   double sourceY, double width, double height) {
  cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
  // Places the surface so that its point (sourceX, sourceY) falls on the destination: with 50 and
  // 20 its left edge is at 30. The operator copies the pixels, transparency included, without
  // blending.
  cairo_set_source_surface(m_cr, surface->m_surface, destX - sourceX, destY - sourceY);
  cairo_rectangle(m_cr, destX, destY, width, height);
  cairo_fill(m_cr);
}

// Mirrors later drawing from left to right: in a width of 200, x = 30 lands on 170. The mirror is
// applied before the current transformation, and a second call straight after the first cancels
// it.
void SRenderingCore::Transform() {
  cairo_matrix_t mirror;
  cairo_matrix_init(&mirror, -1.0, 0, 0, 1.0, m_width, 0);
  cairo_matrix_t current;
  cairo_get_matrix(m_cr, &current);
  cairo_matrix_t product;
  cairo_matrix_multiply(&product, &mirror, &current);
  cairo_set_matrix(m_cr, &product);
}

// Covers what cairo holds, such as clip, transformation, source and operator. The stored ClipRect
// rectangle and the base clip are not part of it and keep their values through Restore.
void SRenderingCore::Save() { cairo_save(m_cr); }
void SRenderingCore::Restore() { cairo_restore(m_cr); }
