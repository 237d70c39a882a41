// olvo-res-painter OUTPUT_FOLDER
// Draws every picture of the programs into OUTPUT_FOLDER/res. A picture
// whose path holds "\image" also gets its double-resolution copy, the path
// with "\image" replaced by "\image\WQXGA" at twice the pixels, which the
// picture loader prefers at a display scale of 2.0.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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

bool Paint(const respainter::Picture& picture, const std::filesystem::path& file, int factor) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width * factor, picture.height * factor);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, factor, factor);
  picture.draw(cr);
  cairo_destroy(cr);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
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
