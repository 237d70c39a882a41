// The device host's music rows: the lists of each device folder, the main
// earbud's music store, the rows of device files, and the merge of
// transferred PC files into the device lists.
#include <algorithm>

#include "DeviceHostMusicLists.h"
#include "core/SMusicBindingImage.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "devicecontroller/SMediaInfo.h"
#include "framework/SItemData.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

constexpr int kStatusReady = 12;

SItemData IntValue(int value) {
  SItemData data;
  data.SetInt(value);
  return data;
}

// The row of a device file; its "Image" holds one reference of a new
// binding, which the caller gives up when the row is not kept.
void BuildDeviceRow(const DeviceFileInfo& record, SItem& row) {
  const DeviceMediaInfo* media = record.media.get();
  row.SetValue(L"FilePath", SItemData(record.relativeFolder + L"/" + record.name));
  row.SetValue(L"FileName", SItemData(record.name));
  row.SetValue(L"PlayFilePath", SItemData(record.fullPath));
  const CString title = media != nullptr ? media->title : CString();
  row.SetValue(L"Title", SItemData(title.IsEmpty() ? record.name : title));
  row.SetValue(L"Artist", SItemData(media != nullptr ? media->artist : CString()));
  row.SetValue(L"Album", SItemData(media != nullptr ? media->album : CString()));
  CString playLength = media != nullptr ? media->playLength : CString();
  if (playLength == L"00:00") {
    // The listing may have read the file before its tags were complete.
    MediaProperties properties;
    properties.filePath = record.fullPath;
    SMediaInfo::ReadMusicProperties(properties);
    playLength = properties.Get(L"PlayLength");
  }
  row.SetValue(L"PlayLength", SItemData(playLength));
  auto* image = new SMusicBindingImage(record.fullPath);
  image->AddRef();
  SItemData picture;
  picture.SetObject(image);
  row.SetValue(L"Image", picture);
  row.SetValue(L"StorageType", SItemData(record.storage == kStorageExternal ? L"External" : L"Internal"));
  row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(record.size)));
  row.SetValue(L"DateModified", SItemData(static_cast<UINT64>(SUtil::GetTime(record.modified))));
  row.SetValue(L"DateCreated", SItemData(static_cast<UINT64>(SUtil::GetTime(record.created))));
}

void ReleasePicture(const SItem& row) {
  if (const SItemData* image = row.Find(L"Image"); image != nullptr && image->object != nullptr) {
    image->object->Release();
  }
}

}  // namespace

DataStore* SDeviceHost::Store() const {
  return m_services.dataStore != nullptr ? m_services.dataStore : DataStore::GetInstance();
}

FileStore* SDeviceHost::GetMainMusicStore() {
  const std::vector<CString> ids = GetDeviceIDList();
  DataStore* store = Store();
  if (ids.empty() || store == nullptr || m_services.link == nullptr) return nullptr;
  FileStore* answer = nullptr;
  unsigned answerCount = 0;
  for (const CString& id : ids) {
    const DeviceInfo* info = m_services.link->GetDeviceInfo(id);
    if (info == nullptr || info->mainFlag != 1) continue;
    FileStore* music = store->GetFileStore(id, StoreType_FileMusic);
    if (music == nullptr) continue;
    const unsigned count = music->GetCount();
    // The first main store wins ties: the earbud that was ready first.
    if (answer == nullptr || count > answerCount) {
      answer = music;
      answerCount = count;
    }
  }
  return answer;
}

void SDeviceHost::AddDataStoreItemDevice(const CString& folder, const StoreItem* item) {
  if (GetDeviceStatus() != kStatusReady) return;
  if (std::find(m_contentTypes.begin(), m_contentTypes.end(), folder) == m_contentTypes.end()) return;
  const auto* fileItem = dynamic_cast<const FileStoreItem*>(item);
  const std::shared_ptr<DeviceFileInfo> record = fileItem != nullptr ? fileItem->GetRecord() : nullptr;
  if (record == nullptr) return;
  // A substring of ".mov;": the extension .mov, its prefixes .m and .mo, a
  // lone dot and no extension at all are not shown.
  const CString extension = SUtil::GetFileExtension(record->name);
  if (CString(L".mov;").Find(extension) >= 0) {
    TLOG(1, L"Not supported file: %s", record->fullPath);
    return;
  }
  // Built before the lock: it may read the file again.
  SItem row;
  BuildDeviceRow(*record, row);
  const CString path = row.GetText(L"FilePath");
  bool kept = true;
  {
    olvo::MutexLock hold(m_music->lock);
    auto found = m_music->deviceLists.find(folder);
    if (found == m_music->deviceLists.end() || found->second == nullptr) {
      SItemList* list = m_music->NewList();
      m_music->deviceLists[folder] = list;
      m_music->addedPaths[folder].clear();
      if (std::find(m_music->folders.begin(), m_music->folders.end(), folder) == m_music->folders.end()) {
        m_music->folders.push_back(folder);
      }
      list->AddItem(row);
    } else if (m_music->addedPaths[folder].count(path) != 0 && found->second->FindItem(L"FilePath", path) != nullptr) {
      kept = false;
    } else {
      found->second->AddItem(row);
    }
    if (kept) m_music->addedPaths[folder].insert(path);
  }
  if (!kept) ReleasePicture(row);
  TLOG(1, L"AddDataStoreItemDevice %s, %s, %s", path, row.GetText(L"Title"), folder);
}

