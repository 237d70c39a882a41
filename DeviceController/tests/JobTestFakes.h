#pragma once
// Test doubles for device jobs: a receiver that records what a job
// reports, a job whose work is a function, and an earbud whose file
// service is scripted.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/IJobDevice.h"
#include "devicecontroller/IVolumeFileService.h"

namespace dctest {

class RecordingReceiver : public DeviceJobEventDelegate {
 public:
  struct Progress {
    UINT64 current, total;
    CString deviceID;  // set for parallel progress
    std::thread::id thread;
  };

  ~RecordingReceiver() {
    // An event hook still running (its waiter was woken before it ran)
    // ends before the receiver goes.
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_hooksRunning == 0; });
  }

  void OnDeviceJobEvent(DeviceJobEvent event) override {
    std::function<void(const DeviceJobEvent&)> hook;
    {
      // Notified under the lock: a waiter that sees the last event may
      // destroy this receiver, condition variable and all, as soon as it
      // can take the lock (and no hook runs).
      std::lock_guard<std::mutex> lock(m_lock);
      m_events.push_back(event);
      hook = m_onEvent;
      if (hook) ++m_hooksRunning;
      m_changed.notify_all();
    }
    if (!hook) return;
    hook(event);
    std::lock_guard<std::mutex> lock(m_lock);
    --m_hooksRunning;
    m_changed.notify_all();
  }
  void OnProgressChanged(UINT64 current, UINT64 total) override { Record({current, total, CString(), std::this_thread::get_id()}); }
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override {
    Record({current, total, deviceID, std::this_thread::get_id()});
  }
  void OnListingResult(CString path, CString deviceID) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_listed.push_back(deviceID + L"|" + path);
  }

  std::vector<DeviceJobEvent> Events() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
  }
  std::vector<Progress> ProgressReports() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
  }
  std::vector<CString> Listed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_listed;
  }
  // Events of one job, in order.
  std::vector<DeviceJobEvent> EventsOf(int jobID) const {
    std::vector<DeviceJobEvent> out;
    for (const DeviceJobEvent& e : Events())
      if (e.JobID == jobID) out.push_back(e);
    return out;
  }
  // Waits until `count` end events have arrived.
  bool WaitForEnds(size_t count, int timeoutMs = kWorkWaitMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      size_t ends = 0;
      for (const DeviceJobEvent& e : m_events) ends += e.DeviceJobEventType == kDeviceJobEnded;
      return ends >= count;
    });
  }

  // Runs inside each progress delivery, before it is recorded; null for
  // none. Deliveries come from the jobs' threads: the hook is swapped under
  // the lock, and a delivery already under way may still run the old one.
  void SetProgressHook(std::function<void(UINT64, UINT64)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_onProgress = std::move(hook);
  }
  // Runs after each event is recorded, on the thread that raised it; null
  // for none. Once this returns no call of the hook it replaced is under
  // way: a waiter for the last event is woken before that event's hook
  // runs, and a test's hook uses the test's locals, which go when the test
  // ends. Not from inside a hook.
  void SetEventHook(std::function<void(const DeviceJobEvent&)> hook) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_onEvent = std::move(hook);
    m_changed.wait(lock, [&] { return m_hooksRunning == 0; });
  }

 private:
  void Record(const Progress& p) {
    std::function<void(UINT64, UINT64)> hook;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      hook = m_onProgress;
    }
    if (hook) hook(p.current, p.total);
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.push_back(p);
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<DeviceJobEvent> m_events;
  std::vector<Progress> m_progress;
  std::vector<CString> m_listed;
  std::function<void(UINT64, UINT64)> m_onProgress;        // guarded by m_lock
  std::function<void(const DeviceJobEvent&)> m_onEvent;     // guarded by m_lock
  int m_hooksRunning = 0;                                   // guarded by m_lock
};

// A job whose work is a function; `destroyed` is raised by its destructor.
class FunctionJob : public CDeviceJob {
 public:
  FunctionJob(CString deviceID, DeviceJobEventDelegate* receiver, std::function<int(FunctionJob&)> work,
              int jobType = kDeviceJobListing, int parallel = 0, std::shared_ptr<std::atomic<bool>> destroyed = {})
      : CDeviceJob(jobType, std::move(deviceID), receiver, L"subject", parallel),
        m_work(std::move(work)),
        m_destroyed(std::move(destroyed)) {}
  ~FunctionJob() override {
    if (m_destroyed) m_destroyed->store(true);
  }

