// The sync engine over fake earbuds and real stores: which files it copies,
// which earbud it copies from, the free-space check and its room flags, and
// stopping it while it executes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "core/FileServiceDelegates.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "core/SyncEngine.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

// The last letter of each id matters: Put() takes it with Right(1) to build the file paths, so it
// has to match the volume roots "/media/u/A" and "/media/u/B" that Pair() registers.
const CString kSyncA = L"USB\\VID_1A2B&PID_3C4D\\A";
const CString kSyncB = L"USB\\VID_1A2B&PID_3C4D\\B";
constexpr UINT64 kMB = 1000000;

// A file on an earbud: its folder below the root ("/music"), name, size.
struct File {
  // Both pointers are borrowed, so the strings behind them have to outlive the File. Literals do;
  // tests that build names at run time keep them in a vector of their own.
  const wchar_t* folder;
  const wchar_t* name;
  UINT64 size;
};

std::unique_ptr<DeviceFileInfo> RecordOf(const CString& root, const File& file) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->relativeFolder = file.folder;
  record->name = file.name;
  // The root folder is written as "/" and is dropped here, which gives "/media/u/A/root.mp3" and
  // not "/media/u/A//root.mp3". Other folders bring their own leading slash.
  record->fullPath = root + (CString(file.folder) == L"/" ? CString() : CString(file.folder)) + L"/" + file.name;
  record->size = file.size;
  return record;
}

struct NoTasks : IDeviceHostTasks {
  void StopTaskManager(bool) override {}
  void DeviceNotifiedEvent() override {}
};

// A transfer the test stands in for: records what it was asked and the
// aborts of its task id.
class TransferSpy {
 public:
  // The fixture's transfer function returns this id and its abort function accepts no other, so an
  // abort counts only if the engine passes back the id it was given.
  static constexpr int kTaskID = 41;
  // Paths, sizes and target are plain members, written on the thread that calls ExecuteSync(). A
  // test that runs it on another thread may read them only after joining that thread; the two
  // counters are atomic.
  std::vector<CString> paths;
  std::vector<UINT64> sizes;
  CString target;
  std::atomic<int> calls{0};
  std::atomic<int> aborted{0};
};

class StopListener : public IFileServiceManager {
 public:
  void OnSyncStopped() override { ++stops; }
  std::atomic<int> stops{0};
};

class SyncEngineTest : public ::testing::Test {
 protected:
  SyncEngineTest() {
    DeviceHostServices services;
    services.link = &link;
    services.centre = &centre;
    services.tasks = &tasks;
    services.dataStore = &stores;
    deviceHost = std::make_unique<SDeviceHost>(services);
    SyncEngineServices engineServices;
    engineServices.host = deviceHost.get();
    engineServices.stores = &stores;
    // Follows the contract that 0 means success and anything else is an error. On failure both
    // outputs stay untouched, so the engine has to go by the return value and not by the bytes.
    // The query count and the last root let tests check whether the engine asked, and about which
    // earbud.
    engineServices.freeSpace = [this](const CString& root, UINT64& freeBytes, UINT64& totalBytes) {
      ++queries;
      lastRoot = root;
      if (queryFails) return 1;
      freeBytes = free;
      totalBytes = free * 2;
      return 0;
    };
    engineServices.transfer = [this](const std::vector<CString>& paths, const std::vector<UINT64>& sizes,
                                      const CString& target) {
      transfer.paths = paths;
      transfer.sizes = sizes;
      transfer.target = target;
      ++transfer.calls;
      return TransferSpy::kTaskID;
    };
    // Returns false for an unknown id without counting it, so a wrong id shows up as a missing
    // abort.
    engineServices.abort = [this](int taskID) {
      if (taskID != TransferSpy::kTaskID) return false;
      ++transfer.aborted;
      return true;
    };
    engine = std::make_unique<SyncEngine>(engineServices);
  }

