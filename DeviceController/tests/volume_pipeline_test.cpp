// Copies queued back to back: the flush of written files overlaps the
// writing of the next ones, files written meanwhile share one flush of the
// volume, and still every file is reported complete only once it is on the
// device, in the order the copies were queued. Deletes take the same way:
// a flush of a folder covers every file deleted from it before, and each
// delete is heard (its start, then its end) in its turn once it is durable.
#include <fstream>
#include <future>

#include "VolumeTestSupport.h"
#include "earbudsim/Mp3Writer.h"

namespace {

namespace fs = std::filesystem;
using dctest::LeftoverTemporaries;
using dctest::Wide;

class VolumePipelineTest : public dctest::VolumeTest {
 protected:
  void TearDown() override {
    m_release.Open();  // a failed test must not leave the flusher waiting
    VolumeTest::TearDown();
  }
  // A PC file of `size` bytes of `fill`.
  std::string Song(int number, size_t size) { return Pc(Name(number), std::string(size, static_cast<char>('a' + number))); }
  // A PC file of `size` bytes that takes no disk space.
  std::string SparseSong(int number, UINT64 size) {
    const std::string path = Pc(Name(number), "x");
    fs::resize_file(path, size);
    return path;
  }
  // A PC file of `size` bytes that reads as MPEG audio: the copy
  // reads its properties, which for bytes of no known format means a scan
  // of the whole file.
  std::string Mp3Song(int number, size_t size) {
    // One frame made and repeated: the writer appends byte by byte, slow
    // for megabytes under the sanitizers.
    const earbudsim::Bytes head = earbudsim::MakeMp3("", "", 60, 1);
    const std::string frame(head.end() - 384, head.end());
    std::string bytes(head.begin(), head.end());
    bytes.reserve(size + frame.size());
    while (bytes.size() + frame.size() <= size) bytes += frame;
    bytes.resize(size, '\0');
    return Pc(Name(number), bytes);
  }
  static std::string Name(int number) { return "song" + std::to_string(number) + ".mp3"; }
  std::string OnVolume(int number) const { return m_volume / ("Music/" + Name(number)); }

  // Queues a copy of each source into Music, back to back; their job ids.
  std::vector<int> Queue(const std::vector<std::string>& sources) {
    StartJobs();
    std::vector<int> ids;
    for (const std::string& source : sources) {
      ids.push_back(m_controller.AddDeviceJob(
          0, CDeviceJobFactory::CreateTransferJob(0, m_id, Wide(source), Wide(m_volume / "Music"), &m_receiver, 1, 0)));
    }
    return ids;
  }
  std::vector<int> EndOrder() const {
    std::vector<int> ids;
    for (const DeviceJobEvent& e : m_receiver.Events())
      if (e.DeviceJobEventType == kDeviceJobEnded) ids.push_back(e.JobID);
    return ids;
  }
  // The bytes of every unfinished copy on the volume.
  UINT64 TemporaryBytes() const {
    UINT64 bytes = 0;
    std::error_code ec;
    for (const std::string& path : LeftoverTemporaries(m_volume.Path())) bytes += fs::file_size(path, ec);
    return bytes;
  }
  int ResultOf(int id) const { return m_receiver.EventsOf(id).back().DeviceJobError; }
  // Queues a delete of each path (on the volume): the flusher is held in
  // the first one's end (until m_release opens), so the others wait behind
  // it and make a group. Their job ids.
  std::vector<int> DeleteBehindAHeldFlusher(const std::vector<std::string>& paths) {
    m_receiver.SetEventHook([this](const DeviceJobEvent& e) {
      if (e.DeviceJobEventType == kDeviceJobEnded && !m_firstEnding.IsOpen()) {
        m_firstEnding.Open();
        m_release.Wait(dctest::kWorkWaitMs);
      }
    });
    StartJobs();
    std::vector<int> ids;
    for (const std::string& path : paths) {
      ids.push_back(m_controller.AddDeviceJob(
          kDeviceJobDelete, CDeviceJobFactory::CreateDeleteJob(m_id, Wide(path), 0, &m_receiver, 0)));
      if (ids.size() == 1 && !m_firstEnding.Wait(dctest::kWorkWaitMs)) ADD_FAILURE() << "the first delete never ended";
    }
    // A job leaves the queue once its Do has handed it to the volume
    // service: only then do the rest wait together behind the held flush,
    // whatever pace the job thread keeps.
    if (!dctest::WaitUntil([&] { return m_controller.JobThread().QueuedJobs() == 0; })) {
      ADD_FAILURE() << m_controller.JobThread().QueuedJobs() << " deletes still wait to be handed over";
    }
    return ids;
  }
  dctest::Gate m_firstEnding;  // the first delete's end holds the flusher
  size_t Temporaries() const { return LeftoverTemporaries(m_volume.Path()).size(); }
  // The latest progress figure of the file of `total` bytes.
  UINT64 ProgressOf(UINT64 total) const {
    UINT64 latest = 0;
    for (const auto& p : m_receiver.ProgressReports())
      if (p.total == total) latest = p.current;
    return latest;
  }
  static int Fsync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

