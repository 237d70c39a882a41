// Text of the drawing context. Text is laid out into a scratch surface
// without an alpha channel, over the background colour or a copy of the
// pixels it covers, and that block then replaces the text rectangle: one
// copy, no blending, and the same look on every kind of context.
#include <algorithm>
#include <cmath>
#include <memory>

#include "SDCInternal.h"
#include "TextEngine.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SRenderingCore.h"
#include "framework/STextAudit.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"

namespace {

constexpr double kMaxTextExtent = 4000;
constexpr double kScratchWidth = 500;
constexpr double kScratchHeight = 50;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

}  // namespace

void SDC::PutText(IRendering* scratch, const wchar_t* text, SRect r, UINT flags, SFontRecord* font,
                  COLORREF colour, int scratchWidth, SRect* glyphs, bool* ellipsized,
                  std::vector<int>* lineStarts) const {
  SScaledFont* scaled = CreateScaledFont(font, m_scale);
  if (!scaled) return;
  if ((flags & DT_VCENTER) && !(flags & DT_SINGLELINE)) {
    // Several lines are centred vertically by measuring them first. The
    // text keeps the rectangle's width: the measure is laid out left to
    // right, and a right-to-left line of mixed scripts can need a pixel or
    // two more, which a box of the measured width would cut with an
    // ellipsis. The layout aligns the lines within the width itself.
    const double mh = CalcTextRect(text, &r, flags, font, TRUE).Height();
    const double top = r.top + r.Height() * 0.5 - mh * 0.5;
    r = SRect::FromEdges(r.left, top, r.right, top + mh);
  }
  if (flags & DT_CALCRECT) return;
  textengine::PixelRect box{std::trunc(r.left), std::trunc(r.top), std::trunc(r.right), std::trunc(r.bottom)};
  if (m_mirrored) {
    // The scratch is laid out right to left: x runs from its right edge.
    const double left = scratchWidth - box.right;
    box.right = scratchWidth - box.left;
    box.left = left;
  }
  const textengine::Shown shown =
      textengine::ShowText(static_cast<SRenderingCore*>(scratch)->GetDC(), scaled, CString(text), flags, box,
                           m_mirrored != FALSE, colour & 0xFFFFFF, glyphs != nullptr);
  if (glyphs != nullptr && shown.drawn) {
    *glyphs = SRect::FromEdges(shown.ink.left, shown.ink.top, shown.ink.right, shown.ink.bottom);
  }
  if (ellipsized != nullptr) *ellipsized = shown.ellipsized;
  if (lineStarts != nullptr) *lineStarts = shown.lineStarts;
}

void SDC::AuditText(const wchar_t* text, const SRect& textRect, const SRect& glyphs, bool ellipsized,
                    const std::vector<int>& lineStarts, double ox, double oy) const {
#ifdef OLVO_TEXT_AUDIT
  if (!(glyphs.Width() > 0)) return;
  // Everything in pixels of this picture, after the scroll translation.
  const double s = m_scale;
  SRect box = SRect::FromEdges(m_contentRect.left * s, m_contentRect.top * s, m_contentRect.right * s,
                               m_contentRect.bottom * s);
  SRect placed = textRect;
  SRect ink = SRect::FromEdges(textRect.left + glyphs.left, textRect.top + glyphs.top, textRect.left + glyphs.right,
                               textRect.top + glyphs.bottom);
  box.Offset(ox, oy);
  placed.Offset(ox, oy);
  ink.Offset(ox, oy);
  // The part of the picture its clip leaves.
  SRect visible;
  if (auto* core = dynamic_cast<SRenderingCore*>(m_surface)) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_t* cr = core->GetDC();
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    visible = SRect::FromEdges(x1, y1, x2, y2);
  }
  STextAudit::NoteText(m_surface, text, box, placed, ink, visible, ellipsized, s, lineStarts);
#else
  (void)text;
  (void)textRect;
  (void)glyphs;
  (void)ellipsized;
  (void)lineStarts;
  (void)ox;
  (void)oy;
#endif
}

