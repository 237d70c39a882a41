#include "framework/SToolTipContent.h"

#include "framework/SDC.h"
#include "framework/SShadowTooltipPanel.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipPanel.h"
#include "framework/SToolTipWindow.h"

SToolTipContent::~SToolTipContent() {
  if (SToolTipWindow* window = SToolTipWindow::PeekInstance()) window->ForgetContent(this);
}

SToolTipPanel* SToolTipContent::CreatePanel() { return new SToolTipPanel(); }

CString SShadowToolTipContentBase::GetTypeName() const {
  switch (m_type) {
    case kNormal:
      return L"TOOLTIP_TYPE_NORMAL";
    case kCenterAligned:
      return L"TOOLTIP_TYPE_CENTER_ALIGNED";
    case kLeftAligned:
      return L"TOOLTIP_TYPE_LEFT_ALIGNED";
    case kRightAligned:
      return L"TOOLTIP_TYPE_RIGHT_ALIGNED";
    default:
      return CString();
  }
}

SToolTipPanel* TarnicToolTipContent::CreatePanel() { return new SShadowTooltipPanel(GetType(), m_formatFlags); }

SToolTipPanel* SAutoToolTipContent::CreatePanel() { return new SShadowTooltipPanel(GetType(), 0); }

void SAutoToolTipContent::Update() {
  SWindowBase* owner = GetOwner();
  if (owner == nullptr) return;
  SRect area;
  owner->GetRect(area, kSpaceLocal, TRUE);
  const SRect box(0, 0, 1000, 1000);
  SRect measured;
  if (m_fontId != nullptr) {
    measured = SDC::MeasureText(*m_fontId, GetText(), &box, 0, FALSE);
  } else {
    // Without a font nothing is measured: the tip is not needed.
    measured = SDC::CalcTextRect(GetText(), &box, 0, owner->GetInheritedFont(), FALSE);
  }
  const int need = static_cast<int>(measured.Width() + m_extraWidth);
  if (area.Width() >= need) {
    owner->SetToolTipFlag(FALSE);
    return;
  }
  if (m_formatFlags == nullptr) {
    owner->SetToolTipFlag(TRUE);
    return;
  }
  // An owner that wraps its text shows all of it; one that cuts it gets an
  // ellipsis and the tip.
  if ((*m_formatFlags & DT_WORDBREAK) != 0 && (*m_formatFlags & DT_SINGLELINE) == 0) return;
  owner->SetToolTipFlag(TRUE);
  *m_formatFlags |= DT_WORD_ELLIPSIS;
}

void SWindowBase::SetToolTipContent(SToolTipContent* content) {
  if (content == m_toolTipContent) return;
  SToolTipContent* old = m_toolTipContent;
  m_toolTipContent = content;
  delete old;  // takes itself out of the tool-tip window first
  if (content == nullptr) return;
  SToolTipWindow::GetInstance();  // widgets with tips reach it from now on
  content->SetOwner(this);
  content->Update();
}
