/*
 * Sizes, places and paints the text of one tip inside the tip window. Placement measures the text
 * in screen pixels at the current scale and puts the box beside the cursor, whereas drawing works
 * in the panel's local units. Both read the text from the attached content, and without content
 * placement gives an empty rectangle and only the background is drawn.
 */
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
  // The flags match those of OnDraw, so the text is measured as the single line that is later
  // painted.
  const SRect text = MeasureTextPixels(SRect(0, 0, 500, 20), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Measured in pixels already: the size is not multiplied by the scale.
  return BesideCursor(cursor, bounds, text.Width() + 12 * s, text.Height() + 4 * s, s);
}

SRect SToolTipPanel::MeasureTextPixels(const SRect& box, UINT flags) {
  if (m_content == nullptr) return SRect();
  SFontRecord* font = GetInheritedFont();
  if (font != nullptr) CreateScaledFont(font, GetScaleFactor());
  return SDC::CalcTextRect(m_content->GetText(), &box, flags, font, TRUE);
}

SRect SToolTipPanel::BesideCursor(const SPoint& cursor, const SRect& monitor, double w, double h, double s) {
  double x = cursor.x + 3 * s;
  double y = cursor.y + 15 * s;
  // With a scale of 1, a cursor at 1900, a width of 100 and a right edge of 1920, x starts at 1903
  // and is pulled back to 1820.
  if (x + w > monitor.right) x = monitor.right - w;
  if (y + h > monitor.bottom) y = monitor.bottom - h;
  return SRect::FromEdges(x, y, x + w, y + h);
}

void SToolTipPanel::DrawBackground(SDC* dc) {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, 0x000000, 0);
  // The second fill is one unit smaller on each side, which leaves the first one showing as a
  // border.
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
