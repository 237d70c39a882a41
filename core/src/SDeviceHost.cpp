/*
 * Turns device events into a status, a list of ready earbuds, notifications and property changes,
 * all through one shared host object. OnDeviceEvent runs on the UI thread: it updates the state
 * under m_stateLock, lets go of the lock, acts on the event and then announces the new status. A
 * removal also starts a worker thread, which the destructor joins. Apart from this, threads can
 * block until an update offer is closed; m_offerLock and m_offerClosed serve that wait, and
 * closing the host ends it early.
 */
#include "core/SDeviceHost.h"

#include <algorithm>

#include "DeviceHostMusicLists.h"
#include "core/STaskManager.h"
#include "framework/SNotificationCenter.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {
SDeviceHost*& Instance() {
  static SDeviceHost* instance = nullptr;
  return instance;
}

// The status of each device event from 1 to 21.
constexpr int kStatusOfEvent[22] = {0, 1, 2, 3, 4, 12, 0, 5, 1, 14, 11, 9, 7, 8, 6, 10, 0, 15, 13, 0, 18, 19};
}  // namespace

SDeviceHost::SDeviceHost(const DeviceHostServices& services)
    : m_services(services),
      m_fileServices(std::make_unique<SFileServiceManager>()),
      m_music(std::make_unique<MusicLists>()) {
  // The file services work on the host's link and task manager.
  FileServiceContext context;
  context.link = services.link;
  // Null when services.tasks is null or is not an STaskManager; the host's own Tasks() still uses
  // such an object.
  context.tasks = dynamic_cast<STaskManager*>(services.tasks);
  context.stores = services.dataStore;
  context.contentTypes = m_contentTypes;
  m_fileServices->SetContext(std::move(context));
}

// The workers are joined first, because destroying a std::thread that is still joinable ends the
// program. This blocks until each DeviceNotifiedEvent() call has returned.
SDeviceHost::~SDeviceHost() {
  JoinRemovalWorkers();
  m_deviceInfo = nullptr;
  m_controller = nullptr;
  SetClosing(true);
}

// Creates the host with default services if there is none, so a call after DestroyInstance()
// builds a new one.
SDeviceHost* SDeviceHost::GetInstance() {
  if (Instance() == nullptr) Instance() = new SDeviceHost();
  return Instance();
}

// Deletes the host in use before building the new one, so pointers obtained earlier must not be
// used afterwards.
SDeviceHost* SDeviceHost::CreateInstance(const DeviceHostServices& services) {
  DestroyInstance();
  Instance() = new SDeviceHost(services);
  return Instance();
}

void SDeviceHost::DestroyInstance() {
  delete Instance();
  Instance() = nullptr;
}

int SDeviceHost::StatusOfEvent(int event) {
  // Keeps the index inside the table. Event 5, for example, gives 12, the status
  // AddDataStoreItemDevice requires before it adds a row.
  if (event < 1 || event > 21) return 0;
  return kStatusOfEvent[event];
}

IDeviceHostTasks* SDeviceHost::Tasks() const {
  return m_services.tasks != nullptr ? m_services.tasks : AfxGetTaskManager();
}

SNotificationCenter* SDeviceHost::Centre() const {
  return m_services.centre != nullptr ? m_services.centre : SNotificationCenter::GetInstance();
}

int SDeviceHost::GetDeviceStatus() const {
  olvo::MutexLock hold(m_stateLock);
  return m_status;
}

void SDeviceHost::SetDeviceStatus(int status) {
  olvo::MutexLock hold(m_stateLock);
  m_status = status;
}

// Returns a copy, so callers can walk the IDs without holding the lock.
std::vector<CString> SDeviceHost::GetDeviceIDList() const {
  olvo::MutexLock hold(m_stateLock);
  return m_deviceIDs;
}

int SDeviceHost::GetNoResponseCount(CString deviceID) const {
  olvo::MutexLock hold(m_stateLock);
  auto it = m_noResponse.find(deviceID);
  return it == m_noResponse.end() ? 0 : it->second;
}

StorageMemoryInfo SDeviceHost::GetMemoryInfo(int storage) const {
  olvo::MutexLock hold(m_stateLock);
  return storage == 0 || storage == 1 ? m_memory[storage] : StorageMemoryInfo();
}

