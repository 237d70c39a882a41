// The device file tasks, their jobs and the file service manager against
// the fake device link, with the main window's answers on a fake host loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "FileServiceTestKit.h"
#include "core/SDeviceFileTask.h"
#include "core/SFileJob.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SDispatcher.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/TempFolder.h"

namespace {
using coretest::Answerer;
using coretest::DeviceJobScript;
using coretest::WaitUntil;

const CString kA = L"A", kB = L"B";

// ---------------------------------------------------------------- path rules

struct NameCase {
  const char* what;
  const wchar_t* name;
  int renameKind;
  const wchar_t* expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class DeviceFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceFileNameTest, RenamesOnlyMovWithRenameKindOne) {
  SFileJob job;
  EXPECT_EQ(job.GetDeviceFileName(GetParam().name, GetParam().renameKind), CString(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceFileNameTest,
                         ::testing::Values(NameCase{"upper_mov", L"clip.MOV", 1, L"clip.mp4"},
                                           NameCase{"two_dots", L"a.b.mov", 1, L"a.b.mp4"},
                                           NameCase{"kind_zero", L"clip.mov", 0, L"clip.mov"},
                                           NameCase{"mp4_stays", L"clip.mp4", 1, L"clip.mp4"},
                                           NameCase{"no_extension", L"clip", 1, L"clip"},
                                           NameCase{"mov_in_folder", L"/v.x/clip.mov", 1, L"/v.x/clip.mp4"}),
                         [](const auto& info) { return std::string(info.param.what); });

struct TargetPathCase {
  const char* what;
  const wchar_t* folder;
  const wchar_t* name;
  int renameKind;
  const wchar_t* expected;
};
void PrintTo(const TargetPathCase& c, std::ostream* os) { *os << c.what; }

class MakeTargetPathTest : public ::testing::TestWithParam<TargetPathCase> {};

TEST_P(MakeTargetPathTest, JoinsTheTrimmedFolderAndTheName) {
  SFileJob job;
  EXPECT_EQ(job.MakeTargetPath(4, GetParam().folder, GetParam().name, GetParam().renameKind),
            CString(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MakeTargetPathTest,
    ::testing::Values(TargetPathCase{"plain_folder", L"Music", L"x.mp3", 0, L"/Music/x.mp3"},
                      TargetPathCase{"doubled_backslashes", L"\\\\Music\\\\", L"x.mp3", 0, L"/Music/x.mp3"},
                      TargetPathCase{"slashes_around", L"/Music/", L"x.mp3", 0, L"/Music/x.mp3"},
                      TargetPathCase{"renamed_mov", L"\\Music\\", L"clip.mov", 1, L"/Music/clip.mp4"},
                      TargetPathCase{"nested_backslashes", L"Music\\Pop", L"x.mp3", 0, L"/Music/Pop/x.mp3"},
                      TargetPathCase{"empty_folder", L"", L"x.mp3", 0, L"//x.mp3"},
                      TargetPathCase{"root_folder", L"\\", L"x.mp3", 0, L"//x.mp3"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DevicePathTest, AStoreRecordAndTheTargetPathUseOneJoin) {
  SFileJob job;
  // A record of the root folder ("/") and of a sub-folder, as the stores keep them.
  EXPECT_EQ(SFileJob::JoinDevicePath(L"/", L"x.mp3"), job.MakeTargetPath(0, L"", L"x.mp3", 0));
  EXPECT_EQ(SFileJob::JoinDevicePath(L"/Music/Pop", L"x.mp3"), job.MakeTargetPath(0, L"Music/Pop", L"x.mp3", 0));
}

// ---------------------------------------------------------------- fixture

// Hears the task's end with the task's error at that moment, and passes the
// reports on to the manager as the task's owner.
class EndSpy : public IDeviceFileTaskDelegate {
 public:
  explicit EndSpy(SFileServiceManager& services) : m_services(services) {}
  void OnDeviceTaskEnd(int kind) override {
    error = task->GetError();
    ended = kind;
    m_services.OnDeviceTaskEnd(kind);
  }
  void OnDataLoading(int kind) override { m_services.OnDataLoading(kind); }
  SBaseTask* task = nullptr;
  std::atomic<int> error{-1}, ended{0};

 private:
  SFileServiceManager& m_services;
};

// A task that takes any file job, for the jobs the tasks never build.
class HarnessTask : public SDeviceFileTask {
 public:
  HarnessTask(const FileServiceContext& context, std::vector<CString> ids) : SDeviceFileTask(kTaskKindDelete, context) {
    m_deviceIDs = std::move(ids);
  }
  using SDeviceFileTask::AddFileJob;
  void OnDeviceJobEvent(DeviceJobEvent event) override { RelayDeviceJobEvent(event); }
};

class FileServicesTest : public ::testing::Test {
 protected:
  FileServicesTest() {
    link.AddDevice(kA, {}, L"/A");
    link.AddDevice(kB, {}, L"/B");
    context.link = &link;
    context.tasks = manager.get();
    context.stores = &stores;
    context.timings = coretest::FastTimings();
    services.SetContext(context);
    services.SetListener(&listener);
  }
  void TearDown() override {
    services.SetListener(nullptr);
    manager.reset();
    link.JoinAll();
    EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
  }

  void Ready() { manager->Event_Notified(STaskManager::eDeviceReady, 0); }
  // Keeps the user-interface loop turning while it waits for the task to go.
  // Once the task is off the list, its removal's reports (on the manager's
  // worker right after) are waited for too.
  bool Gone(int id) {
    const bool gone = WaitUntil([&] {
      host.PumpUntilIdle(dispatcher);
      return manager->FindTask(id) == nullptr;
    });
    manager->WaitUntilIdle();
    host.PumpUntilIdle(dispatcher);
    return gone;
  }
  // Adds the task and makes the earbuds ready; the task's id.
  int Launch(SDeviceFileTask* task) {
    spy.task = task;
    task->SetTaskReceiver(&spy);
    const int id = task->GetTaskID();
    manager->AddTask(task);
    Ready();
    return id;
  }
  // Launches the task and waits for its end.
  void Run(SDeviceFileTask* task) { ASSERT_TRUE(Gone(Launch(task))); }
  STransferToDeviceTask* Transfer(CString folder, int allFiles, const std::vector<UINT64>* sizes,
                                  std::vector<CString> paths) {
    auto* task = new STransferToDeviceTask(context);
    task->SetPluginReceiver(&services);
    task->SetParallelInfo(std::move(folder), 0, &services, allFiles, sizes, {kA, kB}, std::move(paths));
    return task;
  }
  void AddRecord(const CString& deviceID, CString folder, CString name, UINT64 size) {
    auto record = std::make_unique<DeviceFileInfo>();
    record->relativeFolder = std::move(folder);
    record->name = std::move(name);
    record->size = size;
    record->fullPath = L"/" + deviceID + record->relativeFolder + L"/" + record->name;
    stores.GetFileStore(deviceID, StoreType_FileMusic)->OnFileAdded(std::move(record), 1);
  }
  // Every target of the device jobs of `type`, a batch's in its order.
  std::vector<CString> TargetsOfType(int type) const {
    std::vector<CString> out;
    for (const auto& r : link.Requests()) {
      if (r.type != type) continue;
      if (r.targets.empty()) out.push_back(r.target);
      else out.insert(out.end(), r.targets.begin(), r.targets.end());
    }
    return out;
  }
  // The task's delete job, before the task runs.
  static SFileDeleteJob& DeleteJobOf(SDeviceFileTask* task) {
    const auto jobs = task->GetJobThread()->RunQueue().Jobs();
    EXPECT_EQ(jobs.size(), 1u);
    return dynamic_cast<SFileDeleteJob&>(*jobs.front());
  }

  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  coretest::RecordingLink link;
  DataStore stores;
  std::unique_ptr<STaskManager> manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  FileServiceContext context;
  SFileServiceManager services;
  coretest::RecordingListener listener;
  EndSpy spy{services};
};

// ---------------------------------------------------------------- tasks

TEST_F(FileServicesTest, ATransferBuildsAFreeSpaceCheckThenACheckAndACopyPerMediaFile) {
  const std::vector<UINT64> sizes{10, 20, 30};
  STransferToDeviceTask* task = Transfer(L"music", 0, &sizes, {L"/pc/a.mp3", L"/pc/notes.txt", L"/pc/c.mp3"});
  const auto jobs = task->GetJobThread()->RunQueue().Jobs();
  ASSERT_EQ(jobs.size(), 5u);
  auto* space = dynamic_cast<SCheckFreeMemorySizeJob*>(jobs[0]);
  auto* firstCheck = dynamic_cast<SFileDuplicateJob*>(jobs[1]);
  auto* thirdCheck = dynamic_cast<SFileDuplicateJob*>(jobs[3]);
  ASSERT_NE(space, nullptr);
  ASSERT_NE(firstCheck, nullptr);
  ASSERT_NE(dynamic_cast<SFileTransferToDeviceJob*>(jobs[2]), nullptr);
  ASSERT_NE(thirdCheck, nullptr);
  ASSERT_NE(dynamic_cast<SFileTransferToDeviceJob*>(jobs[4]), nullptr);
  EXPECT_EQ(space->m_fileList.size(), 3u);  // skipped files count for the space
  EXPECT_EQ(firstCheck->m_expectedSize, 10u);
  // The third file is compared with its own size, not its neighbour's.
  EXPECT_EQ(thirdCheck->m_expectedSize, 30u);
  EXPECT_EQ(thirdCheck->m_sizeKnown, 1);
  std::vector<int> visible;
  for (SBaseJob* job : jobs) visible.push_back(job->m_visible.load());
  EXPECT_EQ(visible, (std::vector<int>{0, 0, 1, 0, 1}));
  EXPECT_EQ(task->GetQueuedFiles(), (std::vector<CString>{L"/pc/a.mp3", L"/pc/c.mp3"}));

  DeviceJobScript script;
  script.progress = {{50, 100}, {100, 100}};
  script.parallel = true;
  link.SetScript(kA, script);
  link.SetScript(kB, script);
  Run(task);
  // Two of three files: the progress ends at 66, per earbud.
  for (const CString& id : {kA, kB}) {
    const auto p = listener.ParallelOf(id);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 66) << id.ToUtf8();
  }
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
  EXPECT_EQ(listener.Starts(), std::vector<int>{kTaskKindTransfer});
  EXPECT_EQ(TargetsOfType(kDeviceJobTransfer),
            (std::vector<CString>{L"/A/music", L"/B/music", L"/A/music", L"/B/music"}));
}

struct TransferTargetCase {
  const char* what;
  const wchar_t* folder;
  std::vector<CString> targets;
};
void PrintTo(const TransferTargetCase& c, std::ostream* os) { *os << c.what; }

class TransferTargetTest : public FileServicesTest, public ::testing::WithParamInterface<TransferTargetCase> {};

TEST_P(TransferTargetTest, EachEarbudGetsTheFolderBelowItsOwnRoot) {
  Run(Transfer(GetParam().folder, 0, nullptr, {L"/pc/x.mp3"}));
  EXPECT_EQ(TargetsOfType(kDeviceJobTransfer), GetParam().targets);
  for (const auto& r : link.Requests()) {
    EXPECT_EQ(r.source, CString(L"/pc/x.mp3"));
    EXPECT_EQ(r.parallel, 1);
    EXPECT_EQ(r.overwrite, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, TransferTargetTest,
                         ::testing::Values(TransferTargetCase{"slash", L"Music/Pop", {L"/A/Music/Pop", L"/B/Music/Pop"}},
                                           TransferTargetCase{"backslash", L"\\Music\\Pop", {L"/A/Music/Pop", L"/B/Music/Pop"}},
                                           TransferTargetCase{"root", L"", {L"/A/", L"/B/"}}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- copies in flight

// Copies whose data is written while they are still being flushed: the next
// file goes on meanwhile, yet its owner hears the files one after the other.
class OverlapTest : public FileServicesTest {
 protected:
  OverlapTest() {
    link.SetScript(kA, Flushing());
    link.SetScript(kB, Flushing());
  }
  // A copy whose data is written, held while it is flushed.
  static DeviceJobScript Flushing() {
    DeviceJobScript flushing;
    flushing.parallel = true;
    flushing.progress = {{100, 100}};
    flushing.written = true;
    flushing.hold = true;
    return flushing;
  }
  // Starts the transfer of `files` without waiting for its end.
  int Start(std::vector<CString> files) { return Launch(Transfer(L"music", 0, nullptr, std::move(files))); }
  // The file (1, 2, ...) of each event the owner heard, in order, and the
  // event's kind: "s" started, "e" ended, "c" ended cancelled, "f" ended failed.
  std::vector<std::string> Heard(const std::map<int, int>& fileOf) const {
    std::vector<std::string> out;
    for (const DeviceJobEvent& e : listener.Events()) {
      const auto it = fileOf.find(e.JobID);
      std::string kind = e.DeviceJobEventType == kDeviceJobStarted ? "s"
                         : e.DeviceJobError == kDeviceJobCancelled  ? "c"
                         : e.DeviceJobError == kDeviceJobFailed     ? "f"
                                                                    : "e";
      out.push_back(std::to_string(it == fileOf.end() ? 0 : it->second) + kind + e.DeviceID.ToUtf8());
    }
    return out;
  }
  // Ends the three files' copies (two earbuds each, `ids` in queuing order)
  // last file first: nothing but the first file's starts is heard until the
  // first file has ended.
  void EndLastFirst(const std::vector<int>& ids, const std::map<int, int>& fileOf) {
    for (const size_t file : {2u, 1u, 0u}) {
      link.Release(ids[2 * file]);
      link.Release(ids[2 * file + 1]);
      ASSERT_TRUE(link.WaitForEnded(static_cast<int>(6 - 2 * file)));
      if (file > 0) {
        auto early = Heard(fileOf);
        std::sort(early.begin(), early.end());
        EXPECT_EQ(early, (std::vector<std::string>{"1sA", "1sB"})) << "heard before the first file ended";
      }
    }
  }
  // What was heard, in groups of `size` in the order heard, each group sorted.
  static std::vector<std::vector<std::string>> Groups(const std::vector<std::string>& heard, size_t size) {
    std::vector<std::vector<std::string>> groups;
    for (size_t i = 0; i < heard.size(); i += size) {
      groups.emplace_back(heard.begin() + static_cast<long>(i),
                          heard.begin() + static_cast<long>(std::min(heard.size(), i + size)));
      std::sort(groups.back().begin(), groups.back().end());
    }
    return groups;
  }
};

TEST_F(OverlapTest, EveryWrittenFileIsInFlightAtOnceButHeardOnlyAfterTheFilesBeforeAreDurable) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3"});
  // No file is durable yet, and every file's copies are queued all the
  // same: each went on once its data was written, so the earbud's volume
  // can flush them together.
  ASSERT_TRUE(link.WaitForStarted(6));
  auto ids = link.JobIDs();
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(link.RequestOf(ids[2])->source, CString(L"/pc/2.mp3"));
  EXPECT_EQ(link.RequestOf(ids[4])->source, CString(L"/pc/3.mp3"));
  std::map<int, int> fileOf{{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {ids[4], 3}, {ids[5], 3}};
  // Nothing of the later files is heard before the first one's end.
  auto early = Heard(fileOf);
  std::sort(early.begin(), early.end());
  EXPECT_EQ(early, (std::vector<std::string>{"1sA", "1sB"}));

  // They end last first: each is heard after the files before it all the same.
  EndLastFirst(ids, fileOf);
  ASSERT_TRUE(Gone(id));
  const auto heard = Heard(fileOf);
  EXPECT_EQ(Groups(heard, 4), (std::vector<std::vector<std::string>>{{"1eA", "1eB", "1sA", "1sB"},
                                                                     {"2eA", "2eB", "2sA", "2sB"},
                                                                     {"3eA", "3eB", "3sA", "3sB"}}));
  // Each file starts on both earbuds before it is heard ending.
  for (size_t i = 0; i + 1 < heard.size(); i += 4) EXPECT_EQ(heard[i].substr(1, 1) + heard[i + 1].substr(1, 1), "ss") << i;
  EXPECT_EQ(spy.error.load(), JobErrorNone);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
  // Both earbuds' bars reach the end of the last file.
  for (const CString& earbud : {kA, kB}) EXPECT_EQ(listener.ParallelOf(earbud).back(), 100) << earbud.ToUtf8();
}

TEST_F(OverlapTest, AFlushFailingMidPipelineFailsThatFileAndTheFileDroppedBehindItIsSentAgain) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3"});
  ASSERT_TRUE(link.WaitForStarted(4));
  const auto ids = link.JobIDs();
  // The first file's flush fails on A; A's volume then drops the copy
  // written behind it, as a cancel nobody asked for.
  link.Release(ids[0], kDeviceJobFailed);
  link.Release(ids[1]);
  ASSERT_TRUE(link.WaitForEnded(2));
  link.Release(ids[2], kDeviceJobCancelled);
  ASSERT_TRUE(link.WaitForQueued(5));
  const int again = link.JobIDs().back();
  ASSERT_TRUE(link.RequestOf(again).has_value());
  EXPECT_EQ(link.RequestOf(again)->source, CString(L"/pc/2.mp3"));
  EXPECT_EQ(link.RequestOf(again)->deviceID, kA);
  EXPECT_EQ(link.RequestOf(again)->target, CString(L"/A/music"));
  link.Release(again);
  link.Release(ids[3]);
  ASSERT_TRUE(Gone(id));
  // The owner hears the failure of the first file on A, and the second file
  // once on each earbud, durable; never the dropped attempt.
  const std::map<int, int> fileOf{{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {again, 2}};
  EXPECT_EQ(Groups(Heard(fileOf), 4), (std::vector<std::vector<std::string>>{{"1eB", "1fA", "1sA", "1sB"},
                                                                             {"2eA", "2eB", "2sA", "2sB"}}));
  for (const DeviceJobEvent& e : listener.Events()) {
    EXPECT_FALSE(e.JobID == ids[2] && e.DeviceJobEventType == kDeviceJobEnded) << "the dropped attempt's end";
  }
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
}

TEST_F(OverlapTest, AFailureInsideAGroupFailsOnlyThatFileAndTheDroppedOneBehindItIsSentAgainInItsTurn) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3", L"/pc/4.mp3"});
  ASSERT_TRUE(link.WaitForStarted(8));
  const auto ids = link.JobIDs();
  // The second file's flush fails on A, which drops the third file's copy
  // written behind it; the fourth lands before the third is sent again.
  link.Release(ids[0]);
  link.Release(ids[1]);
  link.Release(ids[2], kDeviceJobFailed);
  link.Release(ids[3]);
  ASSERT_TRUE(link.WaitForEnded(4));
  link.Release(ids[4], kDeviceJobCancelled);
  ASSERT_TRUE(link.WaitForQueued(9));
  const int again = link.JobIDs().back();
  ASSERT_TRUE(link.RequestOf(again).has_value());
  EXPECT_EQ(link.RequestOf(again)->source, CString(L"/pc/3.mp3"));
  EXPECT_EQ(link.RequestOf(again)->deviceID, kA);
  link.Release(ids[5]);
  link.Release(ids[6]);
  link.Release(ids[7]);
  ASSERT_TRUE(link.WaitForEnded(8));
  link.Release(again);
  ASSERT_TRUE(Gone(id));
  const std::map<int, int> fileOf{{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {ids[4], 3},
                                  {ids[5], 3}, {ids[6], 4}, {ids[7], 4}, {again, 3}};
  EXPECT_EQ(Groups(Heard(fileOf), 4), (std::vector<std::vector<std::string>>{{"1eA", "1eB", "1sA", "1sB"},
                                                                             {"2eB", "2fA", "2sA", "2sB"},
                                                                             {"3eA", "3eB", "3sA", "3sB"},
                                                                             {"4eA", "4eB", "4sA", "4sB"}}));
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
}

TEST_F(OverlapTest, ACancelWhileFilesAreFlushedCancelsTheFileBeingWrittenAndTheTaskEndsAfterTheOthers) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3"});
  // The last file is being written (it never goes on before its end); the
  // earbuds have said every file's data is written.
  ASSERT_TRUE(link.WaitForWritten(6));
  const auto ids = link.JobIDs();
  manager->CancelTask(id, false);
  // The last file's copies are told to stop; the first two files' are not
  // (their data is written) and end as they are flushed.
  ASSERT_TRUE(link.WaitForEnded(2));
  for (const size_t i : {0u, 1u, 2u, 3u}) EXPECT_EQ(link.CancelCallsOf(ids[i]), 0) << i;
  EXPECT_TRUE(listener.Ends().empty()) << "the task ended before the first files' copies";
  for (const size_t i : {0u, 1u, 2u, 3u}) link.Release(ids[i]);
  ASSERT_TRUE(Gone(id));
  const std::map<int, int> fileOf{{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {ids[4], 3}, {ids[5], 3}};
  EXPECT_EQ(Groups(Heard(fileOf), 4), (std::vector<std::vector<std::string>>{{"1eA", "1eB", "1sA", "1sB"},
                                                                             {"2eA", "2eB", "2sA", "2sB"},
                                                                             {"3cA", "3cB", "3sA", "3sB"}}));
  EXPECT_EQ(link.Queued(), 6);
  EXPECT_EQ(spy.error.load(), JobErrorCancelled);
}

TEST_F(OverlapTest, AnUnplugWhileFilesAreFlushedEndsTheTaskAfterThemAndEachFileIsHeardInItsTurn) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3"});
  ASSERT_TRUE(link.WaitForStarted(6));
  ASSERT_TRUE(link.WaitForWritten(6));  // the first two files are only being flushed
  const auto ids = link.JobIDs();
  // A is pulled: the copy being written there ends cancelled though nobody
  // asked, and the two files still being flushed there fail after it.
  link.Release(ids[4], kDeviceJobCancelled);
  ASSERT_TRUE(link.WaitForEnded(2));  // the last file's copy to B is stopped too
  EXPECT_EQ(link.CancelCallsOf(ids[5]), 1);
  EXPECT_TRUE(listener.Ends().empty()) << "the task ended before the files in flight";
  for (const size_t i : {0u, 2u}) link.Release(ids[i], kDeviceJobFailed);
  for (const size_t i : {1u, 3u}) link.Release(ids[i]);
  ASSERT_TRUE(Gone(id));
  const std::map<int, int> fileOf{{ids[0], 1}, {ids[1], 1}, {ids[2], 2}, {ids[3], 2}, {ids[4], 3}, {ids[5], 3}};
  EXPECT_EQ(Groups(Heard(fileOf), 4), (std::vector<std::vector<std::string>>{{"1eB", "1fA", "1sA", "1sB"},
                                                                             {"2eB", "2fA", "2sA", "2sB"},
                                                                             {"3cA", "3cB", "3sA", "3sB"}}));
  EXPECT_EQ(link.Queued(), 6) << "nothing sent again to the pulled earbud";
  EXPECT_EQ(spy.error.load(), JobErrorDisconnected);
}

// Copies still being written (their data not yet all on the earbud): the
// next files are checked and queued meanwhile, so that an earbud's writer
// finds the next file waiting instead of waiting for the job thread.
class BeingWrittenTest : public OverlapTest {
 protected:
  BeingWrittenTest() {
    DeviceJobScript writing;
    writing.parallel = true;
    writing.progress = {{50, 100}};
    writing.hold = true;
    link.SetScript(kA, writing);
    link.SetScript(kB, writing);
  }
  static std::map<int, int> FileOf(const std::vector<int>& ids) {
    std::map<int, int> fileOf;
    for (size_t i = 0; i < ids.size(); ++i) fileOf[ids[i]] = static_cast<int>(i / 2 + 1);
    return fileOf;
  }
};

TEST_F(BeingWrittenTest, TheNextFilesAreQueuedWhileTheFirstIsStillWrittenAndAreHeardAfterIt) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3"});
  // Every file's copies are queued though none has its data written.
  ASSERT_TRUE(link.WaitForStarted(6));
  const auto ids = link.JobIDs();
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(link.RequestOf(ids[4])->source, CString(L"/pc/3.mp3"));
  const std::map<int, int> fileOf = FileOf(ids);
  // The later files end first: each is heard only after the files before.
  EndLastFirst(ids, fileOf);
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(Groups(Heard(fileOf), 4), (std::vector<std::vector<std::string>>{{"1eA", "1eB", "1sA", "1sB"},
                                                                             {"2eA", "2eB", "2sA", "2sB"},
                                                                             {"3eA", "3eB", "3sA", "3sB"}}));
  EXPECT_EQ(spy.error.load(), JobErrorNone);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
}

TEST_F(BeingWrittenTest, ACancelStopsEveryFileStillBeingWrittenNotOnlyTheCurrentOne) {
  const int id = Start({L"/pc/1.mp3", L"/pc/2.mp3", L"/pc/3.mp3"});
  ASSERT_TRUE(link.WaitForStarted(6));
  const auto ids = link.JobIDs();
  manager->CancelTask(id, false);
  ASSERT_TRUE(Gone(id));
  // The earlier files were still being written: no copy of them lands.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(link.CancelCallsOf(ids[i]), 1) << i;
  EXPECT_EQ(Groups(Heard(FileOf(ids)), 4), (std::vector<std::vector<std::string>>{{"1cA", "1cB", "1sA", "1sB"},
                                                                                  {"2cA", "2cB", "2sA", "2sB"},
                                                                                  {"3cA", "3cB", "3sA", "3sB"}}));
  EXPECT_EQ(link.Queued(), 6);
  EXPECT_EQ(spy.error.load(), JobErrorCancelled);
}

// Copies queued on earbuds that are busy: each begins only when the test
// lets it, as behind a writer still writing the file before.
class QueuedAheadTest : public BeingWrittenTest {
 protected:
  QueuedAheadTest() {
    DeviceJobScript queued = Flushing();
    queued.holdStart = true;
    link.SetScript(kA, queued);
    link.SetScript(kB, queued);
  }
  static constexpr int kAhead = static_cast<int>(SBaseJob::kQueuedAhead);
  static std::vector<CString> Files(int count) {
    std::vector<CString> files;
    for (int i = 1; i <= count; ++i) files.push_back(L"/pc/" + CString::FromUtf8(std::to_string(i)) + L".mp3");
    return files;
  }
};

TEST_F(QueuedAheadTest, TheNextFilesWaitQueuedBeforeTheFirstBeginsButOnlyAFewAndAreHeardInOrder) {
  const int id = Start(Files(kAhead + 2));
  // The writers find the next files waiting: they are queued on both
  // earbuds though none has begun yet.
  ASSERT_TRUE(link.WaitForQueued(2 * kAhead));
  auto ids = link.JobIDs();
  EXPECT_EQ(link.Queued(), 2 * kAhead) << "queued before the first file began";
  // One earbud alone beginning the first file lets no further file in.
  link.Begin(ids[0]);
  ASSERT_TRUE(link.WaitForStarted(1));
  EXPECT_EQ(link.Queued(), 2 * kAhead) << "queued before the first file began on both earbuds";
  // Once it has begun on both, one more file joins, and so on.
  link.Begin(ids[1]);
  ASSERT_TRUE(link.WaitForQueued(2 * kAhead + 2));
  EXPECT_EQ(link.RequestOf(link.JobIDs()[2 * kAhead])->source, Files(kAhead + 1).back());
  link.Begin(ids[2]);
  link.Begin(ids[3]);
  ASSERT_TRUE(link.WaitForQueued(2 * kAhead + 4));
  ids = link.JobIDs();
  for (const int later : ids) link.Begin(later);
  // The later files end first: each is heard after the files before it.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) link.Release(*it);
  ASSERT_TRUE(Gone(id));
  std::vector<std::vector<std::string>> expected;
  for (int file = 1; file <= kAhead + 2; ++file) {
    const std::string n = std::to_string(file);
    expected.push_back({n + "eA", n + "eB", n + "sA", n + "sB"});
  }
  EXPECT_EQ(Groups(Heard(FileOf(ids)), 4), expected);
  EXPECT_EQ(spy.error.load(), JobErrorNone);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
}

TEST_F(QueuedAheadTest, ACancelStopsTheFilesQueuedBeforeTheyBeginAndQueuesNoMore) {
  const int id = Start(Files(kAhead + 2));
  ASSERT_TRUE(link.WaitForQueued(2 * kAhead));
  const auto ids = link.JobIDs();
  manager->CancelTask(id, false);
  ASSERT_TRUE(Gone(id));
  // No queued file is left to begin once the task is over.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(link.CancelCallsOf(ids[i]), 1) << i;
  EXPECT_EQ(link.Queued(), 2 * kAhead);
  EXPECT_EQ(link.Stopped(), 2 * kAhead);
  EXPECT_EQ(spy.error.load(), JobErrorCancelled);
}

TEST_F(OverlapTest, AFileOfTheSameNameAsOneStillInFlightFurtherBackWaitsForItsEndBeforeItsCheck) {
  const int id = Start({L"/a/x.mp3", L"/pc/y.mp3", L"/b/x.mp3"});
  ASSERT_TRUE(link.WaitForStarted(4));
  const auto ids = link.JobIDs();
  // The file between them ends; the first x has not: the second x's check
  // (which reads the stores the first one's record goes to) still waits.
  link.Release(ids[2]);
  link.Release(ids[3]);
  ASSERT_TRUE(link.WaitForEnded(2));
  EXPECT_EQ(link.Queued(), 4);
  link.Release(ids[0]);
  link.Release(ids[1]);
  ASSERT_TRUE(link.WaitForQueued(6));
  for (const int later : link.JobIDs()) link.Release(later);
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(link.RequestOf(link.JobIDs()[4])->source, CString(L"/b/x.mp3"));
}

TEST_F(FileServicesTest, AListingWithTwoFoldersListsEachFolderOnBothEarbudsInOrder) {
  auto* task = new SListingTask(context);
  const std::vector<CString> folders{L"music", L"video"};
  task->SetListingInfo(0, &services, &folders, {kA, kB});
  const auto jobs = task->GetJobThread()->RunQueue().Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(dynamic_cast<STagetFolderListingJob&>(*jobs[0]).m_folder, CString(L"music"));
  EXPECT_EQ(dynamic_cast<STagetFolderListingJob&>(*jobs[1]).m_folder, CString(L"video"));
  Run(task);
  EXPECT_EQ(TargetsOfType(kDeviceJobListingTargetPath),
            (std::vector<CString>{L"music", L"music", L"video", L"video"}));
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindListing});
}

TEST_F(FileServicesTest, AListingWithoutFoldersListsTheWholeVolumeWithItsFlags) {
  auto* task = new SListingTask(context);
  task->m_listingFlags = 1;
  task->SetListingInfo(0, &services, nullptr, {kA, kB});
  Run(task);
  const auto requests = link.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.type, kDeviceJobListing);
    EXPECT_EQ(r.flags, 1);
  }
}

// The files go in batches, each batch one device job on each earbud, in
// the order asked; the task ends after every batch's end on both. Each but
// the last says that another follows it at once.
struct DeleteBatchCase {
  const char* what;
  size_t batch;
  std::vector<std::vector<CString>> jobs;  // each device job's targets, in queuing order
  std::vector<bool> moreFollow;            // each device job's
};
void PrintTo(const DeleteBatchCase& c, std::ostream* os) { *os << c.what; }

class DeleteBatchTest : public FileServicesTest, public ::testing::WithParamInterface<DeleteBatchCase> {};

TEST_P(DeleteBatchTest, ADeleteQueuesEachPathOnEachEarbudAndEndsAfterEveryReport) {
  auto* task = new SDeleteDeviceFileTask(context);
  task->SetDeleteInfo(&services, {kA, kB}, {L"/Music/a.mp3", L"\\Music\\b.mp3", L"/Music/c.mp3", L"d.mp3"});
  EXPECT_EQ(task->GetFileCount(), 4);
  DeleteJobOf(task).m_deleteBatch = GetParam().batch;
  Run(task);
  std::vector<std::vector<CString>> jobs;
  std::vector<bool> moreFollow;
  for (const auto& r : link.Requests()) {
    EXPECT_EQ(r.type, kDeviceJobDelete);
    jobs.push_back(r.targets);
    moreFollow.push_back(r.moreFollow);
    if (!r.targets.empty()) {
      EXPECT_EQ(r.target, r.targets.front());
    }
  }
  EXPECT_EQ(jobs, GetParam().jobs);
  EXPECT_EQ(moreFollow, GetParam().moreFollow);
  EXPECT_TRUE(link.WaitForEnded(static_cast<int>(GetParam().jobs.size())));
  EXPECT_EQ(spy.error.load(), JobErrorNone);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindDelete});
}

INSTANTIATE_TEST_SUITE_P(
    Batches, DeleteBatchTest,
    ::testing::Values(
        DeleteBatchCase{"one_file_a_job",
                        1,
                        {{L"/A/Music/a.mp3"}, {L"/B/Music/a.mp3"}, {L"/A/Music/b.mp3"}, {L"/B/Music/b.mp3"},
                         {L"/A/Music/c.mp3"}, {L"/B/Music/c.mp3"}, {L"/A/d.mp3"}, {L"/B/d.mp3"}},
                        {true, true, true, true, true, true, false, false}},
        DeleteBatchCase{"three_then_the_rest",
                        3,
                        {{L"/A/Music/a.mp3", L"/A/Music/b.mp3", L"/A/Music/c.mp3"},
                         {L"/B/Music/a.mp3", L"/B/Music/b.mp3", L"/B/Music/c.mp3"},
                         {L"/A/d.mp3"},
                         {L"/B/d.mp3"}},
                        {true, true, false, false}},
        DeleteBatchCase{"all_in_one",
                        256,
                        {{L"/A/Music/a.mp3", L"/A/Music/b.mp3", L"/A/Music/c.mp3", L"/A/d.mp3"},
                         {L"/B/Music/a.mp3", L"/B/Music/b.mp3", L"/B/Music/c.mp3", L"/B/d.mp3"}},
                        {false, false}}),
    [](const auto& info) { return std::string(info.param.what); });

// A batch that ends cancelled with a failed file in it (an earbud went in
// the middle of it) fails the task as well as stopping it.
TEST_F(FileServicesTest, ABatchCancelledWithAFailedFileStillFailsTheTask) {
  auto* task = new SDeleteDeviceFileTask(context);
  task->SetDeleteInfo(&services, {kA}, {L"/Music/a.mp3", L"/Music/b.mp3", L"/Music/c.mp3"});
  link.SetFileResult(L"/A/Music/a.mp3", kDeviceJobSuccess);
  link.SetFileResult(L"/A/Music/b.mp3", kDeviceJobFailed);
  DeviceJobScript script;
  script.code = kDeviceJobCancelled;  // c.mp3 was not tried
  link.SetScript(kA, script);
  Run(task);
  EXPECT_NE(spy.error.load(), JobErrorNone);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindDelete});
  EXPECT_EQ(listener.DeleteResults(), (std::vector<std::pair<CString, int>>{{L"/A/Music/a.mp3", kDeviceJobSuccess},
                                                                           {L"/A/Music/b.mp3", kDeviceJobFailed},
                                                                           {L"/A/Music/c.mp3", kDeviceJobCancelled}}));
}

