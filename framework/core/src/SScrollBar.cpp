/*
 * Paints a scroll bar from back to front: the track gradient, an arrow triangle at each end, then
 * the thumb as a grey rounded rectangle with a lighter one inset by 1, so the grey remains as its
 * border. Orientation picks the axis for each step, and the base's drag state picks the thumb's
 * fill.
 */
#include "framework/SScrollBar.h"

#include "framework/SDC.h"
#include "framework/SScrollBarFactory.h"

SScrollBarBase* SScrollBarFactory::CreateScrollBar() { return new SScrollBar(); }

void SScrollBar::OnDraw(SDC* dc) {
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  const int w = static_cast<int>(own.Width());
  const int h = static_cast<int>(own.Height());
  const BOOL vertical = IsVertical();

  if (vertical) {
    dc->FillGradient(&own, 0xC7BDB4, 0xA99E96, 0, 0);
  } else {
    dc->FillGradient(&own, 0xD7D7D7, 0xB9B9BA, 1, 0);
  }

  // Fixed offsets from the bar's ends; they do not follow the thickness.
  constexpr COLORREF kArrow = 0x96887B;
  if (vertical) {
    dc->FillTriangle(3, 14, 11, 14, 7, 8, kArrow);
    dc->FillTriangle(3, h - 14, 11, h - 14, 7, h - 8, kArrow);
  } else {
    dc->FillTriangle(14, 3, 14, 11, 8, 7, kArrow);
    dc->FillTriangle(w - 14, 3, w - 14, 11, w - 8, 7, kArrow);
  }

  SRect outer = GetThumbRect();
  if (vertical) {
    // Moves only the near long side, so a strip of track stays visible beside the thumb.
    outer.left += 1;
  } else {
    outer.top += 1;
  }
  dc->FillRoundRect(&outer, 0x999999, 5);
  const SRect inner = SRect::FromEdges(outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1);
  const COLORREF first = IsDragging() ? 0xD6D6D6 : 0xF4F4F4;
  const COLORREF second = IsDragging() ? 0xEAEAEA : 0xFEFEFE;
  dc->FillGradient(&inner, first, second, vertical ? 0 : 1, 4);
}
