#pragma once
// The test kit of the task machinery: a device link whose device jobs run on
// their own threads with a scripted result, jobs whose work is scripted,
// recording owners and receivers, and the live-object check.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CoreTimings.h"
#include "core/DeviceLink.h"
#include "core/LiveObjects.h"
#include "core/SBaseJob.h"
#include "core/SBaseTask.h"

namespace coretest {

// How long a test waits for an event before it counts as lost. Generous:
// under a sanitizer with every core busy, a simulated earbud's transfer
// once took longer than 20 s to end.
inline constexpr auto kLongWait = std::chrono::seconds(60);

// Waits are short: the tests wait for events, not for these.
inline CoreTimings FastTimings() {
  CoreTimings t;
  t.jobThreadStopMs = 20;
  t.removalPauseMs = 1;
  t.taskEndWaitMs = 3000;
  return t;
}

// Polls `condition` until it holds or a generous limit passes.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kLongWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct LiveCounts {
  int tasks, threads, jobs;
  bool operator==(const LiveCounts&) const = default;
};
inline LiveCounts Live() {
  using olvo::core::LiveObjects;
  return {LiveObjects::Tasks().load(), LiveObjects::JobThreads().load(), LiveObjects::Jobs().load()};
}
inline void PrintTo(const LiveCounts& c, std::ostream* os) {
  *os << "tasks " << c.tasks << ", job threads " << c.threads << ", jobs " << c.jobs;
}

// A fixture whose every case must leave no task, job thread or job alive.
class LiveObjectTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Live(), (LiveCounts{0, 0, 0})); }
};

// How a device job of the fake link behaves.
struct DeviceJobScript {
  int code = kDeviceJobSuccess;                   // the end event's code
  std::vector<std::pair<UINT64, UINT64>> progress;  // reported before the end
  bool parallel = false;                          // progress as parallel progress
  bool hold = false;                              // ends only when cancelled or released
  bool slowToCancel = false;                      // a cancel ends it only at its release
  bool written = false;                           // says its data is written before it holds
  bool holdStart = false;                         // begins only once let begin (or cancelled)
};

class FakeDeviceLink : public IDeviceLink {
 public:
  ~FakeDeviceLink() override { JoinAll(); }

