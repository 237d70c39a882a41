// The firmware offer held for the user's work, on the real program with the
// simulated pair and the local web service holding the firmware list until
// the test releases it: a list that comes while a delete runs under its own
// screen is offered once the delete is over, never over it; a list held for
// a transfer goes with an earbud pulled out during the transfer (no notice
// over the page of the missing earbud), and the pair's return brings
// exactly one notice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareRoadSteps.h"
#include "MusicRoadSteps.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace firmwareofferhold {

constexpr int kWaitMs = 90000;
constexpr const char* kNotice = "UpdateNow Button";
constexpr const char* kLater = "FirmwareUpgradePanel/UpdateLater Button";
constexpr int kStatusReady = 12;
const firmwareroad::Entries kPackage = {{"T700_main.bin", std::string(60000, 'm')}, {"T700_boot.cfg", "boot=2\n"}};

bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }
bool Gone(const guitest::WidgetState& w) { return !Shown(w); }

class FirmwareOfferHoldTest : public appgui::DisplayTest {
 protected:
  // Later on the notice, until it is gone; then, once the program has
  // settled and a while after, no second notice opens.
  void ExpectOneNoticeAndNoMore(firmwareroad::Road& road) {
    guitest::ProgramSession& s = *road.session;
    ASSERT_TRUE(road.Click(kLater)) << s.ErrorOutput();
    ASSERT_TRUE(s.WaitFor(kNotice, Gone, kWaitMs));
    ExpectNoNoticeFor(s, 3000);
  }
  // No notice opens while the program settles and `ms` more.
  void ExpectNoNoticeFor(guitest::ProgramSession& s, int ms) {
    ASSERT_TRUE(s.WaitForIdle());
    EXPECT_FALSE(s.WaitFor(kNotice, Shown, ms)) << "a notice opened";
  }
  static size_t MusicFiles(const earbudsim::SimulatedEarbud& bud) {
    return musicroad::VolumeFiles(bud.VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder).size();
  }
};

// The delete runs under its own screen, without a transfer popup: the list
// that comes meanwhile is held, and the notice opens only once the delete
// has emptied both earbuds; one notice.
TEST_F(FirmwareOfferHoldTest, AListThatComesDuringADeleteIsOfferedOnceTheDeleteIsOver) {
  firmwareroad::Road road;
  // Enough tracks that the delete is usually still at work when the list
  // comes, few enough that the program lists them before its request for
  // the held list is given up (30 s without a byte): under the address
  // sanitizer the listing is slow.
#ifdef OLVO_SANITIZE_ADDRESS
  constexpr int kTracks = 500;
#else
  constexpr int kTracks = 1500;
#endif
  firmwareroad::Entries tracks;
  for (int i = 0; i < kTracks; ++i) tracks.emplace_back("t" + std::to_string(i) + ".wav", "RIFF");
  std::string error;
  ASSERT_TRUE(road.StartWithTheListHeld(kPackage, tracks, &error)) << error << road.session->ErrorOutput();
  guitest::ProgramSession& s = *road.session;
  musicroad::MusicRoad music(input, &s);
  ASSERT_TRUE(music.WaitForRows(kTracks)) << s.Probe("music-rows");
  ASSERT_TRUE(s.WaitForProbe("music-shown", "1", kWaitMs));

  ASSERT_TRUE(music.AskToDeleteAll()) << s.Probe("music-rows");
  ASSERT_TRUE(music.Answer({musicroad::MusicRoad::kQuestionOk}));
  // The delete runs; the program takes the list up a second after it comes.
  ASSERT_TRUE(road.Post("/firmware-list-release", ""));
  // Until the notice opens: was the offer held meanwhile, and what did the
  // earbuds hold when it opened?
  bool held = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!Shown(s.Find(kNotice))) {
    ASSERT_LT(std::chrono::steady_clock::now(), end)
        << "no notice; held " << s.Probe("firmware-held") << ", list " << road.Get("/firmware-list-state") << "\n"
        << s.ErrorOutput();
    held = held || s.Probe("firmware-held") == "1";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(MusicFiles(*road.right), 0u) << "the notice opened while the delete was at work";
  EXPECT_EQ(MusicFiles(*road.left), 0u) << "the notice opened while the delete was at work";
  EXPECT_EQ(s.Probe("firmware-held"), "0");
  ExpectOneNoticeAndNoMore(road);
  EXPECT_TRUE(music.WaitForRows(0)) << s.Probe("music-rows");
  if (!held) std::fprintf(stderr, "note: the delete ended before the list came; only the order was checked\n");
}

