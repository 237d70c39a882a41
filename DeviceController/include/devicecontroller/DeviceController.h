#pragma once
// The device link's one point of contact with the application. As the
// detector's delegate it receives the arrival and removal of every earbud
// interface, gathers the interfaces of one earbud (by usbID) into one
// Device, admits at most two earbuds, watches that the second follows the
// first in time, and reports each earbud's state as device events to one
// receiver. It keeps the earbuds' information records and passes device
// jobs to the right earbud.
//
// Devices are shared: one found through FindDevice stays valid while the
// caller holds it, even when the earbud is removed meanwhile (it is then
// shut down and its commands fail). Every thread the controller starts is
// joined by it, outside its locks.
//
// Used from many threads: the detector's hand-off thread delivers Arrival
// and Remove (one at a time, in sequence: checked in debug builds), the
// earbuds' threads report events, and the application finds devices and
// queues jobs from its own. The maps are under the map lock, the arrival
// state under the arrival lock; neither is held while calling out.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceEvents.h"
#include "devicecontroller/DeviceLinkTimings.h"
#include "devicecontroller/DeviceNotifierDelegate.h"
#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/Event.h"
#include "olvo/mutex.h"
#include "olvo/receiver_slot.h"
#include "olvo/sequence_check.h"

class CDeviceJob;
class DeviceNotifier;

class DeviceController final : public DeviceNotifierDelegate {
 public:
  // `notifier` may be null (tests that call Arrival and Remove themselves).
  // Installs itself as the way device jobs find their earbud.
  explicit DeviceController(std::unique_ptr<DeviceNotifier> notifier,
                            const DeviceLinkTimings& timings = DeviceLinkTimings::Defaults());
  ~DeviceController() OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  DeviceController(const DeviceController&) = delete;
  DeviceController& operator=(const DeviceController&) = delete;

  // Set before Run; cleared (null) before the controller is stopped. Returns
  // once a call to the previous receiver under way has ended.
  void SetDeviceEventDelegate(DeviceEventDelegate* receiver) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  // Starts detection with this controller as the detector's delegate.
  void Run();
  // Arrivals are ignored from now on (removals still count).
  void StopThread();

  // DeviceNotifierDelegate, on the detector's hand-off thread.
  void Arrival(CString deviceID, DeviceInterface iface) override OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  void Remove(CString deviceID) override OLVO_EXCLUDES(m_arrivalLock, m_mapLock);

  // Records availability and hands the event to the receiver, on the
  // calling thread.
  void InvokeDeviceEvent(CString deviceID, int event) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);

  // Null when unknown or removed.
  std::shared_ptr<Device> FindDevice(CString deviceID) const OLVO_EXCLUDES(m_mapLock);
  int GetDeviceCount() const OLVO_EXCLUDES(m_mapLock);
  int IsDeviceAvailable(CString deviceID) const OLVO_EXCLUDES(m_mapLock);
  // The record of the id, created empty on the first request. Never null;
  // lives as long as the controller.
  DeviceInfo* GetDeviceInfo(CString deviceID) OLVO_EXCLUDES(m_mapLock);
  // Shuts every earbud down, raising Removed for each when `sendEvents`.
  void RemoveAllDevices(bool sendEvents) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  // With `wait`: fills `out` with the volume's sizes and returns 1; 0 when
  // the earbud or its volume is missing. Without `wait` nothing is measured
  // (the sizes are reported nowhere) and the result is 1 for a known volume.
  int GetStorageMemoryInfo(CString deviceID, int storage, StorageMemoryInfo* out, int wait) OLVO_EXCLUDES(m_mapLock);
  // Takes the job over and queues it on the earbud's job thread; its id.
  // -1 for an unknown earbud: the job is then completed as failed and freed.
  int AddDeviceJob(CString deviceID, CDeviceJob* job) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  // Cancels that job of the earbud; unknown ids do nothing.
  void CancelDeviceJob(CString deviceID, int jobID) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  int PrepareListing(CString deviceID) const;
  int PrepareTargetListing(CString deviceID, CString path) const;

  static constexpr const wchar_t* kMultiDeviceId = L"ConnectMultiDevice";

 private:
  // Waits for the second earbud until `ended` is set; reports the one side
  // when the time runs out.
  void SetConnectionTimeOut(CString deviceID, std::shared_ptr<Event> ended) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  // Raises Removed for each of `ids`, marked under way by the caller, once
  // the arrival lock is released; an arrival of the same id waits for it.
  void RaiseRemoved(const std::vector<CString>& ids) OLVO_EXCLUDES(m_arrivalLock, m_mapLock);
  // Clears the marks of `ids` (their earbuds are shut down) and lets a
  // waiting arrival on.
  void EndRemovals(const std::vector<CString>& ids) OLVO_EXCLUDES(m_arrivalLock);

  const DeviceLinkTimings m_timings;
  std::unique_ptr<DeviceNotifier> m_notifier;

  // Orders Arrival, Remove and RemoveAllDevices; never held while an earbud
  // starts or shuts down, nor while a thread is joined.
  olvo::Mutex m_arrivalLock;
  // Ends the wait for the second earbud; a new wait gets a new one, so that
  // an ending wait never sees the next one's.
  std::shared_ptr<Event> m_timeOutEvent OLVO_GUARDED_BY(m_arrivalLock) = std::make_shared<Event>(true);
  std::thread m_timeOutThread OLVO_GUARDED_BY(m_arrivalLock);
  OLVO_SEQUENCE_CHECKER(m_arrivalSequence);  // Arrival and Remove
  // Earbuds taken off whose Removed is not told yet: a new arrival of one
  // waits, so that its receiver never hears of the new connection first.
  std::set<CString> m_removalsUnderWay OLVO_GUARDED_BY(m_arrivalLock);
  std::condition_variable m_removalTold;

  olvo::ReceiverSlot<DeviceEventDelegate> m_receiver;  // called outside every lock of the controller

  mutable olvo::Mutex m_mapLock OLVO_ACQUIRED_AFTER(m_arrivalLock);  // never held while calling out
  std::map<CString, std::shared_ptr<Device>> m_devices OLVO_GUARDED_BY(m_mapLock);
  std::map<CString, std::unique_ptr<DeviceInfo>> m_infos OLVO_GUARDED_BY(m_mapLock);
  std::map<CString, int> m_available OLVO_GUARDED_BY(m_mapLock);
};
