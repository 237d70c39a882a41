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

const wchar_t* const* SDialogTitleBar::ClosePicturePaths() { return kClosePictures; }

BOOL SDialogTitleBar::Create(SWindowBase* parent, const SMargin* margin) {
  const SSize size(0, kHeight);
  if (!SWindowBase::Create(parent, L"DialogTitleBar", margin, &size, TRUE, TRUE)) return FALSE;
  m_closeButton.backgroundColor = kBarColour;
  m_closeButton.SetImage(0, m_closeImages[0].get(), m_closeImages[1].get(), m_closeImages[2].get(), nullptr);
  const SMargin closeMargin(-1, -1, 8, -1);
  const SSize closeSize(17, 17);
  m_closeButton.Create(this, L"CloseButton", &closeMargin, &closeSize);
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
  // The text takes a copy of the bar under it as its background: a unit
  // off the top and the bottom, the copy stays clear of the rounded ends'
  // edge pixels, which would turn dark in it.
  const SRect text = SRect::FromEdges(area.left + 10, area.top + 1, area.right - 90, area.bottom - 1);
  dc->DrawTextInRect(kTitleFont, m_title, &text, kTitleFormat, 0xFFFFFF, 1, kBarColour, FALSE);
}
