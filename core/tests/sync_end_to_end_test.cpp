// The sync engine on the device link with a simulated pair of earbuds: a
// real listing fills the stores, the engine finds what the other earbud
// lacks, the file services copy it, and the next listing finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileServiceTestKit.h"
#include "MediaFixtures.h"
#include "SimPairKit.h"
#include "core/SyncEngine.h"

namespace {

TEST(SyncEndToEndTest, ListingSyncAndListingAgainLeaveNothingToCopy) {
  coretest::SimPair pair(true);
  // The main (right) earbud holds three songs, the other one of them.
  const std::filesystem::path rightMusic = std::filesystem::path(pair.right.VolumeDir()) / "music";
  const std::filesystem::path leftMusic = std::filesystem::path(pair.left.VolumeDir()) / "music";
  std::filesystem::create_directories(rightMusic);
  std::filesystem::create_directories(leftMusic);
  const std::vector<std::pair<std::string, fixtures::Bytes>> songs = {
      {"a.mp3", fixtures::MakeMp3("One", "Tarn", 60)},
      {"b.mp3", fixtures::MakeMp3("Two", "Tarn", 70, 12)},
      {"c.mp3", fixtures::MakeMp3("Three", "Tarn", 80, 16)}};
  for (const auto& [name, bytes] : songs) ASSERT_TRUE(fixtures::WriteFile(rightMusic / name, bytes));
  ASSERT_TRUE(fixtures::WriteFile(leftMusic / "a.mp3", songs[0].second));
  ASSERT_TRUE(pair.PlugBoth());

  coretest::RecordingListener listener;
  SFileServiceManager& files = pair.Services();
  files.SetListener(&listener);
  auto endsOf = [&](int kind) {
    const std::vector<int> ends = listener.Ends();
    return std::count(ends.begin(), ends.end(), kind);
  };

  SyncEngineServices services;
  services.host = pair.deviceHost.get();
  SyncEngine engine(services);
  files.ListDeviceFiles(pair.deviceHost->GetDeviceIDList());
  ASSERT_TRUE(pair.Pump([&] { return endsOf(kTaskKindListing) == 1; }));
  ASSERT_TRUE(engine.OnDeviceTaskEnd());
  EXPECT_EQ(engine.GetSourceID(), pair.rightID);
  EXPECT_EQ(engine.GetTargetID(), pair.leftID);
  std::vector<CString> names;
  for (const SyncFileItem& file : engine.GetSyncList()) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{L"b.mp3", L"c.mp3"}));
  EXPECT_TRUE(engine.CheckFreeSpaceAvailable());

  EXPECT_EQ(engine.ExecuteSync(), 0);
  ASSERT_TRUE(pair.Pump([&] { return endsOf(kTaskKindTransfer) == 1; }));
  for (const auto& [name, bytes] : songs) {
    ASSERT_TRUE(std::filesystem::exists(leftMusic / name)) << name;
    EXPECT_EQ(std::filesystem::file_size(leftMusic / name), bytes.size()) << name;
  }

  files.ListDeviceFiles(pair.deviceHost->GetDeviceIDList());
  ASSERT_TRUE(pair.Pump([&] { return endsOf(kTaskKindListing) == 2; }));
  EXPECT_FALSE(engine.OnDeviceTaskEnd());
  EXPECT_TRUE(engine.GetSyncList().empty());
  files.SetListener(nullptr);
}

}  // namespace
