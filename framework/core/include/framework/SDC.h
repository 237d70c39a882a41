#pragma once
// The drawing context every widget paints through. It owns one rendering
// surface and maps drawing calls from logical widget units to surface
// pixels: scale, the rectangle of the widget being drawn (the content
// rectangle), a scroll origin and right-to-left mirroring. Contexts are the
// back buffer of a frame, off-screen snapshots, sub-contexts sharing the
// pixels of a rectangle of another context, and scratch copies.
//
// Colours are COLORREF words whose top byte is a transparency: an opaque
// colour replaces what it covers, any other is drawn over it. Radii and line
// widths are pixels, never scaled.
//
// User-interface thread only (or the one thread that owns a scratch
// context); nothing is locked.
#include <vector>

#include "framework/SGeometry.h"
#include "olvo/types.h"

class IRendering;
class SDC;
class SFontRecord;
class SFrameImageSet;
class SImage;

// Hooked into a back buffer by its frame: gets a copy of the finished
// picture to draw over before it is shown.
class SDrawFilterDelegate {
 public:
  virtual ~SDrawFilterDelegate() = default;
  virtual void DrawFilter(SDC* copy) = 0;
};

// The window a back buffer is shown in, as the window host provides it.
class IPresentWindow {
 public:
  virtual ~IPresentWindow() = default;
  // FALSE once the native window is gone.
  virtual BOOL HasHandle() = 0;
  // Shows `picture` (width x height pixels) in the window. Opaque pictures
  // replace the window's pixels; the others are shown with their per-pixel
  // alpha times `constantAlpha`. FALSE when the window could not be drawn.
  virtual BOOL Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) = 0;
  // Only `parts` (pixels) of the picture changed since it was last shown.
  virtual BOOL PresentPart(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha,
                           const std::vector<SRect>& parts) {
    (void)parts;
    return Present(picture, width, height, opaque, constantAlpha);
  }
};

class SDC {
 public:
  // `opaque` 1: the surfaces made later default to no alpha channel.
  SDC(int opaque, IPresentWindow* window);
  virtual ~SDC();
  SDC(const SDC&) = delete;
  SDC& operator=(const SDC&) = delete;

  // --- Surfaces -----------------------------------------------------------
  // A surface covering `requested` (null: empty) at the current scale,
  // snapped outward to whole pixels. Format 1 has an alpha channel.
  void Create(const SRect* requested, int format);
  // Replaces the surface by one of that size in pixels.
  void CreateSurface(int format, int width, int height);
  // A context over that rectangle (logical units of this one) sharing this
  // context's pixels; owned by the caller, which must delete it first.
  SDC* CreateSubDC(double x, double y, double width, double height);

  // --- Coordinates ----------------------------------------------------------
  SPoint GetOrigin() const { return m_origin; }
  void ToDevice(SRect& rect) const;
  void ToDevice(SPoint& point) const;
  // `size` is already in pixels.
  SRect ToDeviceRect(const SPoint& position, const SSize& size) const;

  // --- Composing, clipping, showing -----------------------------------------
  // Draws `source` at (x, y): at `size` (logical units) when given, rotated
  // by `rotation` degrees, shifted up/left by the pixel offset. `replace` 1
  // replaces the destination pixels.
  void DrawDC(const SSize* size, SDC* source, int replace, int rotation, double x, double y, double offsetX,
              double offsetY, double alpha);
  // Every pixel (and the alpha) of `source`, when it is a picture of this
  // one's size and format; FALSE, with nothing done, otherwise.
  BOOL CopyPictureFrom(const SDC& source);
  // A rectangle in pixels of the root of the paint traversal.
  void ClipRect(const SRect& rect);
  void ClearRect(const SRect* rect);
  // Shows a back buffer in its window; `filter` passes a copy through the
  // draw filter first.
  void UpdateLayeredWindow(BOOL filter);
  // The part (pixels) the next UpdateLayeredWindow may show alone, as the
  // only one repainted since the last; an empty rectangle shows the whole.
  void SetPresentedPart(const SRect& part);
  void SetPresentedParts(const std::vector<SRect>& parts) { m_presentedParts = parts; }
  // Paints only inside these whole pixels of the surface until set empty
  // again: every clip is within them, and the paint traversal skips the
  // widgets that lie outside (a repaint of the part of a picture that
  // changed; the rest of the surface keeps the last picture).
  void SetRepaintRegion(const std::vector<SRect>& pixels);
  const std::vector<SRect>& GetRepaintRegion() const { return m_repaintRegion; }
  // TRUE when `pixels` meets the repaint region (or none is set).
  BOOL MeetsRepaintRegion(const SRect& pixels) const;
  // FALSE when nothing drawn in `rect` (logical units, as the drawing calls
  // take it) can show: it lies wholly outside the clip. Content that draws
  // many rows skips those.
  BOOL MayShow(const SRect& rect);
  // TRUE when `pixels` lies within one part of the repaint region (or none
  // is set): all of it is painted.
  BOOL RepaintRegionCovers(const SRect& pixels) const;

