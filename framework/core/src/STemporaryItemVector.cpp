/*
 * Holds one reference for each non-null entry: Add takes it, Remove and Clear release it.
 */
#include "framework/STemporaryItemVector.h"

#include <algorithm>

#include "framework/SItemData.h"

STemporaryItemVector::~STemporaryItemVector() { STemporaryItemVector::Clear(); }

void STemporaryItemVector::Clear() {
  for (SItem* item : m_items)
    if (item) item->Release();
  m_items.clear();
}

void STemporaryItemVector::Add(SItem* item) {
  if (item) item->AddRef();
  m_items.push_back(item);
}

// Removes the first match only; an item added twice keeps its other entry and reference.
BOOL STemporaryItemVector::Remove(SItem* item) {
  auto it = std::find(m_items.begin(), m_items.end(), item);
  if (it == m_items.end()) return FALSE;
  m_items.erase(it);
  if (item) item->Release();
  return TRUE;
}
