// A confirmed delete kept from one run to the next, on the real program and
// simulated pairs: it belongs to its pair (another pair's start leaves it,
// its own pair's return finishes it and no balance offers its tracks back),
// and its record, read as input from outside, never deletes what is not a
// track of the music folder nor holds the start up.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppGuiSupport.h"
#include "MusicRoadSteps.h"

namespace {

namespace fs = std::filesystem;
using musicroad::MusicRoad;

// The simulated pair's earbud ids, as the program names them.
const std::string kPairLines = "USB\\VID_1A2B&PID_3C4D\\SIMR\nUSB\\VID_1A2B&PID_3C4D\\SIML\n";

class DeleteLedgerE2eTest : public appgui::DisplayTest {
 protected:
  void TearDown() override {
    road.reset();  // the program goes before the earbuds it holds open
  }
  std::string Record() const { return session.Folder() + "/config/Pellarin/Olvo Nuvik/PendingDelete.txt"; }
  void WriteRecord(const std::string& text) const {
    fs::create_directories(fs::path(Record()).parent_path());
    std::ofstream(Record(), std::ios::binary) << text;
  }
  // The files set aside beside the record.
  size_t Asides() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(Record()).parent_path(), ec)) {
      n += e.path().filename().string().rfind("PendingDelete.txt.corrupt-", 0) == 0 ? 1 : 0;
    }
    return n;
  }
  static std::vector<std::string> MusicOn(earbudsim::SimulatedEarbud& bud) {
    std::vector<std::string> files = musicroad::VolumeFiles(bud.VolumeDir() + "/" + MusicRoad::kMusicFolder);
    std::sort(files.begin(), files.end());
    return files;
  }
  // Launches the program and plugs `pair` in; waits until its listing has
  // ended with `rows` rows and the program is idle.
  void StartWith(const std::vector<earbudsim::SimulatedEarbud*>& pair, int rows) {
    std::string error;
    ASSERT_TRUE(road->Launch(OLVO_NUVIK_PROGRAM, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(PlugAndList(pair, rows));
  }
  void PlugAndList(const std::vector<earbudsim::SimulatedEarbud*>& pair, int rows) {
    const int listed = std::atoi(session.Probe("music-listed").c_str());
    for (earbudsim::SimulatedEarbud* bud : pair) ASSERT_TRUE(road->Plug(*bud));
    ASSERT_TRUE(session.WaitForProbe("music-listed", std::to_string(listed + 1), musicroad::kRoadWaitMs))
        << "the earbuds were not listed: " << session.Probe("music-listed") << "\n"
        << session.ErrorOutput();
    ASSERT_TRUE(road->WaitForRows(rows)) << session.Probe("music-rows") << session.ErrorOutput();
    ASSERT_TRUE(session.WaitForIdle());
  }
  bool AsksToBalance() { return musicroad::Shown(session.Find(MusicRoad::kQuestionOk)); }

  guitest::ProgramSession session;
  std::unique_ptr<MusicRoad> road = std::make_unique<MusicRoad>(input, &session);
};

// A power cut left a delete of two tracks done on the left earbud only.
// The next start comes with another pair: it lists that pair and leaves the
// kept delete alone. Then the first pair comes back: the delete is
// finished on it before it is listed, and no balance offers the deleted
// tracks back to the left earbud.
TEST_F(DeleteLedgerE2eTest, AnotherPairLeavesAKeptDeleteAndItsOwnPairFinishesIt) {
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) MusicRoad::PutTrack(road->Right(), name, "RIFF");
  for (const char* name : {"c.wav", "d.wav"}) MusicRoad::PutTrack(road->Left(), name, "RIFF");
  // As the program writes it.
  WriteRecord(kPairLines + "\n/music/a.wav\n/music/b.wav\n");
  earbudsim::SimulatedEarbud otherRight(
      musicsim::Bud("SIMQ", "MAIN", "RIGHT", "00:11:22:33:44:77", "00:11:22:33:44:88"));
  earbudsim::SimulatedEarbud otherLeft(musicsim::Bud("SIMP", "SUB", "LEFT", "00:11:22:33:44:88", "00:11:22:33:44:77"));
  for (earbudsim::SimulatedEarbud* bud : {&otherRight, &otherLeft}) MusicRoad::PutTrack(*bud, "x.wav", "RIFF x");

  ASSERT_NO_FATAL_FAILURE(StartWith({&otherRight, &otherLeft}, 1));
  EXPECT_TRUE(fs::exists(Record())) << "another pair dropped the kept delete\n" << session.ErrorOutput();
  road->Unplug(otherRight);
  road->Unplug(otherLeft);
  ASSERT_TRUE(session.WaitFor("Main View/Dummy View", musicroad::Shown, musicroad::kRoadWaitMs));

  ASSERT_NO_FATAL_FAILURE(PlugAndList(road->Pair(), 2));
  EXPECT_FALSE(AsksToBalance()) << "the balance offers deleted tracks back";
  EXPECT_EQ(MusicOn(road->Right()), (std::vector<std::string>{"c.wav", "d.wav"}));
  EXPECT_EQ(MusicOn(road->Left()), (std::vector<std::string>{"c.wav", "d.wav"}));
  EXPECT_EQ(session.Probe("music-names"), "c.wav|d.wav");
  EXPECT_FALSE(fs::exists(Record())) << "the delete is over, but its record stayed";
  EXPECT_EQ(MusicOn(otherRight), std::vector<std::string>{"x.wav"});
}

