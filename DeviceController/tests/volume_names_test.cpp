// Names a volume's file system refuses, and the temporaries that copies
// which never ended leave on a volume.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "VolumeTestSupport.h"
#include "devicecontroller/MountTable.h"
#include "devicecontroller/internal/VolumeIo.h"
#include "olvo/debug_output.h"

namespace {

namespace fs = std::filesystem;
using dctest::LeftoverTemporaries;
using dctest::Wide;

TEST(VolumeNames, NamesAreFoundWhateverTheirCase) {
  olvotest::TempFolder folder{"volume-find-name"};
  for (const char* name : {"Music", "Track.MP3", "Müsik", "both", "BOTH"}) {
    fs::create_directories(folder / name);
  }
  volumeio::Fd dir(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  struct Case {
    const char* asked;
    const char* found;  // "" for none
  };
  const Case cases[] = {
      {"Music", "Music"},         {"music", "Music"},   {"MUSIC", "Music"},  {"mUsIc", "Music"},
      {"track.mp3", "Track.MP3"}, {"MÜSIK", "Müsik"},   {"müsik", "Müsik"},  {"Musi", ""},
      {"Music ", ""},             {"missing", ""},
      // Two names the same but for case, as only a folder volume holds them:
      // the exact one, else the first in byte order.
      {"both", "both"},           {"BOTH", "BOTH"},     {"Both", "BOTH"},
  };
  for (const Case& c : cases) EXPECT_EQ(volumeio::FindName(dir.Get(), c.asked), c.found) << c.asked;

  // A path is opened through the names the volume holds, and reports them;
  // a folder it must make takes the name asked for.
  std::vector<std::string> parts = {"MUSIC", "new"};
  volumeio::Fd opened = volumeio::OpenFolder(dir.Get(), parts, parts.size(), true);
  EXPECT_TRUE(opened.Valid());
  EXPECT_EQ(parts, (std::vector<std::string>{"Music", "new"}));
  EXPECT_TRUE(fs::is_directory(folder / "Music/new"));
  EXPECT_FALSE(fs::exists(folder / "MUSIC"));
}

// Returns once a file made now gets a later time than `time` from the file
// system's clock, so that a change made after it shows in a folder's times.
void WaitForClockPast(const fs::path& scratch, const timespec& time) {
  const fs::path probe = scratch / "clock-probe";
  for (;;) {
    { std::ofstream(probe.string()) << "x"; }
    struct stat st {};
    ASSERT_EQ(::stat(probe.c_str(), &st), 0);
    fs::remove(probe);
    if (st.st_ctim.tv_sec > time.tv_sec || (st.st_ctim.tv_sec == time.tv_sec && st.st_ctim.tv_nsec > time.tv_nsec)) {
      return;
    }
    std::this_thread::yield();
  }
}

// The names kept for many look-ups answer as FindName does: the holder's
// own new names are known without reading the folder again, and a name
// another writer gives meanwhile is found once the folder's times show it.
TEST(VolumeNames, KeptNamesAnswerAsTheFolderDoes) {
  olvotest::TempFolder folder{"volume-kept-names"};
  olvotest::TempFolder scratch{"volume-kept-names-clock"};
  for (const char* name : {"Track.MP3", "Müsik.mp3", "both", "BOTH"}) std::ofstream(folder / name) << "x";
  volumeio::Fd dir(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  volumeio::FolderNames names;
  const auto agree = [&](const char* asked, const char* found) {
    EXPECT_EQ(names.Find(dir.Get(), asked), found) << asked;
    EXPECT_EQ(volumeio::FindName(dir.Get(), asked), found) << asked;
  };
  agree("track.mp3", "Track.MP3");
  agree("MÜSIK.MP3", "Müsik.mp3");
  agree("Both", "BOTH");
  agree("new.mp3", "");

  // The holder's own copy, through a temporary name (never kept).
  std::string temporary;
  int error = 0;
  volumeio::Fd file;
  EXPECT_EQ(names.Own(
                dir.Get(),
                [&] {
                  file = volumeio::CreateTemporary(dir.Get(), temporary, error);
                  return error;
                },
                std::string()),
            0);
  EXPECT_EQ(names.Own(
                dir.Get(), [&] { return volumeio::RenameInFolder(dir.Get(), temporary, "New.mp3", false); },
                "New.mp3"),
            0);
  agree("NEW.MP3", "New.mp3");

  // Another writer, after the holder's last change.
  struct stat now {};
  ASSERT_EQ(::fstat(dir.Get(), &now), 0);
  WaitForClockPast(scratch.Path(), now.st_mtim);
  std::ofstream(folder / "Other.mp3") << "x";
  agree("other.MP3", "Other.mp3");
  fs::remove(folder / "Track.MP3");
  ASSERT_EQ(::fstat(dir.Get(), &now), 0);
  WaitForClockPast(scratch.Path(), now.st_mtim);
  std::ofstream(folder / "TRACK.mp3") << "x";
  agree("track.mp3", "TRACK.mp3");

  // A failed own change (the name is taken) leaves nothing wrong behind.
  ::close(::openat(dir.Get(), "taken.mp3", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  EXPECT_EQ(names.Own(dir.Get(), [&] { return volumeio::RenameInFolder(dir.Get(), "missing", "Taken.mp3", false); },
                      "Taken.mp3"),
            ENOENT);
  agree("TAKEN.MP3", "taken.mp3");
}

// The holder's copy of `name` into the folder, as the volume file service
// makes it: a temporary, then the rename that gives it its name (after
// `beforeRename`, when given). 0 or the errno value.
int LandOwnCopy(volumeio::FolderNames& names, int dirFd, const std::string& name,
                const std::function<void()>& beforeRename = {}) {
  std::string temporary;
  int error = 0;
  volumeio::Fd file;
  names.Own(
      dirFd,
      [&] {
        file = volumeio::CreateTemporary(dirFd, temporary, error);
        return error;
      },
      std::string());
  if (error != 0) return error;
  if (beforeRename) beforeRename();
  return names.Own(dirFd, [&] { return volumeio::RenameInFolder(dirFd, temporary, name, false); }, name);
}

// Round after round the holder's copy lands, another program deletes it, and
// a copy of the same name in another case follows: nothing holds the name
// any more, so that copy keeps the case it was asked in. On tmpfs an unlink
// mostly leaves the folder's times as they were (they move on the kernel's
// coarse clock), so the times alone cannot tell.
TEST(VolumeNames, ANameAnotherProgramDeletedIsNotHeldAnyMore) {
  constexpr int kRounds = 300;
  for (const dctest::FolderOn& on : dctest::FoldersOnEachFileSystem("volume-deleted-name")) {
    SCOPED_TRACE(on.kind);
    volumeio::Fd dir(::open(on.folder->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.Valid());
    volumeio::FolderNames names;
    int held = 0;
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = "Song" + std::to_string(round) + ".mp3";
      const std::string other = "SONG" + std::to_string(round) + ".MP3";
      ASSERT_EQ(names.Find(dir.Get(), other), "");
      ASSERT_EQ(LandOwnCopy(names, dir.Get(), name), 0);
      ASSERT_EQ(names.Find(dir.Get(), other), name);
      ASSERT_EQ(::unlinkat(dir.Get(), name.c_str(), 0), 0);  // another program
      if (!names.Find(dir.Get(), other).empty()) ++held;
    }
    EXPECT_EQ(held, 0) << "rounds of " << kRounds << " that found the deleted name";
  }
}

// Another program names a file right after the holder's own change, before
// the holder looks at the folder's times again: the times then show more
// than the holder's change, and the next look-up reads the folder again
// instead of taking the other file's name for free (a copy would land
// beside it under a name that differs only in case). The other program acts
// once the file system's clock has passed the end of the holder's change;
// within the same tick the two cannot be told apart.
TEST(VolumeNames, AChangeByAnotherProgramJustAfterTheHoldersOwnIsSeen) {
  constexpr int kRounds = 50;
  for (const dctest::FolderOn& on : dctest::FoldersOnEachFileSystem("volume-change-after-own")) {
    SCOPED_TRACE(on.kind);
    const fs::path music = *on.folder / "music";
    ASSERT_TRUE(fs::create_directory(music));
    volumeio::Fd dir(::open(music.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.Valid());
    volumeio::FolderNames names;
    std::string otherName;  // the other program's next file, made once
    names.SetAfterChangeForTesting([&] {
      if (otherName.empty()) return;
      timespec now {};
      ::clock_gettime(CLOCK_REALTIME, &now);
      WaitForClockPast(on.folder->Path(), now);
      std::ofstream(music / otherName) << "x";
      otherName.clear();
    });
    int unseen = 0;
    for (int round = 0; round < kRounds; ++round) {
      const std::string song = "Song" + std::to_string(round) + ".mp3";
      const std::string other = "OTHER" + std::to_string(round) + ".MP3";
      ASSERT_EQ(names.Find(dir.Get(), "other" + std::to_string(round) + ".mp3"), "");
      ASSERT_EQ(LandOwnCopy(names, dir.Get(), song, [&] { otherName = other; }), 0);
      ASSERT_TRUE(otherName.empty());
      if (names.Find(dir.Get(), "other" + std::to_string(round) + ".mp3") != other) ++unseen;
    }
    EXPECT_EQ(unseen, 0) << "rounds of " << kRounds << " that missed the other program's file";
  }
}

// Counts the reads of a folder's names: each read shows as an access to
// the folder itself. The folder's changes are watched too, so that reads
// with a change between them are not merged into one.
class FolderReads {
 public:
  explicit FolderReads(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(m_fd, folder.c_str(), IN_ACCESS | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
  }
  ~FolderReads() { ::close(m_fd); }
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  // The reads since the last call.
  int Count() {
    alignas(inotify_event) char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if ((event->mask & IN_ACCESS) && event->len == 0) ++m_reads;
        EXPECT_FALSE(event->mask & IN_Q_OVERFLOW) << "events were lost";
        p += sizeof(inotify_event) + event->len;
      }
    }
    return std::exchange(m_reads, 0);
  }

 private:
  const int m_fd;
  int m_reads = 0;
};

// A transfer gives its copies their names on one thread while the next
// copies' names are looked up on another: what was read once answers every
// look-up, also one made while a change is under way.
TEST(VolumeNames, KeptNamesLastThroughTheHoldersChangesOnAnotherThread) {
  olvotest::TempFolder folder{"volume-kept-names-threads"};
  std::ofstream(folder / "Existing.mp3") << "x";
  volumeio::Fd dir(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  volumeio::FolderNames names;
  FolderReads reads(folder.Path());
  EXPECT_EQ(names.Find(dir.Get(), "EXISTING.MP3"), "Existing.mp3");
  EXPECT_EQ(reads.Count(), 1);

  constexpr int kFiles = 300;
  const auto song = [](int i) { return "Song" + std::to_string(i) + ".mp3"; };
  std::atomic<int> named{0};
  std::thread renamer([&] {
    for (int i = 0; i < kFiles; ++i) {
      std::string temporary;
      int error = 0;
      volumeio::Fd file;
      names.Own(
          dir.Get(),
          [&] {
            file = volumeio::CreateTemporary(dir.Get(), temporary, error);
            return error;
          },
          std::string());
      names.Own(dir.Get(), [&] { return volumeio::RenameInFolder(dir.Get(), temporary, song(i), false); }, song(i));
      named.store(i + 1);
    }
  });
  for (int done = 0; done < kFiles; done = named.load()) {
    if (done > 0) {
      std::string upper = song(done - 1);
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      EXPECT_EQ(names.Find(dir.Get(), upper), song(done - 1));
    }
    EXPECT_EQ(names.Find(dir.Get(), "song" + std::to_string(kFiles) + ".MP3"), "");
  }
  renamer.join();
  EXPECT_EQ(names.Find(dir.Get(), "SONG0.MP3"), "Song0.mp3");
  EXPECT_EQ(reads.Count(), 0) << "the folder was read again";
}

TEST(VolumeNames, WhatEachFileSystemRefuses) {
  struct Case {
    CString name;
    bool onFat;    // a FAT or exFAT volume takes it
    bool onOther;  // any other file system takes it
  };
  const Case cases[] = {
      {L"song.mp3", true, true},
      {L"Ünïcødé 曲 🎵.mp3", true, true},
      {L".nomedia", true, true},
      {L"two  spaces inside.mp3", true, true},
      // What FAT's long names cannot hold.
      {L"a?b.mp3", false, true},
      {L"a*b.mp3", false, true},
      {L"a:b.mp3", false, true},
      {L"a\"b.mp3", false, true},
      {L"a<b.mp3", false, true},
      {L"a>b.mp3", false, true},
      {L"a|b.mp3", false, true},
      {L"a\\b.mp3", false, true},
      // FAT drops a trailing dot or space, so the file would not be found
      // under the name it was given.
      {L"song.", false, true},
      {L"song ", false, true},
      {L"...", false, true},
      // Nowhere.
      {L"", false, false},
      {L".", false, false},
      {L"..", false, false},
      {L"a/b.mp3", false, false},
      {CString(L"a\0b.mp3", 7), false, false},  // would be cut short at the NUL
      // Control characters: no name the earbud's volume holds, and never
      // one this program writes.
      {L"tab\there.mp3", false, false},
      {L"bell\a.mp3", false, false},
      // Lengths: FAT counts UTF-16 units, the others bytes.
      {CString(std::wstring(255, L'a')), true, true},
      {CString(std::wstring(256, L'a')), false, false},
      {CString(std::wstring(200, L'é')), true, false},       // 400 bytes
      {CString(std::wstring(128, L'\U0001F3B5')), false, false},  // 256 units, 512 bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(volumeio::NameProblem(c.name, true) == nullptr, c.onFat) << c.name.ToUtf8();
    EXPECT_EQ(volumeio::NameProblem(c.name, false) == nullptr, c.onOther) << c.name.ToUtf8();
  }
}

TEST(VolumeNames, FileSystemsWithFatNames) {
  for (const char* type : {"vfat", "msdos", "exfat", "fuseblk", "fuseblk.exfat", "fuse.exfat", "fuse.fusefat",
                           "fuseblk.fusefat", "fuse.exfat-fuse", "fuseblk.exfat-fuse"})
    EXPECT_TRUE(volumeio::HasFatNames(type)) << type;
  for (const char* type : {"ext4", "tmpfs", "btrfs", "xfs", "fuse.sshfs", "ntfs3", "fuse.fusefatx", "fusefat-x", ""})
    EXPECT_FALSE(volumeio::HasFatNames(type)) << type;
}

// Whether an ext4 has a journal, read from a stand-in of the kernel's
// block-device links and its list of running journals.
TEST(VolumeJournal, OnlyTheVolumesOwnJournalCounts) {
  struct Case {
    const char* what;
    const char* device;                 // where <major>:<minor> leads; null: no link
    std::vector<const char*> journals;  // the journals running
    bool listed;                        // whether the list of journals exists
    bool expected;
  };
  const std::vector<Case> cases = {
      {"its journal", "../../devices/virtio1/block/vda", {"vda-8"}, true, true},
      {"a partition's journal", "../../devices/virtio1/block/vda/vda1", {"sdb-8", "vda1-8"}, true, true},
      {"another partition's journal only", "../../devices/virtio1/block/vda", {"vda1-8"}, true, false},
      {"no journal running", "../../devices/virtio1/block/vda", {}, true, false},
      {"no list of journals", "../../devices/virtio1/block/vda", {}, false, false},
      {"no such block device", nullptr, {"vda-8"}, true, false},
  };
  const dev_t device = makedev(254, 1);
  for (const Case& c : cases) {
    const fs::path root = fs::path(::testing::TempDir()) / ("journal-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "block");
    if (c.device != nullptr) fs::create_symlink(c.device, root / "block" / "254:1");
    if (c.listed) fs::create_directories(root / "jbd2");
    for (const char* journal : c.journals) fs::create_directories(root / "jbd2" / journal);
    EXPECT_EQ(volumeio::HasJournal(device, (root / "block").string(), (root / "jbd2").string()), c.expected)
        << c.what;
    fs::remove_all(root);
  }
}

TEST(VolumeTemporaries, OnlyTheCopysOwnShapeCounts) {
  EXPECT_TRUE(volumeio::IsTemporaryName(volumeio::TemporaryName()));
  EXPECT_TRUE(volumeio::IsTemporaryName(".olvo-4242-7.part"));
  for (const char* name : {".olvo-notes.part", ".olvo-4242-.part", ".olvo--7.part", ".olvo-42x-7.part",
                           "x.olvo-4242-7.part", ".olvo-4242-7.part.mp3", ".olvo-4242-7.PART", ".olvo-.part"})
    EXPECT_FALSE(volumeio::IsTemporaryName(name)) << name;
}

// Every entry made, written or moved into a folder (not below it) while it
// is watched.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FolderWatch() { ::close(m_fd); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  std::vector<std::string> Changes() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        names.emplace_back(event->len ? event->name : "");
        p += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  const int m_fd;
};

class VolumeNameTest : public dctest::VolumeTest {};

// The machine's kernel mounts no FAT or exFAT volume, so the volume folder
// is taken for one: the file system's type is what the rule follows.
TEST_F(VolumeNameTest, AFatVolumeRefusesANameBeforeAnythingIsWrittenAndNothingRetries) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  UseFileSystem("vfat");
  m_device->timings.transferRetryPauseMs = 60000;  // a retry would hold its job for a minute
  fs::create_directories(m_volume / "Music");
  const std::string names[] = {"a?b.mp3", "what: now.mp3", "song.", "tab\t.mp3", "pipe|.mp3"};
  FolderWatch root(m_volume.Path()), music(m_volume / "Music");
  for (const std::string& name : names) {
    EXPECT_EQ(Transfer(Pc(name, std::string(1 << 20, 'x')), m_volume / "Music"), kDeviceJobFailed) << name;
    EXPECT_EQ(Transfer(Pc(name), m_volume / "New/Folder"), kDeviceJobFailed) << name;
  }
  EXPECT_EQ(music.Changes(), std::vector<std::string>{}) << "nothing was written";
  EXPECT_EQ(root.Changes(), std::vector<std::string>{}) << "no folder was made";
  EXPECT_TRUE(fs::is_empty(m_volume / "Music"));
  EXPECT_FALSE(fs::exists(m_volume / "New"));
  const std::string log = capture.Text();
  size_t tries = 0;
  for (size_t at = log.find("(+) Transfer"); at != std::string::npos; at = log.find("(+) Transfer", at + 1)) ++tries;
  EXPECT_EQ(tries, 2 * std::size(names)) << "one try each\n" << log;
  EXPECT_NE(log.find("cannot take the name \"a?b.mp3\""), std::string::npos) << log;
  EXPECT_EQ(Store(StoreType_FileMusic)->GetCount(), 0u);
  // A name the volume takes still lands.
  EXPECT_EQ(Transfer(Pc("fine.mp3"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_TRUE(fs::exists(m_volume / "Music/fine.mp3"));
}

TEST_F(VolumeNameTest, OtherFileSystemsTakeThoseNames) {
  struct stat st {};
  ASSERT_EQ(::stat(m_volume.Path().c_str(), &st), 0);
  const auto mount = MountTable::Read("/proc/self/mountinfo").Find(st.st_dev);
  EXPECT_EQ(m_service->FileSystemType(), mount ? mount->fsType : std::string()) << "read from the mount table";
  UseFileSystem("ext4");
  ASSERT_EQ(Transfer(Pc("a?b: c.mp3"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_TRUE(fs::exists(m_volume / "Music/a?b: c.mp3"));
}

TEST_F(VolumeNameTest, AStaleTemporaryIsNeitherListedNorKept) {
  dctest::WriteFile(m_volume / "Music/a.mp3", "a");
  // What a copy leaves when its earbud vanishes under it.
  const std::string staleName = ".olvo-" + std::to_string(dctest::EndedProcessId()) + "-7.part";
  const std::string stale = m_volume / ("Music/" + staleName);
  dctest::WriteFile(stale, "half a song");
  // A copy still running, in another process: it holds its lock.
  const std::string live = m_volume / "Music/.olvo-4243-1.part";
  dctest::WriteFile(live, "being written");
  const int liveFd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX | LOCK_NB), 0);
  // The user's own file, only named a little like ours.
  const std::string users = m_volume / "Music/.olvo-notes.part";
  dctest::WriteFile(users, "mine");

  ASSERT_EQ(ListAll(), kDeviceJobSuccess);
  std::vector<CString> listed = ListedByLastJob(0);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<CString>{L"/Music/.olvo-notes.part", L"/Music/a.mp3", Wide(m_volume / "Music")}));
  CString staleKey = L"/MUSIC/" + Wide(staleName);
  staleKey.MakeUpper();
  EXPECT_FALSE(InStore(StoreType_FileEtc, staleKey));
  EXPECT_TRUE(InStore(StoreType_FileEtc, L"/MUSIC/.OLVO-NOTES.PART"));
  // The listing cleared what no copy holds.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live)) << "a live copy's file stays";
  EXPECT_TRUE(fs::exists(users));

  // So does the next copy into the folder.
  dctest::WriteFile(stale, "half a song");
  ASSERT_EQ(Transfer(Pc("b.mp3"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live)) << "a live copy's file stays";
  EXPECT_TRUE(fs::exists(users));
  EXPECT_TRUE(fs::exists(m_volume / "Music/b.mp3"));
  ::close(liveFd);
}


// The temporaries a folder holds, and which of them go: only what a copy
// that no longer runs left, never a file that only looks like one, one
// that a copy under way holds (its lock), nor one of another running
// instance of this program (its process id, should its lock not hold). A
// process id that another program has taken over since counts for nothing.
TEST(VolumeTemporaries, OnlyWhatNoRunningCopyHoldsGoes) {
  olvotest::TempFolder folder{"volume-stale-temporaries"};
  dctest::WriteFile(folder / "outside.txt", "the user's");
  // Another running instance of this program, and another program.
  // Each ends with the test, however it ends.
  struct Running {
    pid_t pid = 0;
    ~Running() { End(); }
    void End() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = 0;
    }
  } instanceProcess, otherProcess;
  const pid_t instance = instanceProcess.pid = ::fork();
  if (instance == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(instance, 0);
  const char* sleepArgs[] = {"sleep", "600", nullptr};
  ASSERT_EQ(
      ::posix_spawnp(&otherProcess.pid, "sleep", nullptr, nullptr, const_cast<char* const*>(sleepArgs), environ), 0);
  const pid_t other = otherProcess.pid;
  const auto temporary = [](pid_t pid, int n) {
    return ".olvo-" + std::to_string(pid) + "-" + std::to_string(n) + ".part";
  };
  const pid_t ended = dctest::EndedProcessId();
  struct Case {
    std::string name;
    bool locked;  // a copy under way holds it
    bool stays;
  };
  const Case cases[] = {
      {temporary(ended, 1), false, false},
      {temporary(ended, 2), true, true},
      {temporary(::getpid(), 3), false, false},  // this process's: its copies hold their locks
      {temporary(::getpid(), 4), true, true},
      {temporary(instance, 5), false, true},
      {temporary(other, 6), false, false},  // an id another program took over
      {".olvo-99999999999-7.part", false, false},  // no process has such an id
      {".olvo-notes.part", false, true},
      {"olvo-1-1.part", false, true},
      {".olvo-1-1.part.mp3", false, true},
      {".OLVO-1-1.PART", false, true},
  };
  std::vector<volumeio::Fd> locks;
  for (const Case& c : cases) {
    dctest::WriteFile(folder / c.name, "half a song");
    if (!c.locked) continue;
    locks.emplace_back(::open((folder / c.name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(locks.back().Get(), LOCK_EX | LOCK_NB), 0);
  }
  // Neither a folder nor a link of that shape, nor where the link leads.
  fs::create_directory(folder / temporary(ended, 8));
  fs::create_symlink(folder / "outside.txt", folder / temporary(ended, 9));

  volumeio::Fd dir(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  EXPECT_EQ(volumeio::RemoveStaleTemporaries(dir.Get()), 4);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(folder / temporary(ended, 8)));
  EXPECT_TRUE(fs::is_symlink(folder / temporary(ended, 9)));
  EXPECT_EQ(dctest::ReadFile(folder / "outside.txt"), "the user's");

  // The instance ends: what it left goes with the next clean.
  instanceProcess.End();
  otherProcess.End();
  EXPECT_EQ(volumeio::RemoveStaleTemporaries(dir.Get()), 1);
  EXPECT_FALSE(fs::exists(folder / temporary(instance, 5)));
}

// Copies queued back to back into one folder: its names are read once for
// all of them, and once the last one is done the folder is let go, so that
// nothing of this process keeps the volume from being unmounted.
TEST_F(VolumeNameTest, ABatchReadsItsFolderOnceAndLetsItGo) {
  constexpr int kFiles = 40;
  fs::create_directories(m_volume / "Music");
  FolderReads reads(m_volume / "Music");
  std::vector<std::future<DWORD>> ends;
  for (int i = 0; i < kFiles; ++i) {
    auto end = std::make_shared<std::promise<DWORD>>();
    ends.push_back(end->get_future());
    const DWORD started = m_service->StartTransfer(
        1, nullptr, 0, Wide(Pc("song" + std::to_string(i) + ".mp3")), Wide(m_volume / "Music"), L"",
        [end](DWORD result) { end->set_value(result); });
    if (started != kUmsPending) end->set_value(started);
  }
  for (auto& end : ends) EXPECT_EQ(end.get(), kUmsSuccess);
  m_service->AwaitPending();
  EXPECT_EQ(std::distance(fs::directory_iterator(m_volume / "Music"), fs::directory_iterator()), kFiles);
  // Stale temporaries looked for, and the names read: once each.
  EXPECT_LE(reads.Count(), 2);
  const fs::path music = fs::canonical(m_volume / "Music");
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(fd.path(), ec), music) << "the folder is still open";
  }
}

// A delete resumed after a cut: of the names it owes, many are gone already,
// the rest are there, some under another case of the name. Each name gone
// costs a look-up, not a read of the whole folder: the folder is read once
// for the whole delete, however many names are gone, and each name still
// finds the file the volume takes it for (of two names the same but for
// case, which only a folder volume holds side by side, the first in byte
// order, then the other).
TEST_F(VolumeNameTest, AResumedDeleteReadsItsFolderOnceHoweverManyNamesAreGone) {
  constexpr int kFiles = 400;
  constexpr size_t kBatch = 64;  // as the file services hand a large delete over
  fs::create_directories(m_volume / "Music");
  const auto song = [](int i) { return "song" + std::to_string(i) + ".mp3"; };
  for (int i = 0; i < kFiles; ++i) dctest::WriteFile(m_volume / ("Music/" + song(i)), "x");
  for (const char* name : {"Upper.MP3", "TWIN.mp3", "Twin.mp3"}) {
    dctest::WriteFile(m_volume / ("Music/" + std::string(name)), "x");
  }
  struct Owed {
    std::string name;
    int result;
  };
  std::vector<Owed> owed;
  for (int i = 0; i < kFiles; ++i) {
    // A tenth went before the cut; they come in among the others.
    if (i % 10 == 3) {
      fs::remove(m_volume / ("Music/" + song(i)));
      owed.push_back({song(i), kDeviceJobPathMissing});
    } else {
      owed.push_back({song(i), kDeviceJobSuccess});
    }
    if (i == 100) owed.push_back({"upper.mp3", kDeviceJobSuccess});  // Upper.MP3
    if (i == 200) owed.push_back({"twin.mp3", kDeviceJobSuccess});   // TWIN.mp3
    if (i == 250) owed.push_back({"twin.mp3", kDeviceJobSuccess});   // then Twin.mp3
    if (i == 300) owed.push_back({"TWIN.MP3", kDeviceJobPathMissing});
  }
  FolderReads reads(m_volume / "Music");
  StartJobs();
  std::vector<int> ids;
  for (size_t from = 0; from < owed.size(); from += kBatch) {
    std::vector<CString> paths;
    for (size_t i = from; i < std::min(owed.size(), from + kBatch); ++i) {
      paths.push_back(Wide(m_volume / ("Music/" + owed[i].name)));
    }
    const bool moreFollow = from + kBatch < owed.size();
    ids.push_back(m_controller.AddDeviceJob(
        kDeviceJobDelete, CDeviceJobFactory::CreateDeleteJob(m_id, paths, 0, &m_receiver, 0, moreFollow)));
  }
  ASSERT_TRUE(m_receiver.WaitForEnds(ids.size()));
  size_t at = 0;
  for (const int id : ids) {
    const DeviceJobEvent end = m_receiver.EventsOf(id).back();
    ASSERT_TRUE(end.Results);
    for (const DeviceFileResult& file : *end.Results) {
      ASSERT_LT(at, owed.size());
      EXPECT_EQ(file.result, owed[at].result) << owed[at].name;
      ++at;
    }
  }
  EXPECT_EQ(at, owed.size());
  // Once; twice at most, should the system's clock be set back meanwhile
  // (the folder's times then look like another writer's change), not once
  // for each of the 44 names not there as asked.
  EXPECT_LE(reads.Count(), 2) << "the folder was read for each name gone";
  EXPECT_TRUE(fs::is_empty(m_volume / "Music")) << "every file owed is gone";
}

// Copies in flight keep their folder open for the copies after them; what
// another writer does meanwhile still reaches the next copy: the folder
// moved away and made anew, a file put into it under another case of a
// name, the folder replaced by a link (never followed).
TEST_F(VolumeNameTest, AnotherWritersChangesReachTheCopiesInFlight) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  olvotest::TempFolder scratch{"volume-other-writer-clock"};
  dctest::TempFolder elsewhere{"olvo-elsewhere"};
  fs::create_directories(m_volume / "Music");
  fs::create_directories(m_volume / "Side");
  // The first copy's flush waits: every copy after it stays in flight.
  dctest::Gate release;
  m_service->SetFileFlusher([&](int fd, const std::string&) {
    release.Wait(dctest::kWorkWaitMs);
    return ::fsync(fd) == 0 ? 0 : errno;
  });
  std::vector<std::future<DWORD>> ends;
  const auto start = [&](const std::string& source, const std::string& folder) {
    auto end = std::make_shared<std::promise<DWORD>>();
    ends.push_back(end->get_future());
    const DWORD started = m_service->StartTransfer(1, nullptr, 0, Wide(source), Wide(m_volume / folder), L"",
                                                   [end](DWORD result) { end->set_value(result); });
    if (started != kUmsPending) end->set_value(started);
  };
  const std::string sources[] = {Pc("one.mp3"), Pc("two.mp3"), Pc("three.mp3", "ours"), Pc("four.mp3"),
                                 Pc("five.mp3")};
  // One writer starts every copy. The last one is refused at once and then
  // waits for the copies before it: the first one's flush goes on once the
  // refusal is heard.
  std::thread writer([&] {
    start(sources[0], "Music");
    fs::rename(m_volume / "Music", m_volume / "Old");
    fs::create_directories(m_volume / "Music");
    start(sources[1], "Music");
    struct stat now {};
    EXPECT_EQ(::stat((m_volume / "Music").c_str(), &now), 0);
    WaitForClockPast(scratch.Path(), now.st_mtim);
    dctest::WriteFile(m_volume / "Music/THREE.MP3", "theirs");
    start(sources[2], "Music");
    start(sources[3], "Side");
    fs::rename(m_volume / "Side", m_volume / "SideOld");
    fs::create_directory_symlink(elsewhere.Path(), m_volume / "Side");
    start(sources[4], "Side");
  });
  EXPECT_TRUE(dctest::WaitUntil([&] { return capture.Text().find("Cannot create folder") != std::string::npos; }));
  release.Open();
  writer.join();

  // A copy whose folder was moved away before it landed stays there, on
  // the volume, but is not reported copied where it was asked to go.
  const DWORD expected[] = {kUmsFailed, kUmsSuccess, kUmsSuccess, kUmsFailed, kUmsRefused};
  ASSERT_EQ(ends.size(), std::size(expected));
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i].get(), expected[i]) << "copy " << i + 1;
  m_service->AwaitPending();
  EXPECT_TRUE(fs::exists(m_volume / "Old/one.mp3"));
  EXPECT_TRUE(fs::exists(m_volume / "Music/two.mp3")) << "in the folder made anew";
  EXPECT_EQ(dctest::ReadFile(m_volume / "Music/THREE.MP3"), "ours") << "the file of that name, replaced";
  EXPECT_FALSE(fs::exists(m_volume / "Music/three.mp3"));
  EXPECT_TRUE(fs::exists(m_volume / "SideOld/four.mp3"));
  EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << "nothing through the link";
  EXPECT_EQ(LeftoverTemporaries(m_volume.Path()), std::vector<std::string>{});
}

}  // namespace

// A real exFAT volume: an image on a loop device, mounted by the FUSE
// driver (the kernel here has no FAT or exFAT of its own). Needs root,
// loop devices, /dev/fuse, mkfs.exfat and mount.exfat-fuse; skipped
// without them.
class ExfatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/dev/loop-control", F_OK) != 0)
      GTEST_SKIP() << "needs root, /dev/fuse and loop devices";
    const std::string image = m_folder / "volume.img";
    m_mount = m_folder / "mnt";
    fs::create_directories(m_mount);
    if (!Run("truncate -s 32M '" + image + "' && mkfs.exfat -L NUVIK '" + image + "' > /dev/null 2>&1"))
      GTEST_SKIP() << "mkfs.exfat is missing";
    FILE* out = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char line[64] = {};
    if (out && std::fgets(line, sizeof line, out)) m_loop = std::string(line, std::strcspn(line, "\n"));
    if (out) ::pclose(out);
    if (m_loop.empty()) GTEST_SKIP() << "no free loop device";
    if (!Run("mount.exfat-fuse '" + m_loop + "' '" + m_mount + "' > /dev/null 2>&1"))
      GTEST_SKIP() << "the exFAT FUSE driver cannot mount here";
    m_mounted = true;
  }
  void TearDown() override {
    if (m_mounted) Run("umount '" + m_mount + "'");
    if (!m_loop.empty()) Run("losetup -d '" + m_loop + "'");
  }
  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

  dctest::TempFolder m_folder{"olvo-exfat"};
  std::string m_mount, m_loop;
  bool m_mounted = false;
};

TEST_F(ExfatVolume, ANameItRefusesFailsAtOnceAndWritesNothing) {
  dctest::ScopedVerboseLog verbose;
  olvo::DebugOutputCapture capture;
  auto device = std::make_shared<dctest::FakeJobDevice>(L"USB\\VID_1234&PID_5678\\EXFAT", Wide(m_mount), nullptr);
  CUMSFileService service(device.get());
  EXPECT_TRUE(volumeio::HasFatNames(service.FileSystemType())) << service.FileSystemType();
  const std::string source = m_folder / "what? now.mp3";
  dctest::WriteFile(source, std::string(1 << 20, 'x'));
  const std::string music = m_mount + "/Music";
  fs::create_directories(music);
  FolderWatch watch(music);
  EXPECT_EQ(service.TransferFile(1, nullptr, 0, Wide(source), Wide(music), L""), kUmsRefused);
  EXPECT_EQ(service.TransferFile(1, nullptr, 0, Wide(source), Wide(music), L"trailing dot."), kUmsRefused);
  EXPECT_EQ(watch.Changes(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(music));
  // The driver itself refuses such a name, but only when the copy is done.
  EXPECT_NE(::rename(source.c_str(), (music + "/what? now.mp3").c_str()), 0);
  ASSERT_EQ(service.TransferFile(1, nullptr, 0, Wide(source), Wide(music), L"what now.mp3"), kUmsSuccess);
  EXPECT_EQ(fs::file_size(music + "/what now.mp3"), 1u << 20);
  EXPECT_TRUE(LeftoverTemporaries(m_mount).empty());
  EXPECT_NE(capture.Text().find("cannot take the name \"what? now.mp3\""), std::string::npos) << capture.Text();
}
