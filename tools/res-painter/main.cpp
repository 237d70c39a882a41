// olvo-res-painter OUTPUT_FOLDER
// Draws every picture of the programs into OUTPUT_FOLDER/res. A picture
// whose path holds "\image" also gets its double-resolution copy, the path
// with "\image" replaced by "\image\WQXGA" at twice the pixels, which the
// picture loader prefers at a display scale of 2.0.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Pictures.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// An icon file of one 32-bit image: the directory entry, a bitmap header of
// twice the height (colour rows then the mask's), the rows bottom-up as
// straight BGRA, and an all-clear mask (the alpha decides).
cairo_status_t WriteIcon(cairo_surface_t* surface, const std::filesystem::path& file) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (pixels == nullptr || w > 256 || h > 256) return CAIRO_STATUS_INVALID_SIZE;
  std::vector<unsigned char> out;
  auto put16 = [&](unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](unsigned v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const unsigned maskStride = ((static_cast<unsigned>(w) + 31) / 32) * 4;
  const unsigned imageBytes = 40 + static_cast<unsigned>(w * h * 4) + maskStride * static_cast<unsigned>(h);
  put16(0);
  put16(1);  // an icon
  put16(1);  // one image
  out.push_back(static_cast<unsigned char>(w == 256 ? 0 : w));
  out.push_back(static_cast<unsigned char>(h == 256 ? 0 : h));
  out.push_back(0);  // no palette
  out.push_back(0);
  put16(1);   // planes
  put16(32);  // bits per pixel
  put32(imageBytes);
  put32(6 + 16);  // the image follows the directory
  put32(40);
  put32(static_cast<unsigned>(w));
  put32(static_cast<unsigned>(h * 2));
  put16(1);
  put16(32);
  put32(0);  // no compression
  put32(static_cast<unsigned>(w * h * 4));
  put32(0);
  put32(0);
  put32(0);
  put32(0);
  for (int y = h - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];  // premultiplied ARGB in native order
      const unsigned a = p >> 24;
      auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      out.push_back(static_cast<unsigned char>(straight(p & 0xFF)));
      out.push_back(static_cast<unsigned char>(straight((p >> 8) & 0xFF)));
      out.push_back(static_cast<unsigned char>(straight((p >> 16) & 0xFF)));
      out.push_back(static_cast<unsigned char>(a));
    }
  }
  out.insert(out.end(), maskStride * static_cast<size_t>(h), 0);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return CAIRO_STATUS_WRITE_ERROR;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && written ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool Paint(const respainter::Picture& picture, const std::filesystem::path& file, int factor) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width * factor, picture.height * factor);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, factor, factor);
  picture.draw(cr);
  cairo_destroy(cr);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const cairo_status_t status = file.extension() == ".ico" ? WriteIcon(surface, file)
                                                            : cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "olvo-res-painter: cannot write %s: %s\n", file.c_str(), cairo_status_to_string(status));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: olvo-res-painter OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::set<std::string> seen;
  int failures = 0;
  for (const respainter::Picture& picture : respainter::AllPictures()) {
    if (!seen.insert(picture.path).second) {
      std::fprintf(stderr, "olvo-res-painter: %s is listed twice\n", picture.path.c_str());
      ++failures;
      continue;
    }
    const std::string relative = ReplaceAll(picture.path, "\\", "/");
    if (!Paint(picture, out / relative.substr(1), 1)) ++failures;
    if (picture.path.find("\\image") != std::string::npos) {
      const std::string doubled = ReplaceAll(ReplaceAll(picture.path, "\\image", "\\image\\WQXGA"), "\\", "/");
      if (!Paint(picture, out / doubled.substr(1), 2)) ++failures;
    }
  }
  cairo_debug_reset_static_data();
  return failures == 0 ? 0 : 1;
}
