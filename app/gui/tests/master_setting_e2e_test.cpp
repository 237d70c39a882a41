// The main earbud chosen in the real program against a simulated pair: the
// right earbud is main, the window menu's "Device settings" opens the
// popup, Left is chosen and confirmed. The right earbud is told to become
// sub before the left one is told to become main; once the success message
// has closed, each earbud is restarted with "9999". Screenshots of the popup
// and of the message are saved.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "AppGuiSupport.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

// The pair comes up in seconds with the program's shortened waits; a loaded
// machine gets generous bounds.
constexpr int kMasterWaitMs = 45000;
constexpr const char* kMasterRightBt = "00:11:22:33:44:55";
constexpr const char* kMasterLeftBt = "00:11:22:33:44:66";

bool MasterShown(const WidgetState& w) { return w.found && w.visible; }

// When `bud` first received `line`; false when it never did.
bool FirstReceived(const earbudsim::SimulatedEarbud& bud, const std::string& line,
                   std::chrono::steady_clock::time_point* at) {
  for (const earbudsim::ReceivedCommand& c : bud.Received()) {
    if (c.line == line) {
      *at = c.at;
      return true;
    }
  }
  return false;
}

class MasterSettingE2eTest : public appgui::DisplayTest {
 protected:
  void TearDown() override {
    // The program goes before the earbuds it holds open.
    session.reset();
    right.reset();
    left.reset();
  }

  void ClickCentre(const std::string& path) {
    const WidgetState w = session->Find(path);
    ASSERT_TRUE(w.found) << path;
    input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
  }
  // Waits until `bud` received `line`, or the time is up.
  bool WaitForLine(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMasterWaitMs);
    while (appgui::ReceivedCount(bud, line) == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return appgui::ReceivedCount(bud, line) > 0;
  }
  void Screenshot(const std::string& name) {
    // The popup's opening transition ends first.
    ASSERT_TRUE(session->WaitForIdle()) << "the program did not settle";
    const WidgetState panel = session->Find("MainPanel");
    ASSERT_TRUE(panel.found);
    appgui::SaveScreen(panel.rect, name);
  }

  std::unique_ptr<earbudsim::SimulatedEarbud> right;
  std::unique_ptr<earbudsim::SimulatedEarbud> left;
  std::unique_ptr<ProgramSession> session;
};

TEST_F(MasterSettingE2eTest, ChoosingLeftTellsTheRightEarbudFirstThenRestartsBoth) {
  right = std::make_unique<earbudsim::SimulatedEarbud>(
      earbudsim::PairIdentity("MSTR", "MAIN", "RIGHT", kMasterRightBt, kMasterLeftBt));
  left = std::make_unique<earbudsim::SimulatedEarbud>(
      earbudsim::PairIdentity("MSTL", "SUB", "LEFT", kMasterLeftBt, kMasterRightBt));
  ASSERT_TRUE(right->Start());
  ASSERT_TRUE(left->Start());

  session = std::make_unique<ProgramSession>();
  const std::string announce = session->Folder() + "/announce";
  std::filesystem::create_directories(announce);
  std::string error;
  ASSERT_TRUE(appgui::StartWithSimulatedEarbuds(*session, announce, &error)) << error;

  // The right earbud is ready first, so it is the first of the pair: the
  // one whose record decides and which is told first.
  appgui::AnnounceEarbud(announce, *right);
  ASSERT_TRUE(session->WaitFor(
      "Connecting View/Des label", [](const WidgetState& w) { return MasterShown(w) && !w.text.empty(); },
      kMasterWaitMs))
      << session->ErrorOutput();
  appgui::AnnounceEarbud(announce, *left);
  ASSERT_TRUE(session->WaitFor("Main View/Music View", MasterShown, kMasterWaitMs)) << session->ErrorOutput();

  // Window menu, "Device settings" (the first row, enabled with the pair).
  ClickCentre("MenuButton_");
  const auto openEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMasterWaitMs);
  while (session->Probe("menu").rfind("Device settings:1|", 0) != 0 && std::chrono::steady_clock::now() < openEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(session->Probe("menu").rfind("Device settings:1|", 0), 0u) << session->Probe("menu");
  const WidgetState rows = session->Find("Panel/MenuItemPanel");
  ASSERT_TRUE(rows.found);
  // The menu's zoom keeps clicks out for a moment; a click that came too
  // early leaves the menu open and is repeated.
  const auto menuEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (session->Probe("commands").find("605") == std::string::npos && std::chrono::steady_clock::now() < menuEnd) {
    input.Click(static_cast<int>(rows.rect.left + 40), static_cast<int>(rows.rect.top + 15));
    session->WaitForProbe("commands", "605", 500);
  }
  ASSERT_EQ(session->Probe("commands"), "605");

  ASSERT_TRUE(session->WaitFor("InfoView Panel/Left", MasterShown, kMasterWaitMs)) << session->ErrorOutput();
  Screenshot("master-setting-popup-en-US");
  ClickCentre("InfoView Panel/Left");
  session->Request("ping");  // the click is taken in before the confirm
  Screenshot("master-setting-left-chosen-en-US");
  ASSERT_EQ(appgui::ReceivedCount(*right, "0141") + appgui::ReceivedCount(*left, "0140"), 0u)
      << "nothing is sent before the choice is confirmed";
  ClickCentre("SMessageButtonPanel/Confirm");

  // The right earbud becomes sub before the left one becomes main.
  ASSERT_TRUE(WaitForLine(*right, "0141")) << session->ErrorOutput();
  ASSERT_TRUE(WaitForLine(*left, "0140")) << session->ErrorOutput();
  std::chrono::steady_clock::time_point sub, becameMain;
  ASSERT_TRUE(FirstReceived(*right, "0141", &sub));
  ASSERT_TRUE(FirstReceived(*left, "0140", &becameMain));
  EXPECT_LT(sub, becameMain) << "the right earbud is told first";
  EXPECT_EQ(right->State().role, "SUB");
  EXPECT_EQ(left->State().role, "MAIN");

  // The success message, over the window the popup has left.
  ASSERT_TRUE(session->WaitFor("InfoView Panel", [](const WidgetState& w) { return !MasterShown(w); }, kMasterWaitMs));
  ASSERT_TRUE(session->WaitFor("SMessageButtonPanel/Confirm", MasterShown, kMasterWaitMs)) << session->ErrorOutput();
  EXPECT_EQ(appgui::ReceivedCount(*right, "9999") + appgui::ReceivedCount(*left, "9999"), 0u)
      << "the earbuds restart only once the message has closed";
  Screenshot("master-setting-success-en-US");
  ClickCentre("SMessageButtonPanel/Confirm");

  ASSERT_TRUE(WaitForLine(*right, "9999")) << session->ErrorOutput();
  ASSERT_TRUE(WaitForLine(*left, "9999")) << session->ErrorOutput();
  EXPECT_EQ(appgui::ReceivedCount(*right, "9999"), 1u);
  EXPECT_EQ(appgui::ReceivedCount(*left, "9999"), 1u);
  // Each earbud got its own command only, once.
  EXPECT_EQ(appgui::ReceivedCount(*right, "0141"), 1u);
  EXPECT_EQ(appgui::ReceivedCount(*left, "0140"), 1u);
  EXPECT_EQ(appgui::ReceivedCount(*right, "0140") + appgui::ReceivedCount(*left, "0141"), 0u);
  EXPECT_EQ(session->Request("ping"), "ok");
}

}  // namespace
