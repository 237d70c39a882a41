#pragma once
// A scrollable view bound to an item list. Each row is known by its text
// under the key field (case-sensitive); the view keeps every key's selected
// flag, an anchor key for range and keyboard selection, adds rows to the
// bound list and removes the selected ones, and tells its owner about every
// change of the selection. It draws nothing itself: table views derive from
// it and turn clicks and keys into these operations.
//
// User-interface thread only. The bound list may be filled by workers: the
// view holds the list's lock around every walk of its rows.
#include "framework/ITListViewDelegate.h"
#include "framework/SItemList.h"
#include "framework/SItemSelectionMap.h"
#include "framework/SView.h"

class SItemsView : public SView {
 public:
  SItemsView();

  CString GetBaseClassName() const override { return L"SItemsView"; }
  CString GetClassName() const override { return L"SItemsView"; }

  // Binds the list (null unbinds) with every key unselected; the owner is
  // not told. The list is not owned.
  virtual void SetItemList(SItemList* list, const CString& keyField);
  // Copies of rows appended to the bound list; nothing without one.
  virtual void AddItem(const SItem& item);
  // The caller keeps `other` unchanged during the call.
  virtual void AddItems(SItemList* other);
  virtual void RemoveSelectedItems();
  virtual void SelectAll();
  virtual void DeselectAll();
  // Selects the row's key, first clearing the others when `clearOthers` is 1.
  virtual void SelectItem(SItem* item, int clearOthers);

  // Selects (select 1) or unselects the key; the anchor moves to it when its
  // flag changed. TRUE when anything changed.
  BOOL SelectItemByKey(const CString& key, int select, int clearOthers);
  // Selects the rows from the anchor row to the key's row, both included.
  BOOL SelectRange(const CString& key);
  // The row after (before) the anchor, alone.
  BOOL SelectNextItem();
  BOOL SelectPreviousItem();

  int GetItemCount();
  CString GetItemKey(const SItem* item) const;
  int IsSelected(const CString& key) const { return m_selection.IsSelected(key); }
  int GetSelectedCount() const { return m_selection.selectedCount; }
  CString GetAnchorKey() const { return m_anchorKey; }
  CString GetKeyField() const { return m_keyField; }
  SItemList* GetItemList() const { return m_list; }
  const SItemSelectionMap& GetSelection() const { return m_selection; }

  ITListViewDelegate* delegate = nullptr;  // not owned; may be null

 protected:
  virtual void OnSelectionChanged() {}
  virtual void OnItemsRemoved() {}
  // After the list was given again with rows only added: FALSE when the
  // rows in view show just what they showed when the view was last painted,
  // so that it need not be painted again (rows added out of view while a
  // long list fills).
  virtual bool ShownRowsChanged() { return true; }
  // Rows only added changed what shows: repaints the view.
  virtual void RowsArrived() { Invalidate(); }
  // After any change of the selection: marks the view for repainting (its
  // old and new rows), then the delegate gets the count, then
  // OnSelectionChanged runs.
  void TellOwner(int count);

 private:
  // Selects the row at `index` of the active sequence alone.
  BOOL SelectAlone(int index);
  BOOL HasRows() { return m_list != nullptr && m_list->GetCount() > 0 ? TRUE : FALSE; }

  SItemList* m_list = nullptr;  // not owned; may be null
  SItemList::AppendMark m_listMark;  // the rows of m_list whose keys the selection holds
  CString m_keyField;
  CString m_anchorKey;
  SItemSelectionMap m_selection;
};
