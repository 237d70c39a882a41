#pragma once
// Two widgets that draw pictures their owners load and keep: SStaticImage
// draws one picture at its own size or stretched over the widget; SCable
// draws the USB cable of the home views as a strip of a given length, a
// repeated middle piece followed by the end piece. Neither owns its
// pictures. User-interface thread only.
#include <vector>

#include "framework/SWindowBase.h"
#include "olvo/cstring.h"

class SDC;
class SImage;

class SStaticImage : public SWindowBase {
 public:
  SStaticImage() = default;
  ~SStaticImage() override { image = nullptr; }
  SStaticImage(const SStaticImage&) = delete;
  SStaticImage& operator=(const SStaticImage&) = delete;

  CString GetClassName() const override { return L"SStaticImage"; }

  SImage* image = nullptr;  // not owned; null draws nothing
  int stretch = 0;          // 1: stretched over the widget; else its own size

 protected:
  void OnDraw(SDC* dc) override;
  // Pictures are always ready to draw, so there is nothing to drop; and a
  // shown picture does not lay the widget out again.
  void OnVisibleChanged(BOOL visible) override { (void)visible; }
};

class SCable : public SWindowBase {
 public:
  SCable() = default;
  ~SCable() override {
    endImage = nullptr;
    tileImage = nullptr;
  }
  SCable(const SCable&) = delete;
  SCable& operator=(const SCable&) = delete;

  // Where the tiles of a strip of `length` go when its end piece is
  // `endWidth` wide and its tile `tileWidth` (logical pixels): from 0 while
  // before the end piece, each at the whole part of the previous one plus
  // the tile's width, but always at least one pixel further on (a tile of a
  // double-resolution set can be half a pixel wide).
  static std::vector<int> TilePositions(double length, double endWidth, double tileWidth);

  SImage* endImage = nullptr;   // not owned
  SImage* tileImage = nullptr;  // not owned
  int length = 0;

 protected:
  // Without both pictures nothing is drawn.
  void OnDraw(SDC* dc) override;
};
