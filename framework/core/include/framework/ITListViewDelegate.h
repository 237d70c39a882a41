#pragma once
// The owner of an items view: told when the selection changes and when a
// row is executed.
class SItem;
class SItemsView;

class ITListViewDelegate {
 public:
  virtual ~ITListViewDelegate() = default;
  // The view's selected count, 0 after the selected rows were removed, and
  // -1 from table views that report a change without a count.
  virtual void ListView_Selected(SItemsView* view, int selectedCount) {
    (void)view;
    (void)selectedCount;
  }
  virtual void ListView_Executed(SItemsView* view, SItem* item) {
    (void)view;
    (void)item;
  }
  // No view raises it; implementers leave it empty.
  virtual void ListView_Reserved(SItemsView* view) = 0;
};
