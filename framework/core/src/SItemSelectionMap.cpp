#include "framework/SItemSelectionMap.h"

#include <algorithm>

void SItemSelectionMap::AddKey(const CString& key) { flags.emplace(key, 0); }

void SItemSelectionMap::RemoveKey(const CString& key) {
  auto it = flags.find(key);
  if (it == flags.end()) return;
  if (it->second == 1) --selectedCount;
  flags.erase(it);
}

BOOL SItemSelectionMap::SetSelected(const CString& key, int selected) {
  auto it = flags.find(key);
  if (it == flags.end() || it->second == selected) return FALSE;
  it->second = selected;
  return TRUE;
}

void SItemSelectionMap::SetAll(int selected) {
  for (auto& entry : flags) entry.second = selected;
}

int SItemSelectionMap::IsSelected(const CString& key) const {
  auto it = flags.find(key);
  return it == flags.end() ? 0 : it->second;
}

void SItemSelectionMap::GetSelectedKeys(std::vector<CString>& keys) const {
  keys.clear();
  // Room for every selected key at once: a selection of thousands grows
  // the list without moving it again and again, and one row's click does
  // not make room for every row.
  keys.reserve(static_cast<size_t>(std::max(selectedCount, 0)));
  for (const auto& entry : flags)
    if (entry.second == 1) keys.push_back(entry.first);
}

void SItemSelectionMap::GetSelectedKeyList(std::list<CString>& keys) const {
  keys.clear();
  for (const auto& entry : flags)
    if (entry.second == 1) keys.push_back(entry.first);
}
