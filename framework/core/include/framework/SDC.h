#pragma once
// The drawing context widgets paint through: one rendering surface, the
// scale from widget units to surface pixels, the rectangle of the widget
// being drawn (the content rectangle) and right-to-left mirroring. A frame's
// back buffer is one of these with the frame's native window as its window;
// UpdateLayeredWindow shows it there.
//
// The composing part of the context that the widget tree needs: surfaces,
// coordinates, clipping, clearing and presenting. User-interface thread.
#include "framework/SGeometry.h"
#include "olvo/types.h"

class IRendering;
class SDC;

// Sees the composed frame picture before it is shown (a dimmed frame
// paints its dim layer over it).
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
};

class SDC {
 public:
  // `window`: the native window a back buffer is shown in, null otherwise.
  SDC(int opaque, IPresentWindow* window);
  virtual ~SDC();
  SDC(const SDC&) = delete;
  SDC& operator=(const SDC&) = delete;

  // A surface for the logical rectangle at the current scale (null: empty),
  // snapped outwards to whole pixels. Format 1 has an alpha channel.
  void Create(const SRect* requested, int format);
  // A surface of that many pixels; format 1 with an alpha channel (and the
  // context no longer opaque), 0 without.
  void CreateSurface(int format, int width, int height);

  // Logical to pixels, relative to the content rectangle (mirrored: to its
  // right edge).
  void ToDevice(SRect& rect) const;
  void ToDevice(SPoint& point) const;
  // Clips the surface to a rectangle given in pixels of the traversal's
  // root; stays until the surface's clip is reset.
  void ClipRect(const SRect& rect);
  // Clears a logical rectangle to transparent (null: nothing).
  void ClearRect(const SRect* rect);
  // Shows a back buffer in its window; with `filter` the picture is copied
  // first and the copy goes through the draw filter.
  void UpdateLayeredWindow(BOOL filter);

  IRendering* GetSurface() const { return m_surface; }
  IPresentWindow* GetWindow() const { return m_window; }
  void SetDrawFilter(SDrawFilterDelegate* filter) { m_drawFilter = filter; }

  const SRect& GetRect() const { return m_rect; }
  const SMargin& GetMargin() const { return m_margin; }
  const SRect& GetContentRect() const { return m_contentRect; }
  void SetContentRect(const SRect& rect) { m_contentRect = rect; }
  SPoint GetOrigin() const { return m_origin; }
  void SetOrigin(const SPoint& origin) { m_origin = origin; }
  double GetWidth() const { return m_width; }
  double GetHeight() const { return m_height; }
  int IsOpaque() const { return m_opaque; }
  double GetScale() const { return m_scale; }
  void SetScale(double scale) { m_scale = scale; }
  int GetAlpha() const { return m_alpha; }
  void SetAlpha(int alpha) { m_alpha = alpha; }
  BOOL IsMirrored() const { return m_mirrored; }
  void SetMirrored(BOOL mirrored) { m_mirrored = mirrored; }
  int GetDepth() const { return m_depth; }
  void SetDepth(int depth) { m_depth = depth; }

 private:
  // Runs `draw` inside the translation of a negative scroll origin.
  template <class F>
  void WithOrigin(F&& draw);

  SRect m_rect;
  SMargin m_margin;
  IRendering* m_surface = nullptr;  // owned
  SDrawFilterDelegate* m_drawFilter = nullptr;
  IPresentWindow* m_window = nullptr;
  SRect m_contentRect;
  double m_width = 0;
  double m_height = 0;
  SPoint m_origin;
  int m_opaque;
  int m_alpha = 255;
  double m_scale = 1.0;
  int m_depth = 1;
  BOOL m_mirrored = FALSE;
};
