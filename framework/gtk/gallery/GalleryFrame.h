#pragma once
// A representative frame for looking at the desktop host by eye: a title
// band, buttons, a check box, text in several scripts and an endless
// animation (a sweeping progress bar and a spinner).
#include <memory>
#include <vector>

#include "framework/SFont.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"

namespace gallery {

class GalleryFrame : public SWindowFrame {
 public:
  GalleryFrame();
  ~GalleryFrame() override;

  // Makes the window at (x, y) (design size 560 x 400, following the
  // display scale), builds the widgets and starts the animation.
  BOOL CreateGallery(int x, int y);
  // Stops the animation, so that the picture holds still.
  void Freeze();

 protected:
  void OnClose() override;

 private:
  std::unique_ptr<SFontRecord> m_font;
  std::unique_ptr<SFontRecord> m_bold;
  std::vector<std::unique_ptr<SWindowBase>> m_widgets;
};

}  // namespace gallery
