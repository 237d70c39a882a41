// The file services on the real device link with a simulated pair of
// earbuds over pseudo-terminals, their volumes being folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "FileServiceTestKit.h"
#include "SimPairKit.h"
#include "core/SDeviceFileTask.h"
#include "core/SFileJob.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "olvo/testing/TempFolder.h"

namespace {
using coretest::SimPair;
using coretest::WaitUntil;
namespace fs = std::filesystem;

// Hears the task's end with its error at that moment.
class ErrorAtEnd : public IDeviceFileTaskDelegate {
 public:
  // Reads the error inside the callback because the task may be destroyed before the test gets to
  // look. The error is stored before the kind, so a thread that sees `ended` set also finds the
  // matching error.
  void OnDeviceTaskEnd(int kind) override {
    error = task->GetError();
    ended = kind;
  }
  void OnDataLoading(int) override {}
  // Must be set before the task is added to the manager: the callback uses it without a null
  // check. It is not cleared afterwards, so don't follow it once the task has ended.
  SBaseTask* task = nullptr;
  // Atomic because the test polls them while the task may end on another thread. -1 and 0 mean
  // that no end has been heard yet.
  std::atomic<int> error{-1}, ended{0};
};

bool Exists(const std::string& path) { return fs::exists(path); }

TEST(FileServicesEndToEndTest, FilesAreSentListedAndDeletedOnBothEarbuds) {
  SimPair pair(true);
  ASSERT_TRUE(pair.PlugBoth());
  coretest::RecordingListener listener;
  SFileServiceManager& services = pair.Services();
  // The manager keeps this pointer to a local that is destroyed before `pair`, so the test has to
  // clear it again before it returns.
  services.SetListener(&listener);

  olvotest::TempFolder pc;
  std::vector<CString> paths;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    ASSERT_TRUE(coretest::MakeFile(pc / name, 64 * 1024));
    paths.push_back(CString::FromUtf8(pc / name));
  }
  services.TransferFileToDevice(0, L"music", 0, nullptr, pair.Ids(), paths);
  // The same listener serves all three requests and its ends add up: 1 after the transfer, 2 after
  // the listing, 3 after the delete.
  ASSERT_TRUE(pair.Pump([&] { return listener.Ends().size() == 1; }));
  EXPECT_EQ(listener.Starts(), std::vector<int>{kTaskKindTransfer});
  EXPECT_EQ(listener.Ends(), std::vector<int>{kTaskKindTransfer});
  for (const CString& id : pair.Ids()) {
    // Progress is kept per earbud over the whole task, so three sent files must finish at 100. The
    // emptiness check has to stop the test first, since back() on an empty vector is undefined.
    const auto p = listener.ParallelOf(id);
    ASSERT_FALSE(p.empty()) << id.ToUtf8();
    EXPECT_EQ(p.back(), 100) << id.ToUtf8();
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
      const std::string landed = pair.VolumeOf(id) + "/music/" + name;
      ASSERT_TRUE(Exists(landed)) << landed;
      EXPECT_EQ(fs::file_size(landed), 64u * 1024u);
    }
  }

  // A listing fills both music stores.
  services.ListDeviceFiles(pair.Ids());
  ASSERT_TRUE(pair.Pump([&] { return listener.Ends().size() == 2; }));
  EXPECT_EQ(listener.Ends().back(), kTaskKindListing);
  for (const CString& id : pair.Ids()) {
    BaseStore* music = DataStore::GetInstance()->GetStore(id, StoreType_FileMusic);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetCount(), 3u) << id.ToUtf8();
  }
  size_t listedOfRight = 0;
  // Counts the listener's reports that carry the right earbud's ID, which shows that listed files
  // are reported under the earbud they were found on.
  for (const auto& [id, path] : listener.Listed()) listedOfRight += id == pair.rightID ? 1 : 0;
  EXPECT_EQ(listedOfRight, 3u);

  // A delete removes them from both.
  services.DeleteDeviceFiles(pair.Ids(), {L"/music/a.mp3", L"\\music\\b.mp3", L"/music/c.mp3"});
  ASSERT_TRUE(pair.Pump([&] { return listener.Ends().size() == 3; }));
  EXPECT_EQ(listener.Ends().back(), kTaskKindDelete);
  // b.mp3 was asked for with backslashes and the others with slashes, so finding none of them left
  // shows that both spellings reach the same folder.
  for (const CString& id : pair.Ids())
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) EXPECT_FALSE(Exists(pair.VolumeOf(id) + "/music/" + name));

  services.SetListener(nullptr);
  // Hearing the end report does not prove that the task object is gone, so its destruction is
  // waited for separately.
  ASSERT_TRUE(pair.Pump([&] { return coretest::Live().tasks == 0; }));
}

