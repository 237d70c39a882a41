#include "framework/SDC.h"

#include <memory>

#include "framework/SRenderingCore.h"

SDC::SDC(int opaque, IPresentWindow* window) : m_window(window), m_opaque(opaque) {}

SDC::~SDC() { delete m_surface; }

void SDC::Create(const SRect* requested, int format) {
  const SRect r = requested != nullptr ? *requested : SRect();
  SRect d = r;
  d.Scale(m_scale);
  SRect p;
  SRect::Snap(&d, 2, p);
  const int width = static_cast<int>(p.Width());
  const int height = static_cast<int>(p.Height());
  CreateSurface(format, width, height);
  m_rect = SRect::FromEdges(p.left / m_scale, p.top / m_scale, (p.left + width) / m_scale, (p.top + height) / m_scale);
  m_margin.left = r.left - m_rect.left;
  m_margin.top = r.top - m_rect.top;
  m_margin.right = m_rect.right - r.right;
  m_margin.bottom = m_rect.bottom - r.bottom;
  m_contentRect = r;
  m_contentRect.Offset(-m_rect.left, -m_rect.top);
}

void SDC::CreateSurface(int format, int width, int height) {
  delete m_surface;
  m_surface = new SRenderingCore(width, height, format == 1 ? TRUE : FALSE);
  if (format == 1) m_opaque = 0;
  m_width = width;
  m_height = height;
}

void SDC::ToDevice(SRect& rect) const {
  const double s = m_scale;
  const SRect& c = m_contentRect;
  const double w = rect.Width() * s;
  const double h = rect.Height() * s;
  const double top = (c.top + rect.top) * s;
  const double left = m_mirrored ? c.right * s - rect.left * s - w : (c.left + rect.left) * s;
  rect = SRect(left, top, w, h);
}

void SDC::ToDevice(SPoint& point) const {
  const double s = m_scale;
  const SRect& c = m_contentRect;
  point.y = (c.top + point.y) * s;
  point.x = m_mirrored ? c.right * s - point.x * s : (c.left + point.x) * s;
}

template <class F>
void SDC::WithOrigin(F&& draw) {
  const bool translate = m_origin.x < 0 || m_origin.y < 0;
  if (translate) m_surface->Translate(m_origin.x * m_scale, m_origin.y * m_scale);
  draw();
  if (translate) m_surface->Translate(-m_origin.x * m_scale, -m_origin.y * m_scale);
}

void SDC::ClipRect(const SRect& rect) {
  if (!m_surface) return;
  m_surface->ClipRect(rect.left - m_rect.left * m_scale, rect.top - m_rect.top * m_scale, rect.Width(),
                      rect.Height());
}

void SDC::ClearRect(const SRect* rect) {
  if (!m_surface || rect == nullptr) return;
  SRect d = *rect;
  ToDevice(d);
  WithOrigin([&] {
    // The clearing operator must not stay on the context for later drawing.
    m_surface->Save();
    m_surface->ClearRect(d.left, d.top, d.Width(), d.Height());
    m_surface->Restore();
  });
}

void SDC::UpdateLayeredWindow(BOOL filter) {
  if (m_window == nullptr || !m_window->HasHandle() || !m_surface) return;
  std::unique_ptr<SDC> copy;
  SDC* picture = this;
  if (filter) {
    copy = std::make_unique<SDC>(1, nullptr);
    const SRect whole(0, 0, m_width, m_height);
    copy->Create(&whole, m_opaque ? 0 : 1);
    copy->m_surface->PaintSurfaceAt(static_cast<SRenderingCore*>(m_surface), 0, 0, 0, 1, 0, 1.0);
    if (m_drawFilter != nullptr) m_drawFilter->DrawFilter(copy.get());
    picture = copy.get();
  }
  m_surface->Flush();
  picture->m_surface->Flush();
  // A window that cannot be drawn now misses this picture; the next repaint
  // shows the current one.
  (void)m_window->Present(picture, static_cast<int>(m_width), static_cast<int>(m_height), m_opaque ? TRUE : FALSE,
                          static_cast<BYTE>(m_alpha & 0xFF));
}