// Records the program must not act on, found at its start with the pair:
// the tracks are listed, nothing is deleted (neither the tracks the record
// names nor anything outside the music folder or the earbuds), and the
// record is set aside.
struct HostileRecord {
  const char* what;
  std::function<void(const std::string& record)> make;
};

void PrintTo(const HostileRecord& c, std::ostream* os) { *os << c.what; }

class HostileRecordTest : public DeleteLedgerE2eTest, public ::testing::WithParamInterface<HostileRecord> {};

TEST_P(HostileRecordTest, NothingIsDeletedAndTheTracksAreListed) {
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    for (const char* name : {"a.wav", "b.wav"}) MusicRoad::PutTrack(*bud, name, "RIFF");
    fs::create_directories(bud->VolumeDir() + "/System");
    std::ofstream(bud->VolumeDir() + "/System/fw.bin") << "firmware";
    std::ofstream(bud->VolumeDir() + "/notes.txt") << "notes";
    // Beside the volume, where ".." from its root leads.
    std::ofstream(bud->VolumeDir() + "/../outside.txt") << "outside";
  }
  fs::create_directories(fs::path(Record()).parent_path());
  GetParam().make(Record());

  ASSERT_NO_FATAL_FAILURE(StartWith(road->Pair(), 2));
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    EXPECT_EQ(MusicOn(*bud), (std::vector<std::string>{"a.wav", "b.wav"})) << bud->State().serial;
    for (const char* kept : {"/System/fw.bin", "/notes.txt", "/../outside.txt"}) {
      EXPECT_TRUE(fs::exists(bud->VolumeDir() + kept)) << kept << " deleted on " << bud->State().serial;
    }
  }
  EXPECT_FALSE(AsksToBalance());
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Record(), ec))) << "the record stayed";
  EXPECT_EQ(Asides(), 1u) << "the record is set aside";
  EXPECT_NE(session.ErrorOutput().find("is not trusted"), std::string::npos) << "the log says why";
}

std::function<void(const std::string&)> RecordText(std::string text) {
  return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
}

INSTANTIATE_TEST_SUITE_P(
    Records, HostileRecordTest,
    ::testing::Values(
        HostileRecord{"files outside the music folder",
                      RecordText(kPairLines + "\n/music/a.wav\n/System/fw.bin\n/notes.txt\n")},
        HostileRecord{"a NUL after ..",
                      RecordText(kPairLines + "\n/music/a.wav\n" + std::string("/music/..\0x/..\0x/outside.txt\n", 29))},
        HostileRecord{"one earbud", RecordText("USB\\VID_1A2B&PID_3C4D\\SIMR\n\n/music/a.wav\n")},
        HostileRecord{"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

}  // namespace
