#pragma once
// DeviceFileIndex: the paths of the folders and files that a volume file
// service has listed on, created on or copied onto its earbud's volume. It
// tells a folder from a file, gives the device-relative path of a full path,
// and forgets a folder with everything below it once it is deleted. It holds
// paths only; the file records live in the data stores.
//
// Owned by the volume file service, which writes it from the earbud's job
// thread and, as copies end, from its flusher thread: every call takes the
// index lock. Folders are stored without a trailing "/".
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "olvo/cstring.h"
#include "olvo/mutex.h"

class DeviceFileIndex {
 public:
  DeviceFileIndex() = default;
  DeviceFileIndex(const DeviceFileIndex&) = delete;
  DeviceFileIndex& operator=(const DeviceFileIndex&) = delete;

  // Registers a folder once; later calls for the same full path change nothing.
  void AddFolder(int storage, const CString& fullPath, const CString& relativePath);
  // Registers a file of a registered folder; a file whose folder is unknown
  // is not registered. Adding it again only updates its relative path.
  void AddFile(const CString& fullPath, const CString& fullFolderPath, const CString& relativePath);

  int Contains(const CString& path, int isFolder) const;
  int GetRelativePath(const CString& path, int isFolder, CString& relativePath) const;
  // The full paths of the files added to the folder, or null when the folder
  // is not registered. Valid until the index changes: only while no copy
  // is in flight.
  const std::list<CString>* GetFolderFiles(const CString& fullFolderPath) const;
  int IsRelativePathChanged(const CString& fullPath, const CString& relativePath) const;

  // Forgets a file, or a folder with its files; with storage folders, also
  // every storage folder that lies under the folder (the folder itself or
  // below it, at a path-component boundary) and what it holds.
  void Remove(const CString& path, int isFolder, int isInternal, int withStorageFolders);
  // Forgets a file and gives its relative path; false (nothing changed)
  // when the index holds no such file. One look-up where GetRelativePath
  // and Remove take three: a large delete forgets thousands.
  bool TakeFile(const CString& fullPath, CString& relativePath);
  // Forgets the storage-folder entries at or under `relativeFolder` and the
  // subfolders they name.
  void RemoveStorageFolders(const CString& relativeFolder, int isInternal);

  // Counts for tests and diagnostics.
  size_t FolderCount() const {
    olvo::MutexLock lock(m_lock);
    return m_folders.size();
  }
  size_t FileCount() const {
    olvo::MutexLock lock(m_lock);
    return m_files.size();
  }
  bool HasStorageFolder(int storage, const CString& relativePath) const;

 private:
  std::map<CString, CString>& StorageMap(int storage) OLVO_REQUIRES(m_lock);
  // Remove and RemoveStorageFolders under the lock: removing a folder
  // recurses into its files and its storage folders, which recurse back.
  void RemoveLocked(const CString& path, int isFolder, int isInternal, int withStorageFolders) OLVO_REQUIRES(m_lock);
  void RemoveStorageFoldersLocked(const CString& relativeFolder, int isInternal) OLVO_REQUIRES(m_lock);

  // Not recursive: the recursion of a removal runs in the *Locked helpers.
  mutable olvo::Mutex m_lock;
  std::map<CString, CString> m_folders OLVO_GUARDED_BY(m_lock);                 // full folder → relative folder
  // full file → relative file; looked up by path for every file listed,
  // copied or deleted, never walked in order
  std::unordered_map<CString, CString> m_files OLVO_GUARDED_BY(m_lock);
  std::map<CString, std::list<CString>> m_folderFiles OLVO_GUARDED_BY(m_lock);  // full folder → full files added to it
  std::map<CString, CString> m_internalFolders OLVO_GUARDED_BY(m_lock);         // relative → full, storage 0
  std::map<CString, CString> m_externalFolders OLVO_GUARDED_BY(m_lock);         // relative → full, storage 1
  std::map<CString, CString> m_otherFolders OLVO_GUARDED_BY(m_lock);            // relative → full, other storages
};