// The list comes while a dropped file is copied: the offer is held. An
// earbud pulled out ends the transfer; the held offer goes with the pair
// (no notice over the page that asks for the missing earbud), and the
// earbud's return brings its own check and exactly one notice.
TEST_F(FirmwareOfferHoldTest, AnOfferHeldForATransferGoesWithAnUnplugAndTheReplugOffersOnce) {
  firmwareroad::Road road;
  std::string error;
  ASSERT_TRUE(road.StartWithTheListHeld(kPackage, {{"first.wav", "RIFF first"}}, &error))
      << error << road.session->ErrorOutput();
  guitest::ProgramSession& s = *road.session;
  musicroad::MusicRoad music(input, &s);
  ASSERT_TRUE(music.WaitForRows(1)) << s.Probe("music-rows");
  ASSERT_TRUE(s.WaitForProbe("music-shown", "1", kWaitMs));

  // Large files, so that the copy is still at work when the earbud goes.
  olvotest::TempFolder pc("offer-hold-pc");
  std::vector<std::string> large;
  for (int i = 0; i < 3; ++i) {
    large.push_back(pc.Path() + "/large" + std::to_string(i) + ".wav");
    ASSERT_TRUE(musicroad::WriteTone(large.back(), size_t{300} << 20, 400 + 50 * i));
  }
  ASSERT_EQ(music.DropOnTable(large), "ok\t1");
  ASSERT_TRUE(music.WaitForPopup()) << s.ErrorOutput();
  ASSERT_TRUE(road.Post("/firmware-list-release", ""));
  ASSERT_TRUE(s.WaitForProbe("firmware-held", "1", kWaitMs)) << s.ErrorOutput();
  EXPECT_FALSE(Shown(s.Find(kNotice))) << "the notice opened over the transfer";

  // The left earbud's cable is pulled.
  const std::string announced = s.Folder() + "/announce/" + road.left->State().serial + ".earbud";
  std::filesystem::remove(announced);
  road.left->Unplug();
  ASSERT_TRUE(s.WaitFor(musicroad::MusicRoad::kPopupPanel, Gone, kWaitMs)) << s.ErrorOutput();
  ASSERT_TRUE(s.WaitFor("Main View/Music View", Gone, kWaitMs)) << s.Probe("device-status");
  ExpectNoNoticeFor(s, 3000);
  EXPECT_EQ(s.Probe("firmware-held"), "0") << "the offer outlived the pair";

  // Plugged in again: the pair's own check, one notice.
  ASSERT_TRUE(road.left->Start());
  {
    std::ofstream(announced + ".tmp") << "vid=1A2B\npid=3C4D\nserial=" << road.left->State().serial
                                      << "\ntty=" << road.left->TtyPath() << "\nvolume=" << road.left->VolumeDir()
                                      << "\n";
  }
  std::filesystem::rename(announced + ".tmp", announced);
  ASSERT_TRUE(s.WaitForProbe("device-status", std::to_string(kStatusReady), kWaitMs)) << s.Probe("device-status");
  ASSERT_TRUE(s.WaitFor(kNotice, Shown, kWaitMs)) << s.ErrorOutput();
  ExpectOneNoticeAndNoMore(road);
}

}  // namespace firmwareofferhold
