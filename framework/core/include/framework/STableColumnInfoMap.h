#pragma once
// A table's columns: per column key (the rows' field name) a record, and
// the order in which the columns were first named. Keys are case-sensitive
// in the map, but the order holds one place for keys differing only in
// case.
#include <unordered_map>
#include <vector>

#include "olvo/cstring.h"

struct STableColumnInfo {
  CString title;
  int width = 0;
  int minWidth = 0;
  int maxWidth = 0;
  int state = 0;      // check-all state of a "Checkbox" column, else 1 for the sorted column
  int sortOrder = 0;  // 1 ascending, else descending
};

class STableColumnInfoMap {
 public:
  // Stores a copy under the key, creating it at the end of the order.
  void SetInfo(const CString& key, const STableColumnInfo& info);
  // The key's record, created empty (and ordered) when missing; changes
  // through the reference are kept.
  STableColumnInfo& GetInfo(const CString& key);
  // The key's record without creating it; null when missing.
  const STableColumnInfo* Find(const CString& key) const;

  int GetCount() const { return static_cast<int>(m_infos.size()); }
  const std::vector<CString>& GetOrder() const { return m_order; }

 private:
  void AddToOrder(const CString& key);

  std::unordered_map<CString, STableColumnInfo> m_infos;
  std::vector<CString> m_order;
};
