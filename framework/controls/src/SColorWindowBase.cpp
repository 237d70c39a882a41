/*
 * Paints the widget's whole local rectangle in its single colour.
 */
#include "framework/controls/SColorWindowBase.h"

#include "framework/SDC.h"

void SColorWindowBase::FillBackground(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, color, 0);
}