  // --- Shapes ----------------------------------------------------------------
  void FillRoundRect(const SRect* rect, COLORREF colour, int radius);
  void StrokeRect(const SRect* rect, int lineWidth, COLORREF colour);
  // Always the dark grey 0x4F4F4F.
  void FillCircle(const SRect* rect);
  void FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, COLORREF colour);
  // Vertical 1: a gradient down the rectangle, else across it, running as
  // the rendering core's does: from `to` at the top (left) to `from` at the
  // bottom (right). Narrower than 5 pixels: nothing.
  void FillGradient(const SRect* rect, COLORREF from, COLORREF to, int vertical, int radius);

  // --- Text ------------------------------------------------------------------
  // The text rectangle is replaced by an opaque picture: the background
  // colour (or, with `transparentBackground` 1, the pixels that were there)
  // with the text over it. `shadow` adds a copy one unit right and down,
  // black under white text and white under any other. '&' is always text.
  void DrawText(const wchar_t* text, const SRect* rect, UINT flags, SFontRecord* font, COLORREF colour,
                int transparentBackground, COLORREF background, BOOL shadow);
  void DrawTextInRect(int fontId, const wchar_t* text, const SRect* rect, UINT flags, COLORREF colour,
                      int transparentBackground, COLORREF background, BOOL shadow);
  // The rectangle the text needs, one pixel wider and higher than its ink
  // extent; in logical units of the font's scale unless `inPixels`.
  static SRect CalcTextRect(const wchar_t* text, const SRect* rect, UINT flags, SFontRecord* font,
                            BOOL inPixels);
  static SRect MeasureText(int fontId, const wchar_t* text, const SRect* rect, UINT flags, BOOL inPixels);

  // --- Pictures -----------------------------------------------------------------
  // At `size` (logical units) or its natural size; `extend` 1 scales it
  // uniformly and repeats its edge pixels over the rest of the size.
  void DrawImage(const SSize* size, SImage* image, const SPoint& position, int rotation, int extend);
  void DrawImageExtended(SImage* image, const SPoint& position, const SSize& size);
  void DrawImageRotated(SImage* image, const SPoint& position, int rotation, const SSize* size);
  // Draws a one-, three- or eight-piece frame over the rectangle.
  static void DrawFrameImage(const SFrameImageSet& set, SDC* destination, const SPoint& position,
                             const SSize& size);

  // --- State -------------------------------------------------------------------
  IRendering* GetSurface() const { return m_surface; }
  const SRect& GetRect() const { return m_rect; }
  const SMargin& GetMargin() const { return m_margin; }
  const SRect& GetContentRect() const { return m_contentRect; }
  void SetContentRect(const SRect& rect) { m_contentRect = rect; }
  void SetOrigin(const SPoint& origin) { m_origin = origin; }
  double GetWidth() const { return m_width; }
  double GetHeight() const { return m_height; }
  int IsOpaque() const { return m_opaque; }
  int GetAlpha() const { return m_alpha; }
  void SetAlpha(int alpha) { m_alpha = alpha; }
  double GetScale() const { return m_scale; }
  void SetScale(double scale) { m_scale = scale; }
  int GetDepth() const { return m_depth; }
  void SetDepth(int depth) { m_depth = depth; }
  BOOL IsMirrored() const { return m_mirrored; }
  void SetMirrored(BOOL mirrored) { m_mirrored = mirrored; }
  IPresentWindow* GetWindow() const { return m_window; }
  void SetDrawFilter(SDrawFilterDelegate* filter) { m_drawFilter = filter; }

  // E: `rect` grown by this context's margins, scaled as `rect` relates to
  // the content size of the surface.
  SRect ExpandByMargin(const SRect& rect) const;

 private:
  class OriginTranslation;
  // Draws the text into the scratch context's rectangle `r` (pixels). Where
  // its glyphs went (scratch pixels, unclipped; empty when none were drawn),
  // whether the layout shortened it and where its second and later lines
  // begin (characters into the text) go to `glyphs`, `ellipsized` and
  // `lineStarts`.
  void PutText(IRendering* scratch, const wchar_t* text, SRect r, UINT flags, SFontRecord* font,
               COLORREF colour, int scratchWidth, SRect* glyphs = nullptr, bool* ellipsized = nullptr,
               std::vector<int>* lineStarts = nullptr) const;
  // Hands a drawn text to the text checks of test builds.
  void AuditText(const wchar_t* text, const SRect& textRect, const SRect& glyphs, bool ellipsized,
                 const std::vector<int>& lineStarts, double ox, double oy) const;

  SRect m_rect;
  SMargin m_margin;
  IRendering* m_surface = nullptr;  // owned
  SDrawFilterDelegate* m_drawFilter = nullptr;
  IPresentWindow* m_window = nullptr;
  SRect m_contentRect;
  std::vector<SRect> m_presentedParts;
  std::vector<SRect> m_repaintRegion;
  double m_width = 0;
  double m_height = 0;
  SPoint m_origin;
  int m_opaque = 0;
  int m_alpha = 255;
  double m_scale = 1.0;
  int m_depth = 1;
  BOOL m_mirrored = FALSE;
};