TEST_F(FileServicesTest, CancellingADeleteCancelsEveryDeviceJobThatHasNotEnded) {
  DeviceJobScript held;
  held.hold = true;
  link.SetScript(kA, held);
  link.SetScript(kB, held);
  auto* task = new SDeleteDeviceFileTask(context);
  task->SetDeleteInfo(&services, {kA, kB}, {L"/Music/a.mp3", L"/Music/b.mp3"});
  DeleteJobOf(task).m_deleteBatch = 1;  // a device job a file
  spy.task = task;
  task->SetTaskReceiver(&spy);
  const int id = task->GetTaskID();
  manager->AddTask(task);
  Ready();
  ASSERT_TRUE(link.WaitForQueued(4));
  const auto ids = link.JobIDs();
  link.Release(ids[0]);  // A/Music/a.mp3 is deleted
  ASSERT_TRUE(link.WaitForEnded(1));

  manager->CancelTask(id, false);
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(link.CancelCallsOf(ids[0]), 0);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(link.CancelCallsOf(ids[i]), 1) << "device job " << i;
  EXPECT_TRUE(link.WaitForEnded(4));
  EXPECT_EQ(spy.error.load(), JobErrorCancelled);
}

// A large delete keeps a window of device jobs queued (here four: two
// files on both earbuds) and queues more as half of it ends.
class DeleteWindowTest : public FileServicesTest {
 protected:
  // Starts a delete of files 1 to `files` with every device job held.
  int Start(int files) {
    DeviceJobScript held;
    held.hold = true;
    link.SetScript(kA, held);
    link.SetScript(kB, held);
    auto* task = new SDeleteDeviceFileTask(context);
    std::vector<CString> paths;
    for (int i = 1; i <= files; ++i) paths.push_back(L"/Music/" + CString(std::to_wstring(i)) + L".mp3");
    task->SetDeleteInfo(&services, {kA, kB}, paths);
    SFileDeleteJob& job = DeleteJobOf(task);
    job.m_deleteWindow = 4;
    job.m_deleteBatch = 1;  // a device job a file: the window counts them
    return Launch(task);
  }
  // The targets of files `from` to `to`, each on A, then on B.
  static std::vector<CString> TargetsOf(int from, int to) {
    std::vector<CString> targets;
    for (int i = from; i <= to; ++i) {
      const CString path = L"/Music/" + CString(std::to_wstring(i)) + L".mp3";
      for (const wchar_t* root : {L"/A", L"/B"}) targets.push_back(root + path);
    }
    return targets;
  }
};

