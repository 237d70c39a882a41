#pragma once
// The user interface's entry to file work on the earbuds: turns a request
// (send these PC files, list the earbuds, delete these files) into a device
// file task, owns it as its receiver, hands it to the task manager and
// relays what the task and its jobs report to one listener.
//
// The listener is set and cleared with SetListener. Relays reach it one at
// a time and outside every lock of the manager; setting or clearing the
// listener waits for a relay under way to the previous one (not for one on
// the calling thread: a listener may clear itself from inside a relay). So
// a listener never waits inside a relay for the user-interface thread
// (SDispatcher::InvokeSync): it posts to it.
#include <atomic>
#include <vector>

#include "core/DeleteLedger.h"
#include "core/FileServiceDelegates.h"
#include "olvo/receiver_slot.h"

// A task as the user interface can abandon it.
class ITaskProviderDelegate {
 public:
  virtual void OnTaskAborted() = 0;

 protected:
  ~ITaskProviderDelegate() = default;
};

class SFileServiceManager : public IDeviceFileTaskDelegate,
                            public IJobEventDelegate,
                            public IListingTaskEventDelegate,
                            public IPluginTaskEndEventDelegate {
 public:
  SFileServiceManager() = default;
  explicit SFileServiceManager(FileServiceContext context) : m_context(std::move(context)) {}
  virtual ~SFileServiceManager() = default;
  SFileServiceManager(const SFileServiceManager&) = delete;
  SFileServiceManager& operator=(const SFileServiceManager&) = delete;

  // What the tasks work with (the device host sets it when it makes the
  // manager; before any request).
  void SetContext(FileServiceContext context) { m_context = std::move(context); }
  const FileServiceContext& GetContext() const { return m_context; }

  // ---- Requests (the caller's thread) ----
  // Sends `paths` to every earbud of `deviceIDs`, into `targetFolder`
  // (device-relative; "\" or "/" separated; empty: the root folder). With
  // `allFiles` 0 only media files are sent. `sizes` (may be null; read
  // during the call only) are the files' sizes in the order of `paths`; a
  // file of the same name but another size on an earbud is then not a
  // duplicate. Returns the id of the task made; no paths: nothing happens
  // and -1.
  int TransferFileToDevice(int storage, CString targetFolder, int allFiles, const std::vector<UINT64>* sizes,
                            std::vector<CString> deviceIDs, std::vector<CString> paths);
  // Empties the earbuds' stores and lists their content folders anew.
  void ListDeviceFiles(std::vector<CString> deviceIDs);
  // Deletes the device-relative `paths` ("/Music/a.mp3") from every earbud
  // of `deviceIDs`. No paths: nothing happens.
  void DeleteDeviceFiles(std::vector<CString> deviceIDs, std::vector<CString> paths);

  // ---- The listener (user-interface thread) ----
  // Once it returns, the previous listener is never called again.
  void SetListener(IFileServiceManager* listener) { m_listener.Set(listener); }
  // Clears the listener only while it is `listener`; either way, once it
  // returns `listener` is never called again.
  void ClearListener(IFileServiceManager* listener) { m_listener.Clear(listener); }
  IFileServiceManager* GetListener() const { return m_listener.Get(); }

  // ---- Relays (task and device-link threads) ----
  void OnDeviceTaskEnd(int taskKind) override;
  void OnDataLoading(int taskKind) override;
  void OnDeviceJobEvent(DeviceJobEvent event) override;
  void OnProgressChanged(UINT64 current, UINT64 total) override;
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override;
  void OnListingEvent() override {}
  void OnListingResult(CString path, CString deviceID) override;
  void OnPluginTaskEndEvent(int taskID) override;
  void OnPluginTaskDisconnectEvent(int /*taskID*/) override {}

  // Aborts the task `taskID` as the user abandons it (each caller names its
  // own task: the one made last may be other work queued since); false
  // when it is no longer listed.
  bool AbortTask(int taskID);
  // Tells the listener that a sync was stopped (the sync engine).
  void ReportSyncStopped();

  // The deletes the user confirmed that are not done yet, per pair: a
  // delete's names go in before its task is made, and come out only as the
  // pair's own delete tasks settle them.
  DeleteLedger& Ledger() { return m_ledger; }

  std::atomic<int> m_lastTaskID{-1};
  std::atomic<int> m_listing{0};

 private:
  // Calls `report` on the listener, if one is set.
  template <typename Report>
  void Relay(Report&& report);

  FileServiceContext m_context;
  DeleteLedger m_ledger;

  // The user interface's view or popup.
  olvo::ReceiverSlot<IFileServiceManager> m_listener;
};
