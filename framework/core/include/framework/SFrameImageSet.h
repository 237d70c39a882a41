#pragma once
// Up to eight pictures that draw a border, a shadow or a stretchable face
// around or across a rectangle of any size (SDC::DrawFrameImage). Corners
// keep their own size; edges are drawn across the remaining length.
//
//   index  eight pieces        three pieces   one piece
//   0      left top corner     left end       the picture
//   1      top edge            middle
//   2      right top corner    right end
//   3      left edge
//   4      right edge
//   5      left bottom corner
//   6      bottom edge
//   7      right bottom corner
//
// The pictures belong to the set's owner, which calls Release.
class SImage;

class SFrameImageSet {
 public:
  static constexpr int kCount = 8;

  SFrameImageSet() = default;
  SFrameImageSet(SImage* leftTop, SImage* top, SImage* rightTop, SImage* left, SImage* right,
                 SImage* leftBottom, SImage* bottom, SImage* rightBottom);

  // Deletes every picture and empties the set.
  void Release();
  // Releases a set made with new, deletes it and leaves null; null stays.
  static void Delete(SFrameImageSet*& set);

  SImage* images[kCount] = {};
};