  // Earbud A and B with the given records, both ready, A listed first.
  void Pair(int aRight, int aMain, int bRight, int bMain) {
    DeviceInfo a;
    a.rightFlag = aRight;
    a.mainFlag = aMain;
    DeviceInfo b;
    b.rightFlag = bRight;
    b.mainFlag = bMain;
    link.AddDevice(kSyncA, a, L"/media/u/A");
    link.AddDevice(kSyncB, b, L"/media/u/B");
    deviceHost->OnDeviceEvent(kSyncA, kDeviceReady);
    deviceHost->OnDeviceEvent(kSyncB, kDeviceReady);
  }
  // Fills the music store directly, without a listing, under the same root that Pair() gave the
  // earbud. The order of the files is kept, and tests compare the engine's list against it.
  void Put(const CString& id, const std::vector<File>& files) {
    FileStore* store = stores.GetFileStore(id, StoreType_FileMusic);
    for (const File& file : files) store->OnFileAdded(RecordOf(L"/media/u/" + id.Right(1), file), 1);
  }
  // Returns the names in the engine's own order, unsorted, so a comparison with an expected vector
  // checks the order too.
  std::vector<CString> Names() const {
    std::vector<CString> names;
    for (const SyncFileItem& file : engine->GetSyncList()) names.push_back(file.name);
    return names;
  }

  // Members are destroyed in reverse order of declaration, and this order depends on it: the
  // engine goes first, then the host, and only later the stores, tasks, link and centre to which
  // they hold pointers. Keep a new member below whatever it points to.
  tarnic_test::LogSandbox sandbox;
  olvo::DebugOutputCapture log;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  coretest::FakeDeviceLink link;
  NoTasks tasks;
  DataStore stores;
  std::unique_ptr<SDeviceHost> deviceHost;
  TransferSpy transfer;
  std::atomic<int> queries{0};
  CString lastRoot;
  bool queryFails = false;
  UINT64 free = 0;
  std::unique_ptr<SyncEngine> engine;
};

// One row of the list test: the files on the main earbud, those on the other one, and the names
// expected in the sync list, in list order.
struct ListCase {
  const char* name;
  std::vector<File> main;
  std::vector<File> sub;
  std::vector<const wchar_t*> copied;
};
// GoogleTest finds this overload by argument type and prints the case name in a failure instead of
// the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class SyncListTest : public SyncEngineTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SyncListTest, CopiesWhatTheSubEarbudLacks) {
  const ListCase& c = GetParam();
  Pair(1, 1, 0, 0);  // A: right and main
  Put(kSyncA, c.main);
  Put(kSyncB, c.sub);
  // The answer has to agree with the list: TRUE exactly when there is something to copy. With
  // A.mp3 at 3 MB on both earbuds and B.mp3 on the main one alone, the list is B.mp3, the count is
  // 1 and the answer is TRUE.
  EXPECT_EQ(engine->OnDeviceTaskEnd(), c.copied.empty() ? FALSE : TRUE);
  EXPECT_EQ(Names(), std::vector<CString>(c.copied.begin(), c.copied.end()));
  EXPECT_EQ(engine->GetItemCount(), static_cast<int>(c.copied.size()));
}

