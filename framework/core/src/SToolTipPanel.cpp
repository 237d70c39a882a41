#include "framework/SToolTipPanel.h"

#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"

namespace {
constexpr int kTipFont = 112;
}

SToolTipPanel::SToolTipPanel() {
  // Without a font of its own the panel would inherit none from the
  // tool-tip window and measure and draw nothing.
  SetOwnFont(GetFont(kTipFont));
}

SRect SToolTipPanel::GetOwnerScreenRect() {
  SWindowBase* owner = m_content != nullptr ? m_content->GetOwner() : nullptr;
  if (owner == nullptr) return SRect();
  SRect r;
  owner->GetRect(r, kSpaceScreen, TRUE);
  return r;
}

SRect SToolTipPanel::GetPlacement(const SPoint& cursor, const SRect& bounds) {
  if (m_content == nullptr) return SRect();
  const double s = GetScaleFactor();
  SFontRecord* font = GetInheritedFont();
  if (font != nullptr) CreateScaledFont(font, s);  // measured with the font the tip is drawn with
  const SRect start(0, 0, 500, 20);
  SRect text = SDC::CalcTextRect(m_content->GetText(), &start, DT_CENTER | DT_VCENTER | DT_SINGLELINE, font, TRUE);
  const double w = text.Width() + 12 * s;
  const double h = text.Height() + 4 * s;
  double x = cursor.x + 3 * s;
  double y = cursor.y + 15 * s;
  if (x + w > bounds.right) x = bounds.right - w;
  if (y + h > bounds.bottom) y = bounds.bottom - h;
  // Measured in pixels already: the size is not multiplied by the scale.
  return SRect::FromEdges(x, y, x + w, y + h);
}

void SToolTipPanel::DrawBackground(SDC* dc) {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, 0x000000, 0);
  const SRect inner = SRect::FromEdges(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  dc->FillRoundRect(&inner, 0x00E1FFFF, 0);
}

void SToolTipPanel::OnDraw(SDC* dc) {
  DrawBackground(dc);
  if (m_content == nullptr || m_content->GetText().IsEmpty()) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->DrawText(m_content->GetText(), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetInheritedFont(), 0x000000, 1, 0,
               FALSE);
}
