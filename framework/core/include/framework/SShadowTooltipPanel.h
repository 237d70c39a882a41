#pragma once
// The panel of the shadow tips: a white balloon inside a shadow frame of
// nine pictures, with a tail under it for tips centred above a target.
// The text wraps beyond the content's maximum width; once a panel had to
// wrap, it keeps drawing with word breaks.
//
// User-interface thread only.
#include <memory>

#include "framework/SFrameImageSet.h"
#include "framework/SToolTipPanel.h"

class SImage;

class SShadowTooltipPanel : public SToolTipPanel {
 public:
  // The nine pictures in loading order: the eight frame pieces, then the tail.
  static const wchar_t* const kPicturePaths[9];

  SShadowTooltipPanel(int type, UINT formatFlags);
  ~SShadowTooltipPanel() override;

  SRect GetPlacement(const SPoint& cursor, const SRect& bounds) override;
  void DrawBackground(SDC* dc) override;

  int GetType() const { return m_type; }
  BOOL IsMultiLine() const { return m_multiLine; }

 protected:
  void OnDraw(SDC* dc) override;

 private:
  int m_type;
  UINT m_formatFlags;
  BOOL m_multiLine = FALSE;
  std::unique_ptr<SImage> m_pictures[9];
  SFrameImageSet m_frame;  // points into m_pictures
};
