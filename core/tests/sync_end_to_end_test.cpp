// The sync engine on the device link with a simulated pair of earbuds: a
// real listing fills the stores, the engine finds what the other earbud
// lacks, the file services copy it, and the next listing finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CoreTestKit.h"
#include "SimPairKit.h"
#include "FileServiceTestKit.h"
#include "MediaFixtures.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "core/SyncEngine.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/UserSandbox.h"

namespace {
using coretest::WaitUntil;

using coretest::Bud;
using coretest::PairTimings;

TEST(SyncEndToEndTest, ListingSyncAndListingAgainLeaveNothingToCopy) {
  olvotest::UserSandbox user;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;

  auto source = std::make_unique<SimDeviceSource>();
  SimDeviceSource* sim = source.get();
  auto controller = std::make_unique<DeviceController>(
      std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{}), PairTimings());
  ControllerDeviceLink link(controller.get());
  auto manager = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  DeviceHostServices services{&link, controller.get(), &centre, manager.get()};
  auto deviceHost = std::make_unique<SDeviceHost>(services);
  auto main = std::make_unique<SMainController>();

  earbudsim::SimulatedEarbud right(Bud("SYNR", "MAIN", "RIGHT", "00:11:22:33:44:77", "00:11:22:33:44:88"));
  earbudsim::SimulatedEarbud left(Bud("SYNL", "SUB", "LEFT", "00:11:22:33:44:88", "00:11:22:33:44:77"));
  // The main earbud holds three songs, the other one of them.
  const std::filesystem::path rightMusic = std::filesystem::path(right.VolumeDir()) / "music";
  const std::filesystem::path leftMusic = std::filesystem::path(left.VolumeDir()) / "music";
  std::filesystem::create_directories(rightMusic);
  std::filesystem::create_directories(leftMusic);
  const std::vector<std::pair<std::string, fixtures::Bytes>> songs = {
      {"a.mp3", fixtures::MakeMp3("One", "Tarn", 60)},
      {"b.mp3", fixtures::MakeMp3("Two", "Tarn", 70, 12)},
      {"c.mp3", fixtures::MakeMp3("Three", "Tarn", 80, 16)}};
  for (const auto& [name, bytes] : songs) ASSERT_TRUE(fixtures::WriteFile(rightMusic / name, bytes));
  ASSERT_TRUE(fixtures::WriteFile(leftMusic / "a.mp3", songs[0].second));
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(left.Start());
  const auto usb = coretest::UsbOf;
  const CString rightID = usb(right).UsbId(), leftID = usb(left).UsbId();

  auto pumpUntil = [&](const std::function<bool()>& done) {
    return WaitUntil([&] {
      host.PumpUntilIdle(dispatcher);
      return done();
    });
  };
  deviceHost->SetDeviceStatus(0);
  main->StartWith(controller.get(), deviceHost.get());
  sim->Plug(usb(right));
  sim->Plug(usb(left));
  ASSERT_TRUE(pumpUntil([&] { return deviceHost->GetDeviceIDList().size() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return manager->IsDeviceReady(); }));

  coretest::RecordingListener listener;
  SFileServiceManager* files = deviceHost->GetFileServiceManager();
  files->SetListener(&listener);
  auto endsOf = [&](int kind) {
    const std::vector<int> ends = listener.Ends();
    return std::count(ends.begin(), ends.end(), kind);
  };

  SyncEngineServices engineServices;
  engineServices.host = deviceHost.get();
  SyncEngine engine(engineServices);
  files->ListDeviceFiles(deviceHost->GetDeviceIDList());
  ASSERT_TRUE(pumpUntil([&] { return endsOf(kTaskKindListing) == 1; }));
  ASSERT_TRUE(engine.OnDeviceTaskEnd());
  EXPECT_EQ(engine.GetSourceID(), rightID);
  EXPECT_EQ(engine.GetTargetID(), leftID);
  std::vector<CString> names;
  for (const SyncFileItem& file : engine.GetSyncList()) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{L"b.mp3", L"c.mp3"}));
  EXPECT_TRUE(engine.CheckFreeSpaceAvailable());

  EXPECT_EQ(engine.ExecuteSync(), 0);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(kTaskKindTransfer) == 1; }));
  for (const auto& [name, bytes] : songs) {
    ASSERT_TRUE(std::filesystem::exists(leftMusic / name)) << name;
    EXPECT_EQ(std::filesystem::file_size(leftMusic / name), bytes.size()) << name;
  }

  files->ListDeviceFiles(deviceHost->GetDeviceIDList());
  ASSERT_TRUE(pumpUntil([&] { return endsOf(kTaskKindListing) == 2; }));
  EXPECT_FALSE(engine.OnDeviceTaskEnd());
  EXPECT_TRUE(engine.GetSyncList().empty());

  files->SetListener(nullptr);
  main.reset();
  host.PumpUntilIdle(dispatcher);
  deviceHost->JoinRemovalWorkers();
  manager.reset();
  deviceHost.reset();
  controller.reset();
  EXPECT_EQ(coretest::Live(), (coretest::LiveCounts{0, 0, 0}));
}

}  // namespace
