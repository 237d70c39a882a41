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
  void SetDelegate(DeviceNotifierDelegate* delegate);
  // Clears the stop flag. The first call starts the hand-off thread and the
  // source; later calls do nothing more. False when the source failed.
  bool Start();
  // Sets the stop flag: arrivals are dropped from now on.
  void SetStopFlag() { m_stop.store(true); }
  bool IsStopped() const { return m_stop.load(); }
  // Stops the source and the hand-off thread and joins them; reports not yet
  // handed on are dropped. Idempotent; the destructor calls it.
  void Shutdown();
  // Returns when every report received before the call has been handed to
  // the delegate (or dropped). For orderly tests and shutdowns.
  void Flush();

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
  void OnPresent(std::vector<DeviceInterface> interfaces) override;
  void OnAdded(DeviceInterface iface) override;
  void OnRemoved(CString usbId) override;
  void Post(Report report);

  void HandOffThread();
  // On the hand-off thread.
  void HandlePresent(std::vector<DeviceInterface> interfaces);
  void HandleArrival(const DeviceInterface& iface);
  void HandleRemoval(const CString& usbId);
  void CallArrival(const CString& usbId, const DeviceInterface& iface);
  void CallRemove(const CString& usbId);

  std::unique_ptr<IDeviceSource> m_source;
  const EarbudUsbIds m_ids;
  std::atomic<bool> m_stop{false};

  std::mutex m_startLock;        // serialises Start and Shutdown
  bool m_started = false;        // guarded by m_startLock
  bool m_shutDown = false;       // guarded by m_startLock

  std::mutex m_queueLock;
  std::condition_variable m_queueChanged;
  std::deque<Report> m_queue;    // guarded by m_queueLock
  bool m_quit = false;           // guarded by m_queueLock
  uint64_t m_posted = 0;         // guarded by m_queueLock
  uint64_t m_handled = 0;        // guarded by m_queueLock
  std::thread m_handOff;
  std::atomic<std::thread::id> m_handOffId{};  // set by the hand-off thread itself

  std::mutex m_delegateLock;     // held while the delegate is called
  DeviceNotifierDelegate* m_delegate = nullptr;  // guarded by m_delegateLock

  // Touched by the hand-off thread only.
  // The hand-off thread alone handles the reports (Handle*).
  OLVO_SEQUENCE_CHECKER(m_handOffSequence);
  std::map<std::string, DeviceInterface> m_interfaces;  // interfaces of the earbuds present at the start, by key
  std::vector<CString> m_deviceList;                    // distinct usbIDs of the earbuds present at the start
};
