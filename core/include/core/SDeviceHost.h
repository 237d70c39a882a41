#pragma once
// The one object through which the user interface sees the earbuds: turns
// device events into a device status, keeps the list of ready earbuds, posts
// the ready and disconnected notifications, and tells its receivers that the
// status changed. It owns the file service manager.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/DeviceLink.h"
#include "core/SFileServiceManager.h"
#include "core/SMainController.h"
#include "devicecontroller/DeviceEvents.h"
#include "framework/SNotifyPropertyChanged.h"
#include "olvo/mutex.h"

class DataStore;
class DeviceController;
class FileStore;
class IDeviceHostTasks;
class SItem;
class SItemList;
class SNotificationCenter;
class StoreItem;

// What the host works with; a null entry means the process's own.
struct DeviceHostServices {
  IDeviceLink* link = nullptr;             // look-ups of earbuds (null: none answers)
  DeviceController* controller = nullptr;  // handed to the user interface
  SNotificationCenter* centre = nullptr;
  IDeviceHostTasks* tasks = nullptr;       // null: AfxGetTaskManager()
  DataStore* dataStore = nullptr;          // null: DataStore::GetInstance()
};

class SDeviceHost : public MainControllerDelegate, public SNotifyPropertyChanged, public MemoryEventDelegate {
 public:
  static constexpr int kPropertyStatus = 0;
  static constexpr int kPropertyStorage0 = 30;
  static constexpr int kPropertyStorage1 = 31;

  explicit SDeviceHost(const DeviceHostServices& services = {});
  // Joins the removal workers.
  ~SDeviceHost() override;

  static SDeviceHost* GetInstance();
  static SDeviceHost* CreateInstance(const DeviceHostServices& services);
  static void DestroyInstance();

  // The status of a device event number.
  static int StatusOfEvent(int event);

  // MainControllerDelegate (user-interface thread).
  void OnDeviceEvent(CString deviceID, int event) override OLVO_EXCLUDES(m_stateLock, m_workerLock);
  // MemoryEventDelegate (any thread).
  void OnMemoryInfoEvent(int storage, UINT64 totalBytes, UINT64 freeBytes) override OLVO_EXCLUDES(m_stateLock);
  void OnMemoryStatusEvent(int a, int b) override;

  void SetDeviceInformation(CString deviceID);
  CString GetRecoveryDevice();
  // The earbud's volume root; empty when unknown or not mounted.
  CString GetDriveLetter(CString deviceID);
  std::vector<CString> GetDeviceIDList() const;
  std::vector<CString> GetContentTypeList() const { return m_contentTypes; }

  int GetDeviceStatus() const;
  void SetDeviceStatus(int status);
  DeviceInfo* GetDeviceInfo() const { return m_deviceInfo.load(); }
  DeviceController* GetDeviceController() const { return m_controller.load(); }
  IDeviceLink* GetDeviceLink() const { return m_services.link; }
  SFileServiceManager* GetFileServiceManager() const { return m_fileServices.get(); }
  StorageMemoryInfo GetMemoryInfo(int storage) const;
  int GetNoResponseCount(CString deviceID) const;
  // Waits for every removal worker started so far (the application calls
  // it before it deletes the task manager).
  void JoinRemovalWorkers() OLVO_EXCLUDES(m_workerLock);

  // ---- Music rows (SDeviceHostItems.cpp) -------------------------------
  // The rows of each device folder: the device list built from the main
  // earbud's music store, and the PC files chosen for the folder. The host
  // keeps every list it made until it goes, so a list that a view still
  // holds stays valid after the host forgot it. Never call the host while
  // holding an item list's lock.
  //
  // The music store of the main earbud with the most items; null without
  // listed earbuds or data store.
  FileStore* GetMainMusicStore();
  // Adds the row of a device file (a FileStoreItem) to the folder's list.
  void AddDataStoreItemDevice(const CString& folder, const StoreItem* item);
  void ClearDeviceLists();
  void AddDataStoreItemPC(const CString& folder, const SItem& row);
  SItemList* GetPcItemList(const CString& folder);
  // Forgets every folder's PC list (the lists themselves stay valid).
  void ClearPcItemLists();
  SItemList* GetDataSourceMusicManager(const CString& folder);
  // Order 1 ascending, any other descending.
  void SortItems(const CString& field, int order);
  void MatchPcAndDeviceItems();
  void PrepareFolderLists();
  std::vector<CString> GetFolderList() const;

