#pragma once
// IRendering on cairo. Owns one cairo surface and one context: an image
// surface of its own (back buffers, snapshots, scratch buffers, decoded
// pictures) or a window onto a rectangle of another core's surface, which
// must outlive it. Used by one thread at a time; no lock.
#include "framework/IRendering.h"

class SRenderingCore : public IRendering {
 public:
  // A surface of its own, ARGB32 with `alpha` TRUE, else RGB24.
  SRenderingCore(int width, int height, BOOL alpha);
  // That rectangle of the parent's surface, sharing its pixels.
  SRenderingCore(SRenderingCore* parent, double x, double y, double width, double height);
  // Takes over a surface made elsewhere (a decoded picture).
  explicit SRenderingCore(cairo_surface_t* adopted);
  ~SRenderingCore() override;
  SRenderingCore(const SRenderingCore&) = delete;
  SRenderingCore& operator=(const SRenderingCore&) = delete;

  void DrawSurface(SRenderingCore* surface, double x, double y, double width, double height,
                   int smooth) override;
  void DrawSurfaceFit(SRenderingCore* surface, double x, double y, double width, double height,
                      double sourceWidth, double sourceHeight, int smooth, int pad) override;
  void PaintSurface(SRenderingCore* surface, double x, double y, double width, double height, int smooth,
                    int replace, int circle, double alpha) override;
  void PaintSurfaceAt(SRenderingCore* surface, double x, double y, int smooth, int replace, int circle,
                      double alpha) override;
  void PaintSurfaceRect(SRenderingCore* surface, double x, double y, double width, double height,
                        double sourceWidth, double sourceHeight, int smooth, int replace, int circle,
                        double alpha, double diameter) override;
  void Translate(double dx, double dy) override;
  void Rotate(double degrees) override;
  void Scale(double sx, double sy) override;
  void FillRoundRect(double x, double y, double width, double height, COLORREF colour, double lineWidth,
                     double radius) override;
  void FillCircle(double x, double y, double width, double height, COLORREF colour) override;
  void ClearRect(double x, double y, double width, double height) override;
  void FillGradientRoundRect(double x, double y, double width, double height, COLORREF first,
                             COLORREF second, int vertical, double radius) override;
  void DrawLine(double x1, double y1, double x2, double y2, double lineWidth, COLORREF colour) override;
  void FillPolygon(int x1, int y1, int x2, int y2, int x3, int y3, COLORREF colour) override;
  void Flush() override;
  void PushGroup() override;
  void PopGroup() override;
  void ClipRect(double x, double y, double width, double height) override;
  void ResetClip() override;
  void SetBaseClip(const std::vector<cairo_rectangle_t>& rects) override;
  cairo_t* GetDC() override { return m_cr; }
  void DrawText(const wchar_t* text, SFontRecord* font, double x, double y) override;
  void DrawSurfaceAt(SRenderingCore* surface, double destX, double destY, double sourceX, double sourceY,
                     double width, double height) override;
  void Transform() override;
  void Save() override;
  void Restore() override;

  cairo_surface_t* GetSurface() const { return m_surface; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  BOOL HasClip() const { return m_clipSet; }

 private:
  void SetColour(COLORREF colour);
  void RoundRectPath(double x, double y, double width, double height, double radius);
  void RestoreStoredClip();
  // cairo's clip reset to the base clip.
  void ResetToBaseClip();
  // Clips to the current path, paints the source at (x, y), resets the clip.
  void PaintIntoPath(SRenderingCore* surface, double x, double y, int smooth, double alpha);

  cairo_t* m_cr = nullptr;                // owned
  cairo_surface_t* m_surface = nullptr;  // owned
  int m_width = 0;
  int m_height = 0;
  double m_clipX = 0, m_clipY = 0, m_clipWidth = 0, m_clipHeight = 0;
  BOOL m_clipSet = FALSE;
  std::vector<cairo_rectangle_t> m_baseClip;  // device pixels; empty: none
};
