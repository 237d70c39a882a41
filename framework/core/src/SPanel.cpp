/*
 * Fills a panel's whole area with its background colour; the title bar fills white instead and
 * answers hit tests as a window caption.
 */
#include "framework/SPanel.h"

#include "framework/SDC.h"

void SPanel::DrawBackground(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, m_backgroundColor, 0);
}

void SPanel::OnDraw(SDC* dc) { DrawBackground(dc); }

void STitleBar::DrawBackground(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
}

LRESULT STitleBar::OnNcHitTest(SEvent* event) {
  (void)event;
  return HTCAPTION;
}
