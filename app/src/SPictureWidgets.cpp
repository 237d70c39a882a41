/*
 * Draws a single picture, either at its own size or stretched over its control, and a horizontal
 * strip made of repeated tiles closed by an end piece. Images are borrowed, and a missing one
 * means nothing is drawn.
 */
#include "app/SPictureWidgets.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SImage.h"

void SStaticImage::OnDraw(SDC* dc) {
  if (image == nullptr) return;
  if (stretch == 1) {
    SRect own;
    GetRect(own, kSpaceLocal, TRUE);
    const SSize size(own.Width(), own.Height());
    dc->DrawImage(&size, image, SPoint(0, 0), 0, 0);
  } else {
    dc->DrawImage(nullptr, image, SPoint(0, 0), 0, 0);
  }
}

std::vector<int> SCable::TilePositions(double length, double endWidth, double tileWidth) {
  std::vector<int> positions;
  int x = 0;
  while (x < length - endWidth) {
    positions.push_back(x);
    // Rounding down makes tiles overlap rather than gap: length 100, end 10 and tile 30.5 give 0,
    // 30 and 60. The step of at least 1 ends the loop even for a zero-width tile.
    x = std::max(static_cast<int>(std::floor(x + tileWidth)), x + 1);
  }
  return positions;
}

void SCable::OnDraw(SDC* dc) {
  if (endImage == nullptr || tileImage == nullptr) return;
  const double endWidth = endImage->GetLogicalWidth();
  const SSize tile(tileImage->GetLogicalWidth(), tileImage->GetLogicalHeight());
  // Drawn larger than its pixels (the double scale), a tile's edges are
  // carried outward rather than fading: the tiles join without seams.
  for (int x : TilePositions(length, endWidth, tile.width)) dc->DrawImageExtended(tileImage, SPoint(x, 0), tile);
  const SSize end(endWidth, endImage->GetLogicalHeight());
  dc->DrawImage(&end, endImage, SPoint(length - endWidth, 0), 0, 0);
}
