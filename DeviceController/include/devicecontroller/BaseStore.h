#pragma once
// BaseStore: the in-memory items the program knows of one device, of one
// store type. A list of items in order of addition, plus an index from item
// key to item, both guarded by the store lock.
//
// Items are shared: the store holds one reference and every reader that got
// an item through GetAt holds another, so an item stays valid for whoever
// uses it after the store has let it go.
//
// Any thread may call any method; each takes the store lock for itself.
// Readers walk the list by index until GetAt gives null (an item the store
// lets go meanwhile is one the walk may miss, never one it reads freed):
//   for (unsigned i = 0; auto item = store->GetAt(i); ++i) use(item);
// A derived store changes the list and the key index in one step through
// WithLocked.
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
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
  virtual int AddItems(const std::vector<std::shared_ptr<StoreItem>>& items) OLVO_EXCLUDES(m_lock);
  // Appends; returns the item's index.
  virtual int AddItem(std::shared_ptr<StoreItem> item) OLVO_EXCLUDES(m_lock);
  // Lets every item go and empties the key index; returns 1. The base
  // ignores `notify`.
  virtual int RemoveAll(int notify) OLVO_EXCLUDES(m_lock);
  virtual int GetExtraState() { return 0; }

  // The item at `index`, or null when the index is not below the count.
  std::shared_ptr<StoreItem> GetAt(unsigned index) const OLVO_EXCLUDES(m_lock);
  // Removes the first entry that is `item` (the item lives on while others
  // hold it); returns the new count minus 1. Found through an index of the
  // items' places; the list closes the gaps at the next read by index, so
  // a run of removals costs one pass instead of one per item.
  int RemoveItem(const StoreItem* item) OLVO_EXCLUDES(m_lock);
  unsigned GetCount() const OLVO_EXCLUDES(m_lock);

 protected:
  // The store while WithLocked holds its lock: the list and the key index,
  // changed without locking again. Made by WithLocked alone and good only
  // inside its call.
  class Locked : public olvo::Locked<BaseStore> {
   public:
    // As BaseStore's own AddItem and RemoveItem.
    int AddItem(std::shared_ptr<StoreItem> item);
    int RemoveItem(const StoreItem* item);
    // The key index.
    std::shared_ptr<StoreItem> FindKey(const CString& key) const;
    void SetKey(const CString& key, std::shared_ptr<StoreItem> item);
    void EraseKey(const CString& key);
    // The key's item, its key erased: null (and nothing erased) when the
    // key has none. One look-up where FindKey and EraseKey take two.
    std::shared_ptr<StoreItem> TakeKey(const CString& key);
    // Moves every item out and empties the list and the key index: the
    // caller lets them go after WithLocked returns, off the lock, where a
    // last reference may run an item's destructor.
    std::vector<std::shared_ptr<StoreItem>> TakeAll();

   private:
    using olvo::Locked<BaseStore>::Locked;
  };

  // Runs `use` with the store locked and returns what it returns. `use`
  // works through the Locked it is given, never through the store's own
  // operations (they would wait for the lock it holds), and calls no
  // observer: what it tells of is posted and delivered off the lock.
  template <class Use>
  decltype(auto) WithLocked(Use&& use) OLVO_EXCLUDES(m_lock) {
    return olvo::WithLocked<Locked>(*this, m_lock, std::forward<Use>(use));
  }
  // The item under `key` in the key index, or null.
  std::shared_ptr<StoreItem> FindKey(const CString& key) const OLVO_EXCLUDES(m_lock);

 private:
  int AddItemLocked(std::shared_ptr<StoreItem> item) OLVO_REQUIRES(m_lock);
  int RemoveItemLocked(const StoreItem* item) OLVO_REQUIRES(m_lock);
  std::shared_ptr<StoreItem> FindKeyLocked(const CString& key) const OLVO_REQUIRES(m_lock);
  std::vector<std::shared_ptr<StoreItem>> TakeAllLocked() OLVO_REQUIRES(m_lock);
  // Drops the gaps that removals left.
  void CloseGapsLocked() const OLVO_REQUIRES(m_lock);

  const int m_storeType;
  mutable olvo::Mutex m_lock;
  std::map<CString, std::shared_ptr<StoreItem>> m_keyIndex OLVO_GUARDED_BY(m_lock);
  // In order of addition; a removed entry is null until the gaps close.
  mutable std::vector<std::shared_ptr<StoreItem>> m_items OLVO_GUARDED_BY(m_lock);
  mutable std::unordered_map<const StoreItem*, size_t> m_places OLVO_GUARDED_BY(m_lock);  // first entry of each
  mutable size_t m_gaps OLVO_GUARDED_BY(m_lock) = 0;
  // Entries of an item already listed (found by a walk).
  mutable size_t m_repeats OLVO_GUARDED_BY(m_lock) = 0;
};