  // Cancels each of `ids` but the first, whose end holds the flusher until
  // m_release opens, while it is held; then lets the flusher go and waits
  // for every end, heard in turn. `cancelled` are the jobs of those ids.
  void CancelBehindTheHeldFirst(const std::vector<int>& ids, const std::vector<CDeviceJob*>& cancelled);

  dctest::Gate m_release;  // lets a held flush go on
};

TEST_F(VolumePipelineTest, FilesAreReportedInQueueOrderOnlyOnceOnTheDevice) {
  constexpr int kFiles = 6;
  std::vector<std::string> sources;
  for (int i = 1; i <= kFiles; ++i) sources.push_back(Mp3Song(i, static_cast<size_t>(i) * 300000));
  std::atomic<int> flushes{0};
  std::atomic<bool> overlapped{false};
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    // The first file waits until the second is being written beside it.
    if (++flushes == 1) overlapped = dctest::WaitUntil([&] { return Temporaries() >= 2; });
    // A slow device.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Fsync(fd);
  });
  // At its end event each file must be whole under its name, in its store,
  // and its last progress (the whole file) already delivered.
  struct Seen {
    int job;
    bool whole, recorded, fullProgress;
  };
  std::mutex seenLock;
  std::vector<Seen> seen;
  std::atomic<int> earlyFullProgress{0};
  m_receiver.SetProgressHook([&](UINT64 current, UINT64 total) {
    const int number = static_cast<int>(total / 300000);
    if (current == total && number >= 1 && number <= kFiles && fs::file_size(OnVolume(number)) != total)
      ++earlyFullProgress;
  });
  m_receiver.SetEventHook([&](const DeviceJobEvent& e) {
    if (e.DeviceJobEventType != kDeviceJobEnded || e.DeviceJobType != kDeviceJobTransfer) return;
    const std::string subject = e.Subject.ToUtf8();  // the source's path
    const int number = std::stoi(subject.substr(subject.rfind("song") + 4));
    const UINT64 size = static_cast<UINT64>(number) * 300000;
    std::error_code ec;
    const bool whole = fs::file_size(OnVolume(number), ec) == size && !ec;
    const CString key = Wide("/MUSIC/SONG" + std::to_string(number) + ".MP3");
    std::lock_guard<std::mutex> lock(seenLock);
    seen.push_back({e.JobID, whole, InStore(StoreType_FileMusic, key), ProgressOf(size) == size});
  });
  std::vector<int> ids = Queue(sources);
  // A delete queued behind the copies finds the last one landed.
  ids.push_back(m_controller.AddDeviceJob(
      3, CDeviceJobFactory::CreateDeleteJob(m_id, Wide(OnVolume(kFiles)), 0, &m_receiver, 0)));
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  m_receiver.SetEventHook(nullptr);
  m_receiver.SetProgressHook(nullptr);

  EXPECT_EQ(EndOrder(), ids);
  for (int id : ids) EXPECT_EQ(ResultOf(id), kDeviceJobSuccess) << id;
  EXPECT_TRUE(overlapped.load()) << "the second file was written while the first was flushed";
  EXPECT_EQ(earlyFullProgress.load(), 0) << "a whole-file progress report before the file was whole";
  std::lock_guard<std::mutex> lock(seenLock);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kFiles));
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.whole) << s.job;
    EXPECT_TRUE(s.recorded) << s.job;
    EXPECT_TRUE(s.fullProgress) << s.job;
  }
  for (int i = 1; i < kFiles; ++i) EXPECT_EQ(fs::file_size(OnVolume(i)), static_cast<UINT64>(i) * 300000) << i;
  EXPECT_FALSE(fs::exists(OnVolume(kFiles)));
  EXPECT_FALSE(InStore(StoreType_FileMusic, Wide("/MUSIC/" + Name(kFiles))));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

TEST_F(VolumePipelineTest, AFailedFlushFailsItsFileAndCancelsTheNextOne) {
  std::atomic<int> flushes{0};
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    if (++flushes != 1) return Fsync(fd);
    // The first file's flush fails once the second one is on its way.
    dctest::WaitUntil([&] { return Temporaries() >= 2; });
    return EIO;
  });
  const std::vector<int> ids = Queue({Song(1, 200000), Song(2, 3 << 20), Song(3, 1000)});
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  EXPECT_EQ(EndOrder(), ids);
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobFailed);
  EXPECT_EQ(ResultOf(ids[1]), kDeviceJobCancelled);
  EXPECT_EQ(ResultOf(ids[2]), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(OnVolume(1)));
  EXPECT_FALSE(fs::exists(OnVolume(2)));
  EXPECT_TRUE(fs::exists(OnVolume(3)));
  EXPECT_FALSE(InStore(StoreType_FileMusic, L"/MUSIC/SONG1.MP3"));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

