#include "framework/SToolTipContent.h"

#include "framework/SShadowTooltipPanel.h"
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

void SAutoToolTipContent::Update() {}
