/*
 * Test doubles that stand at the edges of the file services: reports go into a listener, device
 * jobs pass through a link, and the duplicate question is answered without a window. Each double
 * appends to its lists under its own mutex and hands out copies, so a test may read them while
 * other threads are still reporting. The answerer works through a process-wide registration that
 * lasts as long as the object. A small helper makes the files that tests transfer.
 */
#pragma once
// What the file-service tests share: a listener that records every report,
// a device link that also records the requests it was given, and a main
// window answerer for the duplicate question.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "core/FileServiceDelegates.h"
#include "core/MainWindowHandoff.h"
#include "core/SDeviceFileTask.h"

namespace coretest {

class RecordingListener : public IFileServiceManager {
 public:
  // Keeps the current value alone; the total is dropped, and the cast to int suits small numbers
  // such as percentages, not byte counts.
  void OnProgressChanged(UINT64 current, UINT64) override {
    std::lock_guard<std::mutex> hold(m_lock);
    progress.push_back(static_cast<int>(current));
  }
  void OnListingEvent(CString path, CString deviceID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored as device ID first, then path, the reverse of the parameter order; Listed() returns
    // the pairs that way round.
    listed.emplace_back(deviceID, path);
  }
  void OnDeviceTaskStarted(int kind) override {
    std::lock_guard<std::mutex> hold(m_lock);
    starts.push_back(kind);
  }
  void OnDeviceTaskEnd(int kind) override {
    std::lock_guard<std::mutex> hold(m_lock);
    ends.push_back(kind);
  }
  void OnDeviceJobEvent(DeviceJobEvent event) override {
    std::lock_guard<std::mutex> hold(m_lock);
    events.push_back(event);
  }
  void OnParallelProgressChanged(UINT64 current, UINT64, CString deviceID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    parallel.emplace_back(deviceID, static_cast<int>(current));
  }
  void OnPluginTaskEndEvent(int taskID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    pluginEnds.push_back(taskID);
  }

  std::vector<int> Ends() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return ends;
  }
  std::vector<int> Starts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return starts;
  }
  std::vector<int> Progress() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return progress;
  }
  std::vector<DeviceJobEvent> Events() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return events;
  }
  // Each file's end in the batches' end events, in the order heard.
  std::vector<std::pair<CString, int>> DeleteResults() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::pair<CString, int>> out;
    for (const DeviceJobEvent& e : events) {
      // Start events, and end events without a result list, add nothing. One end event for a batch
      // of two files adds two entries, kept next to each other.
      if (e.DeviceJobEventType != kDeviceJobEnded || !e.Results) continue;
      for (const DeviceFileResult& file : *e.Results) out.emplace_back(file.path, file.result);
    }
    return out;
  }
  std::vector<int> PluginEnds() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return pluginEnds;
  }
  // The percentages one earbud reported, in order.
  std::vector<int> ParallelOf(const CString& deviceID) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<int> out;
    for (const auto& [id, p] : parallel)
      if (id == deviceID) out.push_back(p);
    return out;
  }
  std::vector<std::pair<CString, CString>> Listed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return listed;
  }
  // Sums all seven lists under one lock, so the total is a single moment's count; equal counts at
  // two moments mean that nothing was reported in between.
  size_t ReportCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return progress.size() + listed.size() + starts.size() + ends.size() + events.size() + parallel.size() +
           pluginEnds.size();
  }

 private:
  mutable std::mutex m_lock;
  // Alike in type but not in meaning: starts and ends hold task kinds, pluginEnds holds task IDs.
  std::vector<int> progress, starts, ends, pluginEnds;
  std::vector<std::pair<CString, CString>> listed;
  std::vector<std::pair<CString, int>> parallel;
  std::vector<DeviceJobEvent> events;
};

// A fake link that keeps every request it was handed, in order.
class RecordingLink : public FakeDeviceLink {
 public:
  int QueueDeviceJob(DeviceJobRequest request, DeviceJobEventDelegate* receiver) override {
    {
      // Recorded before the base link sees it, so the request is already listed when the job's
      // first event arrives, and one refused for an unknown earbud is listed too. The lock is
      // released before forwarding because a refusal calls the receiver on this same thread.
      std::lock_guard<std::mutex> hold(m_requestLock);
      m_requests.push_back(request);
    }
    return FakeDeviceLink::QueueDeviceJob(std::move(request), receiver);
  }
  // Hides the base method of the same name, which is not virtual: called through a FakeDeviceLink
  // reference, the base version runs and leaves out refused requests.
  std::vector<DeviceJobRequest> Requests() const {
    std::lock_guard<std::mutex> hold(m_requestLock);
    return m_requests;
  }
  std::vector<CString> Targets() const {
    std::vector<CString> out;
    // Reads the single target field; the paths of a batch are in targets and do not appear here.
    for (const auto& r : Requests()) out.push_back(r.target);
    return out;
  }

 private:
  mutable std::mutex m_requestLock;
  std::vector<DeviceJobRequest> m_requests;
};

// The main window's side of the duplicate question, answered on the
// user-interface thread with a scripted decision.
class Answerer : public olvo::core::IMainWindowHandoff {
 public:
  explicit Answerer(int answer = 1, int overwrite = 1, int applyToAll = 0)
      : m_answer(answer), m_overwrite(overwrite), m_applyToAll(applyToAll) {
    // Registered last, when the members are set, since a question may then come at once. There is
    // one slot: a second Answerer replaces the first, and destroying either one empties it.
    olvo::core::SetMainWindowHandoff(this);
  }
  virtual ~Answerer() { olvo::core::SetMainWindowHandoff(nullptr); }
  int OnDuplicateFileQuestion(STransferTaskInfo& info) override {
    std::lock_guard<std::mutex> hold(m_lock);
    questions.push_back(info.duplicatePath);
    // The decision travels back through info, while the return value only says whether to go on: 1
    // does, anything else cancels.
    info.overwrite = m_overwrite;
    info.applyToAll = m_applyToAll;
    return m_answer;
  }
  void OnUpdateServiceNotice(int wParam, int lParam) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // A menu thread that has a manager sends 0, 0 and then 1, 0.
    notices.emplace_back(wParam, lParam);
  }
  std::vector<CString> Questions() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return questions;
  }
  std::vector<std::pair<int, int>> Notices() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return notices;
  }

 private:
  mutable std::mutex m_lock;
  int m_answer, m_overwrite, m_applyToAll;
  std::vector<CString> questions;
  std::vector<std::pair<int, int>> notices;
};

// Writes a file of `size` bytes.
inline bool MakeFile(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  std::string bytes(size, 'x');
  // A short write counts as failure and leaves the partial file behind; size 0 succeeds with an
  // empty file.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

}  // namespace coretest
