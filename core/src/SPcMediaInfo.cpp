#include "core/SPcMediaInfo.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "MediaProtection.h"
#include "devicecontroller/MediaParser.h"
#include "devicecontroller/SMediaInfo.h"
#include "framework/SImage.h"
#include "framework/SItemData.h"
#include "tarnic/Log.h"

namespace {

// The tag names a reader may give that become text fields of the same name.
const std::set<CString>& TextProperties() {
  static const std::set<CString> names{L"Album",         L"AlbumArtist", L"AlbumID", L"Artist",
                                       L"Composer",      L"FileTypeString", L"Genre", L"Rating",
                                       L"Title",         L"TrackNo",     L"URL",     L"Year"};
  return names;
}

// The file-system fields, from the file as opened: nothing when it does not
// open or is no regular file (a folder or a device is no music file; a pipe
// would block the open without O_NONBLOCK).
void AddFileFields(const CString& path, SItem& row) {
  const std::string native = path.ToUtf8();
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  const bool isFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!isFile) return;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(native), error);
  if (error) full = native;
  row.SetValue(L"FilePath", CString::FromUtf8(full.string()));
  row.SetValue(L"FileName", CString::FromUtf8(full.filename().string()));
  row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(st.st_size)));
  row.SetValue(L"DateModified", SItemData(static_cast<UINT64>(st.st_mtim.tv_sec)));
  row.SetValue(L"DateAdded", SItemData(static_cast<UINT64>(std::time(nullptr))));
}

// The first embedded cover of the file, decoded from the reader's base64
// text; empty without one.
std::vector<uint8_t> ReadCoverBytes(const CString& path) {
  std::vector<uint8_t> bytes;
  struct stat st {};
  if (stat(path.ToUtf8().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return bytes;
  MediaParser parser;
  parser.Option(L"Cover_Data", L"base64");
  if (!parser.Open(path.str())) return bytes;
  std::wstring text = parser.Get(MediaStream::General, 0, L"Cover_Data");
  parser.Close();
  // Several covers are listed one after another, separated by " / ".
  const size_t end = text.find(L" / ");
  if (end != std::wstring::npos) text.resize(end);
  std::string ascii;
  ascii.reserve(text.size());
  for (wchar_t c : text) {
    if (c > 0x7F) return bytes;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty()) return bytes;
  gsize length = 0;
  guchar* decoded = g_base64_decode(ascii.c_str(), &length);
  if (decoded != nullptr) bytes.assign(decoded, decoded + length);
  g_free(decoded);
  return bytes;
}

}  // namespace

void SPcMediaInfo::BuildRow(const CString& path, const std::map<CString, CString>& properties, SItem& row) {
  AddFileFields(path, row);
  for (const auto& [name, text] : properties) {
    if (TextProperties().count(name) != 0) {
      row.SetValue(name, SItemData(text));
    } else if (name == L"Bitrate") {
      if (text == L"0") continue;
      SItemData value;
      value.SetInt(static_cast<int>(std::wcstol(text.GetString(), nullptr, 10)));
      row[name] = value;
    } else if (name == L"PlayLength") {
      // The reader's text is kept for every format, the MP4 family too: no
      // other source of the playing time exists for files on the PC.
      row.SetValue(name, SItemData(text == L"0" ? CString() : text));
    }
  }
  if (olvo::core::IsProtectedContent(path)) {
    SItemData value;
    value.SetInt(1);
    row.SetValue(L"Drmproperty", value);
  }
}

void SPcMediaInfo::CreateItemFromFile(const CString& path, SItem& row) {
  MediaProperties properties;
  properties.filePath = path;
  SMediaInfo::ReadMusicProperties(properties);
  BuildRow(path, properties.values, row);
}

namespace {

// How far down the loader has decoded the picture: the loaders of
// gdk-pixbuf accept a picture cut short and leave its missing rows blank,
// so a cover counts only when every row was decoded.
void OnAreaUpdated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer bottom) {
  int* reached = static_cast<int*>(bottom);
  *reached = std::max(*reached, y + height);
}

// A JPEG whose last scan does not end in the end-of-image marker was cut
// short; its loader would fill the missing part with grey. Scan data never
// holds the marker (a 0xFF there is always followed by 0x00 or a restart).
bool JpegCutShort(const uint8_t* p, size_t size) {
  if (size < 2 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < size; ++i) {
    if (p[i] == 0xFF && p[i + 1] == 0xDA) lastScan = i;
  }
  if (lastScan == 0) return true;
  for (size_t i = lastScan + 2; i + 1 < size; ++i) {
    if (p[i] == 0xFF && p[i + 1] == 0xD9) return false;
  }
  return true;
}

// The decoded picture, owned by the caller; null when the bytes are no
// picture or are cut short.
GdkPixbuf* DecodeWhole(const void* data, size_t size) {
  if (JpegCutShort(static_cast<const uint8_t*>(data), size)) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  int bottom = 0;
  g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &bottom);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error) != 0;
  g_clear_error(&error);
  ok = gdk_pixbuf_loader_close(loader, &error) != 0 && ok;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr && bottom >= gdk_pixbuf_get_height(pixbuf)) {
    g_object_ref(pixbuf);
  } else {
    pixbuf = nullptr;
  }
  g_signal_handlers_disconnect_by_data(loader, &bottom);
  g_object_unref(loader);
  return pixbuf;
}