void SDeviceHost::OnDeviceEvent(CString deviceID, int event) {
  OLVO_ASSERT_UI_THREAD();
  size_t count;
  {
    olvo::MutexLock hold(m_stateLock);
    m_status = StatusOfEvent(event);
    const bool listed = std::find(m_deviceIDs.begin(), m_deviceIDs.end(), deviceID) != m_deviceIDs.end();
    if (event == kDeviceReady && !listed) m_deviceIDs.push_back(deviceID);
    if (event == kDeviceRemoved) {
      // Removal ignores case, while the search above needs an exact match: removing "ab1" also
      // drops "AB1".
      std::erase_if(m_deviceIDs, [&](const CString& id) { return id.CompareNoCase(deviceID) == 0; });
    }
    count = m_deviceIDs.size();
  }
  // One earbud ready is not yet ready: the second one completes the pair.
  if (event == kDeviceReady && count < 2) return;

  switch (event) {
    case kDeviceConnectingOneSide:
      TLOG(1, L" SDeviceHost::OnDeviceEvent - \\ConnectingOneSide");
      break;
    case 4:
      Centre()->PostNotification(STaskManager::kDeviceReadyNotification);
      break;
    case kDeviceReady: {
      TLOG(1, L" SDeviceHost::OnDeviceEvent - \\Ready, device number is %d", static_cast<int>(count));
      Centre()->PostNotification(STaskManager::eDeviceReady);
      {
        olvo::MutexLock hold(m_stateLock);
        m_noResponse[deviceID] = 0;
      }
      // Drops the lists but keeps the folder names; a removal passes true and drops both.
      ForgetMusicLists(false);
      SetDeviceInformation(deviceID);
      break;
    }
    case kDeviceRemoved: {
      // Posted in this order and delivered in it: "ready" ends false.
      Centre()->PostNotification(STaskManager::eDeviceReady);
      {
        olvo::MutexLock hold(m_stateLock);
        m_noResponse[deviceID] = 0;
      }
      ForgetMusicLists(true);
      if (SToolTipWindow* tip = SToolTipWindow::PeekInstance()) tip->StartHideTimer();
      Centre()->PostNotification(STaskManager::eDeviceDisconnected);
      SPopupRegistry::GetInstance()->CloseAll(TRUE);
      SUtil::DeleteCurrentDeviceReg();
      m_deviceInfo = nullptr;
      break;
    }
    case 14: {
      Tasks()->StopTaskManager(false);
      int n;
      {
        olvo::MutexLock hold(m_stateLock);
        // Counts up over repeated events until a removal of this device, or the ready event that
        // completes the pair with it, sets it back to 0.
        n = ++m_noResponse[deviceID];
      }
      TLOG(1, L"ErrorNoResponse:%d/%s", n, deviceID);
      break;
    }
    case kDeviceErrorMultiDevice:
      TLOG(1, L"SDeviceHost::OnDeviceEvent - ErrorMultiDevice");
      break;
    default:
      break;
  }
  NotifyPropertyChanged(kPropertyStatus);
  if (event == kDeviceRemoved) StartRemovalWorker();
}

void SDeviceHost::StartRemovalWorker() {
  olvo::MutexLock hold(m_workerLock);
  IDeviceHostTasks* tasks = Tasks();
  // The lambda captures the task manager pointer and not the host, so that object must live until
  // the worker is joined.
  m_removalWorkers.emplace_back([tasks] {
    TLOG(1, L"StopTaskManagerThread s");
    tasks->DeviceNotifiedEvent();
    TLOG(1, L"StopTaskManagerThread e");
  });
}

// The threads are swapped out under the lock and joined without it, so a slow worker does not
// block StartRemovalWorker(). A second call finds an empty list and joins nothing twice.
void SDeviceHost::JoinRemovalWorkers() {
  std::vector<std::thread> workers;
  {
    olvo::MutexLock hold(m_workerLock);
    workers.swap(m_removalWorkers);
  }
  for (auto& worker : workers) worker.join();
}

void SDeviceHost::SetDeviceInformation(CString deviceID) {
  DeviceInfo* info = m_services.link != nullptr ? m_services.link->GetDeviceInfo(deviceID) : nullptr;
  if (info == nullptr) TLOG(3, L"Get DeviceInfo Fail");
  m_deviceInfo = info;
  // Set even when no device info was found.
  m_controller = m_services.controller;
}