  // ---- The program-update offer and the program's end ----------------------
  // While the program-update offer is open the firmware offer is held back:
  // its worker waits for the offer to close. Opening and closing happen on
  // the user-interface thread; the wait on any other thread.
  void OpenUpdateOffer();
  // Clears the flag and wakes every waiter; closing a closed offer is harmless.
  void CloseUpdateOffer();
  bool IsUpdateOfferOpen() const;
  // Returns once the offer is closed (true) or the program is closing
  // (false). The flag is read under the same lock as the wait, so an offer
  // that closes between a caller's own look at the flag and this call never
  // leaves the caller waiting.
  bool WaitWhileUpdateOfferOpen();
  // The same wait, which also ends (false) once `stop` is set and
  // WakeUpdateOfferWaiters called: a waiter whose owner is going.
  bool WaitWhileUpdateOfferOpen(const std::atomic<bool>& stop);
  void WakeUpdateOfferWaiters();
  // Sets or clears the closing flag (the program is about to close: the
  // updater has been started) and wakes every waiter of the offer.
  void SetClosing(bool closing);
  bool IsClosing() const { return m_closing.load() != 0; }

  // Kept for the user interface; the host never reads them.
  std::atomic<BOOL> m_masterLeft{FALSE};
  std::atomic<BOOL> m_settingsFlag{FALSE};
  void* m_mainView = nullptr;
  std::atomic<int> m_closing{0};
  std::atomic<int> m_resendMaster{0};
  std::atomic<BOOL> m_recoveryDeclined{FALSE};
  // The count of earbuds the user interface has seen arrive, lowered as
  // they go; the application clears it at start. Nothing reads it yet.
  std::atomic<int> m_deviceCount{0};

 private:
  IDeviceHostTasks* Tasks() const;
  DataStore* Store() const;
  // Forgets the device lists, and with `folders` the folder list too.
  void ForgetMusicLists(bool folders);
  SNotificationCenter* Centre() const;
  void StartRemovalWorker();

  DeviceHostServices m_services;
  std::atomic<DeviceInfo*> m_deviceInfo{nullptr};
  std::atomic<DeviceController*> m_controller{nullptr};
  std::unique_ptr<SFileServiceManager> m_fileServices;

  // The status, the id list, the counts and the sizes: read by task threads.
  mutable olvo::Mutex m_stateLock;
  int m_status OLVO_GUARDED_BY(m_stateLock) = 0;
  std::vector<CString> m_deviceIDs OLVO_GUARDED_BY(m_stateLock);
  std::map<CString, int> m_noResponse OLVO_GUARDED_BY(m_stateLock);
  StorageMemoryInfo m_memory[2] OLVO_GUARDED_BY(m_stateLock);
  const std::vector<CString> m_contentTypes{CString(L"music")};

  struct MusicLists;
  std::unique_ptr<MusicLists> m_music;

  // The offer's flag and the closing flag change under this lock, so that a
  // waiter cannot miss the wake-up.
  mutable olvo::Mutex m_offerLock;
  std::condition_variable m_offerClosed;
  bool m_updateOffer OLVO_GUARDED_BY(m_offerLock) = false;

  olvo::Mutex m_workerLock;
  std::vector<std::thread> m_removalWorkers OLVO_GUARDED_BY(m_workerLock);
};
