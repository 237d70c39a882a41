/*
 * Draws in widget coordinates on a cairo surface. Create makes a surface of its own and
 * CreateSubDC one that shares the parent's pixels; the drawing methods then convert their
 * arguments to device pixels by scale, content offset and mirroring before passing them to the
 * surface. A repaint region clips drawing to what changed, and UpdateLayeredWindow finally hands
 * the picture, or a filtered copy of it, to the window. The text scratch and the filter copies
 * live outside the objects, and the destructor cleans up both.
 */
#include "framework/SDC.h"

#include <cairo.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "SDCInternal.h"
#include "framework/SRenderingCore.h"

namespace {

// The text scratch surface shared by small texts; dropped whenever a
// context goes away (see SDC::DrawText). One per thread, so a worker that
// renders off-screen never touches the user-interface thread's.
thread_local SRenderingCore* g_textScratch = nullptr;

// The cast is unchecked and relies on every surface made here being an SRenderingCore.
SRenderingCore* Core(IRendering* surface) { return static_cast<SRenderingCore*>(surface); }

// The copies a draw filter paints on, one per back buffer whose frame
// animates: a fade shows such a copy of the whole window every frame, and
// making a new one each time cost an allocation and its page faults per
// frame. Kept after the animation too, while the back buffer lives at its
// size: a window dimmed under each popup would otherwise fault in a
// window-sized picture again at every popup. Only window back buffers have them
// (user-interface thread); never destroyed, since back buffers with static
// storage may go after it would.
std::map<const SDC*, std::unique_ptr<SDC>>& FilterCopies() {
  static auto* copies = new std::map<const SDC*, std::unique_ptr<SDC>>;
  return *copies;
}

// Replaces every pixel of `to` by those of `from` when both are image
// surfaces of one format and size: a row copy, several times cheaper than
// compositing the whole picture. False, with nothing done, otherwise.
bool CopyWholePicture(IRendering* from, IRendering* to) {
  cairo_surface_t* source = cairo_get_target(from->GetDC());
  cairo_surface_t* target = cairo_get_target(to->GetDC());
  if (cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  const int height = cairo_image_surface_get_height(source);
  const int stride = cairo_image_surface_get_stride(source);
  if (cairo_image_surface_get_format(source) != cairo_image_surface_get_format(target) ||
      cairo_image_surface_get_width(source) != cairo_image_surface_get_width(target) ||
      height != cairo_image_surface_get_height(target) || stride != cairo_image_surface_get_stride(target))
    return false;
  // Direct access to the pixels needs cairo's pending drawing finished first, and
  // cairo_surface_mark_dirty afterwards so that cairo notices the change.
  cairo_surface_flush(source);
  cairo_surface_flush(target);
  const unsigned char* pixels = cairo_image_surface_get_data(source);
  unsigned char* into = cairo_image_surface_get_data(target);
  if (pixels == nullptr || into == nullptr) return false;
  // One copy covers all rows, padding included, because the strides were found equal.
  std::memcpy(into, pixels, static_cast<size_t>(stride) * static_cast<size_t>(height));
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace

namespace sdcinternal {

SRenderingCore* SharedTextScratch() { return g_textScratch; }
// The scratch belongs to this slot from now on: the next SDC destroyed on this thread deletes it.
// A pointer already in the slot is overwritten without being deleted.
void SetSharedTextScratch(SRenderingCore* scratch) { g_textScratch = scratch; }

}  // namespace sdcinternal

SDC::SDC(int opaque, IPresentWindow* window) : m_window(window), m_opaque(opaque) {}

SDC::~SDC() {
  // Only a context with a window can have a copy. The test also keeps windowless contexts,
  // possibly on a worker thread, away from the map, and the copies themselves, which have no
  // window, from reentering it as they are erased.
  if (m_window != nullptr) FilterCopies().erase(this);
  delete m_surface;
  delete g_textScratch;
  g_textScratch = nullptr;
}

void SDC::Create(const SRect* requested, int format) {
  const SRect r = requested ? *requested : SRect();
  const double s = m_scale;
  SRect device = SRect::FromEdges(r.left * s, r.top * s, r.right * s, r.bottom * s);
  SRect snapped;
  SRect::Snap(&device, 2, snapped);
  const int width = static_cast<int>(snapped.right - snapped.left);
  const int height = static_cast<int>(snapped.bottom - snapped.top);
  CreateSurface(format, width, height);
  // Computed back from the whole pixel size, so that m_rect matches the surface exactly.
  m_rect = SRect::FromEdges(snapped.left / s, snapped.top / s, (snapped.left + width) / s,
                            (snapped.top + height) / s);
  // What snapping added around the request. At scale 1.5 a left of 1 is device 1.5; if that snaps
  // to 1, m_rect.left is 0.667 and the margin 0.333.
  m_margin.left = r.left - m_rect.left;
  m_margin.top = r.top - m_rect.top;
  m_margin.right = m_rect.right - r.right;
  m_margin.bottom = m_rect.bottom - r.bottom;
  m_contentRect = r;
  // From here on relative to the surface's top-left corner, as ToDevice expects.
  m_contentRect.Offset(-m_rect.left, -m_rect.top);
}

void SDC::CreateSurface(int format, int width, int height) {
  delete m_surface;
  m_surface = new SRenderingCore(width, height, format == 1 ? TRUE : FALSE);
  // A surface with transparency cannot count as opaque; other formats keep the value from the
  // constructor.
  if (format == 1) m_opaque = 0;
  m_width = width;
  m_height = height;
}

// The caller owns the result. The position is in the coordinates of m_rect, and the new context
// takes over scale, mirroring and opacity.
SDC* SDC::CreateSubDC(double x, double y, double width, double height) {
  const double s = m_scale;
  auto* sub = new SDC(1, nullptr);
  sub->m_surface = new SRenderingCore(Core(m_surface), (x - m_rect.left) * s, (y - m_rect.top) * s, width * s,
                                      height * s);
  // It shares the pixels, so it keeps to the part being repainted too (in
  // its own coordinates; its children are not skipped).
  if (!m_repaintRegion.empty()) {
    sub->m_repaintRegion = m_repaintRegion;  // window pixels, as the widgets' own
    std::vector<cairo_rectangle_t> clip;
    for (const SRect& r : m_repaintRegion) {
      // Moves the region to the sub-context's origin: with x = 10 and s = 2, a part starting at
      // pixel 50 starts at 30.
      clip.push_back(cairo_rectangle_t{r.left - x * s, r.top - y * s, r.Width(), r.Height()});
    }
    sub->m_surface->SetBaseClip(clip);
  }
  sub->m_width = width * s;
  sub->m_height = height * s;
  sub->m_opaque = m_opaque;
  sub->m_scale = m_scale;
  sub->m_mirrored = m_mirrored;
  return sub;
}

void SDC::ToDevice(SRect& rect) const {
  const double s = m_scale;
  const SRect& c = m_contentRect;
  const double width = (rect.right - rect.left) * s;
  const double height = (rect.bottom - rect.top) * s;
  const double top = (c.top + rect.top) * s;
  // Mirroring subtracts the width too, so left stays the smaller edge: in content from 0 to 200 at
  // scale 1, a rectangle from 10 to 60 lands on 140 to 190.
  const double left = m_mirrored ? c.right * s - rect.left * s - width : (c.left + rect.left) * s;
  rect = SRect::FromEdges(left, top, left + width, top + height);
}

void SDC::ToDevice(SPoint& point) const {
  const double s = m_scale;
  point.y = (m_contentRect.top + point.y) * s;
  // A point has no width to subtract: in the same content, 10 becomes 190.
  point.x = m_mirrored ? m_contentRect.right * s - point.x * s : (m_contentRect.left + point.x) * s;
}

// Only the position is scaled; the size must already be in device pixels.
SRect SDC::ToDeviceRect(const SPoint& position, const SSize& size) const {
  const double s = m_scale;
  const double left = m_mirrored ? m_contentRect.right * s - position.x * s - size.width
                                 : (m_contentRect.left + position.x) * s;
  const double top = (m_contentRect.top + position.y) * s;
  return SRect::FromEdges(left, top, left + size.width, top + size.height);
}

SRect SDC::ExpandByMargin(const SRect& rect) const {
  const double contentWidth = m_width - m_margin.left - m_margin.right;
  const double contentHeight = m_height - m_margin.top - m_margin.bottom;
  // Margins stretch with the picture: content 100 wide drawn 200 wide doubles them. Empty content
  // uses 1.0 to avoid dividing by zero.
  const double kx = contentWidth != 0 ? rect.Width() / contentWidth : 1.0;
  const double ky = contentHeight != 0 ? rect.Height() / contentHeight : 1.0;
  return SRect::FromEdges(rect.left - m_margin.left * kx, rect.top - m_margin.top * ky,
                          rect.right + m_margin.right * kx, rect.bottom + m_margin.bottom * ky);
}

void SDC::DrawDC(const SSize* size, SDC* source, int replace, int rotation, double x, double y, double offsetX,
                 double offsetY, double alpha) {
  if (!source || !source->m_surface || !m_surface) return;
  bool hasTarget = size != nullptr;
  SSize target;
  if (size) {
    // A size equal to the source's whole size, margins included, means no scaling; the content is
    // then drawn as it is instead of being stretched over its own margins.
    if (m_scale == 1.0 && size->width == source->m_width && size->height == source->m_height)
      hasTarget = false;
    else
      target = SSize(size->width * m_scale, size->height * m_scale);
  }
  const SMargin& margin = source->m_margin;
  const SSize content(source->m_width - margin.left - margin.right, source->m_height - margin.top - margin.bottom);
  if (hasTarget && target == content) hasTarget = false;
  const SSize drawn = hasTarget ? target : content;
  if (drawn.width <= 0 || drawn.height <= 0 || content.width <= 0 || content.height <= 0) return;

  SRect r = ToDeviceRect(SPoint(x, y), drawn);
  // A picture wider than this surface starts at its left edge. Mirrored, one 120 wide at x = 0 in
  // content 100 wide would otherwise start at -20.
  if (m_width < drawn.width) r.Offset(-r.left, 0);
  // The content goes to r, so the whole source surface, with its margins, needs this larger
  // rectangle.
  const SRect e = source->ExpandByMargin(r);

  OriginTranslation origin(*this, false);
  SRenderingCore* src = Core(source->m_surface);
  if (offsetX > 0 || offsetY > 0) {
    // The temporary is as large as the source, so what lies left of or above the offset is cut
    // off. This branch paints unscaled and unrotated.
    SRenderingCore shifted(src->GetWidth(), src->GetHeight(), m_opaque ? FALSE : TRUE);
    shifted.Translate(-offsetX, -offsetY);
    shifted.PaintSurfaceAt(src, 0, 0, 0, replace, 0, 1.0);
    m_surface->PaintSurfaceAt(&shifted, e.left, e.top, 0, replace, 0, alpha);
  } else if (!hasTarget && rotation <= 0) {
    m_surface->PaintSurfaceAt(src, e.left, e.top, 0, replace, 0, alpha);
  } else {
    m_surface->Save();
    if (rotation > 0) {
      // Moving the origin to the centre and back makes the picture turn in place.
      const double cx = (e.left + e.right) / 2;
      const double cy = (e.top + e.bottom) / 2;
      m_surface->Translate(cx, cy);
      m_surface->Rotate(rotation);
      m_surface->Translate(-cx, -cy);
    }
    m_surface->PaintSurfaceRect(src, e.left, e.top, e.Width(), e.Height(), src->GetWidth(), src->GetHeight(), 1,
                                replace, 0, alpha, -1);
    m_surface->Restore();
  }
}

void SDC::ClipRect(const SRect& rect) {
  if (!m_surface) return;
  // Takes a rectangle in device pixels, so only this context's own origin is scaled.
  m_surface->ClipRect(rect.left - m_rect.left * m_scale, rect.top - m_rect.top * m_scale, rect.Width(),
                      rect.Height());
}

void SDC::SetPresentedPart(const SRect& part) {
  // An empty part leaves the list empty, and the next UpdateLayeredWindow then presents the whole
  // picture.
  m_presentedParts.clear();
  if (part.Width() > 0 && part.Height() > 0) m_presentedParts.push_back(part);
}

void SDC::SetRepaintRegion(const std::vector<SRect>& pixels) {
  // Kept in window pixels for the tests against it, while the clip below is moved to the surface's
  // origin.
  m_repaintRegion = pixels;
  if (!m_surface) return;
  std::vector<cairo_rectangle_t> clip;
  const double dx = m_rect.left * m_scale;
  const double dy = m_rect.top * m_scale;
  for (const SRect& r : pixels) {
    if (r.Width() > 0 && r.Height() > 0) clip.push_back(cairo_rectangle_t{r.left - dx, r.top - dy, r.Width(), r.Height()});
  }
  m_surface->SetBaseClip(clip);
}

BOOL SDC::MeetsRepaintRegion(const SRect& pixels) const {
  // No region means that everything is being repainted.
  if (m_repaintRegion.empty()) return TRUE;
  for (const SRect& r : m_repaintRegion) {
    // Rectangles that only share an edge do not meet: 0 to 10 and 10 to 20 give FALSE.
    if (pixels.left < r.right && r.left < pixels.right && pixels.top < r.bottom && r.top < pixels.bottom) return TRUE;
  }
  return FALSE;
}

BOOL SDC::MayShow(const SRect& rect) {
  if (!m_surface) return FALSE;
  SRect r = rect;
  ToDevice(r);
  OriginTranslation origin(*this, false);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // These extents are the bounding box of the clip. FALSE therefore means nothing would show, but
  // TRUE may also come for a rectangle in a gap between two clipped parts.
  cairo_clip_extents(m_surface->GetDC(), &x1, &y1, &x2, &y2);
  const double left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  return left < x2 && x1 < right && r.top < y2 && y1 < r.bottom ? TRUE : FALSE;
}

BOOL SDC::RepaintRegionCovers(const SRect& pixels) const {
  if (m_repaintRegion.empty()) return TRUE;
  for (const SRect& r : m_repaintRegion) {
    // A single part must cover the rectangle; one covered only by two parts together gives FALSE.
    if (r.left <= pixels.left && pixels.right <= r.right && r.top <= pixels.top && pixels.bottom <= r.bottom) return TRUE;
  }
  return FALSE;
}

void SDC::ClearRect(const SRect* rect) {
  if (!m_surface) return;
  SRect r = rect ? *rect : SRect();
  ToDevice(r);
  OriginTranslation origin(*this, false);
  m_surface->ClearRect(r.left, r.top, r.Width(), r.Height());
}

void SDC::UpdateLayeredWindow(BOOL filter) {
  // Returning here leaves m_presentedParts in place for a later call.
  if (!m_window || !m_window->HasHandle() || !m_surface) return;
  SDC* picture = this;
  auto& copies = FilterCopies();
  if (filter) {
    // Replaced whole by the back buffer each time, so kept from frame to
    // frame while the size holds.
    std::unique_ptr<SDC>& copy = copies[this];
    const int format = m_opaque ? 0 : 1;
    // Format 0 goes with m_opaque 1 and format 1 with 0, so a copy whose transparency no longer
    // matches is made anew, as is one of another size.
    if (!copy || copy->m_width != m_width || copy->m_height != m_height || copy->m_opaque != (format == 0 ? 1 : 0)) {
      copy = std::make_unique<SDC>(1, nullptr);
      const SRect whole(0, 0, m_width, m_height);
      copy->Create(&whole, format);
    }
    // When the surfaces do not match for a row copy, the picture is drawn over the old one in
    // replace mode.
    if (!CopyWholePicture(m_surface, copy->m_surface)) copy->DrawDC(nullptr, this, 1, 0, 0, 0, 0, 0, 1.0);
    // The filter paints on the copy, so the back buffer stays unfiltered for the next frame.
    if (m_drawFilter) m_drawFilter->DrawFilter(copy.get());
    picture = copy.get();
  }
  if (!m_opaque) m_surface->Flush();
  picture->m_surface->Flush();
  // A window that cannot be drawn now simply misses this picture; the next
  // repaint shows the current one.
  std::vector<SRect> parts;
  // The swap empties the member, so the parts count for this presentation only.
  parts.swap(m_presentedParts);
  const int width = static_cast<int>(m_width);
  const int height = static_cast<int>(m_height);
  const BYTE alpha = static_cast<BYTE>(m_alpha & 0xFF);
  // A filter may change pixels outside the parts, so a filtered picture is presented whole.
  if (!filter && !parts.empty()) {
    (void)m_window->PresentPart(picture, width, height, m_opaque ? TRUE : FALSE, alpha, parts);
    return;
  }
  (void)m_window->Present(picture, width, height, m_opaque ? TRUE : FALSE, alpha);
}

// Works only between image surfaces of one format and size; otherwise FALSE, with nothing changed.
// The opacity comes along with the pixels.
BOOL SDC::CopyPictureFrom(const SDC& source) {
  if (!m_surface || !source.m_surface || !CopyWholePicture(source.m_surface, m_surface)) return FALSE;
  m_alpha = source.m_alpha;
  return TRUE;
}

void SDC::FillRoundRect(const SRect* rect, COLORREF colour, int radius) {
  if (!m_surface) return;
  SRect r = rect ? *rect : SRect();
  ToDevice(r);
  OriginTranslation origin(*this, false);
  // A line width of 0 fills the shape. The radius is passed unscaled, since ToDevice converts only
  // the rectangle.
  m_surface->FillRoundRect(r.left, r.top, r.Width(), r.Height(), colour, 0.0, radius);
}

void SDC::StrokeRect(const SRect* rect, int lineWidth, COLORREF colour) {
  if (!m_surface) return;
  SRect r = rect ? *rect : SRect();
  ToDevice(r);
  OriginTranslation origin(*this, false);
  // The same call with a line width draws the outline, here with square corners.
  m_surface->FillRoundRect(r.left, r.top, r.Width(), r.Height(), colour, lineWidth, 0.0);
}

void SDC::FillCircle(const SRect* rect) {
  if (!m_surface) return;
  SRect r = rect ? *rect : SRect();
  ToDevice(r);
  OriginTranslation origin(*this, false);
  m_surface->FillCircle(r.left, r.top, r.Width(), r.Height(), 0x4F4F4F);
}

void SDC::FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, COLORREF colour) {
  if (!m_surface) return;
  SPoint a(x1, y1), b(x2, y2), c(x3, y3);
  // Each corner is converted by itself, so an arrow made of a triangle points the other way in a
  // mirrored context.
  ToDevice(a);
  ToDevice(b);
  ToDevice(c);
  OriginTranslation origin(*this, false);
  m_surface->FillPolygon(static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y),
                         static_cast<int>(c.x), static_cast<int>(c.y), colour);
}

void SDC::FillGradient(const SRect* rect, COLORREF from, COLORREF to, int vertical, int radius) {
  if (!m_surface) return;
  SRect r = rect ? *rect : SRect();
  ToDevice(r);
  // Tested after the conversion, so it counts device pixels: a width of 4 draws nothing at scale 1
  // but is drawn at scale 2, where it is 8.
  if (r.Width() < 5) return;
  OriginTranslation origin(*this, false);
  m_surface->FillGradientRoundRect(r.left, r.top, r.Width(), r.Height(), from, to, vertical, radius);
}