// An opaque copy: the colour of each pixel is kept and its transparency
// dropped, as a picture without an alpha channel has it.
GdkPixbuf* OpaqueCopy(GdkPixbuf* source) {
  if (!gdk_pixbuf_get_has_alpha(source)) return GDK_PIXBUF(g_object_ref(source));
  const int w = gdk_pixbuf_get_width(source);
  const int h = gdk_pixbuf_get_height(source);
  GdkPixbuf* copy = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  if (copy == nullptr) return nullptr;
  const int inChannels = gdk_pixbuf_get_n_channels(source);
  const int inStride = gdk_pixbuf_get_rowstride(source);
  const int outStride = gdk_pixbuf_get_rowstride(copy);
  const guchar* in = gdk_pixbuf_read_pixels(source);
  guchar* out = gdk_pixbuf_get_pixels(copy);
  for (int y = 0; y < h; ++y) {
    const guchar* src = in + static_cast<ptrdiff_t>(y) * inStride;
    guchar* dst = out + static_cast<ptrdiff_t>(y) * outStride;
    for (int x = 0; x < w; ++x, src += inChannels, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return copy;
}

// The opaque pixbuf as a cairo picture.
SImage* ToImage(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int outStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const guchar* src = in + static_cast<ptrdiff_t>(y) * inStride;
    auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y) * outStride);
    for (int x = 0; x < w; ++x, src += channels) {
      dst[x] = 0xFF000000u | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  return SImage::FromSurface(surface, 1.0);
}

}  // namespace

SImage* SPcMediaInfo::DecodeCover(const void* data, size_t size, int width, int height) {
  if (data == nullptr || size == 0 || width <= 0 || height <= 0) return nullptr;
  GdkPixbuf* decoded = DecodeWhole(data, size);
  if (decoded == nullptr) return nullptr;
  GdkPixbuf* opaque = OpaqueCopy(decoded);
  g_object_unref(decoded);
  if (opaque == nullptr) return nullptr;
  const int sw = gdk_pixbuf_get_width(opaque);
  const int sh = gdk_pixbuf_get_height(opaque);
  const double scale = std::min(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
  const int dw = std::clamp(static_cast<int>(std::lround(sw * scale)), 1, width);
  const int dh = std::clamp(static_cast<int>(std::lround(sh * scale)), 1, height);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(opaque, dw, dh, GDK_INTERP_BILINEAR);
  g_object_unref(opaque);
  if (scaled == nullptr) return nullptr;
  SImage* image = ToImage(scaled);
  g_object_unref(scaled);
  return image;
}

SImage* SPcMediaInfo::LoadThumbnail(const CString& path, int width, int height) {
  if (path.IsEmpty() || width <= 0 || height <= 0) return nullptr;
  const std::vector<uint8_t> cover = ReadCoverBytes(path);
  if (cover.empty()) return nullptr;
  SImage* image = DecodeCover(cover.data(), cover.size(), width, height);
  if (image == nullptr) TLOG(2, L"cover of %s does not decode", path);
  return image;
}
