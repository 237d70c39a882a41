// Closing the installed program's main window while it works: it ends
// with 0 (a sanitizer report would end it otherwise), promptly, and loses
// no file on the earbuds. The time from the click to the end is reported,
// not asserted: the wait for it is generous.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "MusicRoadSteps.h"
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

// The program's main window on the display: the largest shown top-level
// window of process `pid` (the popups are smaller). 0 when there is none.
unsigned long ClosingMainXWindow(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long best = 0;
  long bestArea = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) != Success) {
        continue;
      }
      const bool ours = data != nullptr && items == 1 && format == 32 && *reinterpret_cast<long*>(data) == pid;
      if (data != nullptr) XFree(data);
      const long area = static_cast<long>(attributes.width) * attributes.height;
      if (ours && area > bestArea) {
        best = children[i];
        bestArea = area;
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return best;
}

struct ClosingCase {
  const char* name;
  int tracks;  // on each earbud
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClosingRoad : public roads::RoadTest {
 protected:
  // Closes the main window with `close`: the program ends with 0, no
  // sanitizer report. The time from the close to the end is printed.
  void ClosingEndsTheProgram(ProgramSession& program, const std::string& during, const std::function<void()>& close) {
    const auto clicked = std::chrono::steady_clock::now();
    close();
    EXPECT_EQ(program.WaitForExit(60000), 0) << program.ErrorOutput();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    RecordProperty("seconds_to_exit", std::to_string(seconds));
    std::printf("closing during the %s: the program ended %.2f s after the close\n", during.c_str(), seconds);
    Step("closed");
    for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer"}) {
      EXPECT_EQ(program.ErrorOutput().find(report), std::string::npos) << program.ErrorOutput();
    }
  }
};

class ClosingTest : public ClosingRoad, public ::testing::WithParamInterface<ClosingCase> {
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

  ClosingEndsTheProgram(program, c.name, [&] { Click(program.Find("CloseButton")); });
  EXPECT_EQ(ClosingFiles(right->VolumeDir()), before.first);
  EXPECT_EQ(ClosingFiles(left->VolumeDir()), before.second);
}

