#pragma once
// BaseStore: the in-memory items the program knows of one device, of one
// store type. A list of items in order of addition, plus an index from item
// key to item, both guarded by the store lock.
//
// Items are shared: the store holds one reference and every reader that got
// an item through GetAt holds another, so an item stays valid for whoever
// uses it after the store has let it go.
//
// Any thread may call any method. Readers that walk the list take the store
// lock, read the count, and fetch with GetAt (the lock is re-entrant):
//   olvo::RecursiveMutexLock lock(store->GetLock());
//   for (unsigned i = 0; i < store->GetCount(); ++i) use(store->GetAt(i));
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/mutex.h"

// Something a plain item may carry; nothing in the system sets it yet.
class StoreItemData {
 public:
  virtual ~StoreItemData() = default;
};

class StoreItem {
 public:
  StoreItem() = default;
  virtual ~StoreItem() = default;
  StoreItem(const StoreItem&) = delete;
  StoreItem& operator=(const StoreItem&) = delete;

  StoreItemData* GetData() const { return m_data.get(); }
  void SetData(std::unique_ptr<StoreItemData> data) { m_data = std::move(data); }
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }

 private:
  int m_state = 0;  // 0 whenever the item is added to a store
  std::unique_ptr<StoreItemData> m_data;
};


class BaseStore {
 public:
  explicit BaseStore(int storeType) : m_storeType(storeType) {}
  virtual ~BaseStore();
  BaseStore(const BaseStore&) = delete;
  BaseStore& operator=(const BaseStore&) = delete;

  int GetStoreType() const { return m_storeType; }

  // Appends in order; returns 1.
  virtual int AddItems(const std::vector<std::shared_ptr<StoreItem>>& items);
  // Appends; returns the item's index.
  virtual int AddItem(std::shared_ptr<StoreItem> item);
  // Lets every item go and empties the key index; returns 1. The base
  // ignores `notify`.
  virtual int RemoveAll(int notify);
  virtual int GetExtraState() { return 0; }

  // The item at `index`, or null when the index is not below the count.
  std::shared_ptr<StoreItem> GetAt(unsigned index) const;
  // Removes the first entry that is `item` (the item lives on while others
  // hold it); returns the new count minus 1. Found through an index of the
  // items' places; the list closes the gaps at the next read by index, so
  // a run of removals costs one pass instead of one per item.
  int RemoveItem(const StoreItem* item);
  unsigned GetCount() const;
  // The store lock, for callers that hold it across
  // several calls of the store's own methods.
  olvo::RecursiveMutex& GetLock() const OLVO_RETURN_CAPABILITY(m_lock) { return m_lock; }

 protected:
  // The key index; callers hold the store lock.
  std::shared_ptr<StoreItem> FindKeyLocked(const CString& key) const OLVO_REQUIRES(m_lock);
  void SetKeyLocked(const CString& key, std::shared_ptr<StoreItem> item) OLVO_REQUIRES(m_lock);
  void EraseKeyLocked(const CString& key) OLVO_REQUIRES(m_lock);
  // Moves every item out and empties the list and the key index; callers
  // hold the store lock.
  std::vector<std::shared_ptr<StoreItem>> TakeAllLocked() OLVO_REQUIRES(m_lock);

 private:
  // Drops the gaps that removals left; callers hold the store lock.
  void CloseGapsLocked() const OLVO_REQUIRES(m_lock);

  const int m_storeType;
  // Recursive, because the recursion is real: readers and the file stores
  // hold it across several calls of the store's own methods, each of which
  // takes it again, to read or change the items in one step.
  mutable olvo::RecursiveMutex m_lock;
  std::map<CString, std::shared_ptr<StoreItem>> m_keyIndex OLVO_GUARDED_BY(m_lock);
  // In order of addition; a removed entry is null until the gaps close.
  mutable std::vector<std::shared_ptr<StoreItem>> m_items OLVO_GUARDED_BY(m_lock);
  mutable std::unordered_map<const StoreItem*, size_t> m_places OLVO_GUARDED_BY(m_lock);  // first entry of each
  mutable size_t m_gaps OLVO_GUARDED_BY(m_lock) = 0;
  // Entries of an item already listed (found by a walk).
  mutable size_t m_repeats OLVO_GUARDED_BY(m_lock) = 0;
};
