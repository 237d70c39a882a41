#pragma once
// The drawing back end of the drawing context: every pixel a widget puts on
// the screen passes through one of these operations. Implemented on cairo
// by SRenderingCore.
//
// Colour words: red in the low byte, then green and blue; the top byte is a
// transparency (0 opaque, 255 invisible). An opaque colour replaces what it
// covers, alpha included; any other colour is drawn over it.
// Flags are ints: smooth 1 = good filter (else nearest), replace 1 = the
// source replaces the destination (else drawn over), circle non-zero = clip
// to a circle, vertical 1 = top to bottom (else left to right).
#include <cairo.h>

#include <vector>

#include "olvo/types.h"

class SRenderingCore;
class SFontRecord;

class IRendering {
 public:
  virtual ~IRendering() = default;

  // The source at the current origin (x and y are not used), its edges
  // extended over width x height.
  virtual void DrawSurface(SRenderingCore* surface, double x, double y, double width, double height,
                           int smooth) = 0;
  // The source scaled uniformly into the rectangle by the smaller ratio; the
  // rest of the rectangle repeats its edge pixels (pad 1) or the picture.
  virtual void DrawSurfaceFit(SRenderingCore* surface, double x, double y, double width, double height,
                              double sourceWidth, double sourceHeight, int smooth, int pad) = 0;
  // The source at its own size at (x, y), clipped to the rectangle (and the
  // stored clip) or to the circle inside it.
  virtual void PaintSurface(SRenderingCore* surface, double x, double y, double width, double height,
                            int smooth, int replace, int circle, double alpha) = 0;
  virtual void PaintSurfaceAt(SRenderingCore* surface, double x, double y, int smooth, int replace,
                              int circle, double alpha) = 0;
  // The source scaled to the rectangle; the transformation is left as it was.
  virtual void PaintSurfaceRect(SRenderingCore* surface, double x, double y, double width, double height,
                                double sourceWidth, double sourceHeight, int smooth, int replace, int circle,
                                double alpha, double diameter) = 0;
  virtual void Translate(double dx, double dy) = 0;
  virtual void Rotate(double degrees) = 0;
  virtual void Scale(double sx, double sy) = 0;
  // Line width 0 fills; any other width strokes only the outline.
  virtual void FillRoundRect(double x, double y, double width, double height, COLORREF colour,
                             double lineWidth, double radius) = 0;
  // A circle whose diameter is the width.
  virtual void FillCircle(double x, double y, double width, double height, COLORREF colour) = 0;
  // Fully transparent (black on a surface without alpha).
  virtual void ClearRect(double x, double y, double width, double height) = 0;
  // From the second colour at the top (left) to the first at the bottom (right).
  virtual void FillGradientRoundRect(double x, double y, double width, double height, COLORREF first,
                                     COLORREF second, int vertical, double radius) = 0;
  virtual void DrawLine(double x1, double y1, double x2, double y2, double lineWidth, COLORREF colour) = 0;
  virtual void FillPolygon(int x1, int y1, int x2, int y2, int x3, int y3, COLORREF colour) = 0;
  virtual void Flush() = 0;
  virtual void PushGroup() = 0;
  virtual void PopGroup() = 0;
  // Intersects the clip with the rectangle and remembers the rectangle.
  virtual void ClipRect(double x, double y, double width, double height) = 0;
  // Back to the base clip (none unless one is set).
  virtual void ResetClip() = 0;
  // Pixels of the surface (x, y, width, height each) outside which
  // nothing is drawn until the base clip is cleared (an empty list), the
  // clips above included: a repaint of part of a picture.
  virtual void SetBaseClip(const std::vector<cairo_rectangle_t>& rects) { (void)rects; }
  // The cairo context that draws on the surface.
  virtual cairo_t* GetDC() = 0;
  // One line of text in black with its baseline box at (x, y).
  virtual void DrawText(const wchar_t* text, SFontRecord* font, double x, double y) = 0;
  // Copies a block; the destination pixels, alpha included, are replaced.
  virtual void DrawSurfaceAt(SRenderingCore* surface, double destX, double destY, double sourceX,
                             double sourceY, double width, double height) = 0;
  // Right-to-left mirroring: afterwards x maps to width - x.
  virtual void Transform() = 0;
  virtual void Save() = 0;
  virtual void Restore() = 0;
};
