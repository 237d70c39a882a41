// Pictures and framed pictures of the drawing context.
#include <cmath>
#include <memory>
#include <utility>

#include "SDCInternal.h"
#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SFrameImageSet.h"
#include "framework/SImage.h"
#include "framework/SRenderingCore.h"

// The slots run row by row without a centre: 0 to 2 are the top row, 3 and 4 the left and right
// sides, 5 to 7 the bottom row. DrawFrameImage picks pictures by these indices.
SFrameImageSet::SFrameImageSet(SImage* leftTop, SImage* top, SImage* rightTop, SImage* left, SImage* right,
                               SImage* leftBottom, SImage* bottom, SImage* rightBottom)
    : images{leftTop, top, rightTop, left, right, leftBottom, bottom, rightBottom} {}

// The set owns its pictures, so one picture must not stand in two slots: only the slot being
// deleted is cleared, and the second would be deleted again. Calling this twice is harmless, as
// the slots are null by then.
void SFrameImageSet::Release() {
  for (SImage*& image : images) {
    delete image;
    image = nullptr;
  }
}

void SFrameImageSet::Delete(SFrameImageSet*& set) {
  if (set == nullptr) return;
  set->Release();
  delete set;
  set = nullptr;
}

// Works out the target size in device pixels, then takes the cheapest way to paint it: a plain
// copy when no scaling or turning is needed, otherwise a scaled paint. A null `size` means the
// picture's own size, which depends on both its scale and the context's.
void SDC::DrawImage(const SSize* size, SImage* image, const SPoint& position, int rotation, int extend) {
  if (!image || !m_surface) return;
  SRenderingCore* picture = image->GetSurface();
  const double iw = image->GetWidth();
  const double ih = image->GetHeight();
  if (!picture || iw <= 0 || ih <= 0) return;
  const double d = m_scale;
  const double k = image->scale > 0 ? image->scale : 1.0;

  bool hasSize = true;
  SSize drawSize;
  if (size)
    drawSize = SSize(size->width * d, size->height * d);
  else if (d != 1.0)
    drawSize = SSize(iw / k * d, ih / k * d);
  else
    hasSize = false;
  // A target that matches the picture pixel for pixel needs no resampling, for example 40 pixels
  // of scale 2 in a context of scale 2.
  if (hasSize && drawSize.width == iw && drawSize.height == ih) hasSize = false;
  const SSize wh = hasSize ? drawSize : SSize(iw, ih);
  if (wh.width <= 0 || wh.height <= 0) return;

  const SRect r = ToDeviceRect(position, wh);
  // Stays in force until the function returns, so it is undone only after each branch has restored
  // the surface state.
  OriginTranslation origin(*this, false);
  // Extending matters only when the picture is scaled. This branch comes first and does not apply
  // `rotation`.
  if (extend == 1 && hasSize) {
    m_surface->Save();
    m_surface->DrawSurfaceFit(picture, r.left, r.top, wh.width, wh.height, iw, ih, 1, 1);
    m_surface->Restore();
  } else if (!hasSize && rotation <= 0) {
    m_surface->PaintSurfaceAt(picture, r.left, r.top, 0, 0, 0, 1.0);
  } else {
    m_surface->Save();
    if (rotation > 0) {
      const double cx = r.left + wh.width * 0.5;
      const double cy = r.top + wh.height * 0.5;
      // Turns about the centre of the target: the last translation acts on the picture first,
      // moving that centre to the origin before the rotation.
      m_surface->Translate(cx, cy);
      m_surface->Rotate(rotation);
      m_surface->Translate(-cx, -cy);
    }
    m_surface->PaintSurfaceRect(picture, r.left, r.top, wh.width, wh.height, iw, ih, 1, 0, 0, 1.0, -1);
    m_surface->Restore();
  }
}

void SDC::DrawImageExtended(SImage* image, const SPoint& position, const SSize& size) {
  DrawImage(&size, image, position, 0, 1);
}

void SDC::DrawImageRotated(SImage* image, const SPoint& position, int rotation, const SSize* size) {
  DrawImage(size, image, position, rotation, 0);
}

