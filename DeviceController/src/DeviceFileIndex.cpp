/*
 * Keeps an in-memory index of a device's folders and files, with one lock over all the maps. A
 * folder goes in under its full path, with its relative path and a list of its files, and in a
 * per-storage map from relative to full path. Folders must be added before their files, since
 * AddFile drops a file whose folder has no list. Removing a folder takes its files with it and, on
 * request, the subfolders found through the storage map. The Locked methods expect the caller to
 * hold m_lock.
 */
#include "devicecontroller/DeviceFileIndex.h"

#include <vector>

namespace {

// Whether `key` is `folder` itself or lies below it. The match ends at a
// path component, so "/Music2" is not under "/Music".
bool IsAtOrUnder(const CString& key, const CString& folder) {
  if (key == folder) return true;
  if (folder.IsEmpty()) return false;
  // The slash is what ends the match at a component: folder "/Music" gives the prefix "/Music/",
  // which "/Music/Live" starts with. The folder "/" gets no second slash. An empty folder matched
  // nothing but an empty key above.
  CString prefix = folder;
  if (prefix[prefix.GetLength() - 1] != L'/') prefix += L'/';
  return key.GetLength() > prefix.GetLength() - 1 && key.Left(prefix.GetLength()) == prefix;
}

}  // namespace

std::map<CString, CString>& DeviceFileIndex::StorageMap(int storage) {
  if (storage == 0) return m_internalFolders;
  if (storage == 1) return m_externalFolders;
  return m_otherFolders;
}

void DeviceFileIndex::AddFolder(int storage, const CString& fullPath, const CString& relativePath) {
  olvo::MutexLock lock(m_lock);
  if (m_folders.count(fullPath)) return;
  // If another full path already holds this relative path in the same storage, emplace leaves that
  // entry as it is.
  StorageMap(storage).emplace(relativePath, fullPath);
  m_folders.emplace(fullPath, relativePath);
  m_folderFiles.try_emplace(fullPath);
}

void DeviceFileIndex::AddFile(const CString& fullPath, const CString& fullFolderPath, const CString& relativePath) {
  olvo::MutexLock lock(m_lock);
  auto known = m_files.find(fullPath);
  // A known file just gets its new relative path; its name is already in a folder's list and must
  // not be added twice.
  if (known != m_files.end()) {
    known->second = relativePath;
    return;
  }
  auto folder = m_folderFiles.find(fullFolderPath);
  if (folder == m_folderFiles.end()) return;
  folder->second.push_back(fullPath);
  m_files.emplace(fullPath, relativePath);
}

int DeviceFileIndex::Contains(const CString& path, int isFolder) const {
  olvo::MutexLock lock(m_lock);
  return (isFolder ? m_folders.count(path) : m_files.count(path)) ? 1 : 0;
}

int DeviceFileIndex::GetRelativePath(const CString& path, int isFolder, CString& relativePath) const {
  olvo::MutexLock lock(m_lock);
  // A miss returns 0 and leaves relativePath as the caller set it.
  const auto take = [&](const auto& map) {
    const auto it = map.find(path);
    if (it == map.end()) return 0;
    relativePath = it->second;
    return 1;
  };
  return isFolder ? take(m_folders) : take(m_files);
}

const std::list<CString>* DeviceFileIndex::GetFolderFiles(const CString& fullFolderPath) const {
  olvo::MutexLock lock(m_lock);
  auto it = m_folderFiles.find(fullFolderPath);
  return it == m_folderFiles.end() ? nullptr : &it->second;
}

int DeviceFileIndex::IsRelativePathChanged(const CString& fullPath, const CString& relativePath) const {
  olvo::MutexLock lock(m_lock);
  auto it = m_files.find(fullPath);
  // An unknown file also gives 0, so 0 does not prove that the file is indexed.
  return it != m_files.end() && it->second != relativePath ? 1 : 0;
}

bool DeviceFileIndex::HasStorageFolder(int storage, const CString& relativePath) const {
  olvo::MutexLock lock(m_lock);
  // The same choice as in StorageMap, which a const method cannot call.
  const auto& map = storage == 0 ? m_internalFolders : storage == 1 ? m_externalFolders : m_otherFolders;
  return map.count(relativePath) != 0;
}

void DeviceFileIndex::Remove(const CString& path, int isFolder, int isInternal, int withStorageFolders) {
  olvo::MutexLock lock(m_lock);
  RemoveLocked(path, isFolder, isInternal, withStorageFolders);
}

bool DeviceFileIndex::TakeFile(const CString& fullPath, CString& relativePath) {
  olvo::MutexLock lock(m_lock);
  const auto it = m_files.find(fullPath);
  if (it == m_files.end()) return false;
  // The folder's list keeps the name, as Remove leaves it.
  relativePath = std::move(it->second);
  m_files.erase(it);
  return true;
}

void DeviceFileIndex::RemoveStorageFolders(const CString& relativeFolder, int isInternal) {
  olvo::MutexLock lock(m_lock);
  RemoveStorageFoldersLocked(relativeFolder, isInternal);
}

void DeviceFileIndex::RemoveLocked(const CString& path, int isFolder, int isInternal, int withStorageFolders) {
  if (!(isFolder ? m_folders.count(path) : m_files.count(path))) return;
  if (!isFolder) {
    // The folder's list keeps the name; removing the folder later skips it.
    m_files.erase(path);
    return;
  }
  auto contents = m_folderFiles.find(path);
  if (contents == m_folderFiles.end()) return;
  // Moved out first: the recursion below must not walk a list it may change.
  std::list<CString> files = std::move(contents->second);
  m_folderFiles.erase(contents);
  for (const CString& file : files) RemoveLocked(file, 0, isInternal, 1);
  if (withStorageFolders) {
    auto folder = m_folders.find(path);
    // The relative path is copied because the nested removals erase entries of m_folders while the
    // callee still uses its argument.
    if (folder != m_folders.end()) RemoveStorageFoldersLocked(CString(folder->second), isInternal);
  }
  m_folders.erase(path);
  m_folderFiles.erase(path);
}

void DeviceFileIndex::RemoveStorageFoldersLocked(const CString& relativeFolder, int isInternal) {
  auto& map = isInternal ? m_internalFolders : m_externalFolders;
  // Collected first: removing a subfolder never touches these maps, but the
  // walk stays simple to reason about.
  std::vector<std::pair<CString, CString>> matches;
  for (const auto& [relative, full] : map) {
    if (IsAtOrUnder(relative, relativeFolder)) matches.emplace_back(relative, full);
  }
  for (const auto& [relative, full] : matches) {
    // Subfolders are removed with the last flag 0, so that they do not search the storage map
    // again: for "/A", the entries "/A/B" and "/A/B/C" are both in matches already. The folder
    // itself loses just its storage entry here; when RemoveLocked made the call, it erases the
    // remaining record afterwards.
    if (relative.CompareNoCase(relativeFolder) != 0) RemoveLocked(full, 1, isInternal, 0);
    map.erase(relative);
  }
}
