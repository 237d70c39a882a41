#pragma once
// What a list or a combo box reported to its delegate, in order.
#include <vector>

#include "framework/controls/ISelectItemDelegate.h"

namespace controlstest {

class SelectRecorder : public ISelectItemDelegate {
 public:
  void SelectItem_Selected(SWindowBase* sender, int index) override {
    senders.push_back(sender);
    indices.push_back(index);
  }
  std::vector<SWindowBase*> senders;
  std::vector<int> indices;
};

}  // namespace controlstest