INSTANTIATE_TEST_SUITE_P(Work, ClosingTest, ::testing::Values(ClosingCase{"listing", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

class ClosingTransferTest : public ClosingRoad {
 protected:
  void TearDown() override {
    ClosingRoad::TearDown();  // the program goes before the earbuds it holds open
    road.reset();
  }
  olvotest::TempFolder pc{"closing-transfer-pc"};
  std::unique_ptr<musicroad::MusicRoad> road;
};

TEST_F(ClosingTransferTest, ClosingTheWindowDuringATransferEndsTheProgramAndLeavesEveryTrackWholeOrAbsent) {
  BeginRoad("closing-transfer");
  road = std::make_unique<musicroad::MusicRoad>(input, &NewSession("program"));
  std::string error;
  ASSERT_TRUE(road->Start(roads::StagedLink(), {{"first.wav", "RIFF first"}}, &error)) << error;
  std::map<earbudsim::SimulatedEarbud*, std::vector<std::string>> before;
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) before[bud] = musicroad::VolumeFiles(bud->VolumeDir());
  // Large files, so that the close lands during a copy (the simulated
  // volumes are local folders, far faster than an earbud).
  std::vector<std::string> large;
  for (int i = 0; i < 3; ++i) {
    large.push_back(pc.Path() + "/large" + std::to_string(i) + ".wav");
    ASSERT_TRUE(musicroad::WriteTone(large.back(), size_t{200} << 20, 523 + 100 * i));
  }
  ASSERT_TRUE(road->AddThroughDialog(large)) << road->Session().ErrorOutput();
  ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
  Step("working");
  // The transfer popup holds the main window's input, so the window is
  // closed as the desktop closes it (a keyboard shortcut, the task bar).
  const unsigned long window = ClosingMainXWindow(road->Session().Pid());
  ASSERT_NE(window, 0u) << "no window of the program on the display";
  ClosingEndsTheProgram(road->Session(), "transfer", [&] { input.RequestClose(window); });

  // Each track is whole under its name or absent; nothing else is left.
  size_t whole = 0;
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    const std::string music = bud->VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder;
    std::vector<std::string> expected = before[bud];
    for (const std::string& source : large) {
      const std::string copy = road->CopyOn(*bud, source);
      if (!fs::exists(copy)) continue;
      ++whole;
      expected.push_back(fs::relative(copy, bud->VolumeDir()).string());
      EXPECT_TRUE(musicroad::SameContent(copy, source)) << copy << " is not whole";
    }
    std::vector<std::string> files = musicroad::VolumeFiles(bud->VolumeDir());
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << bud->State().serial;
    EXPECT_EQ(musicroad::ReadAll(music + "/first.wav"), "RIFF first") << bud->State().serial;
  }
  if (whole == 2 * large.size()) {
    std::printf("note: the transfer ended before the close; only its end was checked\n");
  }
}

// Closing the window while a large delete the user confirmed runs: the
// window stays, showing the delete, until it has ended on both earbuds,
// then the program ends with 0. Both volumes hold the same tracks (none),
// and the next start offers nothing to balance.
class ClosingDeleteTest : public ClosingRoad {
 protected:
  void TearDown() override {
    ClosingRoad::TearDown();  // the programs go before the earbuds they hold open
    road.reset();
  }
  // The names in `bud`'s music folder, sorted; read while the program
  // deletes in it.
  static std::vector<std::string> MusicOn(earbudsim::SimulatedEarbud& bud) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(bud.VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      files.push_back(it->path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::unique_ptr<musicroad::MusicRoad> road;
};

TEST_F(ClosingDeleteTest, ClosingTheWindowDuringALargeDeleteFinishesItOnBothEarbuds) {
  // Enough that the close lands while the earbuds still delete; fewer
  // under a sanitizer, where listing them alone takes minutes on a loaded
  // machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kTracks = 400;
#else
  constexpr int kTracks = 1000;
#endif
  BeginRoad("closing-delete");
  ProgramSession& program = NewSession("program");
  road = std::make_unique<musicroad::MusicRoad>(input, &program);
  std::vector<std::pair<std::string, std::string>> tracks;
  for (int i = 1; i <= kTracks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%04d.mp3", i);
    tracks.emplace_back(name, "ID3 a short song");
  }
  std::string error;
  ASSERT_TRUE(road->Start(roads::StagedLink(), tracks, &error, false)) << error;
  ASSERT_TRUE(road->AskToDeleteAll()) << program.Probe("music-rows") << program.ErrorOutput();
  Step("question");
  ASSERT_TRUE(road->Answer({musicroad::MusicRoad::kQuestionOk})) << program.ErrorOutput();

  // The close comes once the first file has gone from either earbud.
  const size_t all = tracks.size();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
  while (MusicOn(road->Right()).size() == all && MusicOn(road->Left()).size() == all &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const unsigned long window = ClosingMainXWindow(program.Pid());
  ASSERT_NE(window, 0u) << "no window of the program on the display";
  const size_t rightLeft = MusicOn(road->Right()).size(), leftLeft = MusicOn(road->Left()).size();
  ASSERT_LT(std::min(rightLeft, leftLeft), all) << "the delete did not begin";
  ClosingEndsTheProgram(program, "delete", [&] {
    input.RequestClose(window);
    Step("finishing");
  });
  std::printf("at the close %zu tracks were left on the main earbud and %zu on the other\n", rightLeft, leftLeft);
  if (rightLeft == 0 && leftLeft == 0) std::printf("note: the delete ended before the close; only its end was checked\n");

  // The confirmed delete finished on both.
  EXPECT_EQ(MusicOn(road->Right()), std::vector<std::string>{});
  EXPECT_EQ(MusicOn(road->Left()), std::vector<std::string>{});

  // The next start lists the empty earbuds and asks nothing.
  ProgramSession& again = NewSession("restart", program.Folder());
  ASSERT_TRUE(road->Relaunch(&again, roads::StagedLink(), &error)) << error;
  const auto listed = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
  while (again.Probe("music-listed") == "0" && again.IsRunning() && std::chrono::steady_clock::now() < listed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(again.Probe("music-listed"), "0") << "the earbuds were not listed\n" << again.ErrorOutput();
  ASSERT_TRUE(again.WaitForIdle()) << "the program did not settle";
  EXPECT_EQ(road->Rows(), 0);
  Step("restarted");
  EXPECT_FALSE(roads::Shown(again.Find(musicroad::MusicRoad::kQuestionOk))) << "a question came at the start";
}

}  // namespace
