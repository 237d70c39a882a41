// The music transfer as its user makes it, on the staged install and a
// simulated pair: files picked in the dock's open-files dialog and files
// dropped on the track table go through the transfer popup, lie
// byte-identical on both volumes and become rows once the popup closes;
// two of them are then deleted from both volumes and the table.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MusicRoadSteps.h"
#include "RoadSupport.h"

namespace {

using musicroad::MusicRoad;

class MusicRoadTest : public roads::RoadTest {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();  // the program goes before the earbuds it holds open
    road.reset();
  }

  std::string Pc(const std::string& relative) { return pc.Path() + "/" + relative; }
  // Writes the tones `paths`, a few megabytes each, each of its own pitch.
  void WriteTones(const std::vector<std::string>& paths, int pitch) {
    for (const std::string& path : paths) ASSERT_TRUE(musicroad::WriteTone(path, size_t{3} << 20, pitch += 110));
  }
  // The popup comes and goes and the table then holds `rows` rows.
  void TransferRuns(const std::string& what, int rows) {
    ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
    Step(what + "-popup");
    ASSERT_TRUE(road->WaitForPopupEnd()) << road->Session().ErrorOutput();
    ASSERT_TRUE(road->WaitForRows(rows)) << road->Session().Probe("music-rows");
    Step(what + "-rows");
  }

  olvotest::TempFolder pc{"music-road-pc"};
  std::unique_ptr<MusicRoad> road;
};

TEST_F(MusicRoadTest, PickedAndDroppedFilesLandOnBothEarbudsAndTwoAreDeleted) {
  BeginRoad("music");
  road = std::make_unique<MusicRoad>(input, &NewSession("program"));
  std::string error;
  ASSERT_TRUE(road->Start(roads::StagedLink(), {{"e-there.wav", "RIFF there"}}, &error)) << error;
  Step("music-view");

  const std::vector<std::string> picked = {Pc("a/a-picked.wav"), Pc("b/b-picked.wav")};
  ASSERT_NO_FATAL_FAILURE(WriteTones(picked, 220));
  ASSERT_TRUE(road->AddThroughDialog(picked)) << road->Session().ErrorOutput();
  ASSERT_NO_FATAL_FAILURE(TransferRuns("picked", 3));
  EXPECT_EQ(road->CompareVolumes(picked), "");

  // A file, and a folder with another one.
  const std::vector<std::string> dropped = {Pc("c/c-dropped.wav"), Pc("d/d-dropped.wav")};
  ASSERT_NO_FATAL_FAILURE(WriteTones(dropped, 550));
  ASSERT_EQ(road->DropOnTable({dropped[0], Pc("d")}), "ok\t1");
  ASSERT_NO_FATAL_FAILURE(TransferRuns("dropped", 5));
  EXPECT_EQ(road->CompareVolumes(dropped), "");

  // Sorted by name: b-picked and c-dropped are the second and third rows.
  ASSERT_TRUE(road->DeleteTwoRows(1, 2)) << road->Session().Probe("music-rows") << road->Session().ErrorOutput();
  ASSERT_TRUE(road->WaitForRows(3)) << road->Session().Probe("music-rows") << road->Session().ErrorOutput();
  Step("deleted");
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    std::vector<std::string> left = musicroad::VolumeFiles(bud->VolumeDir() + "/" + MusicRoad::kMusicFolder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a-picked.wav", "d-dropped.wav", "e-there.wav"})) << bud->State().serial;
  }
  EXPECT_EQ(road->CompareVolumes({picked[0], dropped[1]}), "");
}

}  // namespace