// Compares the first two ready earbuds with each other. Equal main flags add "Master;", and a peer
// ID that does not name the other earbud adds "Peer;", so flags 1 and 1 with wrong peers give
// "Master;Peer;". The answer is also empty with fewer than two earbuds or when device info is
// missing, so empty alone does not prove a matching pair.
CString SDeviceHost::GetRecoveryDevice() {
  const std::vector<CString> ids = GetDeviceIDList();
  if (ids.size() < 2 || m_services.link == nullptr) return CString();
  const DeviceInfo* first = m_services.link->GetDeviceInfo(ids[0]);
  const DeviceInfo* second = m_services.link->GetDeviceInfo(ids[1]);
  if (first == nullptr || second == nullptr) return CString();
  for (const DeviceInfo* info : {first, second}) {
    TLOG(1, L"bt: %s, peer: %s, main: %d, right: %d", info->btId, info->peerBtId, info->mainFlag, info->rightFlag);
  }
  CString answer;
  if (first->mainFlag == second->mainFlag) answer += L"Master;";
  if (first->peerBtId != second->btId || second->peerBtId != first->btId) answer += L"Peer;";
  return answer;
}

CString SDeviceHost::GetDriveLetter(CString deviceID) {
  return m_services.link != nullptr ? m_services.link->GetVolumeRoot(deviceID) : CString();
}

void SDeviceHost::OnMemoryInfoEvent(int storage, UINT64 totalBytes, UINT64 freeBytes) {
  if (storage == 0 || storage == 1) {
    // Both sizes change under one hold of the lock, so GetMemoryInfo() cannot return a new total
    // with an old free size.
    olvo::MutexLock hold(m_stateLock);
    m_memory[storage].totalBytes = totalBytes;
    m_memory[storage].freeBytes = freeBytes;
  }
  NotifyPropertyChanged(storage == 1 ? kPropertyStorage1 : kPropertyStorage0);
}

void SDeviceHost::OnMemoryStatusEvent(int a, int b) { TLOG(1, L"[DSDS] %d - %d", a, b); }

// ---------------------------------------------------------------- update offer

void SDeviceHost::OpenUpdateOffer() {
  olvo::MutexLock hold(m_offerLock);
  m_updateOffer = true;
}

void SDeviceHost::CloseUpdateOffer() {
  {
    olvo::MutexLock hold(m_offerLock);
    m_updateOffer = false;
  }
  m_offerClosed.notify_all();
}

bool SDeviceHost::IsUpdateOfferOpen() const {
  olvo::MutexLock hold(m_offerLock);
  return m_updateOffer;
}

// Returns true once no offer is open, at once if there was none, and false if the host is closing,
// even when the offer was closed as well.
bool SDeviceHost::WaitWhileUpdateOfferOpen() {
  olvo::MutexLock hold(m_offerLock);
  hold.Wait(m_offerClosed, [this]() OLVO_REQUIRES(m_offerLock) { return !m_updateOffer || m_closing.load() != 0; });
  return m_closing.load() == 0;
}

// Setting stop does not wake the waiter by itself: the caller sets it first and then calls
// WakeUpdateOfferWaiters().
bool SDeviceHost::WaitWhileUpdateOfferOpen(const std::atomic<bool>& stop) {
  olvo::MutexLock hold(m_offerLock);
  hold.Wait(m_offerClosed,
            [&]() OLVO_REQUIRES(m_offerLock) { return !m_updateOffer || m_closing.load() != 0 || stop.load(); });
  return m_closing.load() == 0 && !stop.load();
}

void SDeviceHost::WakeUpdateOfferWaiters() {
  // Taking the lock orders the caller's stop flag before a waiter's check.
  { olvo::MutexLock hold(m_offerLock); }
  m_offerClosed.notify_all();
}

void SDeviceHost::SetClosing(bool closing) {
  {
    olvo::MutexLock hold(m_offerLock);
    // Stored under the lock although it is atomic: otherwise a waiter could check the old value,
    // miss the notification and sleep on.
    m_closing.store(closing ? 1 : 0);
  }
  m_offerClosed.notify_all();
}
