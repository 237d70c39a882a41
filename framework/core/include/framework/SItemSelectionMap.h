#pragma once
// Per row key of an items view: whether the row is selected. The owner
// keeps `selectedCount` in step with the flags it changes (the flag
// operations return whether they changed anything); RemoveKey alone
// adjusts it.
#include <list>
#include <map>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"

class SItemSelectionMap {
 public:
  SItemSelectionMap() = default;
  virtual ~SItemSelectionMap() = default;

  // Adds the key unselected; an existing key keeps its flag.
  void AddKey(const CString& key);
  // Removes the key, lowering the count when it was selected.
  void RemoveKey(const CString& key);
  // TRUE when the key exists and its flag changed.
  BOOL SetSelected(const CString& key, int selected);
  void SetAll(int selected);
  int IsSelected(const CString& key) const;
  // Selected keys in key order (case-sensitive), not row order.
  void GetSelectedKeys(std::vector<CString>& keys) const;
  void GetSelectedKeyList(std::list<CString>& keys) const;

  std::map<CString, int> flags;
  int selectedCount = 0;
};
