#pragma once
// Transitions that compose a widget from its old and new picture while an
// animation carries it: each kind works out where each picture goes and
// how opaque it is for the animation's eased value v (0 to 1), and the
// basic transition draws them. Placements are in units of the widget's own
// area: (0, 0, 1, 1) covers it exactly.
#include "framework/SAnimatable.h"
#include "framework/SGeometry.h"

// Where one picture goes and how opaque it is drawn.
struct STransitionFrameState {
  SRect rect{0, 0, 1, 1};
  double opacity = 1.0;
};

class SBasicTransition : public STransition {
 public:
  using STransition::STransition;

  // Draws the old picture, then the new one, into the target's area.
  void Draw(SDC* dc, double progress, double value) override;
  // Moves the two states (preset to the whole area, opaque) for value v.
  virtual void Interpolate(double value, STransitionFrameState& from, STransitionFrameState& to) = 0;
};

// The new picture fades in over the old one.
class SDissolveTransition : public SBasicTransition {
 public:
  using SBasicTransition::SBasicTransition;
  void Interpolate(double value, STransitionFrameState& from, STransitionFrameState& to) override;
};

// The old picture slides down out of the area while the new one slides up
// into it (slide), and/or they cross-fade (fade).
class SSlideTransition : public SBasicTransition {
 public:
  SSlideTransition(SDC* from, SDC* to, BOOL slide, BOOL fade) : SBasicTransition(from, to), m_slide(slide), m_fade(fade) {}
  void Interpolate(double value, STransitionFrameState& from, STransitionFrameState& to) override;

 private:
  BOOL m_slide;
  BOOL m_fade;
};

// Dialogs and menus zooming open and closed. Two-sided, the old picture
// shrinks to 90 % about its centre and fades out while the new one grows
// from 90 % and fades in; one-sided, only the new picture grows, anchored
// at the top-right corner.
class SZoomingTransition : public SBasicTransition {
 public:
  SZoomingTransition(SDC* from, SDC* to, bool oneSided) : SBasicTransition(from, to), m_oneSided(oneSided) {}
  void Interpolate(double value, STransitionFrameState& from, STransitionFrameState& to) override;

 private:
  bool m_oneSided;
};
