// The balance question end to end: the real program with a simulated pair
// whose main earbud holds five tracks the other lacks. After the listing the
// program asks to balance them; OK runs the transfer popup, which copies the
// tracks to the other earbud's volume byte for byte and closes. Screenshots
// of the question and of the music view afterwards. An other earbud with no
// music folder at all is asked for too, after the listing and from the
// window menu, and the balance makes its folder.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppGuiSupport.h"
#include "earbudsim/Mp3Writer.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;
using guitest::WidgetState;

constexpr int kBalanceWaitMs = 60000;

bool BalanceShown(const WidgetState& w) { return w.found && w.visible; }

std::string BalanceFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BalanceE2eTest : public appgui::DisplayTest {
 protected:
  void TearDown() override {
    session.reset();  // the program goes before the earbuds it holds open
    right.reset();
    left.reset();
  }
  // Tells the program's simulated device source that `bud` is plugged in.
  void Announce(const earbudsim::SimulatedEarbud& bud) {
    const std::string final = announce + "/" + bud.State().serial + ".earbud";
    {
      std::ofstream out(final + ".tmp");
      out << "vid=1A2B\npid=3C4D\nserial=" << bud.State().serial << "\ntty=" << bud.TtyPath()
          << "\nvolume=" << bud.VolumeDir() << "\n";
    }
    fs::rename(final + ".tmp", final);
  }
  // The tracks on the main earbud that the other earbud holds with the
  // same bytes (by default the right earbud is the main one).
  std::vector<std::string> TracksOnTheOther() const { return TracksOn(*right, *left); }
  std::vector<std::string> TracksOn(const earbudsim::SimulatedEarbud& main,
                                    const earbudsim::SimulatedEarbud& other) const {
    std::vector<std::string> same;
    for (const std::string& name : tracks) {
      const fs::path copy = fs::path(other.VolumeDir()) / "music" / name;
      if (fs::exists(copy) &&
          BalanceFileBytes(copy) == BalanceFileBytes(fs::path(main.VolumeDir()) / "music" / name)) {
        same.push_back(name);
      }
    }
    return same;
  }
  // The pair, with the main earbud on the right or the left, and the
  // program started with both plugged in; the main earbud holds `count`
  // tracks in its music folder.
  void StartPair(bool rightMain, int count) {
    right = std::make_unique<earbudsim::SimulatedEarbud>(earbudsim::PairIdentity(
        "BALR", rightMain ? "MAIN" : "SUB", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"));
    left = std::make_unique<earbudsim::SimulatedEarbud>(earbudsim::PairIdentity(
        "BALL", rightMain ? "SUB" : "MAIN", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55"));
    ASSERT_TRUE(right->Start());
    ASSERT_TRUE(left->Start());
    const fs::path mainMusic = fs::path((rightMain ? right : left)->VolumeDir()) / "music";
    fs::create_directories(mainMusic);
    for (int i = 1; i <= count; ++i) {
      tracks.push_back("balance" + std::to_string(i) + ".mp3");
      ASSERT_TRUE(earbudsim::WriteFile((mainMusic / tracks.back()).string(),
                                       earbudsim::MakeMp3("Balance " + std::to_string(i), "Tarn", 20 + i, 8 + i)));
    }
    session = std::make_unique<ProgramSession>();
    announce = session->Folder() + "/announce";
    fs::create_directories(announce);
    Announce(*right);
    Announce(*left);
    std::string error;
    ASSERT_TRUE(appgui::StartWithSimulatedEarbuds(*session, announce, &error)) << error;
  }
  // Answers the question with `button`: clicked again while a click that
  // came during its fade-in was not taken.
  bool AnswerQuestion(const std::string& button) {
    const std::string path = "SMessageButtonPanel/" + button;
    if (!session->WaitFor(path, BalanceShown, kBalanceWaitMs)) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      Click(session->Find(path));
      if (session->WaitFor(path, [](const WidgetState& w) { return !w.found; }, 3000)) return true;
    }
    return false;
  }
  // The window menu's "Balance earbud data" (its third row, below two rows
  // of 30 and their separators of 1), once it is enabled.
  void ChooseBalanceFromTheMenu() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBalanceWaitMs);
    while (session->Probe("menu").find("Balance earbud data:1") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      if (session->Probe("menu") == "closed") Click(session->Find("MenuButton_"));
      session->WaitFor("Panel/MenuItemPanel", BalanceShown, 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(session->Probe("menu").find("Balance earbud data:1"), std::string::npos) << session->Probe("menu");
    const WidgetState rows = session->Find("Panel/MenuItemPanel");
    ASSERT_TRUE(rows.found);
    // The menu's zoom keeps clicks out for a moment; a click that came too
    // early leaves the menu open and is repeated.
    const auto menuEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session->Probe("commands").find("608") == std::string::npos && std::chrono::steady_clock::now() < menuEnd) {
      input.Click(static_cast<int>(rows.rect.left + 40), static_cast<int>(rows.rect.top + 2 * 31 + 15));
      session->WaitForProbe("commands", "608", 500);
    }
    ASSERT_NE(session->Probe("commands").find("608"), std::string::npos) << session->Probe("commands");
  }
  void Click(const WidgetState& w) {
    input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
  }
  void Screenshot(const std::string& name) {
    ASSERT_TRUE(session->WaitForIdle()) << "the program did not settle";
    const WidgetState panel = session->Find("MainPanel");
    ASSERT_TRUE(panel.found);
    appgui::SaveScreen(panel.rect, name);
  }

  std::unique_ptr<earbudsim::SimulatedEarbud> right, left;
  std::unique_ptr<ProgramSession> session;
  std::string announce;
  std::vector<std::string> tracks;
};

TEST_F(BalanceE2eTest, OkOnTheQuestionCopiesTheMainEarbudsTracksToTheOther) {
  ASSERT_NO_FATAL_FAILURE(StartPair(true, 5));

  // The question, once the listing has ended.
  ASSERT_TRUE(session->WaitFor("SMessageButtonPanel/OK", BalanceShown, kBalanceWaitMs)) << session->ErrorOutput();
  EXPECT_TRUE(BalanceShown(session->Find("SMessageButtonPanel/Cancel")));
  EXPECT_TRUE(TracksOnTheOther().empty());
  Screenshot("balance-question-en-US");
  Click(session->Find("SMessageButtonPanel/OK"));

  // The transfer popup copies the tracks over and closes by itself.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBalanceWaitMs);
  while (TracksOnTheOther() != tracks && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(TracksOnTheOther(), tracks) << session->ErrorOutput();
  EXPECT_TRUE(session->WaitFor(
      "Transfer Main View Panel", [](const WidgetState& w) { return !BalanceShown(w); }, kBalanceWaitMs))
      << session->ErrorOutput();
  EXPECT_FALSE(BalanceShown(session->Find("SMessageButtonPanel/OK"))) << "asked once";
  EXPECT_EQ(session->Request("ping"), "ok");
  Screenshot("balance-done-en-US");
}

// A new or wiped other earbud, on either side, has no music folder at all:
// the question comes after the listing; declined, it comes again from the
// window menu's "Balance earbud data"; OK makes the folder "music" on the
// other earbud and lands the tracks in it.
TEST_F(BalanceE2eTest, AnOtherEarbudWithoutAMusicFolderIsAskedForAndBalanced) {
  for (const bool rightMain : {true, false}) {
    SCOPED_TRACE(rightMain ? "the left earbud has no music folder" : "the right earbud has no music folder");
    tracks.clear();
    ASSERT_NO_FATAL_FAILURE(StartPair(rightMain, 3));
    const earbudsim::SimulatedEarbud& main = rightMain ? *right : *left;
    const earbudsim::SimulatedEarbud& other = rightMain ? *left : *right;
    const fs::path otherMusic = fs::path(other.VolumeDir()) / "music";
    ASSERT_FALSE(fs::exists(otherMusic));

    ASSERT_TRUE(AnswerQuestion("Cancel")) << "no question after the listing\n" << session->ErrorOutput();
    EXPECT_FALSE(fs::exists(otherMusic)) << "declined: nothing is made";
    ASSERT_NO_FATAL_FAILURE(ChooseBalanceFromTheMenu());
    ASSERT_TRUE(AnswerQuestion("OK")) << "no question from the menu\n" << session->ErrorOutput();

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBalanceWaitMs);
    while (TracksOn(main, other) != tracks && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(TracksOn(main, other), tracks) << session->ErrorOutput();
    EXPECT_TRUE(fs::is_directory(otherMusic));
    EXPECT_TRUE(session->WaitFor(
        "Transfer Main View Panel", [](const WidgetState& w) { return !BalanceShown(w); }, kBalanceWaitMs))
        << session->ErrorOutput();
    EXPECT_EQ(session->Request("ping"), "ok");
    Screenshot(std::string("balance-no-folder-") + (rightMain ? "left" : "right") + "-en-US");
    TearDown();
  }
}

}  // namespace
