// The balance question end to end: the real program with a simulated pair
// whose main earbud holds five tracks the other lacks. After the listing the
// program asks to balance them; OK runs the transfer popup, which copies the
// tracks to the other earbud's volume byte for byte and closes. Screenshots
// of the question and of the music view afterwards.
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
  // same bytes.
  std::vector<std::string> TracksOnTheOther() const {
    std::vector<std::string> same;
    for (const std::string& name : tracks) {
      const fs::path copy = fs::path(left->VolumeDir()) / "music" / name;
      if (fs::exists(copy) &&
          BalanceFileBytes(copy) == BalanceFileBytes(fs::path(right->VolumeDir()) / "music" / name)) {
        same.push_back(name);
      }
    }
    return same;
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
  right = std::make_unique<earbudsim::SimulatedEarbud>(
      earbudsim::PairIdentity("BALR", "MAIN", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"));
  left = std::make_unique<earbudsim::SimulatedEarbud>(
      earbudsim::PairIdentity("BALL", "SUB", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55"));
  ASSERT_TRUE(right->Start());
  ASSERT_TRUE(left->Start());
  fs::create_directories(fs::path(right->VolumeDir()) / "music");
  fs::create_directories(fs::path(left->VolumeDir()) / "music");
  for (int i = 1; i <= 5; ++i) {
    tracks.push_back("balance" + std::to_string(i) + ".mp3");
    ASSERT_TRUE(earbudsim::WriteFile((fs::path(right->VolumeDir()) / "music" / tracks.back()).string(),
                                     earbudsim::MakeMp3("Balance " + std::to_string(i), "Tarn", 20 + i, 8 + i)));
  }

  session = std::make_unique<ProgramSession>();
  announce = session->Folder() + "/announce";
  fs::create_directories(announce);
  Announce(*right);
  Announce(*left);
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  session->Store().SetValue(key, L"LogLevel", olvo::RegValue::Number(1));
  session->Store().SetValue(key, L"Language", olvo::RegValue::Text(L"en-US"));
  std::string error;
  ASSERT_TRUE(session->Start(OLVO_NUVIK_PROGRAM, {}, &error, {{"OLVO_SIMULATED_EARBUDS", announce}})) << error;
  ASSERT_TRUE(session->WaitForDriver()) << session->ErrorOutput();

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

}  // namespace