// A written file's flush may run while the file before it ends; its
// failure is still its own.
TEST_F(VolumePipelineTest, AFlushFailureOfTheFileBehindFailsOnlyThatFile) {
  std::atomic<int> flushes{0};
  m_service->SetFileFlusher([&](int fd, const std::string&) { return ++flushes == 2 ? EIO : Fsync(fd); });
  const std::vector<int> ids = Queue({Song(1, 1000), Song(2, 1000), Song(3, 1000), Song(4, 1000)});
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  EXPECT_EQ(EndOrder(), ids);
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobSuccess);
  EXPECT_EQ(ResultOf(ids[1]), kDeviceJobFailed);
  // The third is cancelled when it was on its way as the second failed.
  const int third = ResultOf(ids[2]);
  EXPECT_TRUE(third == kDeviceJobSuccess || third == kDeviceJobCancelled) << third;
  EXPECT_EQ(fs::exists(OnVolume(3)), third == kDeviceJobSuccess);
  EXPECT_EQ(ResultOf(ids[3]), kDeviceJobSuccess);
  EXPECT_TRUE(fs::exists(OnVolume(1)));
  EXPECT_FALSE(fs::exists(OnVolume(2)));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

TEST_F(VolumePipelineTest, UnplugWhileOneFileFlushesAndTheNextIsWrittenLeavesNothingUnderARealName) {
  const std::string moved = m_volume.Path() + "-unplugged";
  std::atomic<int> flushes{0};
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    if (++flushes == 1 && dctest::WaitUntil([&] { return Temporaries() >= 2; })) {
      // The earbud goes; its mount point is left behind empty.
      fs::rename(m_volume.Path(), moved);
      fs::create_directory(m_volume.Path());
    }
    return Fsync(fd);
  });
  const std::vector<int> ids = Queue({Song(1, 200000), SparseSong(2, 1ull << 30)});
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  EXPECT_EQ(EndOrder(), ids);
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobFailed);
  EXPECT_NE(ResultOf(ids[1]), kDeviceJobSuccess);
  EXPECT_TRUE(fs::exists(moved + "/Music")) << "the volume went while the copies ran";
  EXPECT_FALSE(fs::exists(moved + "/Music/" + Name(1)));
  EXPECT_FALSE(fs::exists(moved + "/Music/" + Name(2)));
  EXPECT_TRUE(LeftoverTemporaries(moved).empty());
  EXPECT_TRUE(fs::is_empty(m_volume.Path())) << "nothing is written under the bare mount point";
  fs::remove_all(moved);
}

TEST_F(VolumePipelineTest, CancelReachesOnlyTheFileBeingWritten) {
  std::atomic<int> flushes{0};
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    if (++flushes == 1) m_release.Wait(60000);
    return Fsync(fd);
  });
  constexpr UINT64 kBig = 1ull << 30;
  dctest::Gate bigCopying;
  m_receiver.SetProgressHook([&](UINT64, UINT64 total) {
    if (total == kBig) bigCopying.Open();
  });
  const std::vector<int> ids = Queue({Song(1, 200000), SparseSong(2, kBig), Song(3, 1000)});
  ASSERT_TRUE(bigCopying.Wait(dctest::kWorkWaitMs));
  // The first file is being flushed: a cancel for it changes nothing, and
  // must not stop the copy that runs now.
  const UINT64 before = ProgressOf(kBig);
  auto cancelFirst = std::async(std::launch::async, [&] { m_controller.CancelDeviceJob(ids[0]); });
  EXPECT_TRUE(dctest::WaitUntil([&] { return ProgressOf(kBig) >= before + (8u << 20); }))
      << "the second copy goes on";
  auto cancelSecond = std::async(std::launch::async, [&] { m_controller.CancelDeviceJob(ids[1]); });
  EXPECT_TRUE(dctest::WaitUntil([&] { return Temporaries() == 1; })) << "the second copy stopped";
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  cancelFirst.get();
  cancelSecond.get();
  m_receiver.SetProgressHook(nullptr);
  EXPECT_EQ(EndOrder(), ids);
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobSuccess) << "a file being flushed completes";
  EXPECT_EQ(ResultOf(ids[1]), kDeviceJobCancelled);
  EXPECT_EQ(ResultOf(ids[2]), kDeviceJobSuccess) << "the cancel stopped only its own copy";
  EXPECT_EQ(fs::file_size(OnVolume(1)), 200000u);
  EXPECT_FALSE(fs::exists(OnVolume(2)));
  EXPECT_TRUE(fs::exists(OnVolume(3)));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

TEST_F(VolumePipelineTest, StoppingTheJobsWaitsForTheFileBeingFlushed) {
  dctest::Gate flushing;
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    flushing.Open();
    m_release.Wait(60000);
    return Fsync(fd);
  });
  const std::vector<int> ids = Queue({Song(1, 200000)});
  ASSERT_TRUE(flushing.Wait(dctest::kWorkWaitMs));
  auto stop = std::async(std::launch::async, [&] { m_controller.StopJobController(); });
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  m_release.Open();
  ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(dctest::kWorkWaitMs)), std::future_status::ready);
  ASSERT_EQ(m_receiver.EventsOf(ids[0]).size(), 2u) << "its end event came before the stop returned";
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobSuccess);
  EXPECT_EQ(fs::file_size(OnVolume(1)), 200000u);
}