// A file counts as present when folder, name and size all match, the first two regardless of case.
// Most rows change one of these: A.mp3 at 3 MB against 2 MB differs in size and is copied, while
// Song.mp3 against song.MP3 is the same file and is not. The case names become part of the test
// names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, SyncListTest,
    ::testing::Values(
        ListCase{"OnlyTheMissingFile",
                 {{L"/music", L"A.mp3", 3 * kMB}, {L"/music", L"B.mp3", 4 * kMB}},
                 {{L"/music", L"A.mp3", 3 * kMB}},
                 {L"B.mp3"}},
        ListCase{"OtherSizeIsCopiedAgain", {{L"/music", L"A.mp3", 3 * kMB}}, {{L"/music", L"A.mp3", 2 * kMB}},
                 {L"A.mp3"}},
        ListCase{"RootOtherFolderAndSubfolderNever",
                 {{L"/", L"root.mp3", 1}, {L"/video", L"v.mp3", 1}, {L"/music/live", L"l.mp3", 1}},
                 {},
                 {}},
        // The earbuds' volumes find a folder whatever the case of its name.
        ListCase{"TheMusicFolderWhateverItsCase", {{L"/Music", L"capital.mp3", 1}, {L"/MUSIC", L"upper.mp3", 1}},
                 {},
                 {L"capital.mp3", L"upper.mp3"}},
        ListCase{"FolderCasesDifferBetweenTheEarbuds", {{L"/Music", L"A.mp3", 1}, {L"/Music", L"B.mp3", 2}},
                 {{L"/MUSIC", L"A.mp3", 1}},
                 {L"B.mp3"}},
        ListCase{"SameNameInAnotherFolderIsMissing", {{L"/music", L"A.mp3", 5}}, {{L"/video", L"A.mp3", 5}},
                 {L"A.mp3"}},
        // One file to the volumes, whatever the case of its name.
        ListCase{"NamesCompareAsTheVolumesDo", {{L"/music", L"Song.mp3", 5}, {L"/music", L"Ünï.mp3", 5}},
                 {{L"/music", L"song.MP3", 5}, {L"/music", L"üNÏ.mp3", 5}},
                 {}},
        ListCase{"SubWithoutMusicFolderGetsEverything",
                 {{L"/music", L"A.mp3", 1}, {L"/music", L"B.mp3", 2}, {L"/music", L"C.mp3", 3}},
                 {},
                 {L"A.mp3", L"B.mp3", L"C.mp3"}},
        ListCase{"NothingMissing", {{L"/music", L"A.mp3", 1}}, {{L"/music", L"A.mp3", 1}}, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// The flags are passed to Pair() in this order. The field sourceIsA is read only when prepared is
// true; in the other rows its value has no effect.
struct RoleCase {
  const char* name;
  int aRight, aMain, bRight, bMain;
  bool prepared;
  bool sourceIsA;
};
void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

class SyncRoleTest : public SyncEngineTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(SyncRoleTest, SourceIsTheMainEarbudOnlyWithClearRoles) {
  const RoleCase& c = GetParam();
  Pair(c.aRight, c.aMain, c.bRight, c.bMain);
  // Each earbud holds one file the other lacks, so the name in the list reveals the direction of
  // the copy: a.mp3 means from A, b.mp3 means from B.
  Put(kSyncA, {{L"/music", L"a.mp3", 1}});
  Put(kSyncB, {{L"/music", L"b.mp3", 1}});
  EXPECT_EQ(engine->OnDeviceTaskEnd(), c.prepared ? TRUE : FALSE);
  // The engine is new here, so a refused pair has to leave both the list and the target id empty.
  // FewerThanTwoEarbudsKeepThePreviousList shows what stays when an earlier list exists.
  if (!c.prepared) {
    EXPECT_TRUE(engine->GetSyncList().empty());
    EXPECT_EQ(engine->GetTargetID(), CString());
    return;
  }
  EXPECT_EQ(engine->GetSourceID(), c.sourceIsA ? kSyncA : kSyncB);
  EXPECT_EQ(engine->GetTargetID(), c.sourceIsA ? kSyncB : kSyncA);
  EXPECT_EQ(Names(), std::vector<CString>{c.sourceIsA ? L"a.mp3" : L"b.mp3"});
}

// Roles are clear when one earbud is right and the other left, and one has main flag 1 and the
// other 0. In LeftMain, A is right with flag 0 and B is left with flag 1, so B is the source. The
// last row has clear sides, but a main flag of 2 does not count as main.
INSTANTIATE_TEST_SUITE_P(Roles, SyncRoleTest,
                         ::testing::Values(RoleCase{"RightMain", 1, 1, 0, 0, true, true},
                                           RoleCase{"LeftMain", 1, 0, 0, 1, true, false},
                                           RoleCase{"LeftListedFirstIsMain", 0, 1, 1, 0, true, true},
                                           RoleCase{"TwoRight", 1, 1, 1, 0, false, false},
                                           RoleCase{"TwoLeft", 0, 1, 0, 0, false, false},
                                           RoleCase{"TwoMain", 1, 1, 0, 1, false, false},
                                           RoleCase{"TwoSub", 1, 0, 0, 0, false, false},
                                           RoleCase{"MainFlagTwo", 1, 2, 0, 0, false, false}),
                         [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

// A track a confirmed delete still owes on this pair is going, not missing
// from the other earbud: the balance never copies it back. Another pair's
// names are no concern of this pair's balance.
TEST_F(SyncEngineTest, ATrackTheLedgerOwesIsNeverCopiedBack) {
  Pair(1, 1, 0, 0);
  Put(kSyncA, {{L"/music", L"gone.mp3", 1}, {L"/music", L"kept.mp3", 1}, {L"/music", L"theirs.mp3", 1}});
  DeleteLedger& ledger = deviceHost->GetFileServiceManager()->Ledger();
  // The pair is entered as B, A although A was listed first, so the ledger has to match it in
  // either order. Its paths start below the volume root, unlike the full paths in the sync list.
  ledger.Add({kSyncB, kSyncA}, {L"/music/gone.mp3"});
  ledger.Add({L"OTHER1", L"OTHER2"}, {L"/music/theirs.mp3"});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  EXPECT_EQ(Names(), (std::vector<CString>{L"kept.mp3", L"theirs.mp3"}));
}

TEST_F(SyncEngineTest, FewerThanTwoEarbudsKeepThePreviousList) {
  Pair(1, 1, 0, 0);
  Put(kSyncA, {{L"/music", L"a.mp3", 1}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  deviceHost->OnDeviceEvent(kSyncB, kDeviceRemoved);
  // The removal is handled on worker threads; joining them makes sure the host has finished with B
  // before the engine looks at its earbuds again.
  deviceHost->JoinRemovalWorkers();
  // FALSE does not mean an empty list here: the call prepares nothing new, and a.mp3 from the
  // earlier call stays listed.
  EXPECT_FALSE(engine->OnDeviceTaskEnd());
  EXPECT_EQ(Names(), std::vector<CString>{L"a.mp3"});
}

TEST_F(SyncEngineTest, AnEarbudWithoutARecordPreparesNothing) {
  Pair(1, 1, 0, 0);
  // Takes the record from the link without a removal event to the host, so the engine meets an
  // earbud that was announced as ready but cannot be looked up.
  link.RemoveDevice(kSyncB);
  EXPECT_FALSE(engine->OnDeviceTaskEnd());
  EXPECT_EQ(engine->GetTargetID(), CString());
}

TEST_F(SyncEngineTest, IsMainDeviceIsTheRightEarbudsFlag) {
  EXPECT_FALSE(engine->IsMainDevice()) << "no right earbud yet";
  // The right earbud is the one listed second, so the answer has to come from its right flag and
  // not from its position.
  Pair(0, 0, 1, 1);
  Put(kSyncB, {{L"/music", L"b.mp3", 1}});
  engine->OnDeviceTaskEnd();
  EXPECT_TRUE(engine->IsMainDevice());
}

// The free-space check, one step after another on one engine: the room
// flag of the target earbud falls and rises with the answers.
TEST_F(SyncEngineTest, FreeSpaceCheckSetsAndRestoresTheTargetsRoomFlag) {
  Pair(1, 1, 0, 0);  // target: B, the left earbud
  Put(kSyncA, {{L"/music", L"a.mp3", 3 * kMB}, {L"/music", L"b.mp3", 4 * kMB}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  struct Step {
    const char* what;
    bool fails;
    UINT64 free;
    BOOL answer;
    int roomLeft;
  };
  // The list totals 3 MB + 4 MB = 7,000,000 bytes. Exactly that much free space passes and
  // 6,999,999 does not, so no reserve is kept. The steps share one engine and their order matters:
  // each pass after a failure shows the flag going from 0 back to 1. In the failed query the 100
  // MB is never reported.
  const std::vector<Step> steps = {
      {"exactly the total fits", false, 7 * kMB, TRUE, 1},
      {"one byte less does not", false, 7 * kMB - 1, FALSE, 0},
      {"a pass restores the flag", false, 8 * kMB, TRUE, 1},
      {"a failed query fails", true, 100 * kMB, FALSE, 0},
      {"and a pass restores it again", false, 7 * kMB, TRUE, 1},
  };
  for (const Step& step : steps) {
    queryFails = step.fails;
    free = step.free;
    EXPECT_EQ(engine->CheckFreeSpaceAvailable(), step.answer) << step.what;
    EXPECT_EQ(engine->GetRoomOnLeft(), step.roomLeft) << step.what;
    // The right earbud is the source, so its flag has to stay at 1 whatever the check of the
    // target answers.
    EXPECT_EQ(engine->GetRoomOnRight(), 1) << step.what;
  }
  EXPECT_EQ(lastRoot, L"/media/u/B");
  EXPECT_NE(log.Text().find("cannot be read"), std::string::npos);
}

TEST_F(SyncEngineTest, FailingCheckOfTheRightEarbudClearsItsFlag) {
  Pair(1, 0, 0, 1);  // A right and sub: the target
  Put(kSyncB, {{L"/music", L"a.mp3", 10}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  free = 9;
  EXPECT_FALSE(engine->CheckFreeSpaceAvailable());
  EXPECT_EQ(engine->GetRoomOnRight(), 0);
  EXPECT_EQ(engine->GetRoomOnLeft(), 1);
}

TEST_F(SyncEngineTest, AnEarbudWithoutVolumeFailsTheCheckWithoutAQuery) {
  DeviceInfo right;
  right.rightFlag = 1;
  right.mainFlag = 1;
  link.AddDevice(kSyncA, right, L"/media/u/A");
  // The default record still gives clear roles next to a right main earbud, so the list is
  // prepared; only the space check needs the volume root. It has to fail although 1000 free bytes
  // would hold the 10 byte file.
  link.AddDevice(kSyncB, DeviceInfo{});  // no volume root
  deviceHost->OnDeviceEvent(kSyncA, kDeviceReady);
  deviceHost->OnDeviceEvent(kSyncB, kDeviceReady);
  Put(kSyncA, {{L"/music", L"a.mp3", 10}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  free = 1000;
  EXPECT_FALSE(engine->CheckFreeSpaceAvailable());
  EXPECT_EQ(queries.load(), 0);
}

TEST_F(SyncEngineTest, ExecuteHandsTheListInOrderToTheTarget) {
  Pair(1, 1, 0, 0);
  // The files are added as b, then a, so a sorted list would show. Paths and sizes are parallel
  // vectors: the size at each index belongs to the path at the same index.
  Put(kSyncA, {{L"/music", L"b.mp3", 20}, {L"/music", L"a.mp3", 10}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  EXPECT_EQ(engine->ExecuteSync(), 0);
  EXPECT_EQ(transfer.paths, (std::vector<CString>{L"/media/u/A/music/b.mp3", L"/media/u/A/music/a.mp3"}));
  EXPECT_EQ(transfer.sizes, (std::vector<UINT64>{20, 10}));
  EXPECT_EQ(transfer.target, kSyncB);
}

TEST_F(SyncEngineTest, StopWithoutATaskOnlyEmptiesTheList) {
  StopListener listener;
  deviceHost->GetFileServiceManager()->SetListener(&listener);
  Pair(1, 1, 0, 0);
  Put(kSyncA, {{L"/music", L"a.mp3", 10}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  engine->StopSync();
  EXPECT_TRUE(engine->GetSyncList().empty());
  EXPECT_EQ(engine->GetItemCount(), 0);
  // No transfer was started, so there is no task to abort, and the listener has to stay untold.
  EXPECT_EQ(listener.stops.load(), 0);
  engine->ExecuteSync();
  EXPECT_EQ(transfer.calls.load(), 0) << "a stopped engine sends nothing";
  // The listener lives on this test's stack while the host belongs to the fixture and outlives it,
  // so the pointer is taken back before the test returns.
  deviceHost->GetFileServiceManager()->SetListener(nullptr);
}

TEST_F(SyncEngineTest, StopAbortsTheRunningTransferAndTellsTheListener) {
  StopListener listener;
  deviceHost->GetFileServiceManager()->SetListener(&listener);
  Pair(1, 1, 0, 0);
  Put(kSyncA, {{L"/music", L"a.mp3", 10}});
  ASSERT_TRUE(engine->OnDeviceTaskEnd());
  engine->ExecuteSync();
  engine->StopSync();
  EXPECT_EQ(transfer.aborted.load(), 1);
  EXPECT_EQ(listener.stops.load(), 1);
  deviceHost->GetFileServiceManager()->SetListener(nullptr);
}

// The balance's Cancel aborts the balance's own transfer, found by its task
// id: work the user queued after it (a delete) is the task made last, and
// runs on. The engine on the host's own file services and a task manager
// whose earbuds never become ready, so every task stays listed.
TEST_F(SyncEngineTest, StopAbortsTheBalancesOwnTransferAndNotWorkQueuedAfterIt) {
  // Declared ahead of the host because the host is given its pointer. Leaving the scope would
  // therefore destroy the host first, which is why the manager is reset by hand at the end.
  auto manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  DeviceHostServices services;
  services.link = &link;
  services.centre = &centre;
  services.tasks = manager.get();
  services.dataStore = &stores;
  SDeviceHost balanceHost(services);
  Pair(1, 1, 0, 0);
  // Pair() announces the earbuds to the fixture's host only; this second host shares the link and
  // the stores but needs its own ready events.
  balanceHost.OnDeviceEvent(kSyncA, kDeviceReady);
  balanceHost.OnDeviceEvent(kSyncB, kDeviceReady);
  Put(kSyncA, {{L"/music", L"a.mp3", 10}, {L"/music", L"b.mp3", 20}});
  // The transfer and abort functions are left unset, unlike in the fixture, so that the copy
  // becomes a real task in the manager. Free space is still answered here, as the volume roots are
  // made up.
  SyncEngineServices engineServices;
  engineServices.host = &balanceHost;
  engineServices.stores = &stores;
  engineServices.freeSpace = [](const CString&, UINT64& freeBytes, UINT64& totalBytes) {
    freeBytes = 100 * kMB;
    totalBytes = 200 * kMB;
    return 0;
  };
  SyncEngine balance(engineServices);
  ASSERT_TRUE(balance.OnDeviceTaskEnd());
  SFileServiceManager* files = balanceHost.GetFileServiceManager();
  balance.ExecuteSync();
  // Read straight after each call, while the last id is still that of the task just made. After
  // the delete is queued the last id is no longer the balance's, and that is the situation
  // StopSync() has to cope with.
  const int balanceID = files->m_lastTaskID.load();
  files->DeleteDeviceFiles({kSyncA, kSyncB}, {L"/media/u/A/music/old.mp3"});
  const int deleteID = files->m_lastTaskID.load();
  ASSERT_NE(balanceID, deleteID);

  balance.StopSync();
  SBaseTask* transfer = manager->FindTask(balanceID);
  SBaseTask* later = manager->FindTask(deleteID);
  ASSERT_NE(transfer, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(transfer->GetError(), JobErrorCancelled);
  EXPECT_EQ(transfer->GetJobThread()->RunQueue().Size(), 0u) << "the balance's files are dropped";
  EXPECT_EQ(later->GetError(), JobErrorNone) << "the delete queued after the balance runs on";
  EXPECT_GT(later->GetJobThread()->RunQueue().Size(), 0u);
  // The tasks go before the host they report to.
  manager.reset();
}

// A stop racing the start of the copy: either nothing is sent, or what was
// sent is aborted (TSan checks the engine's list under both).
TEST_F(SyncEngineTest, StopRacingExecuteNeverLeavesACopyRunning) {
  Pair(1, 1, 0, 0);
  std::vector<File> files;
  std::vector<std::wstring> names;
  for (int i = 0; i < 50; ++i) names.push_back(L"f" + std::to_wstring(i) + L".mp3");
  // The pointers are taken only once the names vector is complete: growing it moves the strings,
  // and a short string's characters move with it.
  for (const std::wstring& name : names) files.push_back({L"/music", name.c_str(), 10});
  Put(kSyncA, files);
  for (int round = 0; round < 200; ++round) {
    // Each round starts afresh: StopSync() empties the list, so it is prepared again. That keeps
    // returning TRUE because the test's transfer copies nothing and B goes on lacking all 50
    // files.
    transfer.calls = 0;
    transfer.aborted = 0;
    ASSERT_TRUE(engine->OnDeviceTaskEnd());
    // Both threads spin on this flag, so that they start as close together as possible and the
    // rounds cover different interleavings.
    std::atomic<bool> go{false};
    std::thread worker([&] {
      while (!go.load()) std::this_thread::yield();
      engine->ExecuteSync();
    });
    std::thread ui([&] {
      while (!go.load()) std::this_thread::yield();
      engine->StopSync();
    });
    go = true;
    worker.join();
    ui.join();
    // If the copy was sent, the stop has to abort it exactly once, even when it arrives during the
    // transfer call, and the transfer has to have received all 50 files, never part of a list. If
    // the stop came first, the list was empty and nothing may be sent.
    if (transfer.calls.load() == 1) {
      EXPECT_EQ(transfer.aborted.load(), 1) << "round " << round;
      EXPECT_EQ(transfer.paths.size(), files.size()) << "round " << round;
    } else {
      EXPECT_EQ(transfer.calls.load(), 0) << "round " << round;
    }
  }
}

// The list equals the one a plain walk gives: for each source file, every
// target file is compared by folder and name (both as the volumes compare
// them, whatever their case) and size.
TEST_F(SyncEngineTest, SameResultAsTheWalkOverEveryPair) {
  Pair(1, 1, 0, 0);
  // A fixed seed makes every run use the same files, so a failure can be repeated.
  std::mt19937 random(7);
  // Repeating "/music" weights the choice: half of the files land there and a sixth in "/Music",
  // while the last two folders have to be left out of the list.
  const wchar_t* folders[] = {L"/music", L"/music", L"/music", L"/Music", L"/", L"/music/live"};
  std::vector<std::wstring> names;
  for (int i = 0; i < 40; ++i) names.push_back(L"n" + std::to_wstring(i) + L".mp3");
  std::vector<File> main, sub;
  for (int i = 0; i < 300; ++i) {
    // With 40 names and 3 sizes for 300 files, the two earbuds share many names, some with equal
    // and some with different sizes. The braces fix the order of the random draws as folder, name,
    // size.
    const File f{folders[random() % 6], names[random() % names.size()].c_str(), random() % 3};
    (random() % 2 ? main : sub).push_back(f);
  }
  Put(kSyncA, main);
  Put(kSyncB, sub);
  engine->OnDeviceTaskEnd();
  // The walk, on the stores as they ended up (a store keeps one record per
  // path).
  auto records = [&](const CString& id) {
    std::vector<std::shared_ptr<DeviceFileInfo>> out;
    FileStore* store = stores.GetFileStore(id, StoreType_FileMusic);
    for (unsigned i = 0; i < store->GetCount(); ++i) {
      out.push_back(std::dynamic_pointer_cast<FileStoreItem>(store->GetAt(i))->GetRecord());
    }
    return out;
  };
  // Drops the leading slash: "/Music" becomes "Music", "/" becomes empty and "/music/live" becomes
  // "music/live", so comparing with "music" lets through only files directly in that folder.
  auto folderOf = [](const DeviceFileInfo& r) { return r.relativeFolder.Mid(1); };
  std::vector<CString> expected;
  const auto target = records(kSyncB);
  for (const auto& source : records(kSyncA)) {
    if (folderOf(*source).CompareNoCase(L"music") != 0) continue;
    bool found = false;
    for (const auto& t : target) {
      found = found || (folderOf(*t).CompareNoCase(folderOf(*source)) == 0 &&
                        t->name.CompareNoCase(source->name) == 0 && t->size == source->size);
    }
    if (!found) expected.push_back(source->fullPath);
  }
  std::vector<CString> got;
  for (const SyncFileItem& file : engine->GetSyncList()) got.push_back(file.fullPath);
  // Full paths are compared, so entries with the same name in "/music" and "/Music" stay distinct.
  // The order has to match too: it is that of the source store.
  EXPECT_EQ(got, expected);
  // Guards the comparison above, which two empty lists would also pass.
  EXPECT_FALSE(expected.empty());
}

}  // namespace
