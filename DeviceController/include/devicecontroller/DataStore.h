#pragma once
// DataStore: the process-wide registry of data stores, one per device id and
// store type, created on first use and kept until the registry goes. The
// registry owns its stores; the pointers it hands out stay valid until
// DeleteInstance (called once at exit, after every thread that uses stores
// has been joined).
//
// Any thread may call any method.
#include <map>
#include <memory>
#include <mutex>

#include "devicecontroller/BaseStore.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"

class FileStore;

class DataStore {
 public:
  DataStore() = default;
  virtual ~DataStore() OLVO_EXCLUDES(m_lock);
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // The process-wide instance, created on the first call.
  static DataStore* GetInstance();
  static void DeleteInstance();

  // The store for the device and type, created when missing; null (logged)
  // for a type outside the table.
  BaseStore* GetStore(const CString& deviceId, int storeType);
  // The file store of the device for types 13 to 16, else null.
  FileStore* GetFileStore(const CString& deviceId, int storeType);
  // A new store of the kind the type calls for: the four file stores for 13
  // to 16, a plain store otherwise.
  static std::unique_ptr<BaseStore> CreateStore(const CString& key, int storeType);
  // "<device id>/StoreType::<name>".
  static CString MakeStoreKey(const CString& deviceId, int storeType);

  // Empties every store of the device (those whose key begins with the
  // device id and "/"). The stores stay registered.
  void RemoveAllOfDevice(const CString& deviceId, int notify) OLVO_EXCLUDES(m_lock);

  size_t StoreCount() const;

 private:
  mutable olvo::Mutex m_lock;
  std::map<CString, std::unique_ptr<BaseStore>> m_stores OLVO_GUARDED_BY(m_lock);
};
