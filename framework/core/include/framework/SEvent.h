#pragma once
// The record every mouse handler of a widget receives: the position in the
// receiving widget's coordinates and, for a wheel turn, the signed wheel
// delta (120 a notch, positive away from the user). Made on the stack by
// the sender; a handler passing it to a child copies it and converts the
// point.
#include "framework/SGeometry.h"

class SEvent {
 public:
  SEvent() = default;
  virtual ~SEvent() = default;
  SEvent(const SEvent&) = default;
  SEvent& operator=(const SEvent&) = default;

  SPoint point;
  SRect rect;  // not filled by the frame's mouse events
  double delta = 0;
};