void SDeviceHost::ForgetMusicLists(bool folders) {
  olvo::MutexLock hold(m_music->lock);
  m_music->deviceLists.clear();
  m_music->pcLists.clear();
  m_music->addedPaths.clear();
  if (folders) m_music->folders.clear();
}

void SDeviceHost::ClearDeviceLists() {
  olvo::MutexLock hold(m_music->lock);
  m_music->deviceLists.clear();
  m_music->addedPaths.clear();
}

void SDeviceHost::AddDataStoreItemPC(const CString& folder, const SItem& row) {
  SItemList* list;
  {
    olvo::MutexLock hold(m_music->lock);
    if (m_music->deviceLists.count(folder) == 0) {
      TLOG(1, L"AddDataStoreItemPC: no device list for %s", folder);
      return;
    }
    SItemList*& slot = m_music->pcLists[folder];
    if (slot == nullptr) slot = m_music->NewList();
    list = slot;
  }
  SItem copy;
  copy.CopyFrom(row);
  copy[L"IsManaged"] = IntValue(1);
  list->AddItem(copy);
  TLOG(1, L"AddDataStoreItemPC %s, %s", copy.GetText(L"FilePath"), folder);
}

void SDeviceHost::ClearPcItemLists() {
  olvo::MutexLock hold(m_music->lock);
  m_music->pcLists.clear();
}

SItemList* SDeviceHost::GetPcItemList(const CString& folder) {
  if (folder.IsEmpty()) return nullptr;
  olvo::MutexLock hold(m_music->lock);
  auto found = m_music->pcLists.find(folder);
  return found == m_music->pcLists.end() ? nullptr : found->second;
}

SItemList* SDeviceHost::GetDataSourceMusicManager(const CString& folder) {
  if (folder.IsEmpty()) return nullptr;
  olvo::MutexLock hold(m_music->lock);
  auto found = m_music->deviceLists.find(folder);
  if (found == m_music->deviceLists.end()) {
    TLOG(1, L"_mFolderToFullMusicList has no list for %s", folder);
    return nullptr;
  }
  return found->second;
}

std::vector<CString> SDeviceHost::GetFolderList() const {
  olvo::MutexLock hold(m_music->lock);
  return m_music->folders;
}

void SDeviceHost::SortItems(const CString& field, int order) {
  std::vector<SItemList*> lists;
  {
    olvo::MutexLock hold(m_music->lock);
    for (const CString& folder : m_music->folders) {
      auto found = m_music->deviceLists.find(folder);
      if (found != m_music->deviceLists.end() && found->second != nullptr) lists.push_back(found->second);
    }
  }
  for (SItemList* list : lists) {
    if (order == 1) {
      list->SortAscending(field, nullptr);
    } else {
      list->SortDescending(field, nullptr);
    }
  }
}

void SDeviceHost::MatchPcAndDeviceItems() {
  std::vector<std::pair<CString, std::pair<SItemList*, SItemList*>>> pairs;
  {
    olvo::MutexLock hold(m_music->lock);
    for (const CString& folder : m_music->folders) {
      auto device = m_music->deviceLists.find(folder);
      auto pc = m_music->pcLists.find(folder);
      if (device == m_music->deviceLists.end() || pc == m_music->pcLists.end()) continue;
      if (device->second == nullptr || pc->second == nullptr) continue;
      pairs.push_back({folder, {device->second, pc->second}});
    }
  }
  for (const auto& pair : pairs) {
    const CString& folder = pair.first;  // not a structured binding: clang 14 cannot capture one
    SItemList* device = pair.second.first;
    SItemList* pc = pair.second.second;
    for (int i = 0;; ++i) {
      SItem copy;
      const bool more = pc->WithLocked([&](SItemList::Locked& rows) {
        SItem* row = rows.GetAt(i);
        if (row != nullptr) copy.CopyFrom(*row);
        return row != nullptr;
      });
      if (!more) break;
      const CString name = SUtil::GetFilename(copy.GetText(L"FilePath"), 1);
      // Found, read and replaced in one step: a delete on a task thread may
      // take the device row away (and free it) at any time in between.
      device->WithLocked([&](SItemList::Locked& rows) {
        SItem* match = rows.FindItem(L"FileName", name);
        if (match == nullptr) return;
        // The row keeps the device row's path: it is the row's key, which a
        // later listing of the same file and a delete look the row up by.
        // A path made of the folder's name would differ from it ("music/a.mp3"
        // against "/music/a.mp3"), and the file would be listed twice.
        CString path = match->GetText(L"FilePath");
        if (path.IsEmpty()) path = folder + L"/" + name;
        if (!rows.RemoveItem(match)) return;
        copy[L"FilePath"] = SItemData(path);
        copy[L"IsManaged"] = IntValue(1);
        rows.AddItem(copy);
      });
    }
  }
  SortItems(L"FileName", 1);
}

void SDeviceHost::PrepareFolderLists() {
  olvo::MutexLock hold(m_music->lock);
  for (const CString& type : m_contentTypes) {
    if (m_music->deviceLists.count(type) != 0) continue;
    if (std::find(m_music->folders.begin(), m_music->folders.end(), type) == m_music->folders.end()) {
      m_music->folders.push_back(type);
    }
    m_music->deviceLists[type] = m_music->NewList();
    m_music->addedPaths[type].clear();
  }
  std::sort(m_music->folders.begin(), m_music->folders.end());
}