void SDC::DrawText(const wchar_t* text, const SRect* rect, UINT flags, SFontRecord* font, COLORREF colour,
                   int transparentBackground, COLORREF background, BOOL shadow) {
  if (!rect || !m_surface || !font) return;
  const double w = rect->Width();
  const double h = rect->Height();
  if (!(w > 0 && h > 0 && w <= kMaxTextExtent && h <= kMaxTextExtent)) return;
  const double s = m_scale;

  SRect device = *rect;
  ToDevice(device);
  SRect r;
  SRect::Snap(&device, 1, r);
  const int rw = static_cast<int>(r.Width());
  const int rh = static_cast<int>(r.Height());
  if (rw <= 0 || rh <= 0) return;

  // Small opaque texts share one scratch surface. It is made at the scale of
  // the context that first needs it, so a context of a larger scale makes a
  // larger one rather than cutting its text off.
  std::unique_ptr<SRenderingCore> own;
  SRenderingCore* scratch = nullptr;
  if (!m_mirrored && transparentBackground == 0 && rw <= kScratchWidth * s && rh <= kScratchHeight * s) {
    scratch = sdcinternal::SharedTextScratch();
    if (scratch && (scratch->GetWidth() < rw || scratch->GetHeight() < rh)) {
      delete scratch;
      scratch = nullptr;
    }
    if (!scratch) {
      scratch = new SRenderingCore(static_cast<int>(kScratchWidth * s), static_cast<int>(kScratchHeight * s), FALSE);
      sdcinternal::SetSharedTextScratch(scratch);
    }
  } else {
    own = std::make_unique<SRenderingCore>(rw, rh, FALSE);
    scratch = own.get();
  }

  // The translation of scrolled content, in whole pixels.
  double ox = 0, oy = 0;
  if (m_origin.x < 0 || m_origin.y < 0) {
    ox = std::trunc(m_origin.x * s);
    oy = std::trunc(m_origin.y * s);
  }

  scratch->ResetClip();
  if (transparentBackground == 1)
    scratch->DrawSurfaceAt(static_cast<SRenderingCore*>(m_surface), 0, 0, ox + r.left, oy + r.top, rw, rh);
  else
    scratch->FillRoundRect(0, 0, rw, rh, background, 0, 0);

  const wchar_t* shown = text ? text : L"";
  if (*shown) {
    if (shadow) {
      const COLORREF shade = (colour & 0xFFFFFF) == kWhite ? kBlack : kWhite;
      PutText(scratch, shown, SRect::FromEdges(s, s, rw + s, rh + s), flags, font, shade, rw);
    }
#ifdef OLVO_TEXT_AUDIT
    const bool audit = STextAudit::IsEnabled();
#else
    const bool audit = false;
#endif
    SRect glyphs;
    bool ellipsized = false;
    std::vector<int> lineStarts;
    PutText(scratch, shown, SRect::FromEdges(0, 0, rw, rh), flags, font, colour, rw, audit ? &glyphs : nullptr,
            &ellipsized, audit ? &lineStarts : nullptr);
    if (audit) {
      AuditText(shown, SRect::FromEdges(std::trunc(r.left), std::trunc(r.top), std::trunc(r.left) + rw,
                                        std::trunc(r.top) + rh),
                glyphs, ellipsized, lineStarts, ox, oy);
    }
  }

  if (ox != 0 || oy != 0) m_surface->Translate(ox, oy);
  m_surface->PaintSurface(scratch, std::trunc(r.left), std::trunc(r.top), rw, rh, 0, 1, 0, 1.0);
  if (ox != 0 || oy != 0) m_surface->Translate(-ox, -oy);
}

void SDC::DrawTextInRect(int fontId, const wchar_t* text, const SRect* rect, UINT flags, COLORREF colour,
                         int transparentBackground, COLORREF background, BOOL shadow) {
  DrawText(text, rect, flags, GetFont(fontId), colour, transparentBackground, background, shadow);
}

SRect SDC::CalcTextRect(const wchar_t* text, const SRect* rect, UINT flags, SFontRecord* font, BOOL inPixels) {
  if (!text || !*text || !rect || !(rect->Width() > 0) || !(rect->Height() > 0) || !font) return SRect();
  SScaledFont* scaled = CreateScaledFont(font, 0.0);
  if (!scaled) return SRect();
  const double left = std::trunc(rect->left);
  const double top = std::trunc(rect->top);
  // The layout breaks and cuts the text in pixels: a rectangle in design
  // units is as many pixels as the font's scale makes it.
  const double units = inPixels ? 1.0 : font->scale;
  const int width = static_cast<int>(std::trunc((std::trunc(rect->right) - left) * units));
  const int height = static_cast<int>(std::trunc((std::trunc(rect->bottom) - top) * units));
  int textWidth = 0, textHeight = 0;
  if (!textengine::MeasureText(scaled, CString(text), flags | DT_CALCRECT, width, height, false, textWidth,
                               textHeight))
    return SRect();
  double w = textWidth + 1;
  double h = textHeight + 1;
  if (!inPixels) {
    w /= font->scale;
    h /= font->scale;
  }
  return SRect::FromEdges(left, top, left + w, top + h);
}

double FitLineHeight(const wchar_t* text, SFontRecord* font, double atLeast, bool centred) {
  if (text == nullptr || *text == 0 || font == nullptr) return atLeast;
  SScaledFont* scaled = CreateScaledFont(font, 0.0);
  const double s = font->scale > 0 ? font->scale : 1.0;
  double line = 0, inkTop = 0, inkBottom = 0;
  if (scaled == nullptr || !textengine::MeasureLine(scaled, CString(text), line, inkTop, inkBottom)) return atLeast;
  // A pixel of a glyph's edge past the box is its antialiasing, not a cut.
  const double bleed = s;
  if (!centred) {
    const double needed = std::max(line, inkBottom - bleed);
    return std::max(atLeast, std::ceil(needed / s));
  }
  // Placed as the drawing places a centred line: its top at half the spare
  // room, rounded down.
  constexpr double kMostGrowth = 64;
  for (double grown = 0; grown <= kMostGrowth; grown += 2) {
    const double h = std::round((atLeast + grown) * s);
    const double top = std::floor((h - line) / 2);
    if (top + inkTop >= -bleed && top + inkBottom <= h + bleed) return atLeast + grown;
  }
  return atLeast + kMostGrowth;
}

SRect SDC::MeasureText(int fontId, const wchar_t* text, const SRect* rect, UINT flags, BOOL inPixels) {
  return CalcTextRect(text, rect, flags, GetFont(fontId), inPixels);
}
