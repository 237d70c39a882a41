/*
 * Exercises the file service on a temporary folder that plays the earbud's volume, with a second
 * one for the PC's files. Some tests call the service directly and get its kUms codes; others go
 * through device jobs, which turn those into kDeviceJob codes and report to a recording receiver.
 * Transfers and listings fill the stores and deletes empty them, so a test that checks a delete
 * against the stores lists the volume first. Many tests also look for leftover temporaries,
 * because a copy must leave either the whole file or nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "VolumeTestSupport.h"
#include "olvo/debug_output.h"

namespace {

namespace fs = std::filesystem;
using dctest::RecordingReceiver;

using dctest::LeftoverTemporaries;
using dctest::VolumeTest;
using dctest::Wide;

TEST_F(VolumeTest, TransferIntoAMissingNestedFolderLandsInTheMusicStore) {
  const std::string source = Pc("song.mp3", std::string(3 << 20, 'x'));
  ASSERT_EQ(Transfer(source, m_volume / "Music/Pop/New"), kDeviceJobSuccess);
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/Pop/New/song.mp3"), std::string(3 << 20, 'x'));
  // The store's key is the path below the volume in upper case, while the record keeps the
  // spelling used on the volume.
  auto item = Store(StoreType_FileMusic)->FindItem(L"/MUSIC/POP/NEW/SONG.MP3");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetRecord()->fullPath, Wide(m_volume / "Music/Pop/New/song.mp3"));
  EXPECT_EQ(item->GetRecord()->relativeFolder, CString(L"/Music/Pop/New"));
  EXPECT_EQ(item->GetRecord()->size, 3u << 20);
  // Pop was only a step on the way to New, yet it is known as a folder too.
  EXPECT_TRUE(m_service->IsKnownFolder(Wide(m_volume / "Music/Pop")));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
  // Progress ended at the whole file.
  const auto progress = m_receiver.ProgressReports();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().current, 3u << 20);
  EXPECT_EQ(progress.back().total, 3u << 20);
  // The copy keeps the source's modification time.
  struct stat a {}, b {};
  ASSERT_EQ(stat(source.c_str(), &a), 0);
  ASSERT_EQ(stat((m_volume / "Music/Pop/New/song.mp3").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
}

TEST_F(VolumeTest, TransferIntoTheRootAndUnderAnotherName) {
  // An empty last argument keeps the source's name; the call below passes another one.
  ASSERT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(Pc("a.mp3")), Wide(m_volume.Path()), L""), kUmsSuccess);
  // The slash at the end of the folder must not double up: the key is still /RENAMED.WAV.
  ASSERT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(Pc("b.mp3")), Wide(m_volume.Path() + "/"), L"renamed.wav"),
            kUmsSuccess);
  EXPECT_TRUE(fs::exists(m_volume / "a.mp3"));
  EXPECT_TRUE(fs::exists(m_volume / "renamed.wav"));
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/A.MP3"));
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/RENAMED.WAV"));
}

TEST_F(VolumeTest, NoOverwriteLeavesTheExistingFileIntact) {
  dctest::WriteFile(m_volume / "Music/song.mp3", "the user's own");
  // The first argument, 0, forbids overwriting. The refusal has a code of its own here, while the
  // job below reports it as a plain failure.
  EXPECT_EQ(m_service->TransferFile(0, nullptr, 0, Wide(Pc("song.mp3", "new")), Wide(m_volume / "Music"), L""),
            kUmsRefused);
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/song.mp3"), "the user's own");
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
  // Through a job the refusal changes nothing either.
  EXPECT_EQ(Transfer(Pc("song.mp3", "new"), m_volume / "Music", 0), kDeviceJobFailed);
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/song.mp3"), "the user's own");
}

TEST_F(VolumeTest, OverwriteReplacesTheFileAndItsRecord) {
  ASSERT_EQ(Transfer(Pc("song.mp3", "short"), m_volume / "Music"), kDeviceJobSuccess);
  ASSERT_EQ(Transfer(Pc("song.mp3", "a good deal longer"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/song.mp3"), "a good deal longer");
  auto item = Store(StoreType_FileMusic)->FindItem(L"/MUSIC/SONG.MP3");
  ASSERT_TRUE(item);
  // "a good deal longer" has 18 characters, so the record describes the second copy. The count of
  // 1 shows that it took the place of the first record and was not added beside it.
  EXPECT_EQ(item->GetRecord()->size, 18u);
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 1u);
}

TEST_F(VolumeTest, FileIsNeverCopiedOntoItself) {
  dctest::WriteFile(m_volume / "Music/song.mp3", "keep");
  // Overwriting is allowed, so only the comparison of source and target keeps the copy from
  // replacing the very file it reads.
  EXPECT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(m_volume / "Music/song.mp3"), Wide(m_volume / "Music"), L""),
            kUmsRefused);
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/song.mp3"), "keep");
}

TEST_F(VolumeTest, TargetsOffTheVolumeAreRefused) {
  dctest::TempFolder outside{"olvo-outside"};
  fs::create_symlink(outside.Path(), m_volume / "link");
  const std::string source = Pc("a.mp3");
  // Each folder leaves the volume in another way: by dots, by an absolute path, or through a link
  // that looks local. The sibling's path starts with the same characters as the volume's, so a
  // plain prefix comparison would let it pass.
  const std::string folders[] = {
      m_volume / "../escape",
      m_volume / "Music/../../escape",
      outside.Path(),
      m_volume / "link",          // a link on the volume that leads off it
      m_volume / "link/Music",
      m_volume.Path() + "-sibling",
  };
  for (const std::string& folder : folders) {
    EXPECT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(source), Wide(folder), L""), kUmsRefused) << folder;
  }
  // The folder is fine this time, but the new name climbs out of it, so the name needs the check
  // as well.
  EXPECT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(source), Wide(m_volume.Path()), L"../a.mp3"), kUmsRefused);
  // A refusal must come before folders are made: nothing appeared behind the link or beside the
  // volume.
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  EXPECT_FALSE(fs::exists(fs::path(m_volume.Path()).parent_path() / "escape"));
}

// How fast the cancel lands is measured by devicevolume_bench; here the
// cancel must end the job (the device's cancel wait is long enough that
// a cancel that waits in vain shows as a hang).
TEST_F(VolumeTest, CancelDuringALargeCopyLeavesNothingAndTheNextTransferRuns) {
  const std::string big = m_pc / "big.mp3";
  {
    // resize_file needs an existing file, so one byte is written first and the rest is a hole up
    // to 1 GiB.
    std::ofstream(big, std::ios::binary).put('x');
    fs::resize_file(big, 1ull << 30);  // sparse: costs no disk space
  }
  dctest::Gate copying;
  // The first progress report opens the gate, so the cancel below meets a copy that is under way
  // and not a job still waiting for its turn.
  m_receiver.SetProgressHook([&](UINT64, UINT64) { copying.Open(); });
  StartJobs();
  const int id = m_controller.AddDeviceJob(
      0, CDeviceJobFactory::CreateTransferJob(0, m_id, Wide(big), Wide(m_volume / "Music"), &m_receiver, 1, 0));
  ASSERT_TRUE(copying.Wait());
  // The hook refers to the local gate, so it is taken out before the gate goes out of scope and
  // before the next transfer reports progress.
  m_receiver.SetProgressHook(nullptr);
  m_controller.CancelDeviceJob(id);  // returns once the job has ended
  // Waits for the recorded end event before reading the job's last event.
  ASSERT_TRUE(m_receiver.WaitForEnds(1));
  EXPECT_EQ(m_receiver.EventsOf(id).back().DeviceJobError, kDeviceJobCancelled);
  EXPECT_FALSE(fs::exists(m_volume / "Music/big.mp3"));
  EXPECT_TRUE(LeftoverTemporaries(m_volume.Path()).empty());
  // The cancel belonged to the job that ended; the next one must not inherit it.
  EXPECT_EQ(Transfer(Pc("next.mp3"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_TRUE(fs::exists(m_volume / "Music/next.mp3"));
}

TEST_F(VolumeTest, CancelBeforeACopyStartsStopsOnlyThatCopy) {
  // The flag is set with no copy running, and the next copy uses it up: the first call below is
  // cancelled before it creates the file, and the same call after it succeeds without a reset.
  m_service->SetCancelFlag(1);
  EXPECT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(Pc("a.mp3")), Wide(m_volume.Path()), L""), kUmsCancelled);
  EXPECT_FALSE(fs::exists(m_volume / "a.mp3"));
  EXPECT_EQ(m_service->TransferFile(1, nullptr, 0, Wide(Pc("a.mp3")), Wide(m_volume.Path()), L""), kUmsSuccess);
}

TEST_F(VolumeTest, VolumeThatGoesAwayDuringACopyFailsAndLeavesNoFileUnderTheRealName) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  // Large enough that the copy is still running when the first progress
  // report (delivered on another thread) pulls the volume away.
  const std::string source = Pc("song.mp3", "y");
  fs::resize_file(source, 256u << 20);  // sparse: costs no disk space
  // Beside the volume and so on the same file system, where a rename moves the whole tree in one
  // step.
  const std::string moved = m_volume.Path() + "-unmounted";
  std::atomic<bool> unplugged{false};
  m_receiver.SetProgressHook([&](UINT64, UINT64) {
    // The mount point is left behind empty, as after an unplug.
    if (!unplugged.exchange(true)) {
      // Only the first report does this, as exchange returns true from then on. A file that is
      // open stays writable when a parent folder is renamed, so the writes alone would not fail;
      // the check of the mount has to notice.
      fs::rename(m_volume.Path(), moved);
      // The new folder has the old path but another inode, which is how it can be told from the
      // earbud's volume.
      fs::create_directory(m_volume.Path());
    }
  });
  // The copy checks the mount before each chunk: the first report comes
  // well before the end of the file.
  EXPECT_EQ(Transfer(source, m_volume / "Music"), kDeviceJobFailed);
  m_receiver.SetProgressHook(nullptr);
  EXPECT_TRUE(unplugged.load());
  // Both places are checked: the old tree holds neither the finished file nor a temporary, and the
  // copy did not build its folders again under the empty mount point.
  EXPECT_FALSE(fs::exists(moved + "/Music/song.mp3"));
  EXPECT_FALSE(fs::exists(m_volume / "Music")) << "nothing is written under the bare mount point";
  EXPECT_TRUE(LeftoverTemporaries(moved).empty());
  const std::string log = capture.Text();
  EXPECT_NE(log.find("went away"), std::string::npos) << log;
  EXPECT_NE(log.find("no longer the earbud's volume"), std::string::npos) << log;
  // The renamed tree is no longer at the path the fixture knows, so the test removes it itself.
  fs::remove_all(moved);
}

TEST_F(VolumeTest, EveryOperationChecksTheMountFirst) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "x");
  struct stat st {};
  // The real device and inode numbers are read so that the service below can be given an identity
  // wrong in the device number alone. The path and the inode still fit, and even so each operation
  // has to fail.
  ASSERT_EQ(stat(m_volume.Path().c_str(), &st), 0);
  // The same folder, but another file system than the earbud's.
  CUMSFileService stale(m_device.get(), CUMSFileService::VolumeIdentity{st.st_dev + 1, st.st_ino, {}});
  EXPECT_EQ(stale.ListFile(Wide(m_volume.Path()), 1, nullptr, 1), kUmsFailed);
  EXPECT_EQ(stale.TransferFile(1, nullptr, 0, Wide(Pc("b.mp3")), Wide(m_volume / "Music"), L""), kUmsFailed);
  EXPECT_EQ(stale.DeleteContentsFromDevice(0, Wide(m_volume / "Music/a.mp3")), kUmsFailed);
  EXPECT_EQ(stale.CreateFolder(0, Wide(m_volume / "New"), 1), kUmsFailed);
  // Filled with 7 to show that the call clears both fields. It returns 1 even when the volume is
  // the wrong one, so a caller has to look at the sizes and not at the result.
  StorageMemoryInfo info{7, 7};
  EXPECT_EQ(stale.GetStorageMemoryInfo(&info), 1);
  EXPECT_EQ(info.totalBytes, 0u);
  EXPECT_EQ(info.freeBytes, 0u);
  EXPECT_TRUE(fs::exists(m_volume / "Music/a.mp3"));
  EXPECT_FALSE(fs::exists(m_volume / "Music/b.mp3"));
  EXPECT_FALSE(fs::exists(m_volume / "New"));
  // The earbud's own service reads the sizes.
  EXPECT_EQ(m_service->GetStorageMemoryInfo(&info), 1);
  // Only the total is checked, since a full disk may have no free bytes.
  EXPECT_GT(info.totalBytes, 0u);
}

// ---- Listing ----

TEST_F(VolumeTest, ListingSkipsHiddenFoldersLinksAndOddFilesAndSortsByKind) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  dctest::WriteFile(m_volume / "Music/Pop/b.wma", "b");
  dctest::WriteFile(m_volume / "Pictures/p.JPG", "p");
  dctest::WriteFile(m_volume / "Video/v.mkv", "v");
  dctest::WriteFile(m_volume / "root.mp3", "r");
  // A hidden file is listed and goes to the store for other files, whereas the two hidden folders
  // below are not entered at all.
  dctest::WriteFile(m_volume / ".nomedia", "");
  dctest::WriteFile(m_volume / ".thumbnails/t.jpg", "t");
  dctest::WriteFile(m_volume / ".hidden/h.mp3", "h");
  // Following this link would lead back to the root again and again. The link to a file is left
  // out as well, so a.mp3 is not listed twice.
  fs::create_symlink(m_volume.Path(), m_volume / "Music/loop");   // a circle
  fs::create_symlink(m_volume / "Music/a.mp3", m_volume / "Music/link.mp3");
  // A pipe with a song's name: its type has to decide, not its extension, because opening a pipe
  // for reading can block until somebody writes.
  ASSERT_EQ(mkfifo((m_volume / "Music/pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  std::vector<CString> listed = ListedByLastJob(0);
  // Folders are read in no fixed order, so both lists are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  // Files are reported by their path below the volume, folders by their full path.
  const std::vector<CString> expected = {
      L"/.nomedia", L"/Music/Pop/b.wma", L"/Music/a.mp3", L"/Pictures/p.JPG", L"/Video/v.mkv", L"/root.mp3",
      Wide(m_volume / "Music"), Wide(m_volume / "Music/Pop"), Wide(m_volume / "Pictures"), Wide(m_volume / "Video"),
  };
  std::vector<CString> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(listed, sortedExpected);
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/MUSIC/A.MP3"));
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/MUSIC/POP/B.WMA"));
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/ROOT.MP3"));
  EXPECT_TRUE(InStore(StoreType_FilePhoto, L"/PICTURES/P.JPG"));
  EXPECT_TRUE(InStore(StoreType_FileVideo, L"/VIDEO/V.MKV"));
  EXPECT_TRUE(InStore(StoreType_FileEtc, L"/.NOMEDIA"));
  // a.mp3, b.wma and root.mp3; the link, the pipe and the song in the hidden folder would each
  // have raised the count.
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 3u);
}

TEST_F(VolumeTest, SecondListingReportsOnlyNewFiles) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  // Remembers how many entries were reported so far, so that only those of the second job are
  // compared.
  const size_t before = m_receiver.Listed().size();
  dctest::WriteFile(m_volume / "Music/new.mp3", "n");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  // Folders are reported each time; of the files only the new one.
  std::vector<CString> listed = ListedByLastJob(before);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<CString>{L"/Music/new.mp3", Wide(m_volume / "Music")}));
  // a.mp3 was not reported again, but its record is still there beside the new one.
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 2u);
}

TEST_F(VolumeTest, ListFileEdgeCases) {
  fs::create_directories(m_volume / "Empty");
  EXPECT_EQ(m_service->ListFile(L"", 1, nullptr, 0), kUmsFailed);
  // A folder that is not there is told apart from one that cannot be read.
  EXPECT_EQ(m_service->ListFile(Wide(m_volume / "Missing"), 1, nullptr, 1), kUmsPathMissing);
  // A missing parent gives the same code as a missing folder, while a file in the folder's place
  // counts as a failure. Only a folder that was really read becomes known, even when it is empty.
  EXPECT_EQ(m_service->ListFile(Wide(m_volume / "Missing/Sub"), 1, nullptr, 1), kUmsPathMissing);
  EXPECT_FALSE(m_service->IsKnownFolder(Wide(m_volume / "Missing")));
  dctest::WriteFile(m_volume / "NotAFolder", "a file where a folder is asked for");
  EXPECT_EQ(m_service->ListFile(Wide(m_volume / "NotAFolder"), 1, nullptr, 1), kUmsFailed);
  EXPECT_EQ(m_service->ListFile(Wide(m_volume / "Empty"), 0, nullptr, 1), kUmsSuccess);
  EXPECT_TRUE(m_service->IsKnownFolder(Wide(m_volume / "Empty")));
  EXPECT_EQ(m_service->ListFile(L"/etc", 0, nullptr, 1), kUmsFailed) << "not on the volume";
}

TEST_F(VolumeTest, FolderListingJobListsOneFolder) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  dctest::WriteFile(m_volume / "Music/Sub/b.mp3", "b");
  dctest::WriteFile(m_volume / "Other/c.mp3", "c");
  // The prefix and the slash at the end are accepted, and the path is taken from the volume's
  // root. The listing stays on one level: Sub is named, but b.mp3 inside it is not.
  ASSERT_EQ(Run(CDeviceJobFactory::CreateListingTargetPathJob(m_id, L"EXTERNAL:Music/", 0, 0, &m_receiver, 0, 0)),
            kDeviceJobSuccess);
  std::vector<CString> listed = ListedByLastJob(0);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<CString>{L"/Music/a.mp3", Wide(m_volume / "Music/Sub")}));
  // A new or wiped earbud has no music folder: an empty listing that
  // succeeded, and the folder is not made by it.
  const size_t before = m_receiver.Listed().size();
  // The service's code for a missing path becomes success here, unlike in a delete job, which
  // passes it on as kDeviceJobPathMissing.
  EXPECT_EQ(Run(CDeviceJobFactory::CreateListingTargetPathJob(m_id, L"Missing", 0, 0, &m_receiver, 250, 0)),
            kDeviceJobSuccess);
  EXPECT_EQ(m_receiver.Listed().size(), before);
  EXPECT_FALSE(fs::exists(m_volume / "Missing"));
  // A file in its place is a listing that failed.
  dctest::WriteFile(m_volume / "NotAFolder", "x");
  EXPECT_EQ(Run(CDeviceJobFactory::CreateListingTargetPathJob(m_id, L"NotAFolder", 0, 0, &m_receiver, 0, 0)),
            kDeviceJobFailed);
}

// ---- Deleting ----

TEST_F(VolumeTest, DeletesUpdateTheStores) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  dctest::WriteFile(m_volume / "Music/gone.mp3", "g");
  dctest::WriteFile(m_volume / "root.mp3", "r");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  // Makes sure all three songs have a record, or the checks that they are gone would prove
  // nothing.
  ASSERT_EQ(Store(StoreType_FileMusic)->GetCount(), 3u);
  fs::remove(m_volume / "Music/gone.mp3");  // removed behind the program's back
  struct Case {
    std::string path;
    int result;
    const wchar_t* key;
  };
  // For gone.mp3 the job reports a missing path, yet its record has to go too: the file is not
  // there, so the store would otherwise go on showing it.
  const Case cases[] = {
      {m_volume / "Music/a.mp3", kDeviceJobSuccess, L"/MUSIC/A.MP3"},
      {m_volume / "Music/gone.mp3", kDeviceJobPathMissing, L"/MUSIC/GONE.MP3"},
      {m_volume / "root.mp3", kDeviceJobSuccess, L"/ROOT.MP3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Delete(c.path), c.result) << c.path;
    EXPECT_FALSE(fs::exists(c.path)) << c.path;
    EXPECT_FALSE(InStore(StoreType_FileMusic, c.key)) << c.path;
  }
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 0u);
}

TEST_F(VolumeTest, DeleteThatFailsLeavesTheStoreAlone) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  dctest::WriteFile(m_volume / "Music/Folder.mp3/inside.txt", "a folder named like a song");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  // The extension makes it look like a song, but a delete takes files only and must not clear out
  // a folder.
  EXPECT_EQ(Delete(m_volume / "Music/Folder.mp3"), kDeviceJobFailed);
  EXPECT_TRUE(fs::exists(m_volume / "Music/Folder.mp3/inside.txt"));
  EXPECT_EQ(Delete(m_volume.Path()), kDeviceJobFailed) << "the volume root is not a file";
  EXPECT_EQ(Delete("/etc/hostname"), kDeviceJobFailed);
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  // None of the three failed deletes took a record along.
  EXPECT_TRUE(InStore(StoreType_FileMusic, L"/MUSIC/A.MP3"));
}

TEST_F(VolumeTest, DeleteWithATimeOut) {
  dctest::WriteFile(m_volume / "a.mp3", "a");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  // With a time-out given, the delete has to end just as one without: both the file and its record
  // are gone.
  EXPECT_EQ(Run(CDeviceJobFactory::CreateDeleteJob(m_id, Wide(m_volume / "a.mp3"), 0, &m_receiver, 5)),
            kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(m_volume / "a.mp3"));
  EXPECT_FALSE(InStore(StoreType_FileMusic, L"/A.MP3"));
}

// ---- Copies to the PC ----

TEST_F(VolumeTest, UploadFolderToPcFollowsTheFilter) {
  dctest::WriteFile(m_volume / "Music/a.MP3", "a");
  dctest::WriteFile(m_volume / "Music/b.wma", "b");
  dctest::WriteFile(m_volume / "Music/c.flac", "c");
  dctest::WriteFile(m_volume / "Music/Sub/d.mp3", "d");
  struct Case {
    const wchar_t* filter;
    std::vector<std::string> copied;
    std::vector<std::string> skipped;
  };
  // The filter is a list separated by semicolons and ignores case, so mp3 takes a.MP3. It applies
  // in subfolders too, whose layout is kept. An empty filter and * both let every file through.
  const Case cases[] = {
      {L"mp3;wma", {"a.MP3", "b.wma", "Sub/d.mp3"}, {"c.flac"}},
      {L"", {"a.MP3", "b.wma", "c.flac", "Sub/d.mp3"}, {}},
      {L"*", {"a.MP3", "b.wma", "c.flac", "Sub/d.mp3"}, {}},
  };
  for (const Case& c : cases) {
    // A new folder for each case, or files copied by an earlier filter would hide a mistake in a
    // later one. The subfolder "out" does not exist yet and is made by the copy.
    dctest::TempFolder target{"olvo-upload"};
    EXPECT_EQ(m_service->UploadFolderToPc(Wide(m_volume / "Music"), Wide(target / "out"), c.filter, 0, nullptr),
              kUmsSuccess);
    for (const std::string& f : c.copied) EXPECT_TRUE(fs::exists(target / ("out/" + f))) << f;
    for (const std::string& f : c.skipped) EXPECT_FALSE(fs::exists(target / ("out/" + f))) << f;
    EXPECT_TRUE(LeftoverTemporaries(target.Path()).empty());
  }
}

TEST_F(VolumeTest, UploadFileToPcReplacesTheTarget) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "from the earbud");
  const std::string target = Pc("a.mp3", "old");
  // Copies to the PC take no overwrite argument: the old file of that name is replaced without a
  // refusal.
  EXPECT_EQ(m_service->UploadToPc(Wide(m_volume / "Music/a.mp3"), Wide(m_pc.Path()), L"a.mp3", L"", 0, nullptr),
            kUmsSuccess);
  EXPECT_EQ(dctest::ReadFile(target), "from the earbud");
  // A missing source is a plain failure here, with no code of its own as in a listing.
  EXPECT_EQ(m_service->UploadFileToPc(Wide(m_volume / "Music/missing.mp3"), Wide(m_pc / "m.mp3"), nullptr), kUmsFailed);
  EXPECT_EQ(m_service->UploadFileToPc(L"/etc/hostname", Wide(m_pc / "h"), nullptr), kUmsFailed) << "only volume files";
}

TEST_F(VolumeTest, ConstructionEmptiesTheEarbudsStores) {
  dctest::WriteFile(m_volume / "a.mp3", "a");
  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  ASSERT_EQ(Store(StoreType_FileMusic)->GetCount(), 1u);
  // Built only for its side effect. The stores go with the earbud and not with one service object,
  // so a second service for the same device clears what the first one listed, and the volume has
  // to be listed again.
  CUMSFileService again(m_device.get());
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 0u);
}

}  // namespace