// Large files: what waits for the device stays bounded (64 MB handed over
// and one more file being written), however slow the device is.
TEST_F(VolumePipelineTest, UnflushedBytesStayBoundedUnderASlowDevice) {
  // More than the bound and one file: without it, all would be in flight.
  constexpr size_t kSize = 8u << 20;
  std::vector<std::string> sources;
  for (int i = 1; i <= 10; ++i) sources.push_back(Mp3Song(i, kSize));
  std::atomic<UINT64> mostWaiting{0};
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    const UINT64 waiting = TemporaryBytes();
    if (waiting > mostWaiting.load()) mostWaiting = waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return Fsync(fd);
  });
  const std::vector<int> ids = Queue(sources);
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  EXPECT_EQ(EndOrder(), ids);
  for (int id : ids) EXPECT_EQ(ResultOf(id), kDeviceJobSuccess) << id;
  EXPECT_LE(mostWaiting.load(), (64u << 20) + kSize);
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

// The files written while a flush of the volume ran land together and share
// the next one; when that shared flush fails, every file of the group fails
// and none counts as done, and the file behind the group is cancelled.
TEST_F(VolumePipelineTest, AFailedSharedFlushFailsEveryFileItCovered) {
  constexpr int kFiles = 10;
  std::vector<std::string> sources;
  for (int i = 1; i <= kFiles; ++i) sources.push_back(Song(i, static_cast<size_t>(i) * 1000));
  // Files land in order, so those of a group are the ones named since the
  // last flush.
  const auto lastNamed = [&] {
    int last = 0;
    for (int i = 1; i <= kFiles; ++i)
      if (fs::exists(OnVolume(i))) last = i;
    return last;
  };
  std::atomic<int> sealedUpTo{0}, failedFrom{0}, failedTo{0};
  m_service->SetGroupFlusher([&](int rootFd, const std::vector<int>&) {
    const int last = lastNamed();
    const int from = sealedUpTo.exchange(last) + 1;
    if (failedTo.load() == 0 && last > from) {
      failedFrom = from;
      failedTo = last;
      return EIO;
    }
    // A group of one: it holds the device until every other file is on its
    // way (the job thread starts a file only after handing the one before
    // over), so that they make the next group.
    if (failedTo.load() == 0)
      dctest::WaitUntil([&] { return last + static_cast<int>(Temporaries()) >= kFiles; });
    return ::syncfs(rootFd) == 0 ? 0 : errno;
  });
  const std::vector<int> ids = Queue(sources);
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  ASSERT_GT(failedTo.load(), failedFrom.load()) << "a group of several files was flushed together";
  EXPECT_EQ(EndOrder(), ids);
  for (int i = 1; i <= kFiles; ++i) {
    const int result = ResultOf(ids[i - 1]);
    const UINT64 size = static_cast<UINT64>(i) * 1000;
    const CString key = Wide("/MUSIC/SONG" + std::to_string(i) + ".MP3");
    if (i >= failedFrom.load() && i <= failedTo.load()) {
      EXPECT_EQ(result, kDeviceJobFailed) << i;
      EXPECT_FALSE(fs::exists(OnVolume(i))) << i;
      EXPECT_FALSE(InStore(StoreType_FileMusic, key)) << i;
      EXPECT_LT(ProgressOf(size), size) << "reported whole: " << i;
    } else if (i == failedTo.load() + 1) {
      // Cancelled when it was on its way as the group failed.
      EXPECT_TRUE(result == kDeviceJobCancelled || result == kDeviceJobSuccess) << result;
      EXPECT_EQ(fs::exists(OnVolume(i)), result == kDeviceJobSuccess);
    } else {
      EXPECT_EQ(result, kDeviceJobSuccess) << i;
      EXPECT_TRUE(fs::exists(OnVolume(i))) << i;
    }
  }
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

// A failed shared flush fails the copy; a new file gives its name up again
// (above), while one that replaced a file keeps it: the old file is gone
// already, and removing the new one would leave nothing.
TEST_F(VolumePipelineTest, AFailedSharedFlushKeepsAFileThatReplacedOne) {
  m_service->SetGroupFlusher([](int, const std::vector<int>&) { return EIO; });
  fs::create_directories(fs::path(OnVolume(1)).parent_path());
  { std::ofstream(OnVolume(1)) << "the old song"; }
  const std::string replacing = Song(1, 1000);
  const std::vector<int> first = Queue({replacing});
  ASSERT_TRUE(m_receiver.WaitForEnds(1));
  EXPECT_EQ(ResultOf(first[0]), kDeviceJobFailed);
  ASSERT_TRUE(fs::exists(OnVolume(1)));
  EXPECT_EQ(fs::file_size(OnVolume(1)), 1000u);
  EXPECT_FALSE(InStore(StoreType_FileMusic, Wide("/MUSIC/SONG1.MP3")));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
}

// Each delete's start and end, in queuing order, without another job's
// event between them.
void ExpectStartsAndEndsInTurn(const std::vector<DeviceJobEvent>& events, const std::vector<int>& ids) {
  std::vector<std::pair<int, int>> seen, expected;
  for (const DeviceJobEvent& e : events) {
    if (e.DeviceJobType == kDeviceJobDelete) seen.push_back({e.JobID, e.DeviceJobEventType});
  }
  for (int id : ids) {
    expected.push_back({id, kDeviceJobStarted});
    expected.push_back({id, kDeviceJobEnded});
  }
  EXPECT_EQ(seen, expected);
}

void VolumePipelineTest::CancelBehindTheHeldFirst(const std::vector<int>& ids,
                                                  const std::vector<CDeviceJob*>& cancelled) {
  // A cancel waits (a bounded time) for a job under way: each its own.
  std::vector<std::future<void>> cancels;
  for (size_t i = 1; i < ids.size(); ++i) {
    cancels.push_back(std::async(std::launch::async, [&, i] { m_controller.CancelDeviceJob(ids[i]); }));
  }
  // None of them can end while the flusher is held.
  EXPECT_TRUE(dctest::WaitUntil([&] {
    return std::all_of(cancelled.begin(), cancelled.end(), [](CDeviceJob* job) {
      return job->IsCancelRequested() || job->GetState() == CDeviceJob::kCancelledBeforeStart;
    });
  }));
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  for (auto& cancel : cancels) cancel.get();
  m_receiver.SetEventHook(nullptr);
  ExpectStartsAndEndsInTurn(m_receiver.Events(), ids);
}

TEST_F(VolumePipelineTest, DeletesAreHeardInTurnEachOnlyOnceItsFileIsGone) {
  constexpr int kFiles = 40;
  fs::create_directories(m_volume / "Music");
  for (int i = 0; i < kFiles; ++i) {
    if (i != 7) dctest::WriteFile(OnVolume(i), "x");  // the eighth is missing already
  }
  std::atomic<int> endsWithFileLeft{0};
  m_receiver.SetEventHook([&](const DeviceJobEvent& e) {
    if (e.DeviceJobEventType == kDeviceJobEnded && fs::exists(e.Subject.ToUtf8())) ++endsWithFileLeft;
  });
  StartJobs();
  std::vector<int> ids;
  for (int i = 0; i < kFiles; ++i) {
    ids.push_back(m_controller.AddDeviceJob(
        kDeviceJobDelete, CDeviceJobFactory::CreateDeleteJob(m_id, Wide(OnVolume(i)), 0, &m_receiver, 0)));
  }
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  m_receiver.SetEventHook(nullptr);
  ExpectStartsAndEndsInTurn(m_receiver.Events(), ids);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ResultOf(ids[static_cast<size_t>(i)]), i == 7 ? kDeviceJobPathMissing : kDeviceJobSuccess) << i;
    EXPECT_FALSE(fs::exists(OnVolume(i))) << i;
  }
  EXPECT_EQ(endsWithFileLeft.load(), 0);
}

