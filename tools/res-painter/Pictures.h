#pragma once
// The pictures of the res folder: where each one goes and how it is drawn.
// Paths are written as the programs name them ("\res\tooltip\x.png");
// the painter turns the separators into "/" when it writes the files.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace respainter {

struct Picture {
  std::string path;
  int width = 0;   // logical size; the double-resolution copy has twice the pixels
  int height = 0;
  // Draws at the logical size; the context is already scaled for a copy.
  std::function<void(cairo_t*)> draw;
};

std::vector<Picture> AllPictures();

}  // namespace respainter
