#pragma once
// Makes the bars of a scrollable view. The view owns its factory; a view
// that wants other bars puts another factory in its place before it is
// created. Holds nothing.
class SScrollBarBase;

class SScrollBarFactory {
 public:
  virtual ~SScrollBarFactory() = default;
  // A new bar, owned by the caller. The default makes an SScrollBar.
  virtual SScrollBarBase* CreateScrollBar();
};
