// The firmware road's popups on a starved machine: two cores kept busy,
// the firmware notice opened fifty times in a row, and the warning panel,
// the retry question and the transfer popup's end screen opened in their
// turn. Each time the popup's button must be on the X server's screen as
// its frame paints it, and take a real click.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <unistd.h>

#include "FirmwareRoadSteps.h"
#include "PopupOnScreen.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace firmwarepopupsload {

using firmwareroad::Entries;
using firmwareroad::Road;

bool Shown(const guitest::WidgetState& w) { return firmwareroad::Shown(w); }

constexpr const char* kNotice = "FirmwareUpgradePanel/UpdateNow Button";
constexpr const char* kLater = "FirmwareUpgradePanel/UpdateLater Button";
constexpr const char* kWarningOk = "FirmwareUpgradeWarningPanel/Ok Button";
constexpr const char* kWarningCancel = "FirmwareUpgradeWarningPanel/Cancel Button";
constexpr const char* kOfferButton = "FirmwareUpgrad Button";
// Generous: a starved program draws late, but it draws.
constexpr int kOnScreenMs = 20000;
// The busy processes end by themselves after this, whatever the test does.
constexpr unsigned kLoadLimitSeconds = 900;
// Under AddressSanitizer every frame costs several times as much: fewer
// openings look for memory faults, the release build for the race.
#if defined(OLVO_SANITIZE_ADDRESS)
constexpr int kOpenings = 10;
#else
constexpr int kOpenings = 50;
#endif

bool ShownEnabled(const guitest::WidgetState& w) { return Shown(w) && w.enabled; }

