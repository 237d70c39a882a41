/*
 * Turns requests to copy, list and delete files on devices into tasks for the task manager, and
 * passes what those tasks report to one listener. A request builds its task with this object as
 * receiver, reads the task's ID and only then queues it; results arrive later through the On...
 * methods. Those all go through Relay, the single way to the listener. FileServiceContext supplies
 * the task manager and the stores, falling back on the process-wide ones where none was set.
 */
#include "core/SFileServiceManager.h"

#include <utility>

#include "core/DeviceLink.h"
#include "core/SDeviceFileTask.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/StoreType.h"
#include "tarnic/Log.h"

// ---- FileServiceContext ----

STaskManager* FileServiceContext::Tasks() const { return tasks != nullptr ? tasks : AfxGetTaskManager(); }

DataStore* FileServiceContext::Stores() const { return stores != nullptr ? stores : DataStore::GetInstance(); }

CString FileServiceContext::VolumeRoot(const CString& deviceID) const {
  return link != nullptr ? link->GetVolumeRoot(deviceID) : CString();
}

// ---- Requests ----

int SFileServiceManager::TransferFileToDevice(int storage, CString targetFolder, int allFiles,
                                              const std::vector<UINT64>* sizes, std::vector<CString> deviceIDs,
                                              std::vector<CString> paths) {
  // An empty list queues nothing: -1 goes back and m_lastTaskID keeps its value.
  if (paths.empty()) {
    TLOG(3, L"no file to transfer");
    return -1;
  }
  // Taken before the paths are moved into the task below, after which the vector has no dependable
  // size.
  const int count = static_cast<int>(paths.size());
  auto* task = new STransferToDeviceTask(m_context);
  task->SetTaskReceiver(this);
  task->SetPluginReceiver(this);
  task->SetParallelInfo(std::move(targetFolder), storage, this, allFiles, sizes, std::move(deviceIDs),
                        std::move(paths));
  // Counts files, not copies: three paths for two devices set 3.
  task->GetJobThread()->SetFixedVisibleCount(count);
  // Read before the hand-over: the manager may end and remove the task once it has it.
  const int id = task->GetTaskID();
  m_context.Tasks()->AddTask(task);
  m_lastTaskID = id;
  return id;
}

bool SFileServiceManager::AbortTask(int taskID) { return m_context.Tasks()->AbortTask(taskID); }

void SFileServiceManager::ListDeviceFiles(std::vector<CString> deviceIDs) {
  m_listing = 1;
  DataStore* stores = m_context.Stores();
  // The old records go before the task is queued, so that none it adds are wiped here.
  for (const CString& id : deviceIDs) {
    if (BaseStore* music = stores->GetStore(id, StoreType_FileMusic)) music->RemoveAll(0);
    stores->RemoveAllOfDevice(id, 0);
  }
  auto* task = new SListingTask(m_context);
  task->m_listingFlags = 1;
  task->SetTaskReceiver(this);
  task->SetListingReceiver(this);
  // The task gets the address of the context's content types, so the context must outlive its use
  // of them.
  task->SetListingInfo(0, this, &m_context.contentTypes, std::move(deviceIDs));
  const int id = task->GetTaskID();
  m_context.Tasks()->AddTask(task);
  m_lastTaskID = id;
}

void SFileServiceManager::DeleteDeviceFiles(std::vector<CString> deviceIDs, std::vector<CString> paths) {
  if (paths.empty()) {
    TLOG(3, L"no file to delete");
    return;
  }
  auto* task = new SDeleteDeviceFileTask(m_context);
  task->SetTaskReceiver(this);
  task->SetDeleteInfo(this, std::move(deviceIDs), std::move(paths));
  const int id = task->GetTaskID();
  m_context.Tasks()->AddTask(task);
  m_lastTaskID = id;
}

// ---- The listener and the relays ----

template <typename Report>
void SFileServiceManager::Relay(Report&& report) {
  // The reports capture their callers' arguments by reference, so they must run before this
  // returns; kept for later they would read dead variables.
  m_listener.Call(report);
}

void SFileServiceManager::OnDeviceTaskEnd(int taskKind) {
  Relay([&](IFileServiceManager& l) { l.OnDeviceTaskEnd(taskKind); });
}

void SFileServiceManager::OnDataLoading(int taskKind) {
  Relay([&](IFileServiceManager& l) { l.OnDeviceTaskStarted(taskKind); });
}

void SFileServiceManager::OnDeviceJobEvent(DeviceJobEvent event) {
  // Relayed once at most: moved on, not copied.
  Relay([&](IFileServiceManager& l) { l.OnDeviceJobEvent(std::move(event)); });
}

void SFileServiceManager::OnProgressChanged(UINT64 current, UINT64 total) {
  Relay([&](IFileServiceManager& l) { l.OnProgressChanged(current, total); });
}

void SFileServiceManager::OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) {
  Relay([&](IFileServiceManager& l) {
    TLOG(1, L"Parallel : DeviceID = %s, precent =%llu", deviceID, current);
    l.OnParallelProgressChanged(current, total, deviceID);
  });
}

void SFileServiceManager::OnListingResult(CString path, CString deviceID) {
  Relay([&](IFileServiceManager& l) { l.OnListingEvent(path, deviceID); });
}

void SFileServiceManager::ReportSyncStopped() {
  Relay([](IFileServiceManager& l) { l.OnSyncStopped(); });
}

void SFileServiceManager::OnPluginTaskEndEvent(int taskID) {
  Relay([&](IFileServiceManager& l) { l.OnPluginTaskEndEvent(taskID); });
}
