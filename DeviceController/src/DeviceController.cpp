#include "devicecontroller/DeviceController.h"

#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/DeviceNotifier.h"
#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

DeviceController::DeviceController(std::unique_ptr<DeviceNotifier> notifier, const DeviceLinkTimings& timings)
    : m_timings(timings), m_notifier(std::move(notifier)) {
  SetJobDeviceLookup([this](const CString& id) -> std::shared_ptr<IJobDevice> { return FindDevice(id); });
}

DeviceController::~DeviceController() {
  // No arrival or removal may come in while the devices go.
  if (m_notifier) m_notifier->Shutdown();
  RemoveAllDevices(false);
  SetDeviceEventDelegate(nullptr);
  std::thread timeOut;
  {
    olvo::MutexLock hold(m_arrivalLock);
    m_timeOutEvent->Set();
    timeOut = std::move(m_timeOutThread);
  }
  if (timeOut.joinable()) timeOut.join();
  SetJobDeviceLookup({});
  olvo::MutexLock hold(m_mapLock);
  m_infos.clear();
  TLOG(1, L"============================ DeviceController Destroyed");
}

void DeviceController::SetDeviceEventDelegate(DeviceEventDelegate* receiver) { m_receiver.Set(receiver); }

void DeviceController::Run() {
  TLOG(1, L"Started");
  if (!m_notifier) return;
  m_notifier->SetDelegate(this);
  m_notifier->Start();
}

void DeviceController::StopThread() {
  if (m_notifier) m_notifier->SetStopFlag();
  TLOG(1, L"Stoped");
}

void DeviceController::Arrival(CString deviceID, DeviceInterface iface) {
  OLVO_CHECK_SEQUENCE(m_arrivalSequence);
  if (deviceID == kMultiDeviceId) {
    InvokeDeviceEvent(deviceID, kDeviceErrorMultiDevice);
    return;
  }
  // The earbud is started, and an ended wait joined, after the arrival lock
  // is left: both may wait for threads that report events.
  std::thread endedWait;
  bool created = false;
  olvo::MutexLock hold(m_arrivalLock);
  hold.Wait(m_removalTold, [&]() OLVO_REQUIRES(m_arrivalLock) { return m_removalsUnderWay.count(deviceID) == 0; });
  std::shared_ptr<Device> device = FindDevice(deviceID);
  if (!device) {
    if (GetDeviceCount() >= 2) {
      TLOG(3, L"Multi devices connected. Only support one device");
      return;
    }
    TLOG(1, L"create Device %s", deviceID);
    device = std::make_shared<Device>(
        deviceID, GetDeviceInfo(deviceID), [this](const CString& id, int event) { InvokeDeviceEvent(id, event); },
        m_timings);
    created = true;
    int count = 0;
    {
      olvo::MutexLock maps(m_mapLock);
      m_devices[deviceID] = device;
      for (const auto& [id, d] : m_devices) count += d ? 1 : 0;
    }
    if (count == 1) {
      // An earlier wait has ended (its earbud was removed or the second
      // came); it is joined below. The new wait has an event of its own.
      m_timeOutEvent->Set();
      endedWait = std::move(m_timeOutThread);
      m_timeOutEvent = std::make_shared<Event>(true);
      m_timeOutThread = std::thread(
          [this, deviceID, ended = m_timeOutEvent] { SetConnectionTimeOut(deviceID, ended); });
      TLOG(1, L"One device connecting...");
    } else {
      m_timeOutEvent->Set();
      TLOG(1, L"Both two device connected");
    }
  }
  hold.Unlock();
  if (endedWait.joinable()) endedWait.join();
  // A removal of every earbud meanwhile has shut this one down: it then
  // starts nothing.
  if (created) device->StartConnectingThread();
  device->StartService(iface);
  TLOG(1, L"arrival %s / %s\n", deviceID, iface.path);
}

void DeviceController::SetConnectionTimeOut(CString deviceID, std::shared_ptr<Event> ended) {
  olvo::PrepareSignalStack();
  if (ended->Wait(m_timings.secondEarbudWaitMs)) return;
  TLOG(3, L"Error Timeout connect device. There is only one device connected");
  InvokeDeviceEvent(deviceID, kDeviceConnectingOneSide);
}