// Deletes that the flusher takes as one group share the folders they open:
// files of several folders, a folder and a file asked for in another case
// (also one after the other in the folder), names that are no file, a
// missing folder between them and a folder removed after the group. Every
// file deleted leaves its store, whatever case it was asked in.
TEST_F(VolumePipelineTest, AGroupOfDeletesInSeveralFoldersFindsEachFile) {
  for (const char* folder : {"Music", "Music/Pop", "Other"}) fs::create_directories(m_volume / folder);
  struct Case {
    std::string asked;  // below the volume
    std::string file;   // the file on the volume, "" for none
    DWORD result;
  };
  const std::vector<Case> cases = {
      {"Music/first.mp3", "Music/first.mp3", kDeviceJobSuccess},
      {"Music/a.mp3", "Music/a.mp3", kDeviceJobSuccess},
      {"Music/Pop/b.mp3", "Music/Pop/b.mp3", kDeviceJobSuccess},
      {"MUSIC/c.mp3", "Music/c.mp3", kDeviceJobSuccess},
      {"MUSIC/c2.mp3", "Music/c2.mp3", kDeviceJobSuccess},
      {"MUSIC/..", "", kDeviceJobFailed},
      {"Gone/d.mp3", "", kDeviceJobPathMissing},
      {"Music/TRACK.MP3", "Music/track.mp3", kDeviceJobSuccess},
      {"Music/TRACK2.MP3", "Music/track2.mp3", kDeviceJobSuccess},
      {"Music/.", "", kDeviceJobFailed},
      {"Music/Pop/", "", kDeviceJobFailed},
      {"Music/Pop/g.mp3", "Music/Pop/g.mp3", kDeviceJobSuccess},
      {"Other/e.mp3", "Other/e.mp3", kDeviceJobSuccess},
      {"Music/missing.mp3", "", kDeviceJobPathMissing},
      {"music/pop/f.mp3", "Music/Pop/f.mp3", kDeviceJobSuccess},
  };
  for (const Case& c : cases) {
    if (!c.file.empty()) dctest::WriteFile(m_volume / c.file, "x");
  }
  // Beside them, a file of the same name one folder up: never asked for.
  dctest::WriteFile(m_volume / "Music/g.mp3", "x");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  const auto key = [](const std::string& file) { return Wide("/" + file).MakeUpper(); };
  std::vector<std::string> asked;
  for (const Case& c : cases) asked.push_back(m_volume / c.asked);
  const std::vector<int> ids = DeleteBehindAHeldFlusher(asked);
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(1 + ids.size()));  // the listing's end too
  m_receiver.SetEventHook(nullptr);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ResultOf(ids[i]), cases[i].result) << cases[i].asked;
    if (!cases[i].file.empty()) {
      EXPECT_FALSE(fs::exists(m_volume / cases[i].file)) << cases[i].asked;
      EXPECT_FALSE(InStore(StoreType_FileMusic, key(cases[i].file))) << cases[i].asked;
    }
  }
  EXPECT_TRUE(fs::exists(m_volume / "Music/g.mp3"));
  EXPECT_TRUE(InStore(StoreType_FileMusic, key("Music/g.mp3")));

  // A later group opens its folders again: one removed and made anew is
  // found.
  fs::remove_all(m_volume / "Other");
  fs::create_directories(m_volume / "Other");
  dctest::WriteFile(m_volume / "Other/g.mp3", "x");
  const int later = m_controller.AddDeviceJob(
      kDeviceJobDelete,
      CDeviceJobFactory::CreateDeleteJob(m_id, Wide(m_volume / "Other/g.mp3"), 0, &m_receiver, 0));
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size() + 2));
  EXPECT_EQ(ResultOf(later), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(m_volume / "Other/g.mp3"));
}

