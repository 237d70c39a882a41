/*
 * Keeps an ordered list of shared items beside a separate index from text keys to items, both
 * under one lock. Removing an item only empties its slot, and the slots are closed up when
 * positions next matter, so a run of removals does not shift the list each time. The public
 * methods take the lock themselves, while the Locked ones assert that it is already held and share
 * the same inner functions. List and key index are changed independently: only clearing the whole
 * store empties both.
 */
#include "devicecontroller/BaseStore.h"

BaseStore::~BaseStore() {
  // The base's own clearing, not an override: a derived store is gone by now.
  olvo::MutexLock lock(m_lock);
  m_items.clear();
  m_places.clear();
  m_keyIndex.clear();
}

int BaseStore::AddItems(const std::vector<std::shared_ptr<StoreItem>>& items) {
  olvo::MutexLock lock(m_lock);
  for (const auto& item : items) (void)AddItemLocked(item);
  return 1;
}

int BaseStore::AddItem(std::shared_ptr<StoreItem> item) {
  olvo::MutexLock lock(m_lock);
  return AddItemLocked(std::move(item));
}

int BaseStore::AddItemLocked(std::shared_ptr<StoreItem> item) {
  if (item) {
    // A null item is not stored, but the call still returns the last position.
    item->SetState(0);
    // The place is the raw slot, emptied ones included, and must be noted before the push. An item
    // added twice keeps its first slot here, and the further entry is only counted.
    if (!m_places.try_emplace(item.get(), m_items.size()).second) ++m_repeats;
    m_items.push_back(std::move(item));
  }
  // The position of the last item once gaps are left out, or -1 for an empty store: 3 slots with 1
  // gap give 1.
  return static_cast<int>(m_items.size() - m_gaps) - 1;
}

int BaseStore::RemoveAll(int /*notify*/) {
  // The items are released after the lock is left: a last reference may run
  // a destructor that should not run under the store lock.
  std::vector<std::shared_ptr<StoreItem>> released;
  {
    olvo::MutexLock lock(m_lock);
    released = TakeAllLocked();
  }
  return 1;
}

std::shared_ptr<StoreItem> BaseStore::GetAt(unsigned index) const {
  olvo::MutexLock lock(m_lock);
  // Without this an index would also count emptied slots and could return null for a position
  // within GetCount.
  CloseGapsLocked();
  return index < m_items.size() ? m_items[index] : nullptr;
}

int BaseStore::RemoveItem(const StoreItem* item) {
  olvo::MutexLock lock(m_lock);
  return RemoveItemLocked(item);
}

int BaseStore::RemoveItemLocked(const StoreItem* item) {
  auto place = m_places.find(item);
  if (place != m_places.end()) {
    const size_t at = place->second;
    // The slot stays, so the places noted for later items remain right.
    m_items[at].reset();
    ++m_gaps;
    m_places.erase(place);
    // The walk is needed only while some item is listed more than once; otherwise removal is a
    // single look-up.
    if (m_repeats > 0) {
      // The item may be listed again further on: that entry is its first now.
      for (size_t i = at + 1; i < m_items.size(); ++i) {
        if (m_items[i].get() == item) {
          m_places.emplace(item, i);
          --m_repeats;
          break;
        }
      }
    }
  }
  return static_cast<int>(m_items.size() - m_gaps) - 1;
}

unsigned BaseStore::GetCount() const {
  olvo::MutexLock lock(m_lock);
  return static_cast<unsigned>(m_items.size() - m_gaps);
}

void BaseStore::CloseGapsLocked() const {
  if (m_gaps == 0) return;
  std::erase_if(m_items, [](const std::shared_ptr<StoreItem>& item) { return !item; });
  m_gaps = 0;
  // Closing up moves the items, so each place is worked out anew: A, gap, C turns C's place from 2
  // to 1.
  m_places.clear();
  m_repeats = 0;
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (!m_places.try_emplace(m_items[i].get(), i).second) ++m_repeats;
  }
}

std::shared_ptr<StoreItem> BaseStore::FindKey(const CString& key) const {
  olvo::MutexLock lock(m_lock);
  return FindKeyLocked(key);
}

std::shared_ptr<StoreItem> BaseStore::FindKeyLocked(const CString& key) const {
  auto it = m_keyIndex.find(key);
  return it == m_keyIndex.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<StoreItem>> BaseStore::TakeAllLocked() {
  // The caller gets a list without null entries.
  CloseGapsLocked();
  std::vector<std::shared_ptr<StoreItem>> all;
  all.swap(m_items);
  m_places.clear();
  m_repeats = 0;
  m_keyIndex.clear();
  return all;
}

// The locked store's operations: the lock is WithLocked's, held for as long
// as a Locked exists.

int BaseStore::Locked::AddItem(std::shared_ptr<StoreItem> item) {
  m_owner.m_lock.AssertHeld();
  return m_owner.AddItemLocked(std::move(item));
}

int BaseStore::Locked::RemoveItem(const StoreItem* item) {
  m_owner.m_lock.AssertHeld();
  return m_owner.RemoveItemLocked(item);
}

std::shared_ptr<StoreItem> BaseStore::Locked::FindKey(const CString& key) const {
  m_owner.m_lock.AssertHeld();
  return m_owner.FindKeyLocked(key);
}

void BaseStore::Locked::SetKey(const CString& key, std::shared_ptr<StoreItem> item) {
  m_owner.m_lock.AssertHeld();
  m_owner.m_keyIndex[key] = std::move(item);
}

void BaseStore::Locked::EraseKey(const CString& key) {
  m_owner.m_lock.AssertHeld();
  m_owner.m_keyIndex.erase(key);
}

std::shared_ptr<StoreItem> BaseStore::Locked::TakeKey(const CString& key) {
  m_owner.m_lock.AssertHeld();
  const auto it = m_owner.m_keyIndex.find(key);
  // A key held with a null item counts as not found, and its entry stays.
  if (it == m_owner.m_keyIndex.end() || !it->second) return nullptr;
  std::shared_ptr<StoreItem> item = std::move(it->second);
  m_owner.m_keyIndex.erase(it);
  return item;
}

std::vector<std::shared_ptr<StoreItem>> BaseStore::Locked::TakeAll() {
  m_owner.m_lock.AssertHeld();
  return m_owner.TakeAllLocked();
}