void DeviceController::Remove(CString deviceID) {
  OLVO_CHECK_SEQUENCE(m_arrivalSequence);
  std::shared_ptr<Device> device;
  {
    olvo::MutexLock hold(m_arrivalLock);
    TLOG(1, L"remove %s\n", deviceID);
    {
      olvo::MutexLock maps(m_mapLock);
      auto it = m_devices.find(deviceID);
      if (it == m_devices.end() || !it->second) return;
      device = std::move(it->second);  // the entry stays, empty
    }
    m_timeOutEvent->Set();
    // A new arrival of the earbud waits until it is shut down and told.
    m_removalsUnderWay.insert(deviceID);
  }
  // Shut down first, so that no Ready or ConnectTimeOut follows Removed;
  // outside the arrival lock, as it joins the earbud's threads.
  device->Shutdown();
  RaiseRemoved({deviceID});
  TLOG(1, L"removed %s\n", deviceID);
}

void DeviceController::RaiseRemoved(const std::vector<CString>& ids) {
  // Outside the arrival lock: the receiver may wait for a thread that
  // shuts the earbuds down meanwhile (the program closing).
  for (const CString& id : ids) InvokeDeviceEvent(id, kDeviceRemoved);
  EndRemovals(ids);
}

void DeviceController::EndRemovals(const std::vector<CString>& ids) {
  {
    olvo::MutexLock hold(m_arrivalLock);
    for (const CString& id : ids) m_removalsUnderWay.erase(id);
  }
  m_removalTold.notify_all();
}

void DeviceController::InvokeDeviceEvent(CString deviceID, int event) {
  {
    olvo::MutexLock maps(m_mapLock);
    m_available[deviceID] = IsAvailableAfter(event) ? 1 : 0;
  }
  m_receiver.Call([&](DeviceEventDelegate& receiver) {
    TLOG(1, L"DeviceEvent:%s - %d", deviceID, event);
    receiver.OnDeviceEvent(deviceID, event);
  });
}

std::shared_ptr<Device> DeviceController::FindDevice(CString deviceID) const {
  olvo::MutexLock maps(m_mapLock);
  auto it = m_devices.find(deviceID);
  return it == m_devices.end() ? nullptr : it->second;
}

int DeviceController::GetDeviceCount() const {
  olvo::MutexLock maps(m_mapLock);
  int count = 0;
  for (const auto& [id, device] : m_devices) count += device ? 1 : 0;
  return count;
}

int DeviceController::IsDeviceAvailable(CString deviceID) const {
  olvo::MutexLock maps(m_mapLock);
  auto it = m_available.find(deviceID);
  return it == m_available.end() ? 0 : it->second;
}

DeviceInfo* DeviceController::GetDeviceInfo(CString deviceID) {
  olvo::MutexLock maps(m_mapLock);
  auto& slot = m_infos[deviceID];
  if (!slot) {
    TLOG(1, L"not found deviceID: %s", deviceID);
    slot = std::make_unique<DeviceInfo>();
  }
  return slot.get();
}

void DeviceController::RemoveAllDevices(bool sendEvents) {
  std::map<CString, std::shared_ptr<Device>> devices;
  std::vector<CString> marked;  // under way by this call
  {
    olvo::MutexLock hold(m_arrivalLock);
    {
      olvo::MutexLock maps(m_mapLock);
      devices.swap(m_devices);
    }
    m_timeOutEvent->Set();
    for (auto& [id, device] : devices) {
      if (device && m_removalsUnderWay.insert(id).second) marked.push_back(id);
    }
  }
  // Outside the arrival lock: shutting down joins the earbuds' threads.
  for (auto& [id, device] : devices) {
    if (device) device->Shutdown();
  }
  if (sendEvents) RaiseRemoved(marked);
  else EndRemovals(marked);
}

int DeviceController::GetStorageMemoryInfo(CString deviceID, int /*storage*/, StorageMemoryInfo* out, int wait) {
  std::shared_ptr<Device> device = FindDevice(deviceID);
  CUMSFileService* service = device ? device->GetFileService() : nullptr;
  if (!service) return 0;
  if (!wait) return 1;
  if (!out) return 0;
  return service->GetStorageMemoryInfo(out);
}

int DeviceController::AddDeviceJob(CString deviceID, CDeviceJob* job) {
  if (!job) return -1;
  std::shared_ptr<Device> device = FindDevice(deviceID);
  if (!device) {
    TLOG(3, L"no earbud %s for job %d", deviceID, job->GetJobID());
    job->Refuse(kDeviceJobFailed);
    delete job;
    return -1;
  }
  return device->GetJobController()->AddDeviceJob(job->GetJobType(), job);
}

void DeviceController::CancelDeviceJob(CString deviceID, int jobID) {
  if (std::shared_ptr<Device> device = FindDevice(deviceID)) device->GetJobController()->CancelDeviceJob(jobID);
}

int DeviceController::PrepareListing(CString deviceID) const {
  (void)FindDevice(deviceID);
  return 0;
}

int DeviceController::PrepareTargetListing(CString deviceID, CString /*path*/) const {
  (void)FindDevice(deviceID);
  return 0;
}
