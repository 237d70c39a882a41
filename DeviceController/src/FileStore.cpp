#include "devicecontroller/FileStore.h"

#include <algorithm>
#include <exception>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

std::shared_ptr<DeviceFileInfo> FileStoreItem::GetRecord() const {
  olvo::MutexLock lock(m_recordLock);
  return m_record;
}

std::shared_ptr<DeviceFileInfo> FileStoreItem::ReplaceRecord(std::shared_ptr<DeviceFileInfo> record) {
  olvo::MutexLock lock(m_recordLock);
  m_record.swap(record);
  return record;
}

FileStore::FileStore(int storeType, int mediaKind) : BaseStore(storeType), m_mediaKind(mediaKind) {}

FileStore::~FileStore() {
  m_observers.Clear();
  std::thread notifier;
  {
    olvo::MutexLock lock(m_queueLock);
    m_stop = true;
    m_queue.clear();
    notifier.swap(m_notifier);
  }
  m_queueChanged.notify_all();
  if (notifier.joinable()) notifier.join();
}

CString FileStore::MakeItemKey(const CString& relativeFolder, const CString& name) {
  CString key = relativeFolder;
  if (key.IsEmpty() || key[key.GetLength() - 1] != L'/') key += L'/';
  key += name;
  key.MakeUpper();
  return key;
}

CString FileStore::MakeItemKey(const DeviceFileInfo& record) { return MakeItemKey(record.relativeFolder, record.name); }

int FileStore::OnFileAdded(std::unique_ptr<DeviceFileInfo> record, int silent) {
  if (!record) return 0;
  const CString key = MakeItemKey(*record);
  std::shared_ptr<DeviceFileInfo> replaced;  // released after the lock is left
  return WithLocked([&](Locked& items) {
    std::shared_ptr<StoreItem> existing = items.FindKey(key);
    if (!existing) {
      auto item = std::make_shared<FileStoreItem>(std::shared_ptr<DeviceFileInfo>(std::move(record)));
      items.SetKey(key, item);
      items.AddItem(item);
      // Posted under the store lock, so notifications keep the order of the
      // changes they tell of.
      if (silent == 0 && HasObservers()) Post({Notification::Kind::kAdded, std::move(item)});
      return 1;
    }
    auto* item = static_cast<FileStoreItem*>(existing.get());
    std::shared_ptr<DeviceFileInfo> current = item->GetRecord();
    if (current && current->fullPath == record->fullPath && current->storage == record->storage) {
      return 0;  // the same file again; the new record is dropped
    }
    // The same key for another path (a case variant) or storage: the newer
    // record takes the item's place; readers holding the old one keep it.
    replaced = item->ReplaceRecord(std::shared_ptr<DeviceFileInfo>(std::move(record)));
    return 1;
  });
}

void FileStore::OnFileRemoved(const CString& key) { OnFilesRemoved({key}); }

void FileStore::OnFilesRemoved(const std::vector<CString>& keys) {
  std::vector<std::shared_ptr<StoreItem>> items;  // released after the lock is left
  WithLocked([&](Locked& locked) {
    std::vector<Notification> notifications;
    const bool observed = HasObservers();
    notifications.reserve(observed ? keys.size() : 0);
    for (const CString& key : keys) {
      std::shared_ptr<StoreItem> item = locked.TakeKey(key);
      if (!item) continue;
      locked.RemoveItem(item.get());
      // A notification takes the item with it: the notifier, not the
      // remover (a large delete's flusher), lets go of it and its record.
      if (observed) {
        notifications.push_back(
            {Notification::Kind::kRemoved, std::static_pointer_cast<FileStoreItem>(std::move(item))});
      } else {
        items.push_back(std::move(item));
      }
    }
    if (!notifications.empty()) Post(std::move(notifications));
  });
}

void FileStore::OnFileChanged(const CString& key) {
  WithLocked([&](Locked& items) {
    if (items.FindKey(key) && HasObservers()) Post({Notification::Kind::kChanged, nullptr});
  });
}