TEST_F(DeleteWindowTest, MoreAreQueuedOnlyAsHalfTheWindowEndsAndAFailedFileDoesNotStopTheRest) {
  const int id = Start(5);
  ASSERT_TRUE(link.WaitForQueued(4));
  EXPECT_EQ(link.Queued(), 4);
  // The second file's jobs are followed only once the window has room:
  // their earbud's flush does not wait for what is not yet queued.
  std::vector<bool> moreFollow;
  for (const auto& r : link.Requests()) moreFollow.push_back(r.moreFollow);
  EXPECT_EQ(moreFollow, (std::vector<bool>{true, true, false, false}));
  auto ids = link.JobIDs();
  link.Release(ids[0]);
  link.Release(ids[1]);
  ASSERT_TRUE(link.WaitForEnded(2));
  EXPECT_EQ(link.Queued(), 4) << "two of four still open: the window is not yet half empty";
  link.Release(ids[2], kDeviceJobFailed);  // the second file fails on A
  ASSERT_TRUE(link.WaitForQueued(6));
  for (size_t next = 3; next < 10; ++next) {
    ASSERT_TRUE(link.WaitForQueued(static_cast<int>(next) + 1)) << next;
    link.Release(link.JobIDs()[next]);
  }
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(TargetsOfType(kDeviceJobDelete), TargetsOf(1, 5));
  EXPECT_TRUE(link.WaitForEnded(10));
  EXPECT_EQ(link.CancelCalls(), 0);
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindDelete});
}

