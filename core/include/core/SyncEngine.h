#pragma once
// Balances the music of the two earbuds: lists the main earbud's music
// files that the other earbud lacks, checks that they fit on it, and hands
// them to the file service manager as one transfer. It only ever copies.
//
// Three threads use an engine: the view prepares it (after each device
// task, possibly on the task's thread), the transfer popup's worker
// executes it, and the user interface stops it. Every operation is safe at
// any moment; a stop either comes before the transfer is queued (nothing is
// sent) or aborts the queued transfer.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/types.h"

class DataStore;
class FileStore;
class SDeviceHost;

// One file to copy.
struct SyncFileItem {
  CString fullPath;  // on the main earbud's volume
  CString folder;    // below the volume root: "music"
  CString name;
  CString reserved;  // always empty
  UINT64 size = 0;
};

// What the engine works with; a null entry means the process's own.
struct SyncEngineServices {
  SDeviceHost* host = nullptr;  // null: SDeviceHost::GetInstance()
  DataStore* stores = nullptr;  // null: DataStore::GetInstance()
  // The free and total bytes of a volume root; 0 on success, 1 on failure.
  // Null: GetDriveFreeSpace.
  std::function<int(const CString& root, UINT64& freeBytes, UINT64& totalBytes)> freeSpace;
  // Starts the transfer of `paths` (sizes in the same order) to the one
  // earbud; returns the id of the task made (-1: none). Null: the host's
  // file service manager.
  std::function<int(const std::vector<CString>& paths, const std::vector<UINT64>& sizes, const CString& target)>
      transfer;
  // Aborts the task `taskID` as the user abandons it; false when it is no
  // longer listed. Null: the host's file service manager.
  std::function<bool(int taskID)> abort;
};

class SyncEngine {
 public:
  explicit SyncEngine(SyncEngineServices services = {});
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Prepares the sync list from the two earbuds' music stores; TRUE when
  // it holds a file. FALSE, with nothing prepared, unless exactly two
  // earbuds are listed whose records show one right and one left earbud
  // and exactly one main earbud.
  BOOL OnDeviceTaskEnd();
  // Fills the sync list from the two stores.
  void CheckUpdateList();
  // TRUE when the list fits on the target earbud, which then has room
  // again; FALSE (the target's room flag cleared) when it does not or when
  // its free space cannot be read.
  BOOL CheckFreeSpaceAvailable();
  // Queues the transfer of the sync list to the target earbud. Returns 0.
  int ExecuteSync();
  // Empties the list, then aborts the transfer this engine queued (by its
  // task id: other work queued since is left alone) and tells the listener
  // when there was one.
  void StopSync();
  // The right earbud's main flag; FALSE when no connected earbud has its id.
  BOOL IsMainDevice();

  int GetItemCount() const;
  std::vector<SyncFileItem> GetSyncList() const;
  CString GetSourceID() const;
  CString GetTargetID() const;
  // 1 unless the last space check of that earbud failed.
  int GetRoomOnRight() const { return m_roomRight.load(); }
  int GetRoomOnLeft() const { return m_roomLeft.load(); }

 private:
  SDeviceHost* Host() const;
  DataStore* Stores() const;
  void CheckUpdateListLocked() OLVO_REQUIRES(m_lock);
  BOOL IsMainDeviceLocked() OLVO_REQUIRES(m_lock);

  const SyncEngineServices m_services;

  mutable olvo::Mutex m_lock;
  FileStore* m_source OLVO_GUARDED_BY(m_lock) = nullptr;  // not owned
  FileStore* m_target OLVO_GUARDED_BY(m_lock) = nullptr;  // not owned
  std::vector<std::unique_ptr<SyncFileItem>> m_list OLVO_GUARDED_BY(m_lock);
  int m_itemCount OLVO_GUARDED_BY(m_lock) = 0;
  // The transfer ExecuteSync queued last and no stop has aborted (-1: none).
  int m_taskID OLVO_GUARDED_BY(m_lock) = -1;
  CString m_leftID OLVO_GUARDED_BY(m_lock), m_rightID OLVO_GUARDED_BY(m_lock), m_sourceID OLVO_GUARDED_BY(m_lock),
      m_targetID OLVO_GUARDED_BY(m_lock);

  std::atomic<int> m_roomRight{1};
  std::atomic<int> m_roomLeft{1};
};
