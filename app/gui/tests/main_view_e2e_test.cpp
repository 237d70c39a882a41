// The real program with simulated earbuds announced to it: the main view
// follows the earbuds from the welcome view through the connecting view to
// the music view and back, shows the failure view's pages, and asks to
// recover a pair whose roles disagree. A screenshot of each view is saved
// in en-US, ar-AE and ko-KR.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "AppGuiSupport.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using earbudsim::Reply;
using guitest::ProgramSession;
using guitest::WidgetState;

constexpr const char* kMainViewProgram = OLVO_NUVIK_PROGRAM;
// Earbuds come up in seconds with the program's shortened waits; a loaded
// machine gets generous bounds.
constexpr int kEarbudWaitMs = 45000;
constexpr const char* kRightBt = "00:11:22:33:44:55";
constexpr const char* kLeftBt = "00:11:22:33:44:66";

earbudsim::Identity E2eBud(const char* serial, const char* role, const char* side, const char* bt, const char* peer) {
  return earbudsim::PairIdentity(serial, role, side, bt, peer);
}

bool Shown(const WidgetState& w) { return w.found && w.visible; }

size_t CountLines(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
  return appgui::ReceivedCount(bud, line);
}

class MainViewE2eTest : public appgui::DisplayTest {
 protected:
  void TearDown() override {
    // The program goes before the earbuds it holds open.
    session.reset();
    buds.clear();
  }

  // The program in `language`, watching the announce folder, with
  // `present` plugged in before it starts.
  void Start(const std::wstring& language, const std::vector<earbudsim::SimulatedEarbud*>& present = {}) {
    session = std::make_unique<ProgramSession>();
    announce = session->Folder() + "/announce";
    std::filesystem::create_directories(announce);
    for (const earbudsim::SimulatedEarbud* bud : present) Announce(*bud);
    const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
    session->Store().SetValue(key, L"LogLevel", olvo::RegValue::Number(1));
    session->Store().SetValue(key, L"Language", olvo::RegValue::Text(language));
    std::string error;
    ASSERT_TRUE(session->Start(kMainViewProgram, {}, &error, {{"OLVO_SIMULATED_EARBUDS", announce}})) << error;
    ASSERT_TRUE(session->WaitForDriver()) << session->ErrorOutput();
    ASSERT_TRUE(session->WaitFor("MainPanel", Shown)) << session->ErrorOutput();
  }
  // A simulated earbud answering on its terminal, not plugged in yet.
  earbudsim::SimulatedEarbud& Bud(const earbudsim::Identity& id) {
    buds.push_back(std::make_unique<earbudsim::SimulatedEarbud>(id));
    EXPECT_TRUE(buds.back()->Start());
    return *buds.back();
  }
  void Plug(earbudsim::SimulatedEarbud& bud) { Announce(bud); }
  void Announce(const earbudsim::SimulatedEarbud& bud) { appgui::AnnounceEarbud(announce, bud); }
  void Unplug(earbudsim::SimulatedEarbud& bud) {
    bud.Unplug();
    std::filesystem::remove(announce + "/" + bud.State().serial + ".earbud");
  }
  // Waits until the main view shows `view` (a child's name) and only it.
  bool WaitForView(const std::string& view) {
    const bool shown = session->WaitFor("Main View/" + view, Shown, kEarbudWaitMs);
    for (const char* other : {"Dummy View", "Connecting View", "Fail View", "Music View"}) {
      if (view == other) continue;
      if (!session->WaitFor("Main View/" + std::string(other), [](const WidgetState& w) { return !Shown(w); },
                            kEarbudWaitMs)) {
        ADD_FAILURE() << other << " is still shown beside " << view;
      }
    }
    return shown;
  }
  std::string LabelText() { return session->Find("Connecting View/Des label").text; }
  // The main window as the screen shows it, once the view's slide is over.
  void Screenshot(const std::string& name) {
    ASSERT_TRUE(session->WaitForIdle()) << "the program did not settle";
    const WidgetState panel = session->Find("MainPanel");
    ASSERT_TRUE(panel.found);
    appgui::SaveScreen(panel.rect, name);
  }

  std::vector<std::unique_ptr<earbudsim::SimulatedEarbud>> buds;
  std::unique_ptr<ProgramSession> session;
  std::string announce;
};

class MainViewLanguageTest : public MainViewE2eTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::wstring Language() const {
    const std::string l = GetParam();
    return std::wstring(l.begin(), l.end());
  }
  std::string Shot(const char* view) const {
    std::string l = GetParam();
    return std::string("main-view-") + view + "-" + l;
  }
};