// A large delete does not wait for the flusher as copies do after a few
// hundred files: while one group is flushed, every delete queued behind it
// is handed over, and the next group takes them all, sharing one flush of
// their folder.
TEST_F(VolumePipelineTest, ALargeDeleteIsHandedOverWholeWhileAGroupIsFlushed) {
  constexpr int kFiles = 600;  // more than the copies in flight at most
  fs::create_directories(m_volume / "Music");
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(OnVolume(i));
    dctest::WriteFile(paths.back(), "x");
  }
  const std::vector<int> ids = DeleteBehindAHeldFlusher(paths);
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  m_receiver.SetEventHook(nullptr);
  ExpectStartsAndEndsInTurn(m_receiver.Events(), ids);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ResultOf(ids[static_cast<size_t>(i)]), kDeviceJobSuccess) << i;
    EXPECT_FALSE(fs::exists(OnVolume(i))) << i;
  }
}

// A delete is reported gone only once its folder's flush has made it
// durable: a flush that fails is tried once more as each file is reported,
// and a delete whose folder cannot be flushed fails.
struct DeleteFlushCase {
  const char* what;
  int failures;  // flushes of the folder that fail, from the first
  int result;    // every delete's
};
void PrintTo(const DeleteFlushCase& c, std::ostream* os) { *os << c.what; }

class DeleteFlushTest : public VolumePipelineTest, public ::testing::WithParamInterface<DeleteFlushCase> {};

TEST_P(DeleteFlushTest, ADeleteIsReportedGoneOnlyOnceItsFolderIsFlushed) {
  fs::create_directories(m_volume / "Music");
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(OnVolume(i));
    dctest::WriteFile(paths.back(), "x");
  }
  std::atomic<int> failuresLeft{GetParam().failures};
  m_service->SetFolderFlusher([&](int folderFd) {
    if (failuresLeft.fetch_sub(1) > 0) return EIO;
    return ::fsync(folderFd) == 0 ? 0 : errno;
  });
  const std::vector<int> ids = DeleteBehindAHeldFlusher(paths);
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  m_receiver.SetEventHook(nullptr);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ResultOf(ids[i]), GetParam().result) << i;
}

INSTANTIATE_TEST_SUITE_P(Flushes, DeleteFlushTest,
                         ::testing::Values(DeleteFlushCase{"flushed", 0, kDeviceJobSuccess},
                                           DeleteFlushCase{"flushed_the_second_time", 1, kDeviceJobSuccess},
                                           DeleteFlushCase{"never_flushed", 1000, kDeviceJobFailed}),
                         [](const auto& info) { return std::string(info.param.what); });

// A group of deletes is reported file by file, in turn. A file that cannot
// be deleted (a folder named like a song) fails alone: the files around it
// are gone and leave their store, only after the group's one flush of
// their folder. An earbud that goes while the group waits fails the whole
// group: its files stay on it, and in the stores.
struct DeleteGroupCase {
  const char* what;
  bool unplug;  // the volume goes while the group waits behind the first delete
};
void PrintTo(const DeleteGroupCase& c, std::ostream* os) { *os << c.what; }

