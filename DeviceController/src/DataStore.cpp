#include "devicecontroller/DataStore.h"

#include <vector>

#include "devicecontroller/FileStore.h"
#include "devicecontroller/StoreType.h"
#include "tarnic/Log.h"

namespace {

olvo::Mutex g_instanceLock;
DataStore* g_instance OLVO_GUARDED_BY(g_instanceLock) = nullptr;  // owned

}  // namespace

DataStore::~DataStore() {
  std::map<CString, std::unique_ptr<BaseStore>> stores;
  {
    olvo::MutexLock lock(m_lock);
    stores.swap(m_stores);
  }
  // Emptied through each store's own clearing first, then destroyed, which
  // joins the file stores' notification workers.
  for (auto& [key, store] : stores) store->RemoveAll(0);
  stores.clear();
}

DataStore* DataStore::GetInstance() {
  olvo::MutexLock lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new DataStore();
  return g_instance;
}

void DataStore::DeleteInstance() {
  DataStore* instance = nullptr;
  {
    olvo::MutexLock lock(g_instanceLock);
    instance = g_instance;
    g_instance = nullptr;
  }
  delete instance;
}

CString DataStore::MakeStoreKey(const CString& deviceId, int storeType) {
  CString key;
  key.Format(L"%s/%s", deviceId, GetStoreTypeName(storeType));
  return key;
}

std::unique_ptr<BaseStore> DataStore::CreateStore(const CString& /*key*/, int storeType) {
  switch (storeType) {
    case StoreType_FileMusic: return std::make_unique<MusicFileStore>(storeType);
    case StoreType_FilePhoto: return std::make_unique<PhotoFileStore>(storeType);
    case StoreType_FileVideo: return std::make_unique<VideoFileStore>(storeType);
    case StoreType_FileEtc: return std::make_unique<EtcFileStore>(storeType);
    default: return std::make_unique<BaseStore>(storeType);
  }
}

BaseStore* DataStore::GetStore(const CString& deviceId, int storeType) {
  if (storeType < 0 || storeType >= StoreType_Count) {
    TLOG(3, L"no data store of type %d for %s", storeType, deviceId);
    return nullptr;
  }
  const CString key = MakeStoreKey(deviceId, storeType);
  olvo::MutexLock lock(m_lock);
  auto& slot = m_stores[key];
  if (!slot) slot = CreateStore(key, storeType);
  return slot.get();
}

FileStore* DataStore::GetFileStore(const CString& deviceId, int storeType) {
  if (storeType < StoreType_FileMusic || storeType > StoreType_FileEtc) return nullptr;
  return static_cast<FileStore*>(GetStore(deviceId, storeType));
}

void DataStore::RemoveAllOfDevice(const CString& deviceId, int notify) {
  // The device id must stand at the start of the key, followed by the
  // separator: "A" must not reach the stores of "BA".
  const CString prefix = deviceId + L'/';
  // Emptied outside the lock: a store's own clearing tells its receivers.
  // The stores stay registered until the data store goes, so the pointers
  // stay valid.
  std::vector<BaseStore*> stores;
  {
    olvo::MutexLock lock(m_lock);
    for (auto it = m_stores.lower_bound(prefix); it != m_stores.end(); ++it) {
      if (it->first.Left(prefix.GetLength()) != prefix) break;
      // "A/B/StoreType::..." belongs to a device "A/B", not to "A".
      if (it->first.Find(L'/', prefix.GetLength()) >= 0) continue;
      stores.push_back(it->second.get());
    }
  }
  for (BaseStore* store : stores) store->RemoveAll(notify);
}

size_t DataStore::StoreCount() const {
  olvo::MutexLock lock(m_lock);
  return m_stores.size();
}
