#pragma once
// How a list reports the item the user chose: the combo box's drop-down
// list reports to its combo box, and a combo box to its owner.
class SWindowBase;

class ISelectItemDelegate {
 public:
  virtual ~ISelectItemDelegate() = default;
  // An item was chosen; -1: none (the list closed without a choice).
  virtual void SelectItem_Selected(SWindowBase* sender, int index) {
    (void)sender;
    (void)index;
  }
  // Reserved for a list that reports the row under the pointer; nothing
  // calls it.
  virtual void SelectItem_Changed(int index) { (void)index; }
  // Reserved for a list that reports it was emptied; nothing calls it.
  virtual void SelectItem_Cleared() {}
};