// The earbud's removal reaches the task two ways: its copy ends cancelled
// on the earbud's own thread, and the host hears of it through the
// user-interface loop. Either may come first; the task ends "disconnected".
struct UnplugOrder {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* what;
  bool loopTurns;  // false: the host hears of the removal only after the task has ended
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const UnplugOrder& c, std::ostream* os) { *os << c.what; }

class UnplugMidTransferTest : public ::testing::TestWithParam<UnplugOrder> {};

TEST_P(UnplugMidTransferTest, EndsTheTaskDisconnected) {
  SimPair pair(true);
  ASSERT_TRUE(pair.PlugBoth());
  olvotest::TempFolder pc;
  const std::string big = pc / "big.wav";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 8LL << 30 is 8,589,934,592 bytes, enough to keep the copy running when the earbud is pulled.
    // The LL matters: the same shift on a 32-bit int would overflow.
    ASSERT_EQ(::ftruncate(fd, 8LL << 30), 0);  // sparse
    ::close(fd);
  }
  coretest::RecordingListener listener;
  SFileServiceManager& services = pair.Services();
  services.SetListener(&listener);
  ErrorAtEnd spy;
  // Built by hand rather than through TransferFileToDevice so that the spy can be its task
  // receiver. The services remain the plugin receiver, which is how progress still reaches the
  // listener. The test never deletes the task; it watches the live count instead.
  auto* task = new STransferToDeviceTask(services.GetContext());
  spy.task = task;
  task->SetTaskReceiver(&spy);
  task->SetPluginReceiver(&services);
  task->SetParallelInfo(L"music", 0, &services, 0, nullptr, pair.Ids(), {CString::FromUtf8(big)});
  pair.manager->AddTask(task);
  // The first progress report for the left earbud proves that its copy is under way, so the unplug
  // really lands in mid-transfer.
  ASSERT_TRUE(pair.Pump([&] { return !listener.ParallelOf(pair.leftID).empty(); }));

  pair.UnplugLeft();
  // WaitUntil does not turn the user-interface loop as Pump does, so the removal notice stays
  // undelivered while the task ends from its cancelled copy alone.
  if (!GetParam().loopTurns) {
    ASSERT_TRUE(WaitUntil([&] { return spy.ended.load() != 0; })) << "the task never ended";
    // Two earbuds still listed confirms the order this case depends on. With one already gone, the
    // test would only repeat the other case.
    EXPECT_EQ(pair.deviceHost->GetDeviceIDList().size(), 2u) << "the host heard of the removal first";
  }
  ASSERT_TRUE(pair.Pump([&] { return coretest::Live().tasks == 0; }));
  // The copy itself ends cancelled, yet the task must report the disconnection and not a user's
  // cancel, whichever notice came first.
  EXPECT_EQ(spy.error.load(), JobErrorDisconnected);
  EXPECT_EQ(spy.ended.load(), kTaskKindTransfer);
  services.SetListener(nullptr);
  EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Orders, UnplugMidTransferTest,
                         ::testing::Values(UnplugOrder{"the_loop_turns", true},
                                           UnplugOrder{"the_task_ends_before_the_host_hears", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FileServicesEndToEndTest, AnyFileSentToTheRootFolderLandsAtEachVolumesTop) {
  SimPair pair(false);
  ASSERT_TRUE(pair.PlugBoth());
  olvotest::TempFolder pc;
  ASSERT_TRUE(coretest::MakeFile(pc / "update.bin", 3000));
  ErrorAtEnd spy;
  SFileServiceManager& services = pair.Services();
  auto* task = new STransferToDeviceTask(services.GetContext());
  spy.task = task;
  task->SetTaskReceiver(&spy);
  // The empty folder stands for the top of the volume. The 1 lets through files that are not
  // media; with 0 there, update.bin would be skipped just as a .txt is.
  task->SetParallelInfo(L"", 0, nullptr, 1, nullptr, pair.Ids(), {CString::FromUtf8(pc / "update.bin")});
  pair.manager->AddTask(task);
  ASSERT_TRUE(WaitUntil([&] { return coretest::Live().tasks == 0; }));
  EXPECT_EQ(spy.error.load(), JobErrorNone);
  // file_size throws when the file is missing, so this checks both that it landed and that it is
  // complete.
  for (const CString& id : pair.Ids()) EXPECT_EQ(fs::file_size(pair.VolumeOf(id) + "/update.bin"), 3000u);
}

// ---------------------------------------------------------------- the link refuses

struct RefusedCase {
  const char* what;
  // The target of the right earbud's device job, from its volume and the other's.
  std::function<std::string(const std::string& own, const std::string& other)> target;
  // The place where the file would land if the link followed the bad target.
  std::function<std::string(const std::string& own, const std::string& other)> mustNotExist;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedTargetTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTargetTest, ATransferAimedOffItsVolumeFailsAndWritesNothing) {
  SimPair pair(false);
  ASSERT_TRUE(pair.PlugBoth());
  olvotest::TempFolder pc;
  ASSERT_TRUE(coretest::MakeFile(pc / "x.mp3", 1000));
  coretest::RecordingOwner owner;
  auto* task = new coretest::TestTask(pair.manager.get());
  // The transfer tasks put every target below the earbud's own root, so a target elsewhere has to
  // be written straight into the device job's request.
  auto* copy = new coretest::ScriptedJob(coretest::ScriptedJob::Work::DeviceJobs);
  copy->SetDeviceLink(pair.link.get());
  copy->SetDeviceIDs({pair.rightID});
  copy->SetOwner(&owner);
  const std::string target = GetParam().target(pair.right.VolumeDir(), pair.left.VolumeDir());
  // Runs later, when the job makes its request, and captures by reference. `pc` and `target` must
  // therefore outlive the task, which the wait below ensures.
  copy->completeRequest = [&](DeviceJobRequest& r) {
    r.source = CString::FromUtf8(pc / "x.mp3");
    r.target = CString::FromUtf8(target);
  };
  task->Add(copy);
  // Taken before the task is handed over, because the pointer may be dead by the time the manager
  // is asked about it.
  const int id = task->GetTaskID();
  pair.manager->AddTask(task);
  pair.manager->Event_Notified(STaskManager::eDeviceReady, 0);
  ASSERT_TRUE(WaitUntil([&] { return pair.manager->FindTask(id) == nullptr; }));
  // The task can leave the list before its owner has heard everything. Waiting for the second
  // event makes the last one the copy's end and not its start.
  ASSERT_TRUE(WaitUntil([&] { return owner.EventCount() >= 2; }));
  EXPECT_EQ(owner.events.back().DeviceJobEventType, kDeviceJobEnded);
  EXPECT_NE(owner.events.back().DeviceJobError, kDeviceJobSuccess);
  EXPECT_FALSE(Exists(GetParam().mustNotExist(pair.right.VolumeDir(), pair.left.VolumeDir())));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    ::testing::Values(
        RefusedCase{"dot_dot_out_of_the_volume",
                    [](const std::string& own, const std::string&) { return own + "/a/../../x"; },
                    [](const std::string& own, const std::string&) {
                      // For a volume /v/R the target is /v/R/a/../../x: the first ".." cancels
                      // "a", the second leaves R, and the result is /v/x. The target is a folder,
                      // so the file would be /v/x/x.mp3.
                      return fs::path(own).parent_path().string() + "/x/x.mp3";
                    }},
        RefusedCase{"the_other_earbuds_volume",
                    [](const std::string&, const std::string& other) { return other + "/music"; },
                    [](const std::string&, const std::string& other) { return other + "/music/x.mp3"; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FileServicesEndToEndTest, ADeleteWithADotDotPathDeletesNothingOutsideTheVolume) {
  SimPair pair(false);
  ASSERT_TRUE(pair.PlugBoth());
  // Beside the volume, under a name of this volume's own: the folder above
  // it is shared with every other run of the tests.
  const fs::path volume(pair.right.VolumeDir());
  const std::string name = "keep-" + volume.filename().string() + ".txt";
  const std::string outside = volume.parent_path().string() + "/" + name;
  // No TempFolder holds this file, so the test unlinks it itself at the end.
  ASSERT_TRUE(coretest::MakeFile(outside, 10));
  ErrorAtEnd spy;
  SFileServiceManager& services = pair.Services();
  auto* task = new SDeleteDeviceFileTask(services.GetContext());
  spy.task = task;
  task->SetTaskReceiver(&spy);
  // Delete paths are placed below the earbud's root, so for a volume /v/R this becomes
  // /v/R/../keep-R.txt, which is exactly the file made above.
  task->SetDeleteInfo(nullptr, {pair.rightID}, {CString::FromUtf8("/../" + name)});
  const int id = task->GetTaskID();
  pair.manager->AddTask(task);
  ASSERT_TRUE(WaitUntil([&] { return pair.manager->FindTask(id) == nullptr; }));
  EXPECT_TRUE(Exists(outside));
  // The refused path must also be reported as a failure, not passed over as if it had been
  // deleted.
  EXPECT_EQ(spy.error.load(), JobErrorFailed);
  ::unlink(outside.c_str());
}

// The main window's answer to a duplicate, with something done first.
class HookedAnswerer : public coretest::Answerer {
 public:
  // The two ones accept the question and choose to overwrite, so the file goes on to be sent.
  explicit HookedAnswerer(std::function<void()> hook) : Answerer(1, 1), m_hook(std::move(hook)) {}
  int OnDuplicateFileQuestion(STransferTaskInfo& info) override {
    // The task gets no answer until the hook returns, so whatever the hook does is finished before
    // the file's copy is queued.
    m_hook();
    return Answerer::OnDuplicateFileQuestion(info);
  }

 private:
  std::function<void()> m_hook;
};

TEST(FileServicesEndToEndTest, AnEarbudGoneBetweenTwoFilesFailsItsShareAndTheTaskEnds) {
  // Nobody handles the removal here: the second file meets an earbud the
  // link no longer knows.
  SimPair pair(false);
  ASSERT_TRUE(pair.PlugBoth());
  olvotest::TempFolder pc;
  ASSERT_TRUE(coretest::MakeFile(pc / "a.mp3", 4096));
  ASSERT_TRUE(coretest::MakeFile(pc / "b.mp3", 4096));
  // The second file is "already there", so its check asks the main window,
  // which pulls the left earbud before it answers.
  DataStore stores;
  FileServiceContext context = pair.Services().GetContext();
  // Only this copy of the context uses the local stores, so the task and the second manager below
  // must both be built from it.
  context.stores = &stores;
  {
    auto record = std::make_unique<DeviceFileInfo>();
    record->relativeFolder = L"/music";
    record->name = L"b.mp3";
    // A record on one earbud is enough to raise the question. No sizes are passed to the transfer,
    // so the matching folder and name alone make it a duplicate.
    stores.GetFileStore(pair.rightID, StoreType_FileMusic)->OnFileAdded(std::move(record), 1);
  }
  HookedAnswerer window([&] {
    pair.UnplugLeft();
    // Waits until the controller has forgotten the earbud; otherwise the second copy might still
    // find it. A failed assertion here leaves only the lambda, not the test.
    ASSERT_TRUE(WaitUntil([&] { return pair.controller->FindDevice(pair.leftID) == nullptr; }));
  });
  ErrorAtEnd spy;
  coretest::RecordingListener listener;
  SFileServiceManager services(context);
  services.SetListener(&listener);
  auto* task = new STransferToDeviceTask(context);
  spy.task = task;
  task->SetTaskReceiver(&spy);
  task->SetParallelInfo(L"music", 0, &services, 0, nullptr, pair.Ids(),
                        {CString::FromUtf8(pc / "a.mp3"), CString::FromUtf8(pc / "b.mp3")});
  pair.manager->AddTask(task);
  // Pumped rather than just waited for, because the main window's answer is given on the
  // user-interface loop.
  ASSERT_TRUE(pair.Pump([&] { return coretest::Live().tasks == 0; }));
  // Only b.mp3 has a record, so a.mp3 goes through without a question.
  EXPECT_EQ(window.Questions().size(), 1u);
  // Failed, not disconnected: with nobody handling the removal, the task knows only that one
  // earbud's copy could not be made.
  EXPECT_EQ(spy.error.load(), JobErrorFailed);
  // The right earbud's share still lands although the left one's fails, and the left keeps the
  // file it received before it went.
  EXPECT_TRUE(Exists(pair.right.VolumeDir() + "/music/b.mp3"));
  EXPECT_FALSE(Exists(pair.left.VolumeDir() + "/music/b.mp3"));
  EXPECT_TRUE(Exists(pair.left.VolumeDir() + "/music/a.mp3"));
  services.SetListener(nullptr);
  EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
}

}  // namespace