TEST_P(MainViewLanguageTest, TheViewsFollowTheEarbuds) {
  earbudsim::SimulatedEarbud& right = Bud(E2eBud("E2ER", "MAIN", "RIGHT", kRightBt, kLeftBt));
  earbudsim::SimulatedEarbud& left = Bud(E2eBud("E2EL", "SUB", "LEFT", kLeftBt, kRightBt));
  Start(Language());
  ASSERT_TRUE(WaitForView("Dummy View")) << session->ErrorOutput();
  Screenshot(Shot("home"));

  // One earbud: the connecting text, then (the second one does not follow)
  // the one-side text.
  Plug(right);
  // The text is set with status 1, a few seconds before the one-side text.
  std::string connecting;
  ASSERT_TRUE(session->WaitFor(
      "Connecting View/Des label",
      [&](const WidgetState& w) {
        connecting = w.text;
        return !w.text.empty();
      },
      kEarbudWaitMs))
      << session->ErrorOutput();
  ASSERT_TRUE(WaitForView("Connecting View")) << session->ErrorOutput();
  if (Language() == L"en-US") {
    EXPECT_EQ(connecting, "Connecting your device...");
  }
  Screenshot(Shot("connecting"));
  ASSERT_TRUE(session->WaitFor("Connecting View/Des label", [&](const WidgetState& w) { return w.text != connecting; },
                               kEarbudWaitMs));
  if (Language() == L"en-US") {
    EXPECT_EQ(LabelText(),
              "One side of your Olvo\u00A0Nuvik  is connected. Check that both sides of your Olvo\u00A0Nuvik is inserted.");
  }
  Screenshot(Shot("one-side"));

  // Both: the music view.
  Plug(left);
  ASSERT_TRUE(WaitForView("Music View")) << session->ErrorOutput();
  Screenshot(Shot("music"));

  // Unplugged: the welcome view again.
  Unplug(left);
  ASSERT_TRUE(WaitForView("Dummy View")) << session->ErrorOutput();
  Unplug(right);

  // An earbud silent while it is identified: the failure view's first page.
  earbudsim::SimulatedEarbud& silent = Bud(E2eBud("E2ES", "MAIN", "RIGHT", kRightBt, kLeftBt));
  silent.SetReply("0006", Reply::Silence());
  Plug(silent);
  ASSERT_TRUE(WaitForView("Fail View")) << session->ErrorOutput();
  EXPECT_TRUE(session->WaitFor("Fail View/FailView View", Shown));
  EXPECT_FALSE(Shown(session->Find("Fail View/FailView NOT MTP View")));
  Screenshot(Shot("fail-connection"));
}

TEST_P(MainViewLanguageTest, ThreeEarbudsAtTheStartShowTheSeveralDevicesPage) {
  earbudsim::SimulatedEarbud& a = Bud(E2eBud("E2EA", "MAIN", "RIGHT", kRightBt, kLeftBt));
  earbudsim::SimulatedEarbud& b = Bud(E2eBud("E2EB", "SUB", "LEFT", kLeftBt, kRightBt));
  earbudsim::SimulatedEarbud& c = Bud(E2eBud("E2EC", "SUB", "LEFT", "00:11:22:33:44:77", kRightBt));
  Start(Language(), {&a, &b, &c});
  ASSERT_TRUE(WaitForView("Fail View")) << session->ErrorOutput();
  EXPECT_TRUE(session->WaitFor("Fail View/FailView NOT MTP View", Shown));
  EXPECT_FALSE(Shown(session->Find("Fail View/FailView View")));
  Screenshot(Shot("fail-several"));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainViewLanguageTest, ::testing::Values("en-US", "ar-AE", "ko-KR"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name[2] = '_';
                           return name;
                         });

TEST_F(MainViewE2eTest, BothEarbudsMainAskToRecoverAndOkRestartsBoth) {
  earbudsim::SimulatedEarbud& right = Bud(E2eBud("E2ER", "MAIN", "RIGHT", kRightBt, kLeftBt));
  earbudsim::SimulatedEarbud& left = Bud(E2eBud("E2EL", "MAIN", "LEFT", kLeftBt, kRightBt));
  // The left earbud takes its time over the role command it gets.
  left.SetReply("0141", Reply::Value("").After(3000).Times(1));
  Start(L"en-US");
  Plug(right);
  Plug(left);
  ASSERT_TRUE(session->WaitFor("SMessageButtonPanel/OK", Shown, kEarbudWaitMs)) << session->ErrorOutput();
  Screenshot("main-view-recover-prompt-en-US");
  const WidgetState ok = session->Find("SMessageButtonPanel/OK");
  input.Click(static_cast<int>(std::floor(ok.rect.left + ok.rect.Width() / 2)),
              static_cast<int>(std::floor(ok.rect.top + ok.rect.Height() / 2)));
  // The role command is on its way while the window keeps answering.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEarbudWaitMs);
  while (CountLines(left, "0141") == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(CountLines(left, "0141"), 1u) << session->ErrorOutput();
  EXPECT_EQ(session->Request("ping"), "ok") << "the window answers while the earbud has not";
  while ((CountLines(left, "9999") == 0 || CountLines(right, "9999") == 0) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(CountLines(right, "9999"), 1u);
  EXPECT_EQ(CountLines(left, "9999"), 1u);
  EXPECT_EQ(CountLines(right, "0141") + CountLines(right, "0140"), 0u) << "the right earbud stays main";
}

}  // namespace
