#pragma once
// State the drawing context's source files share.
#include <cmath>

#include "framework/IRendering.h"
#include "framework/SDC.h"

class SRenderingCore;

namespace sdcinternal {

// The text scratch surface shared by small texts (null when none).
SRenderingCore* SharedTextScratch();
void SetSharedTextScratch(SRenderingCore* scratch);

}  // namespace sdcinternal

// Scrolled content is drawn shifted by the (negative) scroll origin; a
// positive origin never shifts anything.
class SDC::OriginTranslation {
 public:
  OriginTranslation(const SDC& dc, bool wholePixels) : m_surface(dc.m_surface) {
    if (dc.m_origin.x < 0 || dc.m_origin.y < 0) {
      m_dx = dc.m_origin.x * dc.m_scale;
      m_dy = dc.m_origin.y * dc.m_scale;
      if (wholePixels) {
        m_dx = std::trunc(m_dx);
        m_dy = std::trunc(m_dy);
      }
      m_active = true;
      m_surface->Translate(m_dx, m_dy);
    }
  }
  ~OriginTranslation() {
    if (m_active) m_surface->Translate(-m_dx, -m_dy);
  }
  OriginTranslation(const OriginTranslation&) = delete;
  OriginTranslation& operator=(const OriginTranslation&) = delete;

 private:
  IRendering* m_surface;
  double m_dx = 0, m_dy = 0;
  bool m_active = false;
};
