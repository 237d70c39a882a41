/*
 * Draws a change from one picture of a target to another. Draw asks Interpolate, which differs per
 * kind of transition, for a rectangle and an opacity for each picture, then paints the old picture
 * and the new one over it. The rectangles are fractions of the target's local area, and Compose
 * multiplies them by its size.
 */
#include "framework/SBasicTransition.h"

#include "framework/SDC.h"
#include "framework/SWindowBase.h"

namespace {

void Compose(SDC* dc, SDC* picture, const STransitionFrameState& state, double width, double height) {
  if (picture == nullptr || state.opacity <= 0.0) return;
  const SSize size(state.rect.Width() * width, state.rect.Height() * height);
  if (size.width <= 0 || size.height <= 0) return;
  dc->DrawDC(&size, picture, 0, 0, state.rect.left * width, state.rect.top * height, 0, 0, state.opacity);
}

}  // namespace

void SBasicTransition::Draw(SDC* dc, double progress, double value) {
  (void)progress;
  SAnimatable* target = GetTarget();
  if (dc == nullptr || target == nullptr) return;
  STransitionFrameState from;
  STransitionFrameState to;
  Interpolate(value, from, to);
  SRect area;
  target->GetRect(area, kSpaceLocal, TRUE);
  Compose(dc, GetFromPicture(), from, area.Width(), area.Height());
  Compose(dc, GetToPicture(), to, area.Width(), area.Height());
}

void SDissolveTransition::Interpolate(double v, STransitionFrameState& from, STransitionFrameState& to) {
  (void)from;
  to.opacity = v;
}

void SSlideTransition::Interpolate(double v, STransitionFrameState& from, STransitionFrameState& to) {
  if (m_fade) {
    from.opacity = 1.0 - v;
    to.opacity = v;
  }
  if (m_slide) {
    // At v = 0.25 the old picture spans 0.25 to 1.25 of the height and the new one 0.75 to 1.75,
    // so they move in opposite directions.
    from.rect = SRect::FromEdges(0, v, 1, 1 + v);
    to.rect = SRect::FromEdges(0, 1 - v, 1, 2 - v);
  }
}

void SZoomingTransition::Interpolate(double v, STransitionFrameState& from, STransitionFrameState& to) {
  const double s = 0.9 + 0.1 * v;
  if (m_oneSided) {
    // a + s is always 1, so the picture grows from the top right corner: at v = 0.5 it spans 0.05
    // to 1 across and 0 to 0.95 down.
    const double a = (1 - v) / 10;
    to.rect = SRect::FromEdges(a, 0, a + s, s);
    to.opacity = v;
    return;
  }
  from.rect = SRect::FromEdges(v / 20, v / 20, 1 - v / 20, 1 - v / 20);
  from.opacity = 1 - v;
  // Keeps the new picture centred while it grows from 0.05..0.95 to the full area.
  const double a = (1 - v) / 20;
  to.rect = SRect::FromEdges(a, a, a + s, a + s);
  to.opacity = v;
}
