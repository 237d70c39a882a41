/*
 * Checks the free-space query on real temporary folders and on simulated volumes, the creation of
 * folders, and the parsing of volume sizes from a description. The return values run opposite
 * ways: GetDriveFreeSpace gives 0 for success and 1 for failure, EnsureFolderExists 1 for success
 * and 0 for refusal. Figures of a plugged simulated earbud are shared state, as the query names no
 * source, so tests that plug one also unplug it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "JobTestSupport.h"
#include "VolumeTestSupport.h"
#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/SimDeviceSource.h"

namespace {

namespace fs = std::filesystem;

using dctest::Wide;

TEST(DriveFreeSpace, ReadsTheSizesOfTheVolumeRootsFileSystem) {
  dctest::TempFolder volume;
  fs::create_directories(volume / "Music");
  struct statvfs st {};
  ASSERT_EQ(statvfs(volume.Path().c_str(), &st), 0);
  // A folder inside the volume answers for the same file system.
  for (const std::string& path : {volume.Path(), volume / "Music"}) {
    UINT64 freeBytes = 0, totalBytes = 0;
    ASSERT_EQ(GetDriveFreeSpace(Wide(path), freeBytes, totalBytes), 0) << path;
    EXPECT_EQ(totalBytes, static_cast<UINT64>(st.f_blocks) * st.f_frsize) << path;
    // Free bytes are only bounded, because other programs may write to the file system between the
    // two reads.
    EXPECT_GT(freeBytes, 0u) << path;
    EXPECT_LE(freeBytes, totalBytes) << path;
  }
}

TEST(DriveFreeSpace, FailureLeavesTheOutputsAlone) {
  dctest::TempFolder volume;
  dctest::WriteFile(volume / "file", "x");
  // The path of a plain file has to fail too, though statvfs itself accepts one.
  const std::string cases[] = {"", "/nonexistent/olvo-volume", volume / "file"};
  for (const std::string& path : cases) {
    UINT64 freeBytes = 11, totalBytes = 22;
    EXPECT_EQ(GetDriveFreeSpace(Wide(path), freeBytes, totalBytes), 1) << path;
    EXPECT_EQ(freeBytes, 11u) << path;
    EXPECT_EQ(totalBytes, 22u) << path;
  }
}

class CommonAppDataFolderTest : public ::testing::Test {
 protected:
  dctest::TempFolder m_cache;
  // Moves the cache folder into the temporary one; it reads m_cache, which therefore has to be
  // declared first.
  dctest::ScopedEnv m_env{"XDG_CACHE_HOME", m_cache.Path()};
  std::string Base() const { return m_cache / "Pellarin/OlvoNuvik"; }
};

TEST_F(CommonAppDataFolderTest, ProductFolderWithAndWithoutTheSubFolder) {
  struct Case {
    const wchar_t* sub;
    BOOL use;
    std::string expected;  // relative to the product folder
  };
  // The sub folder counts only when the flag is TRUE: x.bin with FALSE gives the product folder,
  // with TRUE a folder named x.bin below it.
  const Case cases[] = {
      {L"", FALSE, ""},
      {L"x.bin", FALSE, ""},
      {L"x.bin", TRUE, "/x.bin"},
      {L"", TRUE, ""},
      {L"firmware 1.2", TRUE, "/firmware 1.2"},
  };
  for (const Case& c : cases) {
    const CString folder = GetCommonAppDataFolder(c.sub, c.use);
    EXPECT_EQ(folder.ToUtf8(), Base() + c.expected) << folder;
    EXPECT_TRUE(fs::is_directory(folder.ToUtf8())) << folder;
  }
}

TEST_F(CommonAppDataFolderTest, SubFolderNamesThatLeaveTheFolderAreRefused) {
  for (const wchar_t* sub : {L"..", L".", L"../escape", L"a/b", L"..\\escape", L"/abs"}) {
    EXPECT_TRUE(GetCommonAppDataFolder(sub, TRUE).IsEmpty()) << CString(sub);
  }
  // Taken literally from Pellarin/OlvoNuvik, ../escape would create Pellarin/escape; a refused
  // name must leave no folder behind.
  EXPECT_FALSE(fs::exists(m_cache / "Pellarin/escape"));
  EXPECT_FALSE(fs::exists(m_cache / "escape"));
}

// A folder that is already there counts as success; a plain file in its place, or as its parent,
// does not.
TEST(EnsureFolderExists, CreatesParentsAndRefusesAFile) {
  dctest::TempFolder root;
  EXPECT_EQ(EnsureFolderExists(Wide(root.Path())), 1);
  EXPECT_EQ(EnsureFolderExists(Wide(root / "a/b/c")), 1);
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  dctest::WriteFile(root / "file", "x");
  EXPECT_EQ(EnsureFolderExists(Wide(root / "file")), 0);
  EXPECT_EQ(EnsureFolderExists(Wide(root / "file/sub")), 0);
  EXPECT_EQ(EnsureFolderExists(L""), 0);
}

TEST(SimulatedVolumeFigures, DescriptionByteCounts) {
  struct Case {
    const char* extra;
    bool valid;
    std::optional<UINT64> freeBytes, totalBytes;
  };
  // A size left out stays empty, while 0 is a real figure. One bad size refuses the whole
  // description: 18446744073709551615 is the largest 64-bit value and passes, one more does not.
  const Case cases[] = {
      {"", true, std::nullopt, std::nullopt},
      {"free=7000000000\ntotal=8000000000\n", true, 7000000000ull, 8000000000ull},
      {"total=16000000000\n", true, std::nullopt, 16000000000ull},
      {"free=0\ntotal=0\n", true, 0ull, 0ull},
      {"free=18446744073709551615\n", true, 18446744073709551615ull, std::nullopt},
      {"free=18446744073709551616\n", false, {}, {}},  // beyond 64 bits
      {"free=-1\n", false, {}, {}},
      {"free=12 GB\n", false, {}, {}},
      {"total=\n", false, {}, {}},
      {"free=9\ntotal=8\n", false, {}, {}},  // more free than there is
  };
  for (const Case& c : cases) {
    const auto d = SimUsbDevice::FromDescription(std::string("serial=A\nvolume=/v\n") + c.extra);
    ASSERT_EQ(d.has_value(), c.valid) << c.extra;
    if (!d) continue;
    EXPECT_EQ(d->space.freeBytes, c.freeBytes) << c.extra;
    EXPECT_EQ(d->space.totalBytes, c.totalBytes) << c.extra;
  }
}

TEST(SimulatedVolumeFigures, AnsweredWhilePluggedInForThatVolumeOnly) {
  dctest::TempFolder volume, other;
  UINT64 realFree = 0, realTotal = 0;
  ASSERT_EQ(GetDriveFreeSpace(Wide(volume.Path()), realFree, realTotal), 0);
  SimDeviceSource source;
  SimUsbDevice earbud;
  earbud.serial = "FIG1";
  earbud.volume = volume.Path();
  earbud.space.freeBytes = 7000000000ull;
  earbud.space.totalBytes = 8000000000ull;
  source.Plug(earbud);

  UINT64 freeBytes = 0, totalBytes = 0;
  for (const std::string& root : {volume.Path(), volume.Path() + "/"}) {
    ASSERT_EQ(GetDriveFreeSpace(Wide(root), freeBytes, totalBytes), 0) << root;
    EXPECT_EQ(freeBytes, 7000000000ull) << root;
    EXPECT_EQ(totalBytes, 8000000000ull) << root;
  }
  ASSERT_EQ(GetDriveFreeSpace(Wide(other.Path()), freeBytes, totalBytes), 0);
  // Compares the totals, since the real free figure may move between the queries.
  EXPECT_EQ(totalBytes, realTotal);

  // After the unplug the same path answers with the real figures again.
  source.Unplug("FIG1");
  ASSERT_EQ(GetDriveFreeSpace(Wide(volume.Path()), freeBytes, totalBytes), 0);
  EXPECT_EQ(totalBytes, realTotal);
}

TEST(SimulatedVolumeFigures, AVolumeThatIsGoneStillFails) {
  SimDeviceSource source;
  SimUsbDevice earbud;
  earbud.serial = "FIG2";
  earbud.volume = "/nonexistent/olvo-sim-volume";
  earbud.space.totalBytes = 100;
  source.Plug(earbud);
  UINT64 freeBytes = 11, totalBytes = 22;
  // Simulated figures do not stand in for a folder that is missing; the query fails and leaves the
  // total at 22.
  EXPECT_EQ(GetDriveFreeSpace(Wide(earbud.volume), freeBytes, totalBytes), 1);
  EXPECT_EQ(totalBytes, 22u);
  source.Unplug("FIG2");
}

}  // namespace