int FileStore::RemoveAll(int notify) {
  std::vector<std::shared_ptr<StoreItem>> released;  // let go after the lock is left
  WithLocked([&](Locked& items) {
    if (notify == 1 && HasObservers()) Post({Notification::Kind::kCleared, nullptr});
    released = items.TakeAll();
  });
  return 1;
}

std::shared_ptr<FileStoreItem> FileStore::FindItem(const CString& key) const {
  return std::static_pointer_cast<FileStoreItem>(FindKey(key));
}

void FileStore::AddEventDelegate(FileStoreEventDelegate* observer) { m_observers.Add(observer); }

void FileStore::RemoveEventDelegate(FileStoreEventDelegate* observer) {
  // Waits for a call in progress; afterwards the observer is never called.
  m_observers.Remove(observer);
}

bool FileStore::HasObservers() const { return !m_observers.Empty(); }

void FileStore::WaitForNotifications() {
  olvo::MutexLock lock(m_queueLock);
  if (m_notifier.get_id() == std::this_thread::get_id()) return;  // an observer would wait for itself
  const uint64_t target = m_posted;
  lock.Wait(m_queueChanged, [&]() OLVO_REQUIRES(m_queueLock) { return m_delivered >= target || m_stop; });
}

bool FileStore::HasNotifierThread() const {
  olvo::MutexLock lock(m_queueLock);
  return m_notifier.joinable();
}

void FileStore::Post(Notification notification) {
  std::vector<Notification> one;
  one.push_back(std::move(notification));
  Post(std::move(one));
}

void FileStore::Post(std::vector<Notification> notifications) {
  {
    olvo::MutexLock lock(m_queueLock);
    if (m_stop) return;
    if (!m_notifier.joinable()) m_notifier = std::thread([this] { NotifierMain(); });
    // The notifier waits only for an empty queue to fill: one that held
    // notifications already has it awake, or woken.
    const bool wake = m_queue.empty();
    for (Notification& notification : notifications) m_queue.push_back(std::move(notification));
    m_posted += notifications.size();
    if (!wake) return;
  }
  m_queueChanged.notify_all();
}

void FileStore::NotifierMain() {
  olvo::PrepareSignalStack();
  olvo::MutexLock lock(m_queueLock);
  for (;;) {
    lock.Wait(m_queueChanged, [&]() OLVO_REQUIRES(m_queueLock) { return m_stop || !m_queue.empty(); });
    OLVO_CHECK_SEQUENCE(m_notifierSequence);
    if (m_stop) return;
    // Taken out whole so that posting never waits for an observer.
    std::deque<Notification> batch;
    batch.swap(m_queue);
    lock.Unlock();
    uint64_t done = 0;
    for (auto& notification : batch) {
      {
        olvo::MutexLock check(m_queueLock);
        if (m_stop) break;
      }
      Deliver(notification);
      notification.item.reset();  // the last reference may go here, off the store lock
      ++done;
    }
    batch.clear();
    lock.Lock();
    m_delivered += done;
    m_queueChanged.notify_all();
  }
}

void FileStore::Deliver(const Notification& notification) {
  OLVO_CHECK_SEQUENCE(m_notifierSequence);
  // An observer may have unregistered (itself or another) meanwhile: the
  // list checks each one again as its turn comes.
  m_observers.CallEach([&](FileStoreEventDelegate& observer) {
    try {
      switch (notification.kind) {
        case Notification::Kind::kAdded: observer.OnFileStoreEvent(kFileStoreAdded, notification.item); break;
        case Notification::Kind::kRemoved:
          observer.OnFileStoreEvent(kFileStoreRemovedOrChanged, notification.item);
          break;
        case Notification::Kind::kChanged: observer.OnFileStoreEvent(kFileStoreRemovedOrChanged, nullptr); break;
        case Notification::Kind::kCleared: observer.OnFileStoreCleared(); break;
      }
    } catch (const std::exception& e) {
      TLOG(3, L"file store observer failed: %S", e.what());
    } catch (...) {
      TLOG(3, L"file store observer failed");
    }
  });
}
