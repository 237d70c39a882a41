// Names a volume's file system refuses, and the temporaries that copies
// which never ended leave on a volume.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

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
      {L"tab\there.mp3", false, true},
      {L"bell\a.mp3", false, true},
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
  const std::string stale = m_volume / "Music/.olvo-4242-7.part";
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
  EXPECT_FALSE(InStore(StoreType_FileEtc, L"/MUSIC/.OLVO-4242-7.PART"));
  EXPECT_TRUE(InStore(StoreType_FileEtc, L"/MUSIC/.OLVO-NOTES.PART"));

  // The next copy into the folder clears what no copy holds.
  ASSERT_EQ(Transfer(Pc("b.mp3"), m_volume / "Music"), kDeviceJobSuccess);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live)) << "a live copy's file stays";
  EXPECT_TRUE(fs::exists(users));
  EXPECT_TRUE(fs::exists(m_volume / "Music/b.mp3"));
  ::close(liveFd);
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
