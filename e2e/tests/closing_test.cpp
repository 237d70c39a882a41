// Closing the installed program's main window while it works: it ends
// with 0 (a sanitizer report would end it otherwise), promptly, and loses
// no file on the earbuds. The time from the click to the end is reported,
// not asserted: the wait for it is generous.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MusicRoadSteps.h"
#include "MusicSimPair.h"
#include "RoadSupport.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/BugReportMap.h"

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
unsigned long ClosingMainXWindow(pid_t pid) { return guitest::ShownWindowOf("", pid); }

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
    const int code = program.WaitForExit(60000);
    // A program that did not end shows where each of its threads waits.
    EXPECT_EQ(code, 0) << program.ErrorOutput()
                       << (program.IsRunning() ? "\nstill running; its threads:\n" + roads::ThreadStacks(program.Pid())
                                               : std::string());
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

// A burst of termination signals through the whole exit, as a desktop that
// repeats its logout signal or Ctrl+C pressed again and again sends them:
// the first begins the close, and every later one, until the process is
// gone, waits for it. The program ends with 0, its settings whole.
class ClosingSignalsTest : public ClosingRoad {};

TEST_F(ClosingSignalsTest, ABurstOfTerminationSignalsWaitsForTheExitUnderWay) {
  BeginRoad("closing-signal-burst");
  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(0));
  std::string error;
  ASSERT_TRUE(program.Start(roads::StagedLink(), {}, &error)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  // The loop runs, and with it the program's answer to the signals.
  ASSERT_TRUE(program.WaitForIdle()) << program.ErrorOutput();
  Step("running");
  int sent = 0;
  ClosingEndsTheProgram(program, "signal burst", [&] {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sent only while the program is not reaped: its number is never
    // another process's.
    while (program.IsRunning() && std::chrono::steady_clock::now() < limit) {
      program.Kill(signals[sent++ % 3]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::printf("%d signals were sent until the program had gone\n", sent);
  int signal = 0;
  EXPECT_EQ(program.WaitForExit(0, &signal), 0) << "ended by signal " << signal;
  // The settings read back whole: what the test wrote, and the version
  // the program recorded at its start.
  const auto notify = program.Store().GetValue(olvo::RegHive::CurrentUser, roads::kProductKey, L"NotifyUpdate");
  ASSERT_TRUE(notify.has_value());
  EXPECT_EQ(notify->type, olvo::RegType::Dword);
  EXPECT_EQ(notify->dword, 0u);
  const auto version = program.Store().GetValue(olvo::RegHive::CurrentUser, roads::kProductKey, L"Version");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(std::string(version->text.begin(), version->text.end()), OLVO_ROADS_VERSION);
}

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
// and the next start offers nothing to balance. The delete starts at the
// OK click, while the question still zooms out over the dimmed window, so
// the close may come then as well as after the question went.
enum class CloseAt { kAsTheQuestionZoomsOut, kOnceTheQuestionWent };

struct ClosingDeleteCase {
  const char* name;
  CloseAt at;
  // Tracks on each earbud: enough that the delete still runs when the
  // close comes (after the question's 0.2 s zoom-out, in the second
  // order); fewer under a sanitizer, where listing them alone takes
  // minutes on a loaded machine (and the delete is slower as well).
  int tracks;
  int sanitizedTracks;
};

void PrintTo(const ClosingDeleteCase& c, std::ostream* os) { *os << c.name; }

class ClosingDeleteRoad : public ClosingRoad {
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
  // The program with `count` short tracks on both earbuds, listed.
  void StartWithTracks(ProgramSession& program, int count) {
    road = std::make_unique<musicroad::MusicRoad>(input, &program);
    tracks.clear();
    for (int i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "track%04d.mp3", i);
      tracks.push_back(name);
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : tracks) files.emplace_back(name, "ID3 a short song");
    std::string error;
    ASSERT_TRUE(road->Start(roads::StagedLink(), files, &error, false)) << error;
  }
  // The program with `count` tracks on both earbuds, every row asked to
  // be deleted, and the question's OK clicked until the first track has
  // gone; `window` is the program's main window.
  void StartTheDelete(ProgramSession& program, int count, unsigned long* window) {
    ASSERT_NO_FATAL_FAILURE(StartWithTracks(program, count));
    ASSERT_TRUE(road->AskToDeleteAll()) << program.Probe("music-rows") << program.ErrorOutput();
    Step("question");
    *window = ClosingMainXWindow(program.Pid());
    ASSERT_NE(*window, 0u) << "no window of the program on the display";
    ASSERT_TRUE(ClickOkUntil([&] { return DeleteBegun(); })) << "the delete did not begin\n" << program.ErrorOutput();
  }
  // Whether the first track has gone from either earbud.
  bool DeleteBegun() {
    return MusicOn(road->Right()).size() < tracks.size() || MusicOn(road->Left()).size() < tracks.size();
  }
  // Clicks the question's OK once, without waiting for the question to go,
  // and waits until the work it starts has `begun` (polled). A click that
  // was not taken is repeated: the button row takes one press per
  // question, so a repeat never answers twice.
  bool ClickOkUntil(const std::function<bool()>& begun) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      road->Click(musicroad::MusicRoad::kQuestionOk);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (std::chrono::steady_clock::now() < end) {
        if (begun()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return false;
  }
  // The main window's close, as the desktop sends it (the question, or
  // its zoom-out, holds the window's input), then what the program made of
  // it: whether the close waited for the delete, and whether the question
  // was still there then.
  struct Seen {
    size_t rightLeft = 0, leftLeft = 0;  // tracks left on each earbud as the close went
    bool waited = false;
    bool questionThere = false;
  };
  Seen CloseTheWindow(ProgramSession& program, unsigned long window) {
    return Leave(program, [&] { input.RequestClose(window); });
  }
  // The same for any way out `leave` the program takes as the window's
  // close.
  Seen Leave(ProgramSession& program, const std::function<void()>& leave) {
    Seen seen;
    seen.rightLeft = MusicOn(road->Right()).size();
    seen.leftLeft = MusicOn(road->Left()).size();
    leave();
    // The program either ends (the close came after the delete) or shows
    // that its close waits; polled until one of them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
    while (program.IsRunning() && std::chrono::steady_clock::now() < end) {
      if (program.Probe("close-waits") == "1") {
        seen.waited = true;
        // Still there once the close waits: it was there when the close came.
        seen.questionThere = program.Find(musicroad::MusicRoad::kQuestionOk).found;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Step("finishing");
    return seen;
  }
  // The next start lists `rows` tracks and asks nothing; `plugIn` runs
  // once it has started (the earbuds pulled out plugged in again).
  void RestartAsksNothing(ProgramSession& program, int rows, const std::function<void()>& plugIn = {}) {
    ProgramSession& again = NewSession("restart", program.Folder());
    std::string error;
    ASSERT_TRUE(road->Relaunch(&again, roads::StagedLink(), &error)) << error;
    if (plugIn) plugIn();
    const auto listed = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
    while (again.Probe("music-listed") == "0" && again.IsRunning() && std::chrono::steady_clock::now() < listed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(again.Probe("music-listed"), "0") << "the earbuds were not listed\n" << again.ErrorOutput();
    ASSERT_TRUE(again.WaitForIdle()) << "the program did not settle";
    EXPECT_EQ(road->Rows(), rows);
    Step("restarted");
    EXPECT_FALSE(roads::Shown(again.Find(musicroad::MusicRoad::kQuestionOk))) << "a question came at the start";
  }

  std::unique_ptr<musicroad::MusicRoad> road;
  std::vector<std::string> tracks;
};

class ClosingDeleteTest : public ClosingDeleteRoad, public ::testing::WithParamInterface<ClosingDeleteCase> {};

TEST_P(ClosingDeleteTest, ClosingTheWindowDuringALargeDeleteFinishesItOnBothEarbuds) {
  const ClosingDeleteCase& c = GetParam();
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
  const int count = c.sanitizedTracks;
#else
  const int count = c.tracks;
#endif
  BeginRoad(std::string("closing-delete-") + (c.at == CloseAt::kAsTheQuestionZoomsOut ? "zooming" : "after"));
  ProgramSession& program = NewSession("program");
  // The close comes as soon as the first track has gone from either
  // earbud, or once the question has gone.
  unsigned long window = 0;
  ASSERT_NO_FATAL_FAILURE(StartTheDelete(program, count, &window));
  if (c.at == CloseAt::kOnceTheQuestionWent) {
    ASSERT_TRUE(program.WaitFor(musicroad::MusicRoad::kQuestionOk, [](const auto& w) { return !w.found; },
                                musicroad::kRoadWaitMs))
        << "the question stayed";
  }
  Seen seen;
  ClosingEndsTheProgram(program, std::string("delete, ") + c.name, [&] { seen = CloseTheWindow(program, window); });
  std::printf("as the close went %zu of %zu tracks were left on the main earbud and %zu on the other\n",
              seen.rightLeft, tracks.size(), seen.leftLeft);
  if (!seen.waited) {
    std::printf("note: the close did not land in the middle of the delete; only the delete's end was checked\n");
  } else if (c.at == CloseAt::kAsTheQuestionZoomsOut) {
    std::printf(seen.questionThere ? "the close waited for the delete; the question still zoomed out\n"
                                   : "the close waited for the delete; the question may have gone before it\n");
  } else {
    EXPECT_FALSE(seen.questionThere);
    std::printf("the close waited for the delete\n");
  }

  // The confirmed delete finished on both.
  EXPECT_EQ(MusicOn(road->Right()), std::vector<std::string>{});
  EXPECT_EQ(MusicOn(road->Left()), std::vector<std::string>{});
  RestartAsksNothing(program, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ClosingDeleteTest,
    ::testing::Values(ClosingDeleteCase{"as the question zooms out", CloseAt::kAsTheQuestionZoomsOut, 1000, 400},
                      ClosingDeleteCase{"once the question went", CloseAt::kOnceTheQuestionWent, 3000, 400}),
    [](const auto& info) {
      return std::string(info.param.at == CloseAt::kAsTheQuestionZoomsOut ? "AsTheQuestionZoomsOut"
                                                                          : "OnceTheQuestionWent");
    });

// Closed while the delete's question is open, unanswered: nothing is
// deleted, the program ends with 0, and the next start lists every track
// and asks nothing.
TEST_F(ClosingDeleteRoad, ClosingTheWindowWhileTheDeleteQuestionIsOpenDeletesNothing) {
  BeginRoad("closing-delete-question");
  ProgramSession& program = NewSession("program");
  ASSERT_NO_FATAL_FAILURE(StartWithTracks(program, 20));
  ASSERT_TRUE(road->AskToDeleteAll()) << program.Probe("music-rows") << program.ErrorOutput();
  Step("question");
  const unsigned long window = ClosingMainXWindow(program.Pid());
  ASSERT_NE(window, 0u) << "no window of the program on the display";
  Seen seen;
  ClosingEndsTheProgram(program, "delete's question", [&] { seen = CloseTheWindow(program, window); });
  EXPECT_FALSE(seen.waited) << "the close waited for a delete nobody confirmed";
  EXPECT_EQ(MusicOn(road->Right()), tracks);
  EXPECT_EQ(MusicOn(road->Left()), tracks);
  RestartAsksNothing(program, static_cast<int>(tracks.size()));
}

// Every other way out of the program while a large delete the user
// confirmed runs. A logout's SIGTERM or SIGHUP and Ctrl+C's SIGINT take
// the window's close: the program waits for the delete, ends with 0 and
// leaves both earbuds empty. Both earbuds pulled out during that wait, a
// crash and a kill leave the earbuds unlike, but what is still owed is in
// the user folder's record. Whatever the way out, the next start with the
// pair finishes the delete: both earbuds end empty, and it asks nothing
// (no balance offers a deleted track back).
enum class WayOut { kSignal, kBothPulled, kCrash, kKill };

struct WayOutCase {
  const char* name;
  WayOut way;
  int signal;  // kSignal's
};

void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }

class WayOutTest : public ClosingDeleteRoad, public ::testing::WithParamInterface<WayOutCase> {
 protected:
  // The record of the delete still owed, in the program's user folder.
  static std::string RecordOf(ProgramSession& program) {
    return program.Folder() + "/config/Pellarin/Olvo Nuvik/PendingDelete.txt";
  }
};

TEST_P(WayOutTest, TheNextStartFinishesTheDeleteOnBothEarbuds) {
  const WayOutCase& c = GetParam();
  // As many tracks as the close's roads take: the way out lands while the
  // delete runs.
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
  if (c.way == WayOut::kCrash) GTEST_SKIP() << "the sanitizer's handler takes the fault";
  const int count = 400;
#else
  const int count = 3000;
#endif
  BeginRoad(std::string("way-out-") + c.name);
  ProgramSession& program = NewSession("program");
  unsigned long window = 0;
  ASSERT_NO_FATAL_FAILURE(StartTheDelete(program, count, &window));

  Seen seen;
  bool pulled = false;
  switch (c.way) {
    case WayOut::kSignal:
      // As the window's close: the wait, then 0, both earbuds empty.
      ClosingEndsTheProgram(program, c.name, [&] { seen = Leave(program, [&] { program.Kill(c.signal); }); });
      EXPECT_EQ(MusicOn(road->Right()), std::vector<std::string>{});
      EXPECT_EQ(MusicOn(road->Left()), std::vector<std::string>{});
      break;
    case WayOut::kBothPulled:
      // Both go while the window's close waits for the delete.
      ClosingEndsTheProgram(program, c.name, [&] {
        seen = CloseTheWindow(program, window);
        road->Unplug(road->Right());
        road->Unplug(road->Left());
        pulled = true;
      });
      break;
    case WayOut::kCrash:
    case WayOut::kKill: {
      seen.rightLeft = MusicOn(road->Right()).size();
      seen.leftLeft = MusicOn(road->Left()).size();
      if (c.way == WayOut::kCrash) {
        EXPECT_EQ(program.Request("crash"), "");
      } else {
        program.Kill(SIGKILL);
      }
      int signal = 0;
      EXPECT_EQ(program.WaitForExit(60000, &signal), -1) << program.ErrorOutput();
      EXPECT_EQ(signal, c.way == WayOut::kCrash ? SIGSEGV : SIGKILL);
      Step("ended");
      if (c.way == WayOut::kCrash) {
        // The crash handler hands the report to Faultpost, which holds the
        // program's driver socket: it ends before the next start.
        const guitest::RunningProgram sender = guitest::WaitForProgram(roads::StagedFolder() + "/Faultpost", 30000);
        if (sender.pid != -1) {
          ProgramSession& faultpost = NewSession("faultpost", program.Folder());
          faultpost.Adopt(sender.pid);
          faultpost.Kill(SIGKILL);
          faultpost.WaitForExit(30000);
          if (sender.args.size() == 3) bugreport::RemoveBugReportMap(sender.args[2].c_str());
        }
      }
      break;
    }
  }
  const std::vector<std::string> right = MusicOn(road->Right()), left = MusicOn(road->Left());
  std::printf("as the way out came %zu of %zu tracks were left on the main earbud and %zu on the other; "
              "at the end %zu and %zu\n",
              seen.rightLeft, tracks.size(), seen.leftLeft, right.size(), left.size());
  if (c.way == WayOut::kSignal) {
    // The wait may end before a look at it: the tracks left as the signal
    // came tell whether it landed in the middle of the delete.
    if (seen.rightLeft == 0 && seen.leftLeft == 0) {
      std::printf("note: the signal came after the delete; only the program's end was checked\n");
    } else {
      std::printf(seen.waited ? "the signal's close waited for the delete\n"
                              : "the signal came during the delete, which ended on both earbuds before the program\n");
    }
  } else if (right.empty() && left.empty()) {
    std::printf("note: the delete ended before the program did; only the next start was checked\n");
  } else {
    // What is left on either earbud is owed, and kept for the next start.
    EXPECT_TRUE(fs::exists(RecordOf(program))) << "the delete's record went with the program";
  }

  // The next start with the pair finishes the delete on both.
  RestartAsksNothing(program, 0, [&] {
    if (!pulled) return;
    for (earbudsim::SimulatedEarbud* bud : road->Pair()) EXPECT_TRUE(road->Plug(*bud));
  });
  EXPECT_EQ(MusicOn(road->Right()), std::vector<std::string>{});
  EXPECT_EQ(MusicOn(road->Left()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(RecordOf(program))) << "the delete is over, but its record stayed";
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest,
                         ::testing::Values(WayOutCase{"SIGTERM", WayOut::kSignal, SIGTERM},
                                           WayOutCase{"SIGINT", WayOut::kSignal, SIGINT},
                                           WayOutCase{"SIGHUP", WayOut::kSignal, SIGHUP},
                                           WayOutCase{"both earbuds pulled", WayOut::kBothPulled, 0},
                                           WayOutCase{"crash", WayOut::kCrash, 0},
                                           WayOutCase{"SIGKILL", WayOut::kKill, 0}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Closing the window during the balance the user confirmed: its transfer
// popup opens at the OK click, over the question as it zooms out, and the
// close comes as soon as the first track has landed on the other earbud.
// The program ends with 0; each track there is whole or absent, nothing
// else is left, and the main earbud keeps all its tracks.
class ClosingBalanceTest : public ClosingDeleteRoad {};

TEST_F(ClosingBalanceTest, ClosingTheWindowDuringABalanceLeavesEveryTrackWholeOrAbsent) {
  // Enough that the copy still runs when the close comes, under a
  // sanitizer too (only one earbud lists them).
  constexpr int kTracks = 300;
  BeginRoad("closing-balance");
  ProgramSession& program = NewSession("program");
  road = std::make_unique<musicroad::MusicRoad>(input, &program);
  for (int i = 1; i <= kTracks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%04d.mp3", i);
    tracks.push_back(name);
    musicroad::MusicRoad::PutTrack(road->Right(), name, std::string("ID3 a short song ") + name);
  }
  fs::create_directories(road->Left().VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder);
  std::string error;
  ASSERT_TRUE(road->Launch(roads::StagedLink(), &error, false)) << error;
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) ASSERT_TRUE(road->Plug(*bud));
  ASSERT_TRUE(program.WaitFor(musicroad::MusicRoad::kQuestionOk, musicroad::Shown, musicroad::kRoadWaitMs))
      << "no balance question\n"
      << program.ErrorOutput();
  ASSERT_TRUE(program.WaitForTransitions());
  Step("question");
  const unsigned long window = ClosingMainXWindow(program.Pid());
  ASSERT_NE(window, 0u) << "no window of the program on the display";
  const std::vector<std::string> before = musicroad::VolumeFiles(road->Left().VolumeDir());

  // The close as soon as a track has landed.
  ASSERT_TRUE(ClickOkUntil([&] { return !MusicOn(road->Left()).empty(); }))
      << "the balance did not begin\n"
      << program.ErrorOutput();
  const bool questionThere = program.Find(musicroad::MusicRoad::kQuestionOk).found;
  ClosingEndsTheProgram(program, "balance", [&] {
    input.RequestClose(window);
    Step("closing");
  });

  // Whatever the other earbud holds now that it did not hold before is a
  // whole track under its own name.
  size_t whole = 0;
  const std::string music = std::string(musicroad::MusicRoad::kMusicFolder) + "/";
  for (const std::string& file : musicroad::VolumeFiles(road->Left().VolumeDir())) {
    if (std::find(before.begin(), before.end(), file) != before.end()) continue;
    const std::string name = file.rfind(music, 0) == 0 ? file.substr(music.size()) : file;
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), name), tracks.end()) << file << " was left behind";
    EXPECT_EQ(musicroad::ReadAll(road->Left().VolumeDir() + "/" + file), "ID3 a short song " + name)
        << file << " is not whole";
    ++whole;
  }
  EXPECT_EQ(MusicOn(road->Right()), tracks);
  std::printf("at the end %zu of %zu tracks had landed on the other earbud%s\n", whole, tracks.size(),
              questionThere ? "; the question still zoomed out as the first landed" : "");
  if (whole == tracks.size()) {
    std::printf("note: the balance ended before the close; only its end was checked\n");
  }
}

}  // namespace
