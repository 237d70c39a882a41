/*
 * Loads pictures into cairo surfaces and wraps them in SImage objects, each with an id of its own.
 * ResolvePath turns a relative name into an existing file and its scale, preferring the
 * double-size variant on a large display; LoadFromFile takes that result. Files and memory streams
 * are both decoded by gdk-pixbuf and converted by SurfaceFromPixbuf. The id counter is atomic and
 * the program folder is guarded by a lock.
 */
#include "framework/SImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "framework/SDisplayScale.h"
#include "framework/SRenderingCore.h"
#include "olvo/mutex.h"

namespace {

// Ids key the caches of rendered pictures, so they must never repeat: a
// repeat would show one file's thumbnail for another.
std::atomic<UINT64> g_nextId{1};

olvo::Mutex g_folderLock;
CString g_programFolder OLVO_GUARDED_BY(g_folderLock);  // empty: the executable's folder

bool Exists(const CString& path) {
  struct stat st;
  return !path.IsEmpty() && ::stat(path.ToUtf8().c_str(), &st) == 0;
}

CString ExecutableFolder() {
  char buffer[PATH_MAX];
  // readlink does not terminate the string, so one byte is held back for the zero written below.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return CString();
  buffer[n] = '\0';
  CString path = CString::FromUtf8(buffer);
  const int slash = path.ReverseFind(L'/');
  return slash >= 0 ? path.Left(slash) : path;
}

// Copies a decoded picture into a premultiplied ARGB32 surface, the layout
// cairo draws from.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The loop below reads three or four one-byte channels per pixel, so other layouts are refused.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by each side's own stride, since either may pad its rows beyond width times
    // the pixel size.
    const guchar* s = src + static_cast<size_t>(y) * srcStride;
    auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int x = 0; x < width; ++x, s += channels) {
      const uint32_t a = hasAlpha ? s[3] : 255;
      // Cairo expects colour already multiplied by alpha; adding 127 rounds to nearest. A value of
      // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      const uint32_t r = (s[0] * a + 127) / 255;
      const uint32_t g = (s[1] * a + 127) / 255;
      const uint32_t b = (s[2] * a + 127) / 255;
      d[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Tells cairo that the pixels were written behind its back, so that it drops anything cached
  // from them.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

SImage::SImage(SRenderingCore* surface) : m_surface(surface), m_id(g_nextId.fetch_add(1)) {}

// The image owns its rendering core, so the pointer given to the constructor must not be deleted
// elsewhere.
SImage::~SImage() { delete m_surface; }

void SImage::FlipHorizontally() {
  cairo_surface_t* surface = m_surface ? m_surface->GetSurface() : nullptr;
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  // Only the formats with 32 bits per pixel pass, because the reversal below swaps whole uint32_t
  // values.
  if (!data || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) return;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    std::reverse(row, row + width);
  }
  cairo_surface_mark_dirty(surface);
  // The pixels changed, so a new id keeps caches from serving the unflipped picture.
  m_id = g_nextId.fetch_add(1);
}

int SImage::GetWidth() const { return m_surface ? m_surface->GetWidth() : 0; }
int SImage::GetHeight() const { return m_surface ? m_surface->GetHeight() : 0; }

CString SImage::GetProgramFolder() {
  {
    olvo::MutexLock lock(g_folderLock);
    if (!g_programFolder.IsEmpty()) return g_programFolder;
  }
  return ExecutableFolder();
}

void SImage::SetProgramFolder(const CString& folder) {
  olvo::MutexLock lock(g_folderLock);
  g_programFolder = folder;
}

// A non-zero absolute uses the path as given, without the program folder. If no file exists, the
// result's path stays empty, which LoadFromFile answers with null.
SResolvedPath SImage::ResolvePath(const CString& relativePath, int absolute) {
  SResolvedPath result;
  // The rule on "\image" is written for backslash paths: apply it to the
  // given path (never to the folder it is put under) and turn the
  // separators into "/" afterwards.
  CString path = relativePath;
  path.Replace(L'/', L'\\');
  const CString base = absolute == 0 ? GetProgramFolder() : CString();
  if (GetUIScale() >= 1.5) {
    CString doubled = path;
    // "/image/a.png" becomes "\image\WQXGA\a.png" here. If the path has no "\image" or the larger
    // file is missing, the plain path is tried next and the result keeps its default scale.
    if (doubled.Replace(L"\\image", L"\\image\\WQXGA") > 0) {
      doubled.Replace(L'\\', L'/');
      doubled = base + doubled;
      if (Exists(doubled)) {
        result.scale = 2.0;
        result.path = doubled;
        return result;
      }
    }
  }
  path.Replace(L'\\', L'/');
  path = base + path;
  if (Exists(path)) result.path = path;
  return result;
}

SImage* SImage::LoadFromFile(const SResolvedPath& path) {
  if (path.path.IsEmpty()) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.path.ToUtf8().c_str(), &error);
  if (error) g_error_free(error);
  if (!pixbuf) return nullptr;
  cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf);
  // The pixels were copied into the surface, so the pixbuf can go whether or not the conversion
  // worked.
  g_object_unref(pixbuf);
  if (!surface) return nullptr;
  SImage* image = new SImage(new SRenderingCore(surface));
  image->scale = path.scale;
  return image;
}

// Unlike LoadFromFile, this returns an object even when decoding fails; it then has no surface and
// reports a width and height of 0.
SImage* SImage::LoadFromStream(const void* data, size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = data && size > 0 &&
            gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, nullptr);
  // Close comes first in the expression so that it runs even after a failed write: gdk-pixbuf
  // wants a loader closed before its last reference goes.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  cairo_surface_t* surface = nullptr;
  if (ok) {
    // The loader owns this pixbuf, so it is converted before the loader is released and is not
    // unreferenced here.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) surface = SurfaceFromPixbuf(pixbuf);
  }
  g_object_unref(loader);
  return new SImage(surface ? new SRenderingCore(surface) : nullptr);
}

SImage* SImage::FromSurface(cairo_surface_t* surface, double scale) {
  if (!surface) return nullptr;
  SImage* image = new SImage(new SRenderingCore(surface));
  image->scale = scale;
  return image;
}