  void AddDevice(const CString& id, DeviceInfo info = {}, CString root = CString()) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices[id] = {std::make_unique<DeviceInfo>(std::move(info)), std::move(root)};
  }
  void RemoveDevice(const CString& id) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices.erase(id);
  }
  void SetScript(const CString& deviceID, DeviceJobScript script) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_scripts[deviceID] = std::move(script);
  }
  // The end of one file of a batch, whatever its job's code (not when the
  // job is cancelled: its files are not tried then).
  void SetFileResult(const CString& path, int code) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileResults[path] = code;
  }

  int QueueDeviceJob(DeviceJobRequest request, DeviceJobEventDelegate* receiver) override {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_devices.count(request.deviceID) == 0) {
      // As the real link refuses an unknown earbud: both events here, then -1.
      hold.unlock();
      DeviceJobEvent e = EventOf(-1, request, kDeviceJobStarted, 0);
      receiver->OnDeviceJobEvent(e);
      e.DeviceJobEventType = kDeviceJobEnded;
      e.DeviceJobError = kDeviceJobFailed;
      receiver->OnDeviceJobEvent(e);
      return -1;
    }
    const int id = ++m_lastID;
    auto job = std::make_shared<Running>();
    job->script = m_scripts[request.deviceID];
    job->request = request;
    m_jobs[id] = job;
    ++m_queued;
    m_changed.notify_all();
    m_threads.emplace_back([this, id, job, receiver] { RunJob(id, *job, receiver); });
    return id;
  }
  void CancelDeviceJob(CString /*deviceID*/, int jobID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_cancelCalls;
    ++m_cancelsOf[jobID];
    auto it = m_jobs.find(jobID);
    if (it == m_jobs.end()) return;
    it->second->cancelled = true;
    m_changed.notify_all();
  }
  int GetStorageMemoryInfo(CString deviceID, int, StorageMemoryInfo* out) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_devices.count(deviceID) == 0) return 0;
    *out = StorageMemoryInfo{1000, 500};
    return 1;
  }
  CString GetVolumeRoot(CString deviceID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_devices.find(deviceID);
    return it == m_devices.end() ? CString() : it->second.root;
  }
  DeviceInfo* GetDeviceInfo(CString deviceID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_devices.find(deviceID);
    return it == m_devices.end() ? nullptr : it->second.info.get();
  }

  // Lets a held device job end with its scripted code, or with `code`.
  void Release(int jobID, std::optional<int> code = std::nullopt) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto it = m_jobs.find(jobID); it != m_jobs.end()) {
      it->second->released = true;
      if (code) it->second->script.code = *code;
    }
    m_changed.notify_all();
  }
  // Lets a device job held before its start begin.
  void Begin(int jobID) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto it = m_jobs.find(jobID); it != m_jobs.end()) it->second->begun = true;
    m_changed.notify_all();
  }
  // Waits until `count` device jobs have raised their start events.
  bool WaitForStarted(int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kLongWait, [&] { return m_started >= count; });
  }
  // Until `count` device jobs have told their receiver that their data is
  // written (and the receiver has taken it in).
  bool WaitForWritten(int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kLongWait, [&] { return m_written >= count; });
  }
  // The request of a device job.
  std::optional<DeviceJobRequest> RequestOf(int jobID) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_jobs.find(jobID);
    if (it == m_jobs.end()) return std::nullopt;
    return it->second->request;
  }
  // Lets a held device job report one more progress step.
  void Report(int jobID, UINT64 current, UINT64 total) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto it = m_jobs.find(jobID); it != m_jobs.end()) it->second->extra.emplace_back(current, total);
    m_changed.notify_all();
  }
  bool WaitForQueued(int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kLongWait, [&] { return m_queued >= count; });
  }
  // Device jobs that have stopped, whether or not their end was reported.
  int Stopped() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
  }
  bool WaitForEnded(int count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, kLongWait, [&] { return m_ended >= count; });
  }
  int Queued() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queued;
  }
  int CancelCalls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cancelCalls;
  }
  int CancelCallsOf(int jobID) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_cancelsOf.find(jobID);
    return it == m_cancelsOf.end() ? 0 : it->second;
  }
  // The requests of the device jobs queued so far (not the refused ones),
  // in queuing order.
  std::vector<DeviceJobRequest> Requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<DeviceJobRequest> requests;
    for (const auto& [id, job] : m_jobs) requests.push_back(job->request);
    return requests;
  }
  // Device job ids in queuing order.
  std::vector<int> JobIDs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<int> ids;
    for (const auto& [id, job] : m_jobs) ids.push_back(id);
    return ids;
  }
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
  }

 private:
  struct Device {
    std::unique_ptr<DeviceInfo> info;
    CString root;
  };
  struct Running {
    DeviceJobScript script;
    DeviceJobRequest request;
    bool cancelled = false;  // guarded by m_lock
    bool released = false;
    bool begun = false;
    std::vector<std::pair<UINT64, UINT64>> extra;
  };

  static DeviceJobEvent EventOf(int id, const DeviceJobRequest& r, int type, int code) {
    DeviceJobEvent e;
    e.JobID = id;
    e.DeviceID = r.deviceID;
    e.DeviceJobType = r.type;
    e.DeviceJobEventType = type;
    e.DeviceJobError = code;
    return e;
  }
  void Progress(Running& job, DeviceJobEventDelegate* receiver, UINT64 current, UINT64 total) {
    if (job.script.parallel) {
      receiver->OnParallelProgressChanged(current, total, job.request.deviceID);
    } else {
      receiver->OnProgressChanged(current, total);
    }
  }
  void RunJob(int id, Running& job, DeviceJobEventDelegate* receiver) {
    if (job.script.holdStart) {
      // Queued behind the earbud's other work; a cancel ends it there too.
      std::unique_lock<std::mutex> hold(m_lock);
      m_changed.wait(hold, [&] { return job.begun || job.cancelled; });
    }
    receiver->OnDeviceJobEvent(EventOf(id, job.request, kDeviceJobStarted, 0));
    {
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_started;
      m_changed.notify_all();
    }
    for (const auto& [current, total] : job.script.progress) Progress(job, receiver, current, total);
    if (job.script.written) {
      receiver->OnDeviceJobWritten(id, job.request.deviceID);
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_written;
      m_changed.notify_all();
    }
    bool cancelled = false;
    if (job.script.hold) {
      std::unique_lock<std::mutex> hold(m_lock);
      for (;;) {
        m_changed.wait(hold, [&] {
          return (job.cancelled && !job.script.slowToCancel) || job.released || !job.extra.empty();
        });
        if (!job.extra.empty()) {
          auto steps = std::move(job.extra);
          job.extra.clear();
          hold.unlock();
          for (const auto& [current, total] : steps) Progress(job, receiver, current, total);
          hold.lock();
          continue;
        }
        cancelled = job.cancelled;
        break;
      }
    } else {
      std::lock_guard<std::mutex> hold(m_lock);
      cancelled = job.cancelled;
    }
    {
      // As a real copy: stopped (its partial file removed) before its end
      // is reported.
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_stopped;
    }
    DeviceJobEvent end = EventOf(id, job.request, kDeviceJobEnded, cancelled ? kDeviceJobCancelled : job.script.code);
    if (!job.request.targets.empty()) {
      // A batch: each file ends as the job does, unless scripted apart.
      auto results = std::make_shared<std::vector<DeviceFileResult>>();
      std::lock_guard<std::mutex> hold(m_lock);
      for (const CString& path : job.request.targets) {
        auto apart = m_fileResults.find(path);
        results->push_back({path, apart != m_fileResults.end() && !cancelled ? apart->second : end.DeviceJobError});
      }
      end.Results = std::move(results);
    }
    receiver->OnDeviceJobEvent(std::move(end));
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_ended;
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<CString, Device> m_devices;
  std::map<CString, DeviceJobScript> m_scripts;
  std::map<CString, int> m_fileResults;
  std::map<int, std::shared_ptr<Running>> m_jobs;
  std::vector<std::thread> m_threads;
  int m_lastID = 0;
  int m_queued = 0;
  int m_started = 0;
  int m_written = 0;
  int m_stopped = 0;
  int m_ended = 0;
  int m_cancelCalls = 0;
  std::map<int, int> m_cancelsOf;
};

