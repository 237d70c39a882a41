// The earbuds plugged in one after the other, as their user plugs them, on
// the staged install and a simulated pair: whichever earbud comes first,
// with or without the one-side page before the second, and when either
// earbud is pulled and plugged in again once the table is full, the table
// shows exactly the main earbud's tracks and the track count agrees. The
// other earbud holds tracks of its own that must never show.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MusicRoadSteps.h"
#include "RoadSupport.h"

namespace {

using guitest::WidgetState;
using musicroad::MusicRoad;

// The last question of an earbud's identification (its peer's id).
constexpr const char* kLastIdentification = "0048";

size_t Count(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : bud.ReceivedLines()) n += l == line ? 1 : 0;
  return n;
}

class PlugOrderRoadTest : public roads::RoadTest {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();  // the program goes before the earbuds it holds open
    road.reset();
  }

  earbudsim::SimulatedEarbud& Main() { return road->Right(); }
  earbudsim::SimulatedEarbud& Other() { return road->Left(); }
  guitest::ProgramSession& Session() { return road->Session(); }

  // A track that both earbuds hold, so that nothing is left to balance and
  // no question covers the table; the list of the main earbud's tracks
  // grows by one each time, so a table still showing an earlier listing
  // never passes for the new one.
  void AddSharedTrack(const std::string& name) {
    for (earbudsim::SimulatedEarbud* bud : road->Pair()) MusicRoad::PutTrack(*bud, name, "RIFF " + name);
    mainTracks.push_back(name);
    std::sort(mainTracks.begin(), mainTracks.end());
  }

  // Waits until the main view shows `view` (a child's name).
  bool WaitForView(const std::string& view) {
    return Session().WaitFor("Main View/" + view, roads::Shown, musicroad::kRoadWaitMs);
  }

  // Plugs `first` in and waits for the connecting view; with `oneSide`,
  // also for the one-side page (the second earbud did not follow in time),
  // otherwise only until `first` has been identified. Then plugs `second`
  // in.
  void PlugOneAfterTheOther(earbudsim::SimulatedEarbud& first, earbudsim::SimulatedEarbud& second, bool oneSide) {
    const size_t identified = Count(first, kLastIdentification);
    ASSERT_TRUE(road->Plug(first));
    ASSERT_TRUE(WaitForView("Connecting View")) << Session().ErrorOutput();
    if (oneSide) {
      ASSERT_TRUE(Session().WaitForProbe("device-status", "2", musicroad::kRoadWaitMs))
          << "no one-side status\n"
          << Session().ErrorOutput();
      ASSERT_TRUE(WaitForView("Connecting View")) << Session().ErrorOutput();
    } else {
      // The last question of the identification: the earbud is ready
      // moments later, well within the wait for the second one.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
      while (Count(first, kLastIdentification) == identified && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_GT(Count(first, kLastIdentification), identified) << Session().ErrorOutput();
    }
    Step(std::string(oneSide ? "one-side" : "first") + "-" + first.State().serial);
    ASSERT_TRUE(road->Plug(second));
  }

  // The table lists exactly the main earbud's tracks, the listing is over,
  // and the count text names their number.
  void ExpectMainTracks(const std::string& when) {
    SCOPED_TRACE(when);
    std::string expected;
    for (const std::string& name : mainTracks) expected += (expected.empty() ? "" : "|") + name;
    ASSERT_TRUE(WaitForView("Music View")) << Session().ErrorOutput();
    ASSERT_TRUE(Session().WaitForProbe("music-names", expected, musicroad::kRoadWaitMs))
        << "the table lists " << Session().Probe("music-names") << "\n"
        << Session().ErrorOutput();
    ASSERT_TRUE(Session().WaitFor(
        "Music View/Animation Control", [](const WidgetState& w) { return w.found && !w.visible; },
        musicroad::kRoadWaitMs));
    EXPECT_EQ(Session().Probe("music-names"), expected) << "after the listing ended";
    const std::string count = std::to_string(mainTracks.size()) + " ";
    EXPECT_TRUE(Session().WaitFor(
        "Music View/Number of Tracks label", [&](const WidgetState& w) { return w.text.rfind(count, 0) == 0; },
        musicroad::kRoadWaitMs))
        << "the count reads \"" << Session().Find("Music View/Number of Tracks label").text << "\"";
    EXPECT_TRUE(Session().WaitForProbe("music-shown", "1", musicroad::kRoadWaitMs));  // faded in, for the step's picture
    Step(when);
  }

  void UnplugAndWaitForWelcome(earbudsim::SimulatedEarbud& bud) {
    road->Unplug(bud);
    ASSERT_TRUE(WaitForView("Dummy View")) << Session().ErrorOutput();
  }

  std::unique_ptr<MusicRoad> road;
  std::vector<std::string> mainTracks;
};

TEST_F(PlugOrderRoadTest, EveryPlugOrderShowsTheMainEarbudsTracks) {
  BeginRoad("plug-order");
  road = std::make_unique<MusicRoad>(input, &NewSession("program"));
  for (const char* name : {"b-both.wav", "d-both.wav", "a-both.wav"}) AddSharedTrack(name);
  for (const char* name : {"c-other-only.wav", "e-other-only.wav"}) {
    MusicRoad::PutTrack(Other(), name, std::string("RIFF ") + name);
  }
  std::string error;
  ASSERT_TRUE(road->Launch(roads::StagedLink(), &error)) << error;
  ASSERT_TRUE(WaitForView("Dummy View")) << Session().ErrorOutput();

  struct Order {
    const char* what;
    bool mainFirst;
    bool oneSide;
  };
  const Order orders[] = {
      {"main-first-one-side", true, true},
      {"other-first-one-side", false, true},
      {"main-first", true, false},
      {"other-first", false, false},
  };
  int added = 0;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    AddSharedTrack("f-added-" + std::to_string(++added) + ".wav");
    earbudsim::SimulatedEarbud& first = order.mainFirst ? Main() : Other();
    earbudsim::SimulatedEarbud& second = order.mainFirst ? Other() : Main();
    ASSERT_NO_FATAL_FAILURE(PlugOneAfterTheOther(first, second, order.oneSide));
    ASSERT_NO_FATAL_FAILURE(ExpectMainTracks(order.what));
    ASSERT_NO_FATAL_FAILURE(UnplugAndWaitForWelcome(second));
    ASSERT_NO_FATAL_FAILURE(UnplugAndWaitForWelcome(first));
  }

  // Once the table is full, either earbud pulled and plugged in again.
  ASSERT_NO_FATAL_FAILURE(PlugOneAfterTheOther(Main(), Other(), false));
  ASSERT_NO_FATAL_FAILURE(ExpectMainTracks("both"));
  for (earbudsim::SimulatedEarbud* bud : {&Main(), &Other()}) {
    const std::string what = std::string("replugged-") + (bud == &Main() ? "main" : "other");
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(UnplugAndWaitForWelcome(*bud));
    AddSharedTrack("g-" + what + ".wav");
    ASSERT_TRUE(road->Plug(*bud));
    ASSERT_NO_FATAL_FAILURE(ExpectMainTracks(what));
  }
}

}  // namespace
