// Closing the installed program's main window while it works: it ends
// with 0 (a sanitizer report would end it otherwise), promptly, and loses
// no file on the earbuds. The time from the click to the end is reported,
// not asserted: the wait for it is generous.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "MusicSimPair.h"
#include "RoadSupport.h"
#include "olvo/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;

// Names and sizes of the files under a folder.
std::map<std::string, uintmax_t> ClosingFiles(const std::string& folder) {
  std::map<std::string, uintmax_t> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = it->file_size();
  }
  return files;
}

struct ClosingCase {
  const char* name;
  int tracks;  // on each earbud
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClosingTest : public roads::RoadTest, public ::testing::WithParamInterface<ClosingCase> {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();  // the program goes before the earbuds it holds open
    right.reset();
    left.reset();
  }

  // The pair, plugged in, each with `tracks` short tracks.
  void StartPair(const std::string& announce, int tracks) {
    right = std::make_unique<earbudsim::SimulatedEarbud>(musicsim::MainBud());
    left = std::make_unique<earbudsim::SimulatedEarbud>(musicsim::SubBud());
    for (earbudsim::SimulatedEarbud* bud : {right.get(), left.get()}) {
      ASSERT_TRUE(bud->Start());
      fs::create_directories(bud->VolumeDir() + "/music");
      for (int i = 1; i <= tracks; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/music/track%04d.mp3", i);
        std::ofstream(bud->VolumeDir() + name) << "ID3 a short song";
      }
      roads::AnnounceEarbud(announce, *bud);
    }
  }

  std::unique_ptr<earbudsim::SimulatedEarbud> right;
  std::unique_ptr<earbudsim::SimulatedEarbud> left;
};

TEST_P(ClosingTest, ClosingTheWindowEndsTheProgramAndLosesNoFile) {
  const ClosingCase& c = GetParam();
  BeginRoad(std::string("closing-") + c.name);
  olvotest::TempFolder announce;
  ProgramSession& program = NewSession("program");
  std::string error;
  ASSERT_TRUE(program.Start(roads::StagedLink(), {}, &error, {{"OLVO_SIMULATED_EARBUDS", announce.Path()}}))
      << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_NO_FATAL_FAILURE(StartPair(announce.Path(), c.tracks));
  const auto before = std::make_pair(ClosingFiles(right->VolumeDir()), ClosingFiles(left->VolumeDir()));

  // The listing runs once the music view shows: some rows, not all.
  ASSERT_TRUE(program.WaitFor("Main View/Music View", roads::Shown, 60000)) << program.ErrorOutput();
  const std::string rows = program.Probe("music-rows");
  Step("working");
  EXPECT_LT(std::stoi(rows), c.tracks) << "the listing was over before the window closed";

  const auto clicked = std::chrono::steady_clock::now();
  Click(program.Find("CloseButton"));
  EXPECT_EQ(program.WaitForExit(60000), 0) << program.ErrorOutput();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
  RecordProperty("seconds_to_exit", std::to_string(seconds));
  std::printf("closing during the %s: the program ended %.2f s after the click\n", c.name, seconds);
  Step("closed");

  for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer"}) {
    EXPECT_EQ(program.ErrorOutput().find(report), std::string::npos) << program.ErrorOutput();
  }
  EXPECT_EQ(ClosingFiles(right->VolumeDir()), before.first);
  EXPECT_EQ(ClosingFiles(left->VolumeDir()), before.second);
}

INSTANTIATE_TEST_SUITE_P(Work, ClosingTest, ::testing::Values(ClosingCase{"listing", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