// A cancel, or an earbud that goes (its device job ends cancelled without
// anyone asking), in the middle of the files: the device jobs queued and
// not ended are cancelled on both earbuds, and nothing more is queued.
struct DeleteStopCase {
  const char* what;
  bool unplug;  // else the user cancels
};
void PrintTo(const DeleteStopCase& c, std::ostream* os) { *os << c.what; }

class DeleteStopTest : public DeleteWindowTest, public ::testing::WithParamInterface<DeleteStopCase> {};

TEST_P(DeleteStopTest, TheDeviceJobsLeftAreCancelledOnBothEarbudsAndNoMoreAreQueued) {
  const int id = Start(6);
  ASSERT_TRUE(link.WaitForQueued(4));
  auto ids = link.JobIDs();
  for (size_t i = 0; i < 3; ++i) link.Release(ids[i]);
  ASSERT_TRUE(link.WaitForQueued(6));  // the third file joined the window
  ASSERT_TRUE(link.WaitForEnded(3));
  ids = link.JobIDs();
  if (GetParam().unplug) {
    link.Release(ids[3], kDeviceJobCancelled);  // B went with the second file
  } else {
    manager->CancelTask(id, false);
  }
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(link.Queued(), 6);
  EXPECT_EQ(TargetsOfType(kDeviceJobDelete), TargetsOf(1, 3));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(link.CancelCallsOf(ids[i]), 0) << i;
  // (The unplugged earbud's own job, ending as the job wakes, may be told
  // too: a cancel of a job that ended changes nothing.)
  if (!GetParam().unplug) {
    EXPECT_EQ(link.CancelCallsOf(ids[3]), 1);
  }
  for (size_t i = 4; i < 6; ++i) EXPECT_EQ(link.CancelCallsOf(ids[i]), 1) << i;
  EXPECT_TRUE(link.WaitForEnded(6));
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindDelete});
}

