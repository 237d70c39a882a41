// The firmware update end to end: the real program with the simulated pair
// and the local web service offering newer firmware. Accepted, the package
// is downloaded, checked, unpacked and copied to both volume roots; the
// end screen's OK restarts each earbud once and removes the product folder.
// A package whose name does not spell its checksum, a battery at 3.5 V and
// a download reset part-way (then OK on the retry question) are the
// variants. Screenshots go to the build's screenshot folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FirmwareRoadSteps.h"

namespace {

using firmwareroad::Entries;
using firmwareroad::Road;

Entries FirmwareE2eEntries() {
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return {{"T700_firmware.bin", body}, {"T700_boot.cfg", "boot=2\n"}};
}

class FirmwareInstallE2eTest : public appgui::DisplayTest {};

// Offer, Update, Confirm: the package reaches both volume roots byte for
// byte and the popup shows its end screen.
TEST_F(FirmwareInstallE2eTest, AnAcceptedUpdateReachesBothEarbuds) {
  const Entries entries = FirmwareE2eEntries();
  Road road;
  road.Serve(entries);
  std::string error;
  ASSERT_TRUE(road.Start(&error)) << error << road.session->ErrorOutput();
  ASSERT_TRUE(road.session->WaitFor("UpdateNow Button", firmwareroad::Shown, firmwareroad::kRoadWaitMs))
      << road.session->ErrorOutput();
  road.Screenshot("MainPanel", "firmware-notice-en-US");
  ASSERT_TRUE(road.AcceptOffer()) << road.session->ErrorOutput();
  ASSERT_TRUE(road.WaitForEndScreen()) << road.session->ErrorOutput();
  road.Screenshot("MainPanel", "firmware-install-complete-en-US");
  road.ExpectOnBothVolumes(entries);
}

// The end screen's OK: "9999" once on each earbud, the product folder gone.
TEST_F(FirmwareInstallE2eTest, OkOnTheEndScreenRestartsEachEarbudOnce) {
  const Entries entries = FirmwareE2eEntries();
  Road road;
  road.Serve(entries);
  std::string error;
  ASSERT_TRUE(road.Start(&error)) << error << road.session->ErrorOutput();
  ASSERT_TRUE(road.AcceptOffer()) << road.session->ErrorOutput();
  ASSERT_TRUE(road.WaitForEndScreen()) << road.session->ErrorOutput();
  ASSERT_TRUE(road.Click(firmwareroad::kPopupButton));
  EXPECT_TRUE(road.WaitForNines(1)) << Road::Nines(*road.right) << " and " << Road::Nines(*road.left);
  // The folder goes after the restarts: a loaded machine may
  // take a while, so the wait is generous and ends as soon as it is gone.
  for (int i = 0; i < 3000 && std::filesystem::exists(road.ProductFolder()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(std::filesystem::exists(road.ProductFolder()));
}

// Each variant ends with one message box (its button pressed: a notice's
// Confirm, the retry question's OK); whether the install then goes on to
// the end screen says the last column.
TEST_F(FirmwareInstallE2eTest, VariantsOfTheRoad) {
  struct Case {
    const char* what;
    const char* battery;
    const char* name;   // another package name, or ""
    const char* fault;  // a one-time fault of the package, or ""
    const char* button;
    bool installs;
  };
  const Case cases[] = {
      {"a name that does not spell the checksum", "3.9V", "T700_0123_ABZZ.tar", "", "SMessageButtonPanel/Confirm",
       false},
      {"a battery at 3.5 V", "3.5V", "", "", "SMessageButtonPanel/Confirm", false},
      {"a reset mid-body, then OK on the retry question", "3.9V", "", "reset:150000", "SMessageButtonPanel/OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Entries entries = FirmwareE2eEntries();
    Road road(c.battery);
    road.Serve(entries, c.name, c.fault);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error << road.session->ErrorOutput();
    ASSERT_TRUE(road.AcceptOffer()) << road.session->ErrorOutput();
    ASSERT_TRUE(road.session->WaitFor(c.button, firmwareroad::Shown, firmwareroad::kRoadWaitMs))
        << road.session->ErrorOutput();
    road.Screenshot("MainPanel", std::string("firmware-variant-message-") + c.battery + "-" +
                                               (c.fault[0] != '\0' ? "reset" : c.name[0] != '\0' ? "name" : "level"));
    ASSERT_TRUE(road.Click(c.button));
    if (c.installs) {
      ASSERT_TRUE(road.WaitForEndScreen()) << road.session->ErrorOutput();
      road.ExpectOnBothVolumes(entries);
      ASSERT_TRUE(road.Click(firmwareroad::kPopupButton));
      EXPECT_TRUE(road.WaitForNines(1));
    } else {
      EXPECT_TRUE(road.WaitForNines(0));
      road.ExpectOnNoVolume(entries);
    }
  }
}

}  // namespace
