#pragma once
// FileStore: the files of one media kind found on one earbud's volume. The
// volume file service feeds it through FileEventDelegate on the earbud's job
// thread; observers (FileStoreEventDelegate) are told of every addition,
// removal, change and clearing.
//
// Notifications of one store are delivered in the order they arose by one
// worker thread of the store, started on the first notification and joined
// when the store goes. Observer calls of one store never overlap. Each
// notification holds its item, so an item handed to an observer stays valid
// while the observer uses it, even when the item is removed meanwhile.
// Notifications still queued when the store is destroyed are dropped.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devicecontroller/BaseStore.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/StoreType.h"
#include "olvo/mutex.h"
#include "olvo/receiver_slot.h"
#include "olvo/sequence_check.h"

// A store item wrapping one file record. The record may be replaced while
// readers hold the item; GetRecord hands out a reference that stays valid.
class FileStoreItem : public StoreItem {
 public:
  explicit FileStoreItem(std::shared_ptr<DeviceFileInfo> record) : m_record(std::move(record)) {}

  std::shared_ptr<DeviceFileInfo> GetRecord() const;
  // Puts `record` in place of the current one and returns the old one.
  std::shared_ptr<DeviceFileInfo> ReplaceRecord(std::shared_ptr<DeviceFileInfo> record);

 private:
  mutable olvo::Mutex m_recordLock;
  std::shared_ptr<DeviceFileInfo> m_record OLVO_GUARDED_BY(m_recordLock);
};

// How the volume file service feeds a file store.
class FileEventDelegate {
 public:
  // 1 when the store took the record (a new item, or a replaced record), 0
  // when it was a duplicate of the item's record and was dropped. With
  // `silent` non-zero, observers are not told.
  virtual int OnFileAdded(std::unique_ptr<DeviceFileInfo> record, int silent) = 0;
  virtual void OnFileRemoved(const CString& key) = 0;
  // As OnFileRemoved for each key, in order.
  virtual void OnFilesRemoved(const std::vector<CString>& keys) {
    for (const CString& key : keys) OnFileRemoved(key);
  }
  virtual void OnFileChanged(const CString& key) = 0;

 protected:
  ~FileEventDelegate() = default;
};

enum FileStoreEventKind : int {
  kFileStoreRemovedOrChanged = 0,
  kFileStoreAdded = 1,
};

// An observer of a file store. Called on the store's worker thread, never on
// the caller's: an observer that touches the user interface passes the work
// to the user-interface thread itself, without waiting for it (that thread
// may be unregistering the observer, which waits for the call to end).
class FileStoreEventDelegate {
 public:
  // `event` is kFileStoreAdded or kFileStoreRemovedOrChanged; `item` is null
  // for a change.
  virtual void OnFileStoreEvent(int event, const std::shared_ptr<FileStoreItem>& item) = 0;
  virtual void OnFileStoreCleared() {}

 protected:
  ~FileStoreEventDelegate() = default;
};

class FileStore : public BaseStore, public FileEventDelegate {
 public:
  FileStore(int storeType, int mediaKind);
  ~FileStore() override OLVO_EXCLUDES(m_queueLock);

  int GetMediaKind() const { return m_mediaKind; }

  // The key of a record: its device-relative path in upper case
  // ("/MUSIC/A.MP3"; "/A.MP3" in the root folder).
  static CString MakeItemKey(const DeviceFileInfo& record);
  static CString MakeItemKey(const CString& relativeFolder, const CString& name);

  int OnFileAdded(std::unique_ptr<DeviceFileInfo> record, int silent) override OLVO_EXCLUDES(m_queueLock);
  void OnFileRemoved(const CString& key) override OLVO_EXCLUDES(m_queueLock);
  // Under one hold of the store's lock, the observers' notifications
  // queued with one wake of the notifier (a large delete's group).
  void OnFilesRemoved(const std::vector<CString>& keys) override OLVO_EXCLUDES(m_queueLock);
  void OnFileChanged(const CString& key) override OLVO_EXCLUDES(m_queueLock);
  // With `notify` 1, observers are told that the store was cleared.
  int RemoveAll(int notify) override OLVO_EXCLUDES(m_queueLock);

  std::shared_ptr<FileStoreItem> FindItem(const CString& key) const;

  // Registers an observer once. Observers unregister before they go;
  // RemoveEventDelegate waits for a call in progress to that store's
  // observers to end.
  void AddEventDelegate(FileStoreEventDelegate* observer);
  void RemoveEventDelegate(FileStoreEventDelegate* observer) OLVO_EXCLUDES(m_queueLock);

  // Waits until every notification queued before the call was delivered.
  // Not for observers to call.
  void WaitForNotifications() OLVO_EXCLUDES(m_queueLock);
  // Whether the worker thread was started (tests).
  bool HasNotifierThread() const;

 private:
  struct Notification {
    enum class Kind { kAdded, kRemoved, kChanged, kCleared } kind;
    std::shared_ptr<FileStoreItem> item;
  };
  bool HasObservers() const;
  void Post(Notification notification) OLVO_EXCLUDES(m_queueLock);
  void Post(std::vector<Notification> notifications) OLVO_EXCLUDES(m_queueLock);
  // The store lock is never held here: the notifier thread never takes it.
  void NotifierMain() OLVO_EXCLUDES(m_queueLock);
  void Deliver(const Notification& notification) OLVO_EXCLUDES(m_queueLock);

  const int m_mediaKind;

  // Not owned; called outside the store's locks, one call at a time. An
  // observer may unregister from inside its call.
  olvo::ReceiverList<FileStoreEventDelegate> m_observers;

  mutable olvo::Mutex m_queueLock;
  std::condition_variable m_queueChanged;
  std::deque<Notification> m_queue OLVO_GUARDED_BY(m_queueLock);
  uint64_t m_posted OLVO_GUARDED_BY(m_queueLock) = 0;
  uint64_t m_delivered OLVO_GUARDED_BY(m_queueLock) = 0;
  bool m_stop OLVO_GUARDED_BY(m_queueLock) = false;
  std::thread m_notifier OLVO_GUARDED_BY(m_queueLock);  // started by the first Post; joined by the destructor
  // The observers are called from the notifier thread alone, one call at
  // a time, in the order posted.
  OLVO_SEQUENCE_CHECKER(m_notifierSequence);
};

class MusicFileStore : public FileStore {
 public:
  explicit MusicFileStore(int storeType = StoreType_FileMusic) : FileStore(storeType, kMediaKindMusic) {}
};
class PhotoFileStore : public FileStore {
 public:
  explicit PhotoFileStore(int storeType = StoreType_FilePhoto) : FileStore(storeType, kMediaKindPicture) {}
};
class VideoFileStore : public FileStore {
 public:
  explicit VideoFileStore(int storeType = StoreType_FileVideo) : FileStore(storeType, kMediaKindVideo) {}
};
class EtcFileStore : public FileStore {
 public:
  explicit EtcFileStore(int storeType = StoreType_FileEtc) : FileStore(storeType, kMediaKindOther) {}
};
