// The firmware road: the installed program with the simulated pair learns
// of newer firmware from the service; the user takes the offer (Update,
// then Confirm on the precautions), the levels and the room are checked,
// the package is downloaded, its checksum checked, unpacked and copied to
// both earbuds; the end screen's OK restarts each earbud once ("9999") and
// removes the product folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "FirmwareRoadSteps.h"
#include "RoadSupport.h"

namespace {

firmwareroad::Entries FirmwareRoadEntries() {
  std::string body(200000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return {{"T700_firmware.bin", body}, {"T700_boot.cfg", "boot=2\n"}};
}

class FirmwareRoadTest : public roads::RoadTest {};

TEST_F(FirmwareRoadTest, TheOfferedFirmwareReachesBothEarbudsAndRestartsThem) {
  BeginRoad("firmware");
  const firmwareroad::Entries entries = FirmwareRoadEntries();
  firmwareroad::Road road;
  road.Serve(entries);
  std::string error;
  ASSERT_TRUE(road.Start(roads::StagedLink(), &error)) << error << road.session->ErrorOutput();
  Step("ready");
  // The version list answered with newer firmware: the notice offers it.
  ASSERT_TRUE(road.session->WaitFor("UpdateNow Button", firmwareroad::Shown, firmwareroad::kRoadWaitMs))
      << road.session->ErrorOutput();
  ASSERT_TRUE(road.session->WaitForIdle()) << "the notice's opening did not end";
  Step("notice");
  ASSERT_TRUE(road.ClickUntil("UpdateNow Button", "Ok Button")) << road.session->ErrorOutput();
  ASSERT_TRUE(road.session->WaitForIdle()) << "the precautions did not slide in";
  Step("precautions");
  ASSERT_TRUE(road.Click("Ok Button"));
  // The checks pass (3.9 V, room enough): the transfer popup downloads,
  // checks, unpacks and copies, then shows its end screen.
  ASSERT_TRUE(road.session->WaitFor(firmwareroad::kPopupButton, firmwareroad::Shown, firmwareroad::kRoadWaitMs))
      << road.session->ErrorOutput();
  Step("install");
  ASSERT_TRUE(road.WaitForEndScreen()) << road.session->ErrorOutput();
  ASSERT_TRUE(road.session->WaitForIdle()) << "the end screen did not settle";
  Step("end-screen");
  road.ExpectOnBothVolumes(entries);
  ASSERT_TRUE(road.Click(firmwareroad::kPopupButton));
  EXPECT_TRUE(road.WaitForNines(1)) << firmwareroad::Road::Nines(*road.right) << " and "
                                    << firmwareroad::Road::Nines(*road.left);
  for (int i = 0; i < 250 && std::filesystem::exists(road.ProductFolder()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(std::filesystem::exists(road.ProductFolder()));
  Step("restarted");
}

}  // namespace
