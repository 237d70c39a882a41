/*
 * Runs transfer, delete and listing jobs from the factory on a real job thread, against a file
 * service that answers from a script. The controller queues a job; the job finds its earbud
 * through the installed lookup, calls the service and maps the result to the code in its end
 * event. Run does that round for one job and returns the code, after which the tests look at the
 * recorded service call. The field number packs two values as decimal digits in transfers and
 * listings: 11 means overwrite and external storage in one, recursive and registered in the other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "JobTestFakes.h"
#include "devicecontroller/CDeviceJobController.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "devicecontroller/StoragePath.h"

namespace {

using dctest::FakeFileService;
using dctest::RecordingReceiver;

TEST(StoragePath, PrefixesAreRecognisedOnlyAtTheStart) {
  struct Case {
    const wchar_t* path;
    int storage;
    const wchar_t* rest;
  };
  const Case cases[] = {
      {L"EXTERNAL:Music", kStorageExternal, L"Music"},
      {L"external:Music", kStorageExternal, L"Music"},
      {L"Internal:/Music/a.mp3", kStorageInternal, L"/Music/a.mp3"},
      {L"SYSTEM:fw", kStorageSystem, L"fw"},
      {L"Music", kStorageInternal, L"Music"},
      {L"", kStorageInternal, L""},
      // A prefix text inside the path is part of a folder name.
      {L"/media/x/INTERNAL:old/a.mp3", kStorageInternal, L"/media/x/INTERNAL:old/a.mp3"},
      {L"Music/EXTERNAL:x", kStorageInternal, L"Music/EXTERNAL:x"},
  };
  for (const Case& c : cases) {
    // A copy, because ParseStoragePath cuts the prefix off its argument. The match ignores case:
    // external:Music gives kStorageExternal and leaves Music, and a path without a prefix counts
    // as internal.
    CString path = c.path;
    EXPECT_EQ(ParseStoragePath(path), c.storage) << CString(c.path);
    EXPECT_EQ(path, CString(c.rest)) << CString(c.path);
  }
}

// An earbud with a scripted file service, jobs created through the factory
// and run on a real job thread.
class FileJobTest : public ::testing::Test {
 protected:
  FileJobTest() : m_device(std::make_shared<dctest::FakeJobDevice>(L"DEV", L"/media/olvo/NUVIK", &m_service)) {}
  void SetUp() override { ASSERT_TRUE(m_controller.StartJobThread()); }
  // Queues the job and waits for its end; its end code.
  int Run(CDeviceJob* job) {
    // Counted before queuing, so that the wait below is for this job's end and not for that of an
    // earlier one.
    const size_t ends = EndsSoFar();
    m_lastID = m_controller.AddDeviceJob(job ? job->GetJobType() : -1, job);
    // Not a fatal check: ASSERT macros need a function that returns void.
    EXPECT_TRUE(m_receiver.WaitForEnds(ends + 1));
    return m_receiver.EventsOf(m_lastID).back().DeviceJobError;
  }
  size_t EndsSoFar() const {
    size_t n = 0;
    for (const auto& e : m_receiver.Events()) n += e.DeviceJobEventType == kDeviceJobEnded;
    return n;
  }
  CDeviceJob* Transfer(const wchar_t* source, const wchar_t* folder) {
    return CDeviceJobFactory::CreateTransferJob(0, L"DEV", source, folder, &m_receiver, 1, 0);
  }

  // Members are destroyed in reverse, so the controller goes before the receiver, the lookup and
  // the service that its jobs use.
  FakeFileService m_service;
  std::shared_ptr<dctest::FakeJobDevice> m_device;
  dctest::ScopedJobDevice m_lookup{m_device};
  RecordingReceiver m_receiver;
  CDeviceJobController m_controller;
  int m_lastID = 0;
};

// The target name is what follows the last slash of the source; the folder is passed without its
// storage prefix, which travels as a number.
TEST_F(FileJobTest, TransferNamesTheTargetAfterTheSourceAndPassesTheStorage) {
  struct Case {
    const wchar_t* source;
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* folderPassed;
    int storage;
  };
  const Case cases[] = {
      {L"/home/u/Music/song.mp3", L"/media/olvo/NUVIK/Music", L"song.mp3", L"/media/olvo/NUVIK/Music", 0},
      {L"song.mp3", L"EXTERNAL:/media/olvo/NUVIK", L"song.mp3", L"/media/olvo/NUVIK", 1},
      {L"/x/a\\b.mp3", L"external:/m", L"a\\b.mp3", L"/m", 1},  // a backslash is part of a name here
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(Transfer(c.source, c.folder)), kDeviceJobSuccess);
    const auto call = m_service.Calls().back();
    EXPECT_EQ(call.operation, CString(L"transfer"));
    EXPECT_EQ(call.a, CString(c.source));
    EXPECT_EQ(call.b, CString(c.folderPassed));
    EXPECT_EQ(call.c, CString(c.name));
    EXPECT_EQ(call.number, 10 + c.storage) << "overwrite 1 and the storage";
    EXPECT_EQ(m_receiver.EventsOf(m_lastID).front().Subject, CString(c.source));
  }
}

TEST_F(FileJobTest, FailedTransferIsRetriedAfterPauses) {
  struct Case {
    const char* name;
    std::deque<DWORD> script;
    int result;
    size_t calls;
  };
  // kUmsFailed is retried up to six tries in all; the seventh script entry, a success, must not be
  // reached. Cancelled, refused and unknown results end the job at the first try.
  const Case cases[] = {
      {"fails twice, then succeeds", {kUmsFailed, kUmsFailed, kUmsSuccess}, kDeviceJobSuccess, 3},
      {"fails six times", {kUmsFailed, kUmsFailed, kUmsFailed, kUmsFailed, kUmsFailed, kUmsFailed, kUmsSuccess},
       kDeviceJobFailed, 6},
      {"cancelled copy is not retried", {kUmsCancelled, kUmsSuccess}, kDeviceJobCancelled, 1},
      {"refused copy is not retried", {kUmsRefused, kUmsSuccess}, kDeviceJobFailed, 1},
      {"unknown result", {0x12345678}, kDeviceJobFailed, 1},
  };
  m_device->timings.transferRetryPauseMs = 60;
  for (const Case& c : cases) {
    m_service.ScriptTransfers(c.script);
    const size_t before = m_service.Calls().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(Transfer(L"/a/s.mp3", L"/v")), c.result) << c.name;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(m_service.Calls().size() - before, c.calls) << c.name;
    // One pause lies between two tries: three calls take at least 120 ms, six at least 300 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60) * static_cast<int>(c.calls - 1)) << c.name << ": pauses between tries";
  }
}

TEST_F(FileJobTest, CancelDuringARetryPauseEndsTheJob) {
  // A minute's pause, so that a prompt end of the job comes from the cancel rather than from the
  // pause running out.
  m_device->timings.transferRetryPauseMs = 60000;
  dctest::Gate paused;
  m_service.onTransfer = [&](CDeviceJob*) {
    paused.Open();
    return kUmsFailed;
  };
  CDeviceJob* job = Transfer(L"/a/s.mp3", L"/v");
  const int id = m_controller.AddDeviceJob(0, job);
  ASSERT_TRUE(paused.Wait());
  // Runs apart because a cancel waits for the running job; the future is kept, as a dropped one
  // would block right here.
  auto cancel = std::async(std::launch::async, [&] { m_controller.CancelDeviceJob(id); });
  ASSERT_TRUE(m_receiver.WaitForEnds(1));
  EXPECT_EQ(m_receiver.EventsOf(id).back().DeviceJobError, kDeviceJobCancelled);
  EXPECT_EQ(m_service.Calls().size(), 1u);
}

TEST_F(FileJobTest, CancelOfOneJobNeverCancelsTheNext) {
  // A listing cancelled while it runs leaves the service's flag raised...
  dctest::Gate listing;
  m_service.onList = [&](CDeviceJob* job) {
    listing.Open();
    EXPECT_TRUE(dctest::WaitUntil([&] { return job->IsCancelRequested(); }));
    // The listing claims success, yet it must end as cancelled because the request came first.
    return kUmsSuccess;
  };
  const int listID = m_controller.AddDeviceJob(1, CDeviceJobFactory::CreateListingJob(L"DEV", 0, 0, &m_receiver));
  ASSERT_TRUE(listing.Wait());
  m_controller.CancelDeviceJob(listID);
  ASSERT_TRUE(m_receiver.WaitForEnds(1));
  EXPECT_EQ(m_receiver.EventsOf(listID).back().DeviceJobError, kDeviceJobCancelled);
  EXPECT_EQ(m_service.CancelFlag(), 1);
  // ...and a cancel of the finished job reaches nothing.
  m_controller.CancelDeviceJob(listID);
  // The transfer after it runs normally.
  EXPECT_EQ(Run(Transfer(L"/a/s.mp3", L"/v")), kDeviceJobSuccess);
  // The flag was left at 1, so a transfer that reached the service without clearing it would take
  // the old cancel for its own.
  ASSERT_EQ(m_service.cancelFlagAtStart.size(), 1u);
  EXPECT_EQ(m_service.cancelFlagAtStart[0], 0);
}

TEST_F(FileJobTest, DeleteResultsAndTimeOut) {
  struct Case {
    DWORD serviceResult;
    int timeoutSeconds;
    int result;
  };
  // Seconds become milliseconds, so 3 arrives as 3000 and 0 stays 0. The service sees the path
  // without EXTERNAL:, while the event subject keeps it.
  const Case cases[] = {
      {kUmsSuccess, 0, kDeviceJobSuccess},
      {kUmsPathMissing, 0, kDeviceJobPathMissing},
      {kUmsTimedOut, 3, kDeviceJobTimedOut},
      {kUmsFailed, 0, kDeviceJobFailed},
  };
  for (const Case& c : cases) {
    m_service.ScriptDeletes({c.serviceResult});
    EXPECT_EQ(Run(CDeviceJobFactory::CreateDeleteJob(L"DEV", L"EXTERNAL:/v/Music/a.mp3", 4, &m_receiver,
                                                     c.timeoutSeconds)),
              c.result);
    const auto call = m_service.Calls().back();
    EXPECT_EQ(call.a, CString(L"/v/Music/a.mp3"));
    EXPECT_EQ(call.number, kStorageExternal);
    EXPECT_EQ(call.timeoutMs, static_cast<DWORD>(c.timeoutSeconds * 1000));
    EXPECT_EQ(m_receiver.EventsOf(m_lastID).front().Subject, CString(L"EXTERNAL:/v/Music/a.mp3"));
  }
}

TEST_F(FileJobTest, WholeVolumeListingRegistersTheRootAndReportsFailure) {
  m_service.ScriptListings({kUmsSuccess, kUmsFailed});
  EXPECT_EQ(Run(CDeviceJobFactory::CreateListingJob(L"DEV", 0, 0, &m_receiver)), kDeviceJobSuccess);
  const auto call = m_service.Calls().back();
  EXPECT_EQ(call.a, CString(L"/media/olvo/NUVIK"));
  EXPECT_EQ(call.number, 11) << "recursive, root registered";
  EXPECT_EQ(Run(CDeviceJobFactory::CreateListingJob(L"DEV", 0, 0, &m_receiver)), kDeviceJobFailed)
      << "an unreadable volume is not an empty one";
}

TEST_F(FileJobTest, FolderListingTriesOncePerHundredOfTheBudget) {
  struct Case {
    const wchar_t* folder;
    int budget;
    int failures;
    const wchar_t* listed;
    size_t attempts;
    int result;
    // Rows that leave this out get kUmsFailed.
    DWORD failure = kUmsFailed;
  };
  // A budget of 0 still allows one try and 250 allows three; nine failures are more than either.
  // With one failure the second try succeeds and no third follows. Trailing slashes and
  // backslashes are dropped, as are a leading slash and a storage prefix, before the volume root
  // goes in front.
  const Case cases[] = {
      {L"Music/", 0, 9, L"/media/olvo/NUVIK/Music", 1, kDeviceJobFailed},
      {L"Music\\", 250, 9, L"/media/olvo/NUVIK/Music", 3, kDeviceJobFailed},
      {L"/Music/Pop//", 250, 1, L"/media/olvo/NUVIK/Music/Pop", 2, kDeviceJobSuccess},
      {L"EXTERNAL:Music", 0, 0, L"/media/olvo/NUVIK/Music", 1, kDeviceJobSuccess},
      {L"", 0, 0, L"/media/olvo/NUVIK", 1, kDeviceJobSuccess},
      // No folder there: listed empty, and at once.
      {L"Music", 250, 9, L"/media/olvo/NUVIK/Music", 1, kDeviceJobSuccess, kUmsPathMissing},
  };
  for (const Case& c : cases) {
    // Holds failures alone; once they are used up the service answers with success.
    std::deque<DWORD> script(static_cast<size_t>(c.failures), c.failure);
    m_service.ScriptListings(script);
    const size_t before = m_service.Calls().size();
    EXPECT_EQ(Run(CDeviceJobFactory::CreateListingTargetPathJob(L"DEV", c.folder, 0, 0, &m_receiver, c.budget, 0)),
              c.result)
        << CString(c.folder);
    const auto calls = m_service.Calls();
    EXPECT_EQ(calls.size() - before, c.attempts) << CString(c.folder);
    EXPECT_EQ(calls.back().a, CString(c.listed)) << CString(c.folder);
    EXPECT_EQ(calls.back().number, 1) << "not recursive, folder registered";
  }
}

TEST_F(FileJobTest, JobsOfAnUnknownEarbudFail) {
  const wchar_t* gone = L"USB\\VID_0001&PID_0002\\GONE";
  // The lookup holds the earbud DEV alone, so these jobs find no device. They still send events
  // with the id they were given, and the service is not called.
  CDeviceJob* jobs[] = {
      CDeviceJobFactory::CreateTransferJob(0, gone, L"/a/s.mp3", L"/v", &m_receiver, 1, 0),
      CDeviceJobFactory::CreateDeleteJob(gone, L"/v/a.mp3", 0, &m_receiver, 0),
      CDeviceJobFactory::CreateListingJob(gone, 0, 0, &m_receiver),
      CDeviceJobFactory::CreateListingTargetPathJob(gone, L"Music", 0, 0, &m_receiver, 0, 0),
  };
  for (CDeviceJob* job : jobs) {
    EXPECT_EQ(Run(job), kDeviceJobFailed);
    for (const auto& e : m_receiver.EventsOf(m_lastID)) EXPECT_EQ(e.DeviceID, CString(gone));
  }
  EXPECT_TRUE(m_service.Calls().empty());
}

}  // namespace