  using CDeviceJob::EndPending;
  using CDeviceJob::WaitForCancel;
  static constexpr int kPending = kResultPending;
  std::atomic<int> calls{0};
  std::atomic<int> cancels{0};

 protected:
  int Do() override {
    ++calls;
    return m_work ? m_work(*this) : 0;
  }
  void OnCancel() override { ++cancels; }

 private:
  std::function<int(FunctionJob&)> m_work;
  std::shared_ptr<std::atomic<bool>> m_destroyed;
};

// A file service whose answers are scripted per operation.
class FakeFileService : public IVolumeFileService {
 public:
  struct Call {
    CString operation, a, b, c;
    int number = 0;
    DWORD timeoutMs = 0;
  };

  DWORD ListFile(CString target, int recursive, CDeviceJob* job, int registerRoot) override {
    Log({L"list", target, CString(), CString(), recursive * 10 + registerRoot});
    if (onList) return onList(job);
    return Next(m_listResults);
  }
  DWORD TransferFile(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                     CString targetName) override {
    Log({L"transfer", source, targetFolder, targetName, overwrite * 10 + storage});
    cancelFlagAtStart.push_back(m_cancel.load());
    if (onTransfer) return onTransfer(job);
    return Next(m_transferResults);
  }
  DWORD DeleteContentsFromDevice(int storage, CString path, DWORD timeoutMs) override {
    Log({L"delete", path, CString(), CString(), storage, timeoutMs});
    return Next(m_deleteResults);
  }
  void SetCancelFlag(int value) override { m_cancel.store(value); }

  int CancelFlag() const { return m_cancel.load(); }
  void ScriptTransfers(std::deque<DWORD> results) { m_transferResults = std::move(results); }
  void ScriptListings(std::deque<DWORD> results) { m_listResults = std::move(results); }
  void ScriptDeletes(std::deque<DWORD> results) { m_deleteResults = std::move(results); }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }

  std::function<DWORD(CDeviceJob*)> onTransfer;
  std::function<DWORD(CDeviceJob*)> onList;
  std::vector<int> cancelFlagAtStart;  // job thread only

 private:
  void Log(Call c) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(c));
  }
  // The next scripted result; success once the script has run out.
  DWORD Next(std::deque<DWORD>& script) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (script.empty()) return kUmsSuccess;
    const DWORD r = script.front();
    script.pop_front();
    return r;
  }

  mutable std::mutex m_lock;
  std::vector<Call> m_calls;
  std::deque<DWORD> m_transferResults, m_listResults, m_deleteResults;
  std::atomic<int> m_cancel{0};
};

class FakeJobDevice : public IJobDevice {
 public:
  FakeJobDevice(CString id, CString root, IVolumeFileService* service) : m_id(id), m_root(root), m_service(service) {
    timings.transferRetryPauseMs = 20;
    timings.cancelWaitMs = 30000;  // a cancel that waits in vain shows as a hang, not as a pass
  }
  CString GetDeviceID() const override { return m_id; }
  CString GetVolumeRoot() const override { return m_root; }
  IVolumeFileService* GetUMSFileService() override { return m_service; }
  const DeviceLinkTimings& GetTimings() const override { return timings; }
  void SetService(IVolumeFileService* service) { m_service = service; }

  DeviceLinkTimings timings;

 private:
  CString m_id, m_root;
  IVolumeFileService* m_service;
};

// Makes `device` the earbud that jobs find under its id, for the scope.
class ScopedJobDevice {
 public:
  explicit ScopedJobDevice(std::shared_ptr<IJobDevice> device) {
    SetJobDeviceLookup([device](const CString& id) -> std::shared_ptr<IJobDevice> {
      return device && id == device->GetDeviceID() ? device : nullptr;
    });
  }
  ~ScopedJobDevice() { SetJobDeviceLookup(nullptr); }
  ScopedJobDevice(const ScopedJobDevice&) = delete;
  ScopedJobDevice& operator=(const ScopedJobDevice&) = delete;
};

// A one-shot gate: Wait blocks until Open.
class Gate {
 public:
  void Open() {
    // Under the lock: a waiter may destroy the gate once it is open.
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    m_cv.notify_all();
  }
  bool Wait(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_open; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_open = false;
};

}  // namespace dctest
