#pragma once
// An earbud of the device link's benchmarks: a volume folder, its real file
// service, its job thread, and the lookup by which its jobs find it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/CDeviceJobController.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/IJobDevice.h"

namespace devicebench {

inline const CString kDeviceID = L"USB\\VID_1A2B&PID_3C4D\\BENCH";

// The earbud as its jobs see it: its id, its volume and its service.
class BenchEarbud : public IJobDevice {
 public:
  explicit BenchEarbud(std::string root) : m_root(CString::FromUtf8(root)) {}
  CString GetDeviceID() const override { return kDeviceID; }
  CString GetVolumeRoot() const override { return m_root; }
  IVolumeFileService* GetUMSFileService() override { return m_service; }
  const DeviceLinkTimings& GetTimings() const override { return DeviceLinkTimings::Defaults(); }
  void SetService(IVolumeFileService* service) { m_service = service; }

 private:
  CString m_root;
  IVolumeFileService* m_service = nullptr;
};

// An earbud on a volume folder: its service, its job thread, and the
// lookup by which its jobs find it.
class BenchVolume {
 public:
  explicit BenchVolume(const std::string& root) : m_earbud(std::make_shared<BenchEarbud>(root)) {
    m_service = std::make_unique<CUMSFileService>(m_earbud.get());
    m_earbud->SetService(m_service.get());
    auto earbud = m_earbud;
    SetJobDeviceLookup([earbud](const CString& id) -> std::shared_ptr<IJobDevice> {
      return id == kDeviceID ? earbud : nullptr;
    });
    m_jobs.StartJobThread();
  }
  ~BenchVolume() {
    m_jobs.StopJobController();
    SetJobDeviceLookup(nullptr);
  }
  BenchVolume(const BenchVolume&) = delete;
  BenchVolume& operator=(const BenchVolume&) = delete;

  CUMSFileService& Service() { return *m_service; }
  int Queue(CDeviceJob* job) { return m_jobs.AddDeviceJob(job->GetJobType(), job); }
  void Cancel(int id) { m_jobs.CancelDeviceJob(id); }

 private:
  std::shared_ptr<BenchEarbud> m_earbud;
  std::unique_ptr<CUMSFileService> m_service;
  CDeviceJobController m_jobs;
};

// Counts the end events of the jobs it receives and remembers failures.
class EndCounter : public DeviceJobEventDelegate {
 public:
  // The waiting thread is woken once, by the last end it waits for.
  explicit EndCounter(int expected) : m_expected(expected) {}

  void OnDeviceJobEvent(DeviceJobEvent event) override {
    if (event.DeviceJobEventType != kDeviceJobEnded) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (event.DeviceJobError != kDeviceJobSuccess) ++m_failures;
    if (++m_ends == m_expected) m_changed.notify_all();
  }
  void OnProgressChanged(UINT64 current, UINT64) override {
    if (current > 0) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_progressed = true;
      m_changed.notify_all();
    }
  }
  void OnListingResult(CString, CString) override {}

  // Waits for the expected ends; false when one failed.
  bool WaitForEnds() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_ends >= m_expected; });
    return m_failures == 0;
  }
  void WaitForProgress() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_progressed; });
  }

 private:
  const int m_expected;
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_ends = 0;
  int m_failures = 0;
  bool m_progressed = false;
};

}  // namespace devicebench
