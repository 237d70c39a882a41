#pragma once
// A snapshot of rows taken under a list's lock and used after it is
// released (the table draws from one): each element holds a reference, so
// a row removed from its list meanwhile stays valid until the snapshot
// lets it go.
#include <cstddef>
#include <vector>

#include "olvo/types.h"

class SItem;

class STemporaryItemVector {
 public:
  STemporaryItemVector() = default;
  virtual ~STemporaryItemVector();
  STemporaryItemVector(const STemporaryItemVector&) = delete;
  STemporaryItemVector& operator=(const STemporaryItemVector&) = delete;

  // Releases every row.
  virtual void Clear();
  // Takes a reference on the row.
  virtual void Add(SItem* item);
  // Releases the first element holding the row; FALSE when none does.
  virtual BOOL Remove(SItem* item);

  int GetCount() const { return static_cast<int>(m_items.size()); }
  SItem* GetAt(int index) const { return m_items[static_cast<std::size_t>(index)]; }

 private:
  std::vector<SItem*> m_items;
};