class DeleteGroupTest : public VolumePipelineTest, public ::testing::WithParamInterface<DeleteGroupCase> {};

TEST_P(DeleteGroupTest, EachFileIsReportedInTurnAndOnlyTheDeletedLeaveTheirStore) {
  constexpr int kFiles = 5, kFolder = 2;
  const auto key = [](int i) { return CString(L"/MUSIC/") + Wide(Name(i)).MakeUpper(); };
  for (int i = 0; i < kFiles; ++i) {
    dctest::WriteFile(i == kFolder ? OnVolume(i) + "/inside.txt" : OnVolume(i), "x");
  }
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  std::atomic<int> flushes{0}, goneBeforeAFlush{0};
  m_service->SetFolderFlusher([&](int folderFd) {
    for (int i = 1; i < kFiles; ++i) {
      if (i != kFolder && !InStore(StoreType_FileMusic, key(i))) ++goneBeforeAFlush;
    }
    ++flushes;
    return Fsync(folderFd);
  });
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) paths.push_back(OnVolume(i));
  const std::vector<int> ids = DeleteBehindAHeldFlusher(paths);
  const std::string moved = m_volume.Path() + "-unplugged";
  if (GetParam().unplug) {
    fs::rename(m_volume.Path(), moved);
    fs::create_directory(m_volume.Path());
  }
  m_release.Open();
  ASSERT_TRUE(m_receiver.WaitForEnds(1 + ids.size()));  // the listing's end too
  m_receiver.SetEventHook(nullptr);
  const std::vector<int> ends = EndOrder();
  EXPECT_EQ(std::vector<int>(ends.end() - static_cast<std::ptrdiff_t>(ids.size()), ends.end()), ids);
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobSuccess) << "deleted before the group";
  EXPECT_FALSE(InStore(StoreType_FileMusic, key(0)));
  for (int i = 1; i < kFiles; ++i) {
    const bool deleted = i != kFolder && !GetParam().unplug;
    EXPECT_EQ(ResultOf(ids[static_cast<size_t>(i)]), deleted ? kDeviceJobSuccess : kDeviceJobFailed) << i;
    if (i == kFolder) continue;
    EXPECT_EQ(InStore(StoreType_FileMusic, key(i)), !deleted) << i;
    const std::string where = GetParam().unplug ? moved + "/Music/" + Name(i) : OnVolume(i);
    EXPECT_EQ(fs::exists(where), !deleted) << i;
  }
  EXPECT_EQ(goneBeforeAFlush.load(), 0);
  // The first delete's flush, and the group's one.
  EXPECT_EQ(flushes.load(), GetParam().unplug ? 1 : 2);
  if (GetParam().unplug) fs::remove_all(moved);
}