INSTANTIATE_TEST_SUITE_P(Stops, DeleteStopTest,
                         ::testing::Values(DeleteStopCase{"cancelled", false},
                                           DeleteStopCase{"earbud_unplugged", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Jobs with nothing they could do end at once, failed.
struct NothingToDoCase {
  const char* what;
  std::vector<CString> deviceIDs;
  std::function<SFileJob*(const std::vector<CString>&)> make;
};
void PrintTo(const NothingToDoCase& c, std::ostream* os) { *os << c.what; }

class NothingToDoTest : public FileServicesTest, public ::testing::WithParamInterface<NothingToDoCase> {};

TEST_P(NothingToDoTest, TheJobCompletesAtOnceFailedWithoutADeviceJob) {
  auto* task = new HarnessTask(context, GetParam().deviceIDs);
  task->AddFileJob(GetParam().make(GetParam().deviceIDs), true);
  Run(task);
  EXPECT_TRUE(link.Requests().empty());
  EXPECT_EQ(spy.error.load(), JobErrorFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, NothingToDoTest,
    ::testing::Values(
        NothingToDoCase{"transfer_without_source",
                        {kA, kB},
                        [](const std::vector<CString>& ids) {
                          auto* job = new SFileTransferToDeviceJob();
                          job->SetJobInfo(CString(), 0, L"music", 0, nullptr, ids);
                          return job;
                        }},
        NothingToDoCase{"delete_without_files",
                        {kA, kB},
                        [](const std::vector<CString>& ids) {
                          auto* job = new SFileDeleteJob();
                          job->SetJobInfo(nullptr, ids, {});
                          return job;
                        }},
        NothingToDoCase{"delete_without_earbuds",
                        {},
                        [](const std::vector<CString>& ids) {
                          auto* job = new SFileDeleteJob();
                          job->SetJobInfo(nullptr, ids, {L"/Music/a.mp3"});
                          job->m_filesPerDevice = 1;
                          return job;
                        }}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- free space

struct FreeSpaceCase {
  const char* what;
  std::vector<int> sizes;  // -1: a file that does not exist
  bool fits;
};
void PrintTo(const FreeSpaceCase& c, std::ostream* os) { *os << c.what; }

class FreeSpaceTest : public FileServicesTest, public ::testing::WithParamInterface<FreeSpaceCase> {};

TEST_P(FreeSpaceTest, FilesThatDoNotFitCancelTheTransfer) {
  // The fake earbuds have 500 bytes free.
  olvotest::TempFolder pc;
  std::vector<CString> paths;
  for (size_t i = 0; i < GetParam().sizes.size(); ++i) {
    const std::string path = pc / ("f" + std::to_string(i) + ".mp3");
    if (GetParam().sizes[i] >= 0) {
      ASSERT_TRUE(coretest::MakeFile(path, static_cast<size_t>(GetParam().sizes[i])));
    }
    paths.push_back(CString::FromUtf8(path));
  }
  Run(Transfer(L"music", 0, nullptr, paths));
  if (GetParam().fits) {
    EXPECT_EQ(spy.error.load(), JobErrorNone);
    EXPECT_EQ(TargetsOfType(kDeviceJobTransfer).size(), 2 * paths.size());
  } else {
    EXPECT_EQ(spy.error.load(), JobErrorCancelled);
    EXPECT_TRUE(link.Requests().empty());
    EXPECT_FALSE(listener.PluginEnds().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Sums, FreeSpaceTest,
                         ::testing::Values(FreeSpaceCase{"exactly_the_free_bytes", {200, 300}, true},
                                           FreeSpaceCase{"one_byte_more", {200, 301}, false},
                                           FreeSpaceCase{"missing_file_counts_nothing", {-1, 500}, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- duplicates

struct DuplicateCase {
  const char* what;
  const wchar_t* recordFolder;
  const wchar_t* recordName;
  UINT64 recordSize;
  const wchar_t* source;
  const wchar_t* targetFolder;
  std::optional<UINT64> size;  // the sizes vector's one element
  int allFiles;
  std::optional<std::pair<int, int>> preset;  // apply to all, overwrite, set before the run
  std::optional<std::array<int, 2>> answer;   // answer, overwrite; none: no receiver
  size_t questions;
  bool sent;
  int error;
};
void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.what; }

class DuplicateTest : public FileServicesTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, AFileOnTheEarbudsIsAskedAboutSentOrSkipped) {
  const DuplicateCase& c = GetParam();
  AddRecord(kB, c.recordFolder, c.recordName, c.recordSize);
  std::optional<Answerer> answerer;
  if (c.answer) answerer.emplace((*c.answer)[0], (*c.answer)[1]);
  std::vector<UINT64> sizes;
  if (c.size) sizes.push_back(*c.size);
  STransferToDeviceTask* task = Transfer(c.targetFolder, c.allFiles, c.size ? &sizes : nullptr, {c.source});
  if (c.preset) {
    task->GetTransferInfo()->applyToAll = c.preset->first;
    task->GetTransferInfo()->overwrite = c.preset->second;
  }
  Run(task);
  if (answerer) {
    EXPECT_EQ(answerer->Questions().size(), c.questions);
  }
  EXPECT_EQ(TargetsOfType(kDeviceJobTransfer).size(), c.sent ? 2u : 0u);
  EXPECT_EQ(spy.error.load(), c.error);
  if (!c.sent && c.error == JobErrorNone) {
    // A skipped file still completes its share of the progress.
    EXPECT_EQ(listener.Progress(), std::vector<int>{100});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateTest,
    ::testing::Values(
        DuplicateCase{"other_size_when_size_known", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", 10, 0,
                      std::nullopt, std::array<int, 2>{0, 0}, 0, true, JobErrorNone},
        DuplicateCase{"same_name_size_unknown", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::nullopt, std::array<int, 2>{1, 1}, 1, true, JobErrorNone},
        DuplicateCase{"same_size_when_size_known", L"/music", L"a.mp3", 10, L"/pc/a.mp3", L"music", 10, 0,
                      std::nullopt, std::array<int, 2>{1, 1}, 1, true, JobErrorNone},
        DuplicateCase{"apply_to_all_overwrite", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 1,
                      std::nullopt, std::array<int, 2>{0, 0}, 0, true, JobErrorNone},
        DuplicateCase{"apply_to_all_skip", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::make_pair(1, 0), std::array<int, 2>{0, 0}, 0, false, JobErrorNone},
        DuplicateCase{"letter_case_ignored", L"/Music", L"Song.MP3", 5, L"/pc/song.mp3", L"\\music\\", std::nullopt,
                      0, std::nullopt, std::array<int, 2>{1, 1}, 1, true, JobErrorNone},
        DuplicateCase{"root_folder", L"/", L"x.mp3", 5, L"/pc/x.mp3", L"", std::nullopt, 0, std::nullopt,
                      std::array<int, 2>{1, 1}, 1, true, JobErrorNone},
        DuplicateCase{"same_name_in_another_folder", L"/video", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt,
                      0, std::nullopt, std::array<int, 2>{0, 0}, 0, true, JobErrorNone},
        DuplicateCase{"root_file_against_a_folder", L"/", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::nullopt, std::array<int, 2>{0, 0}, 0, true, JobErrorNone},
        DuplicateCase{"nested_folder", L"/music/live", L"a.mp3", 99, L"/pc/a.mp3", L"/music/live/", std::nullopt,
                      0, std::nullopt, std::array<int, 2>{1, 1}, 1, true, JobErrorNone},
        DuplicateCase{"user_skips_the_file", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::nullopt, std::array<int, 2>{1, 0}, 1, false, JobErrorNone},
        DuplicateCase{"user_cancels", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::nullopt, std::array<int, 2>{0, 1}, 1, false, JobErrorCancelled},
        DuplicateCase{"no_receiver_cancels", L"/music", L"a.mp3", 99, L"/pc/a.mp3", L"music", std::nullopt, 0,
                      std::nullopt, std::nullopt, 0, false, JobErrorCancelled}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FileServicesTest, AfterTheLoopEndedTheQuestionCancels) {
  // No loop will answer any more: the question counts as declined.
  Answerer answerer(1, 1);
  AddRecord(kA, L"/music", L"a.mp3", 1);
  STransferToDeviceTask* task = Transfer(L"music", 0, nullptr, {L"/pc/a.mp3"});
  dispatcher.PostQuitMessage(0);
  host.PumpUntilIdle(dispatcher);
  Run(task);
  EXPECT_TRUE(answerer.Questions().empty());
  EXPECT_TRUE(link.Requests().empty());
  EXPECT_EQ(spy.error.load(), JobErrorCancelled);
}

// ---------------------------------------------------------------- the manager

TEST_F(FileServicesTest, RequestsWithoutPathsMakeNoTask) {
  services.TransferFileToDevice(0, L"music", 0, nullptr, {kA, kB}, {});
  services.DeleteDeviceFiles({kA, kB}, {});
  EXPECT_EQ(services.m_lastTaskID.load(), -1);
  EXPECT_EQ(manager->GetTaskCount(), 0u);
}

TEST_F(FileServicesTest, AListingRequestEmptiesBothEarbudsStoresBeforeItsTaskRuns) {
  AddRecord(kA, L"/music", L"a.mp3", 1);
  AddRecord(kB, L"/music", L"b.mp3", 1);
  services.ListDeviceFiles({kA, kB});
  EXPECT_EQ(stores.GetStore(kA, StoreType_FileMusic)->GetCount(), 0u);
  EXPECT_EQ(stores.GetStore(kB, StoreType_FileMusic)->GetCount(), 0u);
  EXPECT_EQ(services.m_listing.load(), 1);
  const int id = services.m_lastTaskID.load();
  ASSERT_NE(manager->FindTask(id), nullptr);
  EXPECT_EQ(manager->FindTask(id)->GetTaskState(), TaskWaitingForDevice);
  Ready();
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(TargetsOfType(kDeviceJobListingTargetPath), (std::vector<CString>{L"music", L"music"}));
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindListing});
}

TEST_F(FileServicesTest, TheRequestsRelayTheirTasksToTheListener) {
  DeviceJobScript script;
  script.progress = {{100, 100}};
  script.parallel = true;
  link.SetScript(kA, script);
  services.TransferFileToDevice(0, L"music", 0, nullptr, {kA, kB}, {L"/pc/a.mp3", L"/pc/b.mp3"});
  const int transfer = services.m_lastTaskID.load();
  services.DeleteDeviceFiles({kB}, {L"/music/a.mp3"});
  const int deletion = services.m_lastTaskID.load();
  EXPECT_GT(deletion, transfer);
  Ready();
  ASSERT_TRUE(Gone(transfer));
  ASSERT_TRUE(Gone(deletion));
  // The two tasks may run side by side.
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(listener.Starts()), (std::vector<int>{kTaskKindTransfer, kTaskKindDelete}));
  EXPECT_EQ(sorted(listener.Ends()), (std::vector<int>{kTaskKindTransfer, kTaskKindDelete}));
  EXPECT_EQ(listener.ParallelOf(kA), (std::vector<int>{50, 100}));
}

TEST_F(FileServicesTest, WithoutAListenerReportsAreDropped) {
  services.SetListener(nullptr);
  services.TransferFileToDevice(0, L"", 1, nullptr, {kA, kB}, {L"/pc/a.bin"});
  const int id = services.m_lastTaskID.load();
  Ready();
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(listener.ReportCount(), 0u);
}

TEST_F(FileServicesTest, DisconnectAndReservedListingReportsReachNobody) {
  services.OnPluginTaskDisconnectEvent(3);
  services.OnListingEvent();
  EXPECT_EQ(listener.ReportCount(), 0u);
}

// A listener whose report waits for the user-interface thread.
class WaitingListener : public coretest::RecordingListener, public IDispatcherInvokeDelegate {
 public:
  void OnProgressChanged(UINT64 current, UINT64 total) override {
    inside = true;
    SInvokeArgument arg(1, 0);
    SDispatcher::GetInstance()->InvokeSync(&arg, this, -1);
    RecordingListener::OnProgressChanged(current, total);
  }
  void Dispatcher_Invoked(SInvokeArgument* arg) override { arg->result = 1; }
  std::atomic<bool> inside{false};
};

TEST_F(FileServicesTest, ClearingTheListenerWhileARelayWaitsForTheUiThreadReturns) {
  auto waiting = std::make_unique<WaitingListener>();
  services.SetListener(waiting.get());
  std::thread relay([&] { services.OnProgressChanged(10, 100); });
  ASSERT_TRUE(WaitUntil([&] { return waiting->inside.load(); }));
  services.SetListener(nullptr);  // serves the relay's question while it waits
  relay.join();
  EXPECT_EQ(waiting->Progress(), std::vector<int>{10});
  waiting.reset();
  // Never called again: a freed listener would be a use after free here.
  std::thread later([&] { services.OnProgressChanged(20, 100); });
  later.join();
}

TEST_F(FileServicesTest, ARelayOnTheUiThreadServesARelayWaitingInsideTheListener) {
  // The user aborts (a relay on the user-interface thread) while a job's
  // relay holds the lock and waits for that thread.
  auto waiting = std::make_unique<WaitingListener>();
  services.SetListener(waiting.get());
  std::thread relay([&] { services.OnProgressChanged(10, 100); });
  ASSERT_TRUE(WaitUntil([&] { return waiting->inside.load(); }));
  services.OnPluginTaskEndEvent(5);
  relay.join();
  EXPECT_EQ(waiting->PluginEnds(), std::vector<int>{5});
  services.SetListener(nullptr);
}

}  // namespace

namespace {

TEST_F(FileServicesTest, CancellingWithDetachWhileAJobsReportWaitsForTheUiThreadReturns) {
  // The listing's progress report holds the job's and the task's owner
  // locks while the listener waits for this thread; the user cancels and
  // detaches the task from this thread meanwhile.
  WaitingListener waiting;
  services.SetListener(&waiting);
  DeviceJobScript script;
  script.progress = {{50, 100}};
  script.hold = true;
  link.SetScript(kA, script);
  auto* task = new SListingTask(context);
  task->SetTaskReceiver(&services);
  task->SetListingInfo(0, &services, nullptr, {kA});
  const int id = task->GetTaskID();
  manager->AddTask(task);
  Ready();
  ASSERT_TRUE(WaitUntil([&] { return waiting.inside.load(); }));
  manager->CancelTask(id, true);
  ASSERT_TRUE(Gone(id));
  EXPECT_EQ(waiting.Progress(), std::vector<int>{50});
  EXPECT_TRUE(waiting.Ends().empty());  // detached: the owner hears nothing more
  services.SetListener(nullptr);
}

}  // namespace
