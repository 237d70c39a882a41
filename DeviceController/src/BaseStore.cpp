#include "devicecontroller/BaseStore.h"

BaseStore::~BaseStore() {
  // The base's own clearing, not an override: a derived store is gone by now.
  std::lock_guard lock(m_lock);
  m_items.clear();
  m_keyIndex.clear();
}

int BaseStore::AddItems(const std::vector<std::shared_ptr<StoreItem>>& items) {
  std::lock_guard lock(m_lock);
  for (const auto& item : items) {
    if (!item) continue;
    item->SetState(0);
    m_items.push_back(item);
  }
  return 1;
}

int BaseStore::AddItem(std::shared_ptr<StoreItem> item) {
  std::lock_guard lock(m_lock);
  if (!item) return static_cast<int>(m_items.size()) - 1;
  item->SetState(0);
  m_items.push_back(std::move(item));
  return static_cast<int>(m_items.size()) - 1;
}

int BaseStore::RemoveAll(int /*notify*/) {
  // The items are released after the lock is left: a last reference may run
  // a destructor that should not run under the store lock.
  std::vector<std::shared_ptr<StoreItem>> released;
  {
    std::lock_guard lock(m_lock);
    released = TakeAllLocked();
  }
  return 1;
}

std::shared_ptr<StoreItem> BaseStore::GetAt(unsigned index) const {
  std::lock_guard lock(m_lock);
  return index < m_items.size() ? m_items[index] : nullptr;
}

int BaseStore::RemoveItem(const StoreItem* item) {
  std::lock_guard lock(m_lock);
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->get() == item) {
      m_items.erase(it);
      break;
    }
  }
  return static_cast<int>(m_items.size()) - 1;
}

unsigned BaseStore::GetCount() const {
  std::lock_guard lock(m_lock);
  return static_cast<unsigned>(m_items.size());
}

std::shared_ptr<StoreItem> BaseStore::FindKeyLocked(const CString& key) const {
  auto it = m_keyIndex.find(key);
  return it == m_keyIndex.end() ? nullptr : it->second;
}

void BaseStore::SetKeyLocked(const CString& key, std::shared_ptr<StoreItem> item) {
  m_keyIndex[key] = std::move(item);
}

void BaseStore::EraseKeyLocked(const CString& key) { m_keyIndex.erase(key); }

std::vector<std::shared_ptr<StoreItem>> BaseStore::TakeAllLocked() {
  std::vector<std::shared_ptr<StoreItem>> all;
  all.swap(m_items);
  m_keyIndex.clear();
  return all;
}