// A job whose work is scripted: it queues one device job per earbud through
// the link (count mode), or runs a function, or waits to be cancelled.
class ScriptedJob : public SBaseJob {
 public:
  enum class Work { DeviceJobs, CompleteAtOnce, WaitForCancel };

  explicit ScriptedJob(Work work = Work::CompleteAtOnce, std::function<void(ScriptedJob&)> onDo = nullptr)
      : m_work(work), m_onDo(std::move(onDo)) {
    if (m_work == Work::DeviceJobs) m_countMode = 1;
  }

  std::atomic<int> doCalls{0};
  std::atomic<int> cancelCalls{0};
  int deviceJobType = kDeviceJobTransfer;
  // Fills in the rest of each earbud's request (paths, flags).
  std::function<void(DeviceJobRequest&)> completeRequest;
  // Runs after each device job was queued (index of the earbud).
  std::function<void(ScriptedJob&, size_t)> afterQueue;
  // Runs as the job is deleted: its task deletes it on the manager's
  // thread, so a test reads it there rather than through a pointer it
  // keeps. Capture nothing that may be gone by then.
  std::function<void(ScriptedJob&)> onDelete;
  ~ScriptedJob() override {
    if (onDelete) onDelete(*this);
  }

  using SBaseJob::SignalCompleted;

 protected:
  void Do() override {
    ++doCalls;
    if (m_onDo) m_onDo(*this);
    switch (m_work) {
      case Work::DeviceJobs: {
        const auto ids = GetDeviceIDs();
        for (size_t i = 0; i < ids.size(); ++i) {
          DeviceJobRequest r;
          r.type = deviceJobType;
          r.deviceID = ids[i];
          if (completeRequest) completeRequest(r);
          SetDeviceJobID(DeviceLink()->QueueDeviceJob(r, this), ids[i]);
          if (afterQueue) afterQueue(*this, i);
        }
        break;
      }
      case Work::CompleteAtOnce:
        SignalCompleted();
        break;
      case Work::WaitForCancel:
        break;
    }
  }
  void Cancel() override {
    ++cancelCalls;
    CancelPendingDeviceJobs();
  }