namespace {

SSize LogicalSize(const SImage* image) {
  return image ? SSize(image->GetLogicalWidth(), image->GetLogicalHeight()) : SSize();
}

// Paints the picture stretched over the pixels [x, x + width) x [0, height)
// of `cr`. Its edge pixels are carried outward instead of fading into
// transparency as a scaled picture's edges otherwise do: slices that meet
// at a whole pixel then leave no half-covered column between them.
void PaintSlice(cairo_t* cr, SImage* image, double x, double width, double height) {
  if (image == nullptr || width <= 0 || height <= 0) return;
  SRenderingCore* picture = image->GetSurface();
  if (picture == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cairo_get_target(picture->GetDC()));
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_matrix_t toPicture;
  // A pattern matrix leads from the target back to the picture, hence the inverted ratio. With a
  // picture 10 wide, a slice 40 wide and x = 100, target column 120 reads picture column (120 -
  // 100) * 10 / 40 = 5.
  cairo_matrix_init_scale(&toPicture, image->GetWidth() / width, image->GetHeight() / height);
  cairo_matrix_translate(&toPicture, -x, 0);
  cairo_pattern_set_matrix(pattern, &toPicture);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source(cr, pattern);
  // The padded pattern has no end of its own; this rectangle alone keeps it within the slice.
  cairo_rectangle(cr, x, 0, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

}  // namespace

// Chooses among three layouts by which slots are filled: a single picture, a row of three, or a
// frame of corners and edges.
void SDC::DrawFrameImage(const SFrameImageSet& set, SDC* destination, const SPoint& position, const SSize& size) {
  if (!destination) return;
  SImage* const* in = set.images;
  bool restEmpty = true;
  for (int i = 1; i < SFrameImageSet::kCount; ++i) restEmpty = restEmpty && !in[i];
  // A lone first picture is drawn at its own size; `size` has no part in it.
  if (in[0] && restEmpty) {
    destination->DrawImage(nullptr, in[0], position, 0, 0);
    return;
  }

  const bool threePiece = in[0] && in[1] && in[2] && !in[3] && !in[4] && !in[5] && !in[6] && !in[7];
  if (threePiece) {
    // Drawn off-screen and composed, so that a right-to-left destination
    // gets the whole face mirrored.
    if (size.width <= 0 || size.height <= 0) return;
    SDC face(0, nullptr);
    face.SetScale(destination->GetScale());
    const SRect whole(0, 0, size.width, size.height);
    face.Create(&whole, 1);
    if (destination->IsMirrored()) face.GetSurface()->Transform();
    // Laid out in the face's pixels, the two joins on whole pixels.
    const double s = face.GetScale();
    const double width = size.width * s;
    const double height = size.height * s;
    // At scale 1.5, a face 100 wide with ends 5 wide gives width 150, left = round(7.5) = 8 and
    // right = 150 - 8 = 142, so the middle covers 134 pixels.
    const double left = std::round(LogicalSize(in[0]).width * s);
    const double right = std::round(width - std::round(LogicalSize(in[2]).width * s));
    cairo_t* cr = static_cast<SRenderingCore*>(face.GetSurface())->GetDC();
    PaintSlice(cr, in[0], 0, left, height);
    PaintSlice(cr, in[2], right, width - right, height);
    // Ends that meet or overlap leave no room for a middle.
    if (right > left) PaintSlice(cr, in[1], left, right - left, height);
    destination->DrawDC(nullptr, &face, 0, 0, position.x, position.y, 0, 0, 1.0);
    return;
  }

  SImage* p[SFrameImageSet::kCount];
  // Swapped in a copy, since the set is const and may be drawn again on a destination that is not
  // mirrored.
  for (int i = 0; i < SFrameImageSet::kCount; ++i) p[i] = in[i];
  if (destination->IsMirrored()) {
    std::swap(p[0], p[2]);
    std::swap(p[3], p[4]);
    std::swap(p[5], p[7]);
  }
  const double x = position.x, y = position.y, w = size.width, h = size.height;
  const SSize lt = LogicalSize(p[0]), rt = LogicalSize(p[2]), lb = LogicalSize(p[5]), rb = LogicalSize(p[7]);
  // Corners keep their own logical size and are anchored to the outer corners of the frame.
  if (p[0]) destination->DrawImage(nullptr, p[0], SPoint(x, y), 0, 0);
  if (p[2]) destination->DrawImage(nullptr, p[2], SPoint(x + w - rt.width, y), 0, 0);
  if (p[5]) destination->DrawImage(nullptr, p[5], SPoint(x, y + h - lb.height), 0, 0);
  if (p[7]) destination->DrawImage(nullptr, p[7], SPoint(x + w - rb.width, y + h - rb.height), 0, 0);

  // Edges fill what the corners leave; a frame smaller than its corners has
  // no edges.
  auto edge = [destination](SImage* image, const SPoint& at, const SSize& extent) {
    if (image && extent.width > 0 && extent.height > 0) destination->DrawImage(&extent, image, at, 0, 1);
  };
  const SSize left = LogicalSize(p[3]), right = LogicalSize(p[4]), top = LogicalSize(p[1]),
              bottom = LogicalSize(p[6]);
  // Each edge is shortened by the two corners it runs between: in a frame 100 high with corners 10
  // high, the left edge starts at y + 10 and is 80 high. The centre is not painted.
  edge(p[3], SPoint(x, y + lt.height), SSize(left.width, h - lt.height - lb.height));
  edge(p[4], SPoint(x + w - right.width, y + rt.height), SSize(right.width, h - rt.height - rb.height));
  edge(p[1], SPoint(x + lt.width, y), SSize(w - lt.width - rt.width, top.height));
  edge(p[6], SPoint(x + lb.width, y + h - bottom.height), SSize(w - lb.width - rb.width, bottom.height));
}
