#include "framework/controls/SDialogTitleBar.h"

#include "framework/SDC.h"
#include "framework/STextFormat.h"

namespace {

const wchar_t* const kClosePictures[3] = {
    L"\\res\\Window\\Popup\\popup_window_close_nor.png",
    L"\\res\\Window\\Popup\\popup_window_close_over.png",
    L"\\res\\Window\\Popup\\popup_window_close_click.png",
};

constexpr int kTitleFont = 115;
constexpr UINT kTitleFormat = DT_WORD_ELLIPSIS | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;

}  // namespace

void SDialogCloseButton::SetImages(SImage* normal, SImage* hover, SImage* pressed) {
  m_images[0] = normal;
  m_images[1] = hover;
  m_images[2] = pressed;
  Invalidate();
}

void SDialogCloseButton::OnDraw(SDC* dc) {
  SImage* image = pressed ? m_images[2] : hover ? m_images[1] : m_images[0];
  if (image == nullptr) return;
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const SSize size(area.Width(), area.Height());
  dc->DrawImage(&size, image, SPoint(area.left, area.top), 0, 0);
}

void SDialogCloseButton::OnMouseEnter() {
  SButton::OnMouseEnter();
  Invalidate();
}

void SDialogCloseButton::OnMouseLeave() {
  SButton::OnMouseLeave();
  Invalidate();
}

const wchar_t* const* SDialogTitleBar::ClosePicturePaths() { return kClosePictures; }

BOOL SDialogTitleBar::Create(SWindowBase* parent, const SMargin* margin) {
  const SSize size(0, kHeight);
  if (!SWindowBase::Create(parent, L"DialogTitleBar", margin, &size, TRUE, TRUE)) return FALSE;
  m_closeButton.SetImages(m_closeImages[0].get(), m_closeImages[1].get(), m_closeImages[2].get());
  const SMargin closeMargin(-1, -1, 8, -1);
  const SSize closeSize(17, 17);
  m_closeButton.Create(this, L"CloseButton", &closeMargin, &closeSize, TRUE);
  m_closeButton.SetVisible(m_closeShown);
  return TRUE;
}

void SDialogTitleBar::SetTitle(const CString& title) {
  m_title = title;
  Invalidate();
}

void SDialogTitleBar::OnCreate() {
  for (int i = 0; i < 3; ++i) m_closeImages[i].reset(SImage::LoadFromFile(SImage::ResolvePath(kClosePictures[i], 0)));
}

void SDialogTitleBar::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, kBarColour, 20);
  const SRect text = SRect::FromEdges(area.left + 10, area.top, area.right - 90, area.bottom);
  dc->DrawTextInRect(kTitleFont, m_title, &text, kTitleFormat, 0xFFFFFF, 1, kBarColour, FALSE);
}