 private:
  Work m_work;
  std::function<void(ScriptedJob&)> m_onDo;
};

// Holds the thread that passes it until the test lets it go: a call-out
// that waits (a device job's cancel for the earbuds, a receiver for
// another thread).
struct Gate {
  SWaitableEvent entered{SWaitableEvent::Reset::Manual}, release{SWaitableEvent::Reset::Manual};
  void Pass() {
    entered.Set();
    release.Wait(static_cast<DWORD>(std::chrono::milliseconds(kLongWait).count()));
  }
};

// Whether `ask`, on a thread of its own, returns while a call-out waits at
// `gate` (which holds no lock `ask` needs). Lets the gate go either way.
inline bool AnsweredWhileHeld(Gate& gate, const std::function<void()>& ask) {
  auto answered = std::make_shared<SWaitableEvent>(SWaitableEvent::Reset::Manual);
  std::thread asking([ask, answered] {
    ask();
    answered->Set();
  });
  const bool inTime = answered->Wait(static_cast<DWORD>(std::chrono::milliseconds(kLongWait).count()));
  gate.release.Set();
  asking.join();
  return inTime;
}

// A job whose own cancel waits for the test's word, as the device link's
// cancel waits for the earbuds to take it.
class SlowCancelJob : public ScriptedJob, public Gate {
 public:
  SlowCancelJob() : ScriptedJob(Work::WaitForCancel) {}

 protected:
  void Cancel() override {
    Pass();
    ScriptedJob::Cancel();
  }
};

// Records what travels upward from a job.
class RecordingOwner : public IJobEventDelegate {
 public:
  void OnDeviceJobEvent(DeviceJobEvent event) override {
    std::lock_guard<std::mutex> hold(m_lock);
    events.push_back(event);
  }
  void OnProgressChanged(UINT64 progress, UINT64 total) override {
    std::lock_guard<std::mutex> hold(m_lock);
    progressReports.emplace_back(CString(), progress * 1000 + total);
  }
  void OnParallelProgressChanged(UINT64 progress, UINT64 total, CString deviceID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    progressReports.emplace_back(deviceID, progress * 1000 + total);
  }
  // Percentages reported (for one device id, or plain progress when empty).
  std::vector<int> Percentages(const CString& deviceID = CString()) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<int> out;
    for (const auto& [id, packed] : progressReports)
      if (id == deviceID) out.push_back(static_cast<int>(packed / 1000));
    return out;
  }
  size_t EventCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return events.size();
  }

  mutable std::mutex m_lock;
  std::vector<DeviceJobEvent> events;
  std::vector<std::pair<CString, UINT64>> progressReports;
};

// Records what a task tells its creator.
class RecordingPlugin : public IPluginTaskEndEventDelegate {
 public:
  void OnPluginTaskEndEvent(int taskID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    ends.push_back(taskID);
  }
  void OnPluginTaskDisconnectEvent(int taskID) override {
    std::lock_guard<std::mutex> hold(m_lock);
    disconnects.push_back(taskID);
  }
  std::vector<int> Ends() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return ends;
  }
  std::vector<int> Disconnects() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return disconnects;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<int> ends, disconnects;
};

// A task kind for the tests: its jobs are handed in before it starts, and
// it records its error and state when its job thread ends it.
class TestTask : public SBaseTask {
 public:
  explicit TestTask(STaskManager* manager) : SBaseTask(manager, FastTimings()) {}
  void Add(SBaseJob* job) {
    job->m_taskID = GetTaskID();
    GetJobThread()->AddJob(job);
  }
  std::atomic<int> startedEvents{0};
  void OnTaskEvent(int taskID) override {
    ++startedEvents;
    SBaseTask::OnTaskEvent(taskID);
  }
  // As a delete task says it.
  bool finishesBeforeExit = false;
  bool FinishesBeforeExit() const override { return finishesBeforeExit; }
  bool startedByUser = false;
  bool StartedByUser() const override { return startedByUser; }
};

}  // namespace coretest
