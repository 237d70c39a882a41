/*
 * Keeps column infos by key, plus the order in which keys were first used.
 */
#include "framework/STableColumnInfoMap.h"

// Keys differing only in case share one place, held by the first spelling.
void STableColumnInfoMap::AddToOrder(const CString& key) {
  for (const CString& known : m_order)
    if (known.CompareNoCase(key) == 0) return;
  m_order.push_back(key);
}

void STableColumnInfoMap::SetInfo(const CString& key, const STableColumnInfo& info) {
  m_infos[key] = info;
  AddToOrder(key);
}

STableColumnInfo& STableColumnInfoMap::GetInfo(const CString& key) {
  // Creates a default entry for an unknown key, unlike Find, which returns null.
  STableColumnInfo& info = m_infos[key];
  AddToOrder(key);
  return info;
}

const STableColumnInfo* STableColumnInfoMap::Find(const CString& key) const {
  auto it = m_infos.find(key);
  return it == m_infos.end() ? nullptr : &it->second;
}
