/*
 * Draws a frame of eight pictures around a panel, in a popup or a shadow style. OnCreate loads the
 * set that m_popupStyle selects, and OnDraw hands it to SDC together with the panel's whole area.
 * Before OnCreate has run there is no set and nothing is drawn.
 */
#include "framework/SMainPanel.h"

#include "framework/SDC.h"
#include "framework/SImage.h"
#include "framework/SWindowAgent.h"

namespace {

// The position in the list is the index in SFrameImageSet::images, so both lists must keep the
// same order: the top row, the two sides, then the bottom row, each from left to right.
const wchar_t* const kPopupPictures[SFrameImageSet::kCount] = {
    L"\\res\\Window\\Popup\\pop_up_window_left_top.png",     L"\\res\\Window\\Popup\\pop_up_window_middle_top.png",
    L"\\res\\Window\\Popup\\pop_up_window_right_top.png",    L"\\res\\Window\\Popup\\pop_up_window_left_middle.png",
    L"\\res\\Window\\Popup\\pop_up_window_right_middle.png", L"\\res\\Window\\Popup\\pop_up_window_left_bottom.png",
    L"\\res\\Window\\Popup\\pop_up_window_bottom_middle.png", L"\\res\\Window\\Popup\\pop_up_window_right_bottom.png",
};

const wchar_t* const kShadowPictures[SFrameImageSet::kCount] = {
    L"\\res\\Window\\bg\\bg_shadow_left_top.png",     L"\\res\\Window\\bg\\bg_shadow_top_middle.png",
    L"\\res\\Window\\bg\\bg_shadow_right_top.png",    L"\\res\\Window\\bg\\bg_shadow_left_middle.png",
    L"\\res\\Window\\bg\\bg_shadow_right_middle.png", L"\\res\\Window\\bg\\bg_shadow_left_bottom.png",
    L"\\res\\Window\\bg\\bg_shadow_bottom_middle.png", L"\\res\\Window\\bg\\bg_shadow_right_bottom.png",
};

}  // namespace

SMainPanel::~SMainPanel() {
  // Release comes first, while the set still exists; the unique_ptr then deletes the set itself.
  if (m_frameImages) m_frameImages->Release();
}

const wchar_t* const* SMainPanel::FramePicturePaths(BOOL popupStyle) {
  return popupStyle ? kPopupPictures : kShadowPictures;
}

void SMainPanel::OnCreate() {
  if (m_acceptDrops) {
    if (SWindowAgent* agent = GetFrameAgent()) agent->RegisterDropTarget();
  }
  // So a change of m_popupStyle after the first OnCreate does not change the pictures.
  if (m_frameImages) return;  // a set that is loaded stays
  m_frameImages = std::make_unique<SFrameImageSet>();
  const wchar_t* const* paths = FramePicturePaths(m_popupStyle);
  for (int i = 0; i < SFrameImageSet::kCount; ++i)
    m_frameImages->images[i] = SImage::LoadFromFile(SImage::ResolvePath(paths[i], 0));
}

void SMainPanel::OnDraw(SDC* dc) {
  if (!m_frameImages) return;
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  SDC::DrawFrameImage(*m_frameImages, dc, SPoint(area.left, area.top), SSize(area.Width(), area.Height()));
}