class FirmwarePopupsLoadTest : public appgui::DisplayTest {
 protected:
  // Before the X server and the program start, so that they share the two
  // cores with the busy processes.
  static void SetUpTestSuite() { popupscreen::KeepToTwoCores(); }
  // Clicks the middle of the widget at `path` for real once the program is
  // idle, and again while `taken` does not follow: a click during an
  // opening transition is not taken, and the screen can match the frame's
  // picture a few frames before the transition ends. The pointer then
  // leaves, so no hover stays on the next popup. Once the widget has gone
  // the click was taken, and what follows is awaited however late it comes
  // (a popup closes on a timer of its own after its question's answer,
  // while the program counts as idle).
  bool ClickUntil(Road& road, const std::string& path, const std::function<bool()>& taken) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!road.session->WaitForIdle()) return taken();
      const guitest::WidgetState w = road.session->Find(path);
      if (!Shown(w)) return Eventually(taken);
      road.input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                       static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
      road.input.MoveTo(0, 0);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(attempt < 4 ? 3 : 20);
      while (std::chrono::steady_clock::now() < end) {
        if (taken()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return taken();
  }
  static bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(firmwareroad::kRoadWaitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool Gone(Road& road, const std::string& path) { return !Shown(road.session->Find(path)); }
  // The popup's button on the screen; when it is not, a screenshot of the
  // whole screen and the picture the popup's frame paints of itself, side
  // by side in the screenshot folder.
  bool OnScreen(Road& road, const std::string& path, const std::string& what) {
    std::string why;
    if (!road.session->WaitFor(path, ShownEnabled, firmwareroad::kRoadWaitMs)) {
      ADD_FAILURE() << what << ": the driver never showed " << path;
      return false;
    }
    if (popupscreen::WaitOnScreen(*road.session, path, kOnScreenMs, &why)) return true;
    // Named by the process: runs side by side share the folder.
    const std::string tag = "not-on-screen-" + std::to_string(::getpid());
    appgui::SaveScreen(SRect(0, 0, 1280, 1024), tag);
    const std::string own = guitest::ScreenshotDir() + "/" + tag + "-frame.png";
    ADD_FAILURE() << what << ": not on the screen: " << why << "; windows: " << road.session->Request("windows")
                  << "; the frame's own picture (" << road.session->Request("png\t" + path + "\t" + own)
                  << "): " << own;
    ADD_FAILURE() << road.session->ErrorOutput();
    return false;
  }
  // Opens the notice again from the device information's Update button,
  // once the last popup has gone and the main window takes clicks.
  bool OpenNoticeAgain(Road& road) {
    if (!road.session->WaitForProbe("frame-animating", "0", firmwareroad::kRoadWaitMs)) {
      ADD_FAILURE() << "the main window never ended its dim";
      return false;
    }
    if (!road.session->WaitFor(kOfferButton, ShownEnabled, firmwareroad::kRoadWaitMs)) {
      ADD_FAILURE() << "the offer's button never showed";
      return false;
    }
    if (ClickUntil(road, kOfferButton, [&] { return Shown(road.session->Find(kNotice)); })) return true;
    ADD_FAILURE() << "the offer's button was not taken; idle: " << road.session->Request("idle");
    return false;
  }
  // The program offered a small package, with its music view shown.
  bool Start(Road& road) {
    road.Serve({{"T700_firmware.bin", std::string(4096, 'f')}, {"T700_boot.cfg", "boot=2\n"}});
    std::string error;
    const bool started = road.Start(&error);
    EXPECT_TRUE(started) << error << road.session->ErrorOutput();
    return started;
  }
};

// Fifty openings of the notice (ten under AddressSanitizer), each drawn and
// each closed by its Later button.
TEST_F(FirmwarePopupsLoadTest, TheNoticeIsDrawnEachOfFiftyTimes) {
  Road road;
  ASSERT_TRUE(Start(road));
  popupscreen::BusyCores busy(kLoadLimitSeconds);
  for (int opening = 1; opening <= kOpenings; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    if (opening > 1) {
      ASSERT_TRUE(OpenNoticeAgain(road)) << road.session->ErrorOutput();
    }
    ASSERT_TRUE(OnScreen(road, kLater, "the notice"));
    ASSERT_TRUE(ClickUntil(road, kLater, [&] { return Gone(road, kNotice); })) << "Later was not taken";
  }
}

// The other popups of the road, under the same load: the warning panel
// (its Cancel), the download's retry question (Cancel), and the transfer
// popup's end screen (OK, which restarts the earbuds).
TEST_F(FirmwarePopupsLoadTest, TheRoadsOtherPopupsAreDrawnAndTakeClicks) {
  Road road;
  ASSERT_TRUE(Start(road));
  popupscreen::BusyCores busy(kLoadLimitSeconds);
  ASSERT_TRUE(road.session->WaitFor(kNotice, ShownEnabled, firmwareroad::kRoadWaitMs));
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("warning panel " + std::to_string(round));
    if (round > 1) {
      ASSERT_TRUE(OpenNoticeAgain(road));
    }
    ASSERT_TRUE(OnScreen(road, kNotice, "the notice"));
    ASSERT_TRUE(ClickUntil(road, kNotice, [&] { return Shown(road.session->Find(kWarningOk)); }));
    ASSERT_TRUE(OnScreen(road, kWarningOk, "the warning panel"));
    ASSERT_TRUE(ClickUntil(road, kWarningCancel, [&] { return Gone(road, kWarningOk); }));
  }
  // The package fails once: the retry question over the transfer popup.
  road.pendingFault = "status:503";
  ASSERT_TRUE(road.ArmFault());
  ASSERT_TRUE(OpenNoticeAgain(road));
  ASSERT_TRUE(ClickUntil(road, kNotice, [&] { return Shown(road.session->Find(kWarningOk)); }));
  ASSERT_TRUE(ClickUntil(road, kWarningOk, [&] { return Gone(road, kWarningOk); }));
  ASSERT_TRUE(OnScreen(road, "SMessageButtonPanel/Cancel", "the retry question"));
  ASSERT_TRUE(ClickUntil(road, "SMessageButtonPanel/Cancel", [&] { return Gone(road, firmwareroad::kPopupButton); }));
  // Then the whole install, to the end screen and its OK.
  ASSERT_TRUE(OpenNoticeAgain(road));
  ASSERT_TRUE(ClickUntil(road, kNotice, [&] { return Shown(road.session->Find(kWarningOk)); }));
  ASSERT_TRUE(ClickUntil(road, kWarningOk, [&] { return Gone(road, kWarningOk); }));
  ASSERT_TRUE(road.WaitForEndScreen());
  ASSERT_TRUE(OnScreen(road, firmwareroad::kPopupButton, "the end screen"));
  ASSERT_TRUE(ClickUntil(road, firmwareroad::kPopupButton, [&] { return Gone(road, firmwareroad::kPopupButton); }));
  EXPECT_TRUE(road.WaitForNines(1));
}

}  // namespace firmwarepopupsload
