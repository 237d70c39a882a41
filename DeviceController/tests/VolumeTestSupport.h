#pragma once
// The volume tests' earbud: a temporary folder as its volume, its real file
// service, and a job thread to run its jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JobTestFakes.h"
#include "JobTestSupport.h"
#include "devicecontroller/CDeviceJobController.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"

namespace dctest {

inline CString Wide(const std::string& s) { return CString::FromUtf8(s); }

// Files in `folder` (recursively) whose name is one of the copy's
// temporary names.
inline std::vector<std::string> LeftoverTemporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".olvo-", 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

// The id of a process that has ended (a child of this one, waited for):
// what the name of a temporary left by a program that stopped carries.
inline pid_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return child;
}

// An earbud whose volume is a temporary folder, with its real file service,
// and a job thread to run its jobs.
class VolumeTest : public ::testing::Test {
 protected:
  using RecordingReceiver = dctest::RecordingReceiver;

  void SetUp() override {
    static int counter = 0;
    m_id = L"USB\\VID_1234&PID_5678\\VOL" + Wide(std::to_string(++counter));
    m_device = std::make_shared<dctest::FakeJobDevice>(m_id, Wide(m_volume.Path()), nullptr);
    m_service = std::make_unique<CUMSFileService>(m_device.get());
    m_device->SetService(m_service.get());
    m_lookup = std::make_unique<dctest::ScopedJobDevice>(m_device);
  }
  // A new service for the volume that takes its file system to be `fsType`;
  // before any job runs.
  void UseFileSystem(const std::string& fsType) {
    struct stat st {};
    ASSERT_EQ(::stat(m_volume.Path().c_str(), &st), 0);
    m_device->SetService(nullptr);
    m_service = std::make_unique<CUMSFileService>(m_device.get(),
                                                  CUMSFileService::VolumeIdentity{st.st_dev, st.st_ino, fsType});
    m_device->SetService(m_service.get());
  }
  // The job thread starts with the first job, so that a test can change the
  // environment (the log settings) while no other thread reads it.
  void StartJobs() {
    if (!m_controller.JobThread().IsStarted()) {
      ASSERT_TRUE(m_controller.StartJobThread());
    }
  }
  void TearDown() override {
    m_controller.StopJobController();
    m_lookup.reset();
  }

  int Run(CDeviceJob* job) {
    size_t ends = 0;
    for (const auto& e : m_receiver.Events()) ends += e.DeviceJobEventType == kDeviceJobEnded;
    StartJobs();
    m_lastID = m_controller.AddDeviceJob(job->GetJobType(), job);
    EXPECT_TRUE(m_receiver.WaitForEnds(ends + 1));
    return m_receiver.EventsOf(m_lastID).back().DeviceJobError;
  }
  int Transfer(const std::string& source, const std::string& folder, int overwrite = 1) {
    return Run(CDeviceJobFactory::CreateTransferJob(0, m_id, Wide(source), Wide(folder), &m_receiver, overwrite, 0));
  }
  int ListAll() { return Run(CDeviceJobFactory::CreateListingJob(m_id, 0, 0, &m_receiver)); }
  int Delete(const std::string& path) { return Run(CDeviceJobFactory::CreateDeleteJob(m_id, Wide(path), 0, &m_receiver, 0)); }

  FileStore* Store(int type) { return DataStore::GetInstance()->GetFileStore(m_id, type); }
  bool InStore(int type, const wchar_t* key) { return Store(type)->FindItem(key) != nullptr; }
  std::string Pc(const std::string& name, const std::string& text = "data") {
    const std::string path = m_pc / name;
    dctest::WriteFile(path, text);
    return path;
  }
  // Listing results of the last job, without the device id.
  std::vector<CString> ListedByLastJob(size_t before) {
    std::vector<CString> out;
    const auto all = m_receiver.Listed();
    for (size_t i = before; i < all.size(); ++i) out.push_back(all[i].Mid(m_id.GetLength() + 1));
    return out;
  }

  dctest::TempFolder m_volume{"olvo-volume"};
  dctest::TempFolder m_pc{"olvo-pc"};
  CString m_id;
  std::shared_ptr<dctest::FakeJobDevice> m_device;
  std::unique_ptr<CUMSFileService> m_service;
  std::unique_ptr<dctest::ScopedJobDevice> m_lookup;
  RecordingReceiver m_receiver;
  CDeviceJobController m_controller;
  int m_lastID = 0;
};

}  // namespace dctest
