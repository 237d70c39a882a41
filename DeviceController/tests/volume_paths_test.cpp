// Paths and names that would lead the volume layer off the earbud's volume
// or onto another file than the one asked for: a NUL (the kernel reads a
// name only up to it, so that "..\0x" reaches ".."), control characters,
// "." and "..", and paths beside or above the volume. Whoever passes them,
// nothing outside the volume and nothing but the file asked for is touched.
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VolumeTestSupport.h"
#include "devicecontroller/internal/VolumeIo.h"

namespace {

namespace fs = std::filesystem;
using dctest::Wide;

// A std::string that may hold NULs, from a literal.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Names that are no entry of a folder, each next to what it would reach.
const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      Bytes("..\0x"),          // ".."
      Bytes(".\0"),            // "."
      Bytes("keep.mp3\0.txt"), // another file of the folder
      Bytes("\0"),
      "..",
      ".",
      "",
      "a/b",
      "tab\tkeep.mp3",
      "\x1b[2Jkeep.mp3",
      "line\nkeep.mp3",
  };
  return names;
}

// The earbud's volume is `earbud` in a folder that also holds the user's
// settings: a path that climbs out of the volume reaches them.
class HostilePaths : public dctest::VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    fs::create_directories(Root() / "Music");
    dctest::WriteFile((Root() / "Music/keep.mp3").string(), "a track");
    dctest::WriteFile(m_volume / "settings.xml", "the user's settings");
    // The service of an earbud whose volume is the inner folder.
    m_device->SetService(nullptr);
    m_lookup.reset();
    m_service.reset();
    m_device = std::make_shared<dctest::FakeJobDevice>(m_id, Wide(Root()), nullptr);
    m_service = std::make_unique<CUMSFileService>(m_device.get());
    m_device->SetService(m_service.get());
    m_lookup = std::make_unique<dctest::ScopedJobDevice>(m_device);
  }
  fs::path Root() const { return fs::path(m_volume.Path()) / "earbud"; }
  std::string OnVolume(const std::string& relative) const { return Root().string() + relative; }
  // Everything survived: the settings beside the volume, the track.
  void ExpectAllThere() {
    EXPECT_TRUE(fs::exists(m_volume / "settings.xml"));
    EXPECT_TRUE(fs::exists(Root() / "Music/keep.mp3"));
  }
  // The paths below: a key of the earbud's volume, relative to its root.
  std::vector<std::string> HostileKeys() const {
    // Above the folder of the volume and back into it.
    const std::string around = Bytes("/Music/..\0x/..\0x/..\0x/") + fs::path(m_volume.Path()).filename().string();
    return {
        Bytes("/..\0x/settings.xml"),
        Bytes("/Music/..\0x/..\0x/settings.xml"),
        Bytes("/Music/..\0/..\0/settings.xml"),
        around + "/settings.xml",
        Bytes("/Music/keep.mp3\0.txt"),
        Bytes("\0/../settings.xml"),
        "/Music/../../settings.xml",
        "/../settings.xml",
        "/Music/./keep.mp3",
        "/Music//..//..//settings.xml",
        "/Music/tab\tkeep.mp3",
        "/Music/\x01keep.mp3",
        "-beside/settings.xml",  // a folder whose name starts as the volume's
    };
  }
};

