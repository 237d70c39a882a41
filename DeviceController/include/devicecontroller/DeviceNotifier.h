#pragma once
// DeviceNotifier finds the earbuds. It takes the interfaces a device source
// reports, keeps those of the earbud model (by USB vendor and product id)
// and hands each arrival and removal to its delegate, the device
// controller, on one hand-off thread of its own, in order.
//
// When more than two earbuds are present at the start it announces none of
// them and reports the case once ("ConnectMultiDevice"); as soon as
// removals leave two of those earbuds, their interfaces are announced.
// While stopped (SetStopFlag), arrivals are dropped; removals still go out.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devicecontroller/DeviceInterface.h"
#include "devicecontroller/DeviceNotifierDelegate.h"
#include "devicecontroller/EarbudUsbIds.h"
#include "devicecontroller/IDeviceSource.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

class DeviceNotifier final : private IDeviceSourceSink {
 public:
  static constexpr const wchar_t* kMultiDeviceId = L"ConnectMultiDevice";

  explicit DeviceNotifier(std::unique_ptr<IDeviceSource> source, EarbudUsbIds ids = EarbudUsbIds::FromSettings());
  ~DeviceNotifier();
  DeviceNotifier(const DeviceNotifier&) = delete;
  DeviceNotifier& operator=(const DeviceNotifier&) = delete;

  // Sets the receiver (null: nobody). Returns once a call to the previous
  // receiver that is under way has ended (unless called from inside one).
  void SetDelegate(DeviceNotifierDelegate* delegate) OLVO_EXCLUDES(m_delegateLock);
  // Clears the stop flag. The first call starts the hand-off thread and the
  // source; later calls do nothing more. False when the source failed.
  bool Start() OLVO_EXCLUDES(m_startLock, m_queueLock, m_delegateLock);
  // Sets the stop flag: arrivals are dropped from now on.
  void SetStopFlag() { m_stop.store(true); }
  bool IsStopped() const { return m_stop.load(); }
  // Stops the source and the hand-off thread and joins them; reports not yet
  // handed on are dropped. Idempotent; the destructor calls it.
  void Shutdown() OLVO_EXCLUDES(m_startLock, m_queueLock, m_delegateLock);
  // Returns when every report received before the call has been handed to
  // the delegate (or dropped). For orderly tests and shutdowns.
  void Flush() OLVO_EXCLUDES(m_queueLock);

  // 1 when the usbID is of the earbud model, else 0.
  int IsTargetDevice(CString usbID) const;

 private:
  struct Report {
    enum class Type { Present, Added, Removed } type = Type::Added;
    std::vector<DeviceInterface> interfaces;  // Present
    DeviceInterface iface;                    // Added
    CString usbId;                            // Removed
  };

  // IDeviceSourceSink, on the source's threads: queue for the hand-off thread.
  void OnPresent(std::vector<DeviceInterface> interfaces) override OLVO_EXCLUDES(m_queueLock);
  void OnAdded(DeviceInterface iface) override OLVO_EXCLUDES(m_queueLock);
  void OnRemoved(CString usbId) override OLVO_EXCLUDES(m_queueLock);
  void Post(Report report) OLVO_EXCLUDES(m_queueLock);

  void HandOffThread() OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  // On the hand-off thread.
  void HandlePresent(std::vector<DeviceInterface> interfaces) OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  void HandleArrival(const DeviceInterface& iface) OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  void HandleRemoval(const CString& usbId) OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  // Call the delegate outside every lock of the notifier: a removal joins
  // the earbud's threads, which may be waiting on whoever waits for us.
  void CallArrival(const CString& usbId, const DeviceInterface& iface) OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  void CallRemove(const CString& usbId) OLVO_EXCLUDES(m_queueLock, m_delegateLock);
  // The delegate to call, marked as called until EndCall; null for none.
  DeviceNotifierDelegate* BeginCall() OLVO_EXCLUDES(m_delegateLock);
  void EndCall() OLVO_EXCLUDES(m_delegateLock);

  std::unique_ptr<IDeviceSource> m_source;
  const EarbudUsbIds m_ids;
  std::atomic<bool> m_stop{false};

  // Serialises Start and Shutdown. Held while the source starts or stops
  // and while the hand-off thread is joined: neither the source's threads
  // nor the hand-off thread (nor the delegate it calls) ever take it.
  olvo::Mutex m_startLock;
  bool m_started OLVO_GUARDED_BY(m_startLock) = false;
  bool m_shutDown OLVO_GUARDED_BY(m_startLock) = false;

  olvo::Mutex m_queueLock OLVO_ACQUIRED_AFTER(m_startLock);
  std::condition_variable m_queueChanged;
  std::deque<Report> m_queue OLVO_GUARDED_BY(m_queueLock);
  bool m_quit OLVO_GUARDED_BY(m_queueLock) = false;
  uint64_t m_posted OLVO_GUARDED_BY(m_queueLock) = 0;
  uint64_t m_handled OLVO_GUARDED_BY(m_queueLock) = 0;
  std::thread m_handOff OLVO_GUARDED_BY(m_startLock);
  std::atomic<std::thread::id> m_handOffId{};  // set by the hand-off thread itself

  // Never held while the delegate is called: a call under way is marked,
  // and SetDelegate waits for its end.
  olvo::Mutex m_delegateLock;
  std::condition_variable m_callEnded;
  DeviceNotifierDelegate* m_delegate OLVO_GUARDED_BY(m_delegateLock) = nullptr;
  bool m_calling OLVO_GUARDED_BY(m_delegateLock) = false;  // the hand-off thread is inside a call

  // Touched by the hand-off thread only.
  // The hand-off thread alone handles the reports (Handle*).
  OLVO_SEQUENCE_CHECKER(m_handOffSequence);
  std::map<std::string, DeviceInterface> m_interfaces;  // interfaces of the earbuds present at the start, by key
  std::vector<CString> m_deviceList;                    // distinct usbIDs of the earbuds present at the start
};