INSTANTIATE_TEST_SUITE_P(Groups, DeleteGroupTest,
                         ::testing::Values(DeleteGroupCase{"a_failure_in_the_middle", false},
                                           DeleteGroupCase{"unplugged_while_the_group_waits", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// A batch of deletes (one job for many files of the earbud) ends once, and
// its end holds each file's own end in the order asked: a file that fails
// or is missing in the middle does not stop the rest, and every file
// reported gone is gone from the volume as the end is heard.
TEST_F(VolumePipelineTest, ABatchReportsEachFileInOrderOnlyOnceTheGoneOnesAreGone) {
  fs::create_directories(m_volume / "Music");
  for (int i : {0, 2, 4, 5}) dctest::WriteFile(OnVolume(i), "x");
  // Beside the volume: a path that climbs out of it must not reach it.
  const std::string outside = m_volume.Path() + "-beside.mp3";
  dctest::WriteFile(outside, "x");
  struct File {
    std::string path;
    int result;
  };
  const std::vector<File> files{
      {OnVolume(0), kDeviceJobSuccess},
      {m_volume / "Music/../../" + fs::path(outside).filename().string(), kDeviceJobFailed},
      {OnVolume(2), kDeviceJobSuccess},
      {OnVolume(3), kDeviceJobPathMissing},
      {OnVolume(4), kDeviceJobSuccess},
      {OnVolume(5), kDeviceJobSuccess},
  };
  std::atomic<int> goneButThere{0};
  m_receiver.SetEventHook([&](const DeviceJobEvent& e) {
    if (e.DeviceJobEventType != kDeviceJobEnded || !e.Results) return;
    for (const DeviceFileResult& file : *e.Results) {
      if (file.result == kDeviceJobSuccess && fs::exists(file.path.ToUtf8())) ++goneButThere;
    }
  });
  std::vector<CString> paths;
  for (const File& file : files) paths.push_back(Wide(file.path));
  StartJobs();
  const int id = m_controller.AddDeviceJob(kDeviceJobDelete,
                                           CDeviceJobFactory::CreateDeleteJob(m_id, paths, 0, &m_receiver, 0));
  ASSERT_TRUE(m_receiver.WaitForEnds(1));
  m_receiver.SetEventHook(nullptr);
  ExpectStartsAndEndsInTurn(m_receiver.Events(), {id});
  const DeviceJobEvent end = m_receiver.EventsOf(id).back();
  EXPECT_EQ(end.DeviceJobError, kDeviceJobFailed);
  ASSERT_TRUE(end.Results);
  ASSERT_EQ(end.Results->size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ((*end.Results)[i].path, paths[i]) << i;
    EXPECT_EQ((*end.Results)[i].result, files[i].result) << i;
  }
  for (int i : {0, 2, 4, 5}) EXPECT_FALSE(fs::exists(OnVolume(i))) << i;
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(goneButThere.load(), 0);
  fs::remove(outside);
}

// Batches cancelled while the flusher is held behind an earlier one: a
// batch already handed over and one still queued both stop deleting, and
// every file of theirs is reported cancelled and left in place.
TEST_F(VolumePipelineTest, CancelledBatchesLeaveEachOfTheirFiles) {
  constexpr int kFiles = 9;
  fs::create_directories(m_volume / "Music");
  for (int i = 0; i < kFiles; ++i) dctest::WriteFile(OnVolume(i), "x");
  dctest::Gate firstEnding;
  m_receiver.SetEventHook([&](const DeviceJobEvent& e) {
    if (e.DeviceJobEventType == kDeviceJobEnded && !firstEnding.IsOpen()) {
      firstEnding.Open();
      m_release.Wait(dctest::kWorkWaitMs);
    }
  });
  const auto batch = [&](int from, int to) {
    std::vector<CString> paths;
    for (int i = from; i < to; ++i) paths.push_back(Wide(OnVolume(i)));
    return CDeviceJobFactory::CreateDeleteJob(m_id, paths, 0, &m_receiver, 0);
  };
  StartJobs();
  const int first = m_controller.AddDeviceJob(kDeviceJobDelete, batch(0, 1));
  ASSERT_TRUE(firstEnding.Wait(dctest::kWorkWaitMs));
  std::vector<CDeviceJob*> later{batch(1, 5), batch(5, kFiles)};
  std::vector<int> ids{first};
  for (CDeviceJob* job : later) ids.push_back(m_controller.AddDeviceJob(kDeviceJobDelete, job));
  CancelBehindTheHeldFirst(ids, later);
  EXPECT_EQ(ResultOf(first), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(OnVolume(0)));
  for (size_t b = 1; b < ids.size(); ++b) {
    const DeviceJobEvent end = m_receiver.EventsOf(ids[b]).back();
    EXPECT_EQ(end.DeviceJobError, kDeviceJobCancelled) << b;
    ASSERT_TRUE(end.Results) << b;
    for (const DeviceFileResult& file : *end.Results) EXPECT_EQ(file.result, kDeviceJobCancelled) << file.path;
  }
  for (int i = 1; i < kFiles; ++i) EXPECT_TRUE(fs::exists(OnVolume(i))) << "a cancelled batch stops deleting: " << i;
}

TEST_F(VolumePipelineTest, CancelledDeletesLeaveTheirFilesAndAreHeardInTurn) {
  constexpr int kFiles = 8;
  fs::create_directories(m_volume / "Music");
  for (int i = 0; i < kFiles; ++i) dctest::WriteFile(OnVolume(i), "x");
  // The flusher is held in the first delete's end: the others, queued
  // then, wait behind it (handed over, or still queued) while they are
  // cancelled.
  dctest::Gate firstEnding;
  m_receiver.SetEventHook([&](const DeviceJobEvent& e) {
    if (e.DeviceJobEventType == kDeviceJobEnded && firstEnding.IsOpen() == false &&
        e.Subject.ToUtf8() == OnVolume(0)) {
      firstEnding.Open();
      m_release.Wait(dctest::kWorkWaitMs);
    }
  });
  StartJobs();
  std::vector<int> ids;
  std::vector<CDeviceJob*> jobs;
  for (int i = 0; i < kFiles; ++i) {
    jobs.push_back(CDeviceJobFactory::CreateDeleteJob(m_id, Wide(OnVolume(i)), 0, &m_receiver, 0));
    ids.push_back(m_controller.AddDeviceJob(kDeviceJobDelete, jobs.back()));
    if (i == 0) {
      ASSERT_TRUE(firstEnding.Wait(dctest::kWorkWaitMs));
    }
  }
  CancelBehindTheHeldFirst(ids, std::vector<CDeviceJob*>(jobs.begin() + 1, jobs.end()));
  EXPECT_EQ(ResultOf(ids[0]), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(OnVolume(0)));
  for (int i = 1; i < kFiles; ++i) {
    EXPECT_EQ(ResultOf(ids[static_cast<size_t>(i)]), kDeviceJobCancelled) << i;
    EXPECT_TRUE(fs::exists(OnVolume(i))) << "a cancelled delete stops deleting: " << i;
  }
}

}  // namespace