TEST(VolumeEntryNames, NoNameThatIsNotAnEntryReachesTheFileSystem) {
  olvotest::TempFolder base{"volume-hostile-names"};
  const fs::path root = base / "earbud";
  fs::create_directories(root / "Music");
  dctest::WriteFile((root / "Music/keep.mp3").string(), "a track");
  dctest::WriteFile(base / "settings.xml", "the user's settings");
  volumeio::Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  volumeio::Fd music(::open((root / "Music").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(rootFd.Valid() && music.Valid());
  volumeio::FolderNames names;
  for (const std::string& name : HostileNames()) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_FALSE(volumeio::IsEntryName(name));
    EXPECT_EQ(volumeio::FindName(music.Get(), name), "");
    EXPECT_EQ(names.Find(music.Get(), name), "");
    EXPECT_EQ(volumeio::UnlinkWithRetries(music.Get(), name, 0, 0), EINVAL);
    EXPECT_EQ(volumeio::RenameInFolder(music.Get(), "keep.mp3", name, true), EINVAL);
    EXPECT_EQ(volumeio::RenameInFolder(music.Get(), name, "other.mp3", true), EINVAL);
    for (const bool create : {false, true}) {
      std::vector<std::string> parts = {name, "..", "settings.xml"};
      errno = 0;
      EXPECT_FALSE(volumeio::OpenFolder(rootFd.Get(), parts, 1, create).Valid());
      EXPECT_EQ(errno, EINVAL);
    }
    // In a path, an empty part or a slash are no part of their own.
    std::vector<std::string> parts;
    if (!name.empty() && name.find('/') == std::string::npos) {
      EXPECT_FALSE(volumeio::SplitBelowRoot(root.string(), root.string() + "/Music/" + name + "/x", parts));
    }
  }
  EXPECT_TRUE(fs::exists(base / "settings.xml"));
  EXPECT_TRUE(fs::exists(root / "Music/keep.mp3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Music"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
  // Names that only look a little like those are names.
  for (const char* name : {"keep.mp3", "...", "..x", ".hidden", "x..", "Ünïcødé 曲.mp3", "del\x7f.mp3"}) {
    EXPECT_TRUE(volumeio::IsEntryName(name)) << name;
  }
}

// A delete of many files (as a resumed delete hands over its record's
// keys) among which hostile paths hide, before and after files of the
// same folder: each of those fails and touches nothing; the others go.
TEST_F(HostilePaths, ADeleteOfPathsThatLeaveTheVolumeOrTheFileDeletesNothingElse) {
  dctest::WriteFile((Root() / "Music/first.mp3").string(), "x");
  dctest::WriteFile((Root() / "Music/last.mp3").string(), "x");
  std::vector<CString> paths = {Wide(OnVolume("/Music/first.mp3"))};
  for (const std::string& key : HostileKeys()) paths.push_back(Wide(OnVolume(key)));
  paths.push_back(Wide(m_volume / "settings.xml"));  // off the volume altogether
  paths.push_back(Wide(OnVolume("/Music//last.mp3")));  // an empty part is no harm
  const int end = Run(CDeviceJobFactory::CreateDeleteJob(m_id, paths, 0, &m_receiver, 0));
  EXPECT_EQ(end, kDeviceJobFailed);
  const DeviceJobEvent event = m_receiver.EventsOf(m_lastID).back();
  ASSERT_TRUE(event.Results);
  ASSERT_EQ(event.Results->size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const bool fine = i == 0 || i + 1 == paths.size();
    EXPECT_EQ((*event.Results)[i].result, fine ? kDeviceJobSuccess : kDeviceJobFailed)
        << ::testing::PrintToString(paths[i].ToUtf8());
  }
  ExpectAllThere();
  EXPECT_FALSE(fs::exists(Root() / "Music/first.mp3"));
  EXPECT_FALSE(fs::exists(Root() / "Music/last.mp3"));

  // One at a time, each job on its own.
  for (const std::string& key : HostileKeys()) {
    EXPECT_EQ(Run(CDeviceJobFactory::CreateDeleteJob(m_id, Wide(OnVolume(key)), 0, &m_receiver, 0)),
              kDeviceJobFailed)
        << ::testing::PrintToString(key);
    ExpectAllThere();
  }
}

// The other ways onto the volume: a copy into a folder of such a path, a
// copy from it to the PC, a listing of it. Nothing is written, read or
// listed outside the volume.
TEST_F(HostilePaths, CopiesAndListingsOfSuchPathsAreRefused) {
  const std::string song = Pc("song.mp3", "a new song");
  const fs::path pcFolder = fs::path(m_pc.Path()) / "from-earbud";
  fs::create_directories(pcFolder);
  for (const std::string& key : HostileKeys()) {
    SCOPED_TRACE(::testing::PrintToString(key));
    EXPECT_EQ(Transfer(song, OnVolume(key)), kDeviceJobFailed);
    EXPECT_EQ(Run(CDeviceJobFactory::CreateTransferJob(1, m_id, Wide(OnVolume(key)), Wide(pcFolder.string()),
                                                       &m_receiver, 1, 0)),
              kDeviceJobFailed);
    // The listing's target is a key of the volume: one that leads nowhere
    // on it lists nothing (a missing folder is no failure).
    Run(CDeviceJobFactory::CreateListingTargetPathJob(m_id, Wide(key), 1, 0, &m_receiver, 0, 0));
    ExpectAllThere();
  }
  for (const CString& listed : m_receiver.Listed()) {
    EXPECT_EQ(listed.Find(L"settings.xml"), -1) << listed;
  }
  EXPECT_TRUE(fs::is_empty(pcFolder));
  EXPECT_EQ(dctest::ReadFile(m_volume / "settings.xml"), "the user's settings");
  // Nothing new beside the volume, nor in its root.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_volume.Path()), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 1);
}

}  // namespace
