#pragma once
// The owner of a scroll bar: told every time the bar's position changes.
class SScrollBarBase;

class IScrollBarDelegate {
 public:
  virtual ~IScrollBarDelegate() = default;
  // `position` is the new position, `range` the bar's range at that moment,
  // both in content units.
  virtual void ScrollBar_PositionChanged(SScrollBarBase* bar, double position, double range) = 0;
};
