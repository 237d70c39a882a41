#include "app/SMusicManagerDockView.h"

#include "framework/SDC.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kButtonStyle = 12;
constexpr COLORREF kFace = 0xF3F3F4;
constexpr COLORREF kTopLine = 0xEBE6E3;

// A button of the dock's style: the text is set while the button still
// fits itself to it, the creation size is the one that stays.
void MakeButton(TarnicButton& button, SWindowBase& panel, const wchar_t* name, const wchar_t* textKey, double left,
                IButtonDelegate* owner) {
  button.style = kButtonStyle;
  button.autoWidth = FALSE;
  button.SetStyle(AfxGetStrRes(textKey));
  const SMargin m(left, -1, -1, -1);
  const SSize s(SMusicManagerDockView::kButtonWidth, SMusicManagerDockView::kButtonHeight);
  button.Create(name, &panel, &m, &s);
  button.owner = owner;
}

}  // namespace

void SMusicManagerDockView::OnCreate() {
  const SMargin centred(-1, -1, -1, -1);
  const SSize panelSize(kButtonWidth, kButtonHeight);
  m_panel.Create(this, L"MusicManagerDockView ButtonPanel", &centred, &panelSize, TRUE);
  MakeButton(m_add, m_panel, L"Button Add", L"MNU_AddNewTracks", 0, this);
  // The names are the other way round from the texts; clicks are told
  // apart by the button objects.
  MakeButton(m_cancel, m_panel, L"Button Delete", L"MNU_Tovanta_Cancel", 0, this);
  m_cancel.SetVisible(FALSE);
  // Each button is as wide as its text needs, at least the design's width:
  // the delete button follows the cancel button, and the centred panel
  // takes the width of what it shows.
  MakeButton(m_delete, m_panel, L"Button Cancel", L"MNU_DeleteSelectedTracks", m_cancel.GetSize().width + kGap, this);
  m_delete.SetEnabled(FALSE);
  m_delete.SetVisible(FALSE);
  m_panel.SetSize(SSize(static_cast<int>(m_add.GetSize().width), kButtonHeight));
}

void SMusicManagerDockView::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, kFace, 0);
  const SRect line = SRect::FromEdges(area.left, area.top, area.right, area.top + 1);
  dc->FillRoundRect(&line, kTopLine, 0);
}

void SMusicManagerDockView::SetButtonMode(BOOL showAdd) {
  m_add.SetVisible(showAdd ? TRUE : FALSE);
  m_delete.SetVisible(showAdd ? FALSE : TRUE);
  m_cancel.SetVisible(showAdd ? FALSE : TRUE);
  const double width = showAdd ? m_add.GetSize().width
                               : m_cancel.GetSize().width + kGap + m_delete.GetSize().width;
  m_panel.SetSize(SSize(static_cast<int>(width), kButtonHeight));
  Invalidate();
}

void SMusicManagerDockView::Button_Clicked(SButton* button) {
  if (m_owner == nullptr) return;
  if (button == &m_delete) {
    m_owner->ConfirmDeleteFiles();
  } else if (button == &m_add) {
    m_owner->ShowAddFileDialog();
  } else if (button == &m_cancel) {
    m_owner->SetEditMode(FALSE, FALSE);
  }
}
