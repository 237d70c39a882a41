#pragma once
// A loaded picture: its pixels as a premultiplied cairo surface, the scale
// it was authored for (2.0 for a double-resolution copy) and an id that
// caches of rendered pictures key on. Pictures live under the folder "res"
// of the program's folder and are named by relative paths such as
// "\res\tooltip\tooltip_left_top.png"; the backslashes become "/" here, once.
//
// Loading is safe on any thread; drawing (SDC) is for the thread that owns
// the drawing context.
#include <cairo.h>

#include <cstddef>

#include "olvo/cstring.h"
#include "olvo/types.h"

class SRenderingCore;

// The outcome of resolving a picture path: the full path (empty when no
// file was found) and the scale of the copy that was found.
struct SResolvedPath {
  double scale = 1.0;
  CString path;
};

class SImage {
 public:
  virtual ~SImage();
  SImage(const SImage&) = delete;
  SImage& operator=(const SImage&) = delete;

  // With `absolute` 0 the path is taken below the program's folder. At the
  // display scale 2.0 a copy whose path has every "\image" replaced by
  // "\image\WQXGA" (case-sensitive) is preferred and drawn at scale 2.0.
  static SResolvedPath ResolvePath(const CString& relativePath, int absolute);
  // A new picture owned by the caller, or null when the file is missing or
  // is no picture.
  static SImage* LoadFromFile(const SResolvedPath& path);
  // A picture decoded from bytes (scale 1.0). Bytes that are no picture
  // give a picture without size, which draws nothing.
  static SImage* LoadFromStream(const void* data, size_t size);
  // Takes over a premultiplied ARGB32 image surface (pictures made in code).
  static SImage* FromSurface(cairo_surface_t* surface, double scale);

  // The folder pictures are looked up under: the folder of the running
  // program unless set (an installation with pictures elsewhere, tests).
  static CString GetProgramFolder();
  static void SetProgramFolder(const CString& folder);

  int GetWidth() const;   // pixels, 0 without a picture
  int GetHeight() const;  // pixels
  // The size the picture is drawn at: pixels divided by its scale.
  double GetLogicalWidth() const { return GetWidth() / scale; }
  double GetLogicalHeight() const { return GetHeight() / scale; }
  // Null for a picture that did not decode.
  SRenderingCore* GetSurface() const { return m_surface; }
  UINT64 GetId() const { return m_id; }
  // Mirrors the pixels left to right in place (a picture for right-to-left
  // layouts). The picture gets a new id, so no cache keeps the unmirrored
  // rendering. A picture without pixels stays as it is.
  void FlipHorizontally();

  // Kept for callers that share a picture; pixels are always ready to draw.
  int useCachedBitmap = 1;
  double scale = 1.0;

 private:
  explicit SImage(SRenderingCore* surface);
  SRenderingCore* m_surface = nullptr;  // owned
  UINT64 m_id = 0;
};
