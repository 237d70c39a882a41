// The music view's add and delete roads on the real program and a
// simulated pair: files added through the dock's open-files dialog and
// dropped on the table land byte-identical on both volumes; a name that is
// there already asks, and skip and overwrite do what they say; deleted
// tracks leave both volumes and the table; a cancel during a large copy
// leaves no partial file under a track's name; the delete question answered
// with the keyboard shows where the focus is. Screenshots of the popup, the
// same-name question and the cancel question.
#include <X11/keysym.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "AppGuiSupport.h"
#include "MusicRoadSteps.h"

namespace {

using musicroad::MusicRoad;

class MusicRoadsE2eTest : public appgui::DisplayTest {
 protected:
  void SetUp() override {
    appgui::DisplayTest::SetUp();
    road = std::make_unique<MusicRoad>(input);
  }
  void TearDown() override { road.reset(); }
  // Two tracks on each earbud to begin with.
  void StartWithTwoTracks() {
    std::string error;
    ASSERT_TRUE(road->Start({{"first.wav", "RIFF first"}, {"second.wav", "RIFF second"}}, &error)) << error;
  }
  std::string Pc(const std::string& relative) { return pc.Path() + "/" + relative; }
  // A screenshot of the frame that holds `path`, once it has settled.
  void Screenshot(const std::string& path, const std::string& name) {
    ASSERT_TRUE(road->Session().WaitForIdle()) << "the program did not settle";
    const guitest::WidgetState w = road->Session().Find(path);
    ASSERT_TRUE(w.found) << path;
    appgui::SaveScreen(w.rect, name);
  }

  // Waits until every file lies byte-identical on both volumes (the copies
  // take long on a loaded machine; a wait ends once nothing grew for the
  // road's wait).
  bool WaitUntilWhole(const std::vector<std::string>& files) {
    const auto landed = [&] {
      std::uintmax_t bytes = 0;
      std::error_code ec;
      for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
        for (const std::string& file : files) {
          const std::uintmax_t size = std::filesystem::file_size(road->CopyOn(*bud, file), ec);
          bytes += ec ? 0 : size;
        }
      }
      return bytes;
    };
    std::uintmax_t seen = landed();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
    while (road->CompareVolumes(files) != "") {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (const std::uintmax_t now = landed(); now != seen) {
        seen = now;
        end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
      }
    }
    return true;
  }

  olvotest::TempFolder pc{"music-roads-pc"};
  std::unique_ptr<MusicRoad> road;
};

TEST_F(MusicRoadsE2eTest, FilesAddedThroughTheDockAndDroppedOnTheTableLandOnBothEarbuds) {
  StartWithTwoTracks();
  const std::vector<std::string> picked = {Pc("a/one.wav"), Pc("a/two.wav"), Pc("b/three.wav")};
  for (size_t i = 0; i < picked.size(); ++i) ASSERT_TRUE(musicroad::WriteTone(picked[i], 300000, 220 * (i + 1)));
  ASSERT_TRUE(road->AddThroughDialog(picked));
  ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
  ASSERT_TRUE(road->WaitForPopupEnd());
  ASSERT_TRUE(road->WaitForRows(5)) << road->Session().Probe("music-rows");
  EXPECT_EQ(road->CompareVolumes(picked), "");

  // Dropped: a file and a folder with two more (and a text file the table
  // leaves out).
  const std::vector<std::string> dropped = {Pc("c/four.wav"), Pc("d/five.wav"), Pc("d/six.wav")};
  for (size_t i = 0; i < dropped.size(); ++i) ASSERT_TRUE(musicroad::WriteTone(dropped[i], 200000, 330 * (i + 1)));
  std::ofstream(Pc("d/notes.txt")) << "not music";
  ASSERT_EQ(road->DropOnTable({dropped[0], Pc("d")}), "ok\t1");
  ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
  ASSERT_TRUE(road->WaitForPopupEnd());
  ASSERT_TRUE(road->WaitForRows(8)) << road->Session().Probe("music-rows");
  EXPECT_EQ(road->CompareVolumes(dropped), "");
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    EXPECT_TRUE(musicroad::FindOnVolume(bud->VolumeDir(), "notes.txt").empty());
  }
}

TEST_F(MusicRoadsE2eTest, AnExistingNameAsksAndSkipLeavesTheEarbudsFileWhileOverwriteReplacesIt) {
  StartWithTwoTracks();
  const std::string picked = Pc("new/first.wav");
  ASSERT_TRUE(musicroad::WriteTone(picked, 250000, 440));
  struct Case {
    const char* what;
    const char* radio;  // the answer's radio button
    bool replaced;
  };
  const Case cases[] = {{"skip", "Radio skip", false}, {"overwrite", "Radio overwrite", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(road->AddThroughDialog({picked}));
    ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
    // Each earbud may ask; every question gets the same answer.
    int asked = 0;
    for (;;) {
      guitest::WidgetState radio;
      ASSERT_TRUE(road->Session().WaitFor(
          c.radio,
          [&](const guitest::WidgetState& w) {
            radio = w;
            return musicroad::Shown(w) || !road->Session().Find(MusicRoad::kPopupPanel).found;
          },
          musicroad::kRoadWaitMs))
          << road->Session().ErrorOutput();
      if (!musicroad::Shown(radio)) break;
      if (asked++ == 0 && !c.replaced) Screenshot("MainPanel", "music-roads-same-name-question");
      ASSERT_TRUE(road->Answer({c.radio, "SMessageButtonPanel/OK"}));
    }
    EXPECT_GE(asked, 1) << "the name that is there already asks";
    ASSERT_TRUE(road->WaitForPopupEnd());
    for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
      const std::string copy = road->CopyOn(*bud, picked);
      EXPECT_EQ(musicroad::ReadAll(copy) == musicroad::ReadAll(picked), c.replaced) << copy;
      if (!c.replaced) {
        EXPECT_EQ(musicroad::ReadAll(copy), "RIFF first") << copy;
      }
    }
    // One row per track, as before.
    ASSERT_TRUE(road->WaitForRows(2)) << road->Session().Probe("music-rows");
  }
}

TEST_F(MusicRoadsE2eTest, TwoTracksDeletedWithTheDeleteKeyLeaveBothEarbudsAndTheTable) {
  std::string error;
  ASSERT_TRUE(road->Start({{"a.wav", "RIFF a"}, {"b.wav", "RIFF b"}, {"c.wav", "RIFF c"}, {"d.wav", "RIFF d"}},
                          &error))
      << error;
  // Sorted by name: b and c are the second and third rows.
  ASSERT_TRUE(road->DeleteTwoRows(1, 2)) << road->Session().Probe("music-rows") << road->Session().ErrorOutput();
  ASSERT_TRUE(road->WaitForRows(2)) << road->Session().Probe("music-rows") << road->Session().ErrorOutput();
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    const std::string music = bud->VolumeDir() + "/" + MusicRoad::kMusicFolder;
    std::vector<std::string> left = musicroad::VolumeFiles(music);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.wav", "d.wav"})) << bud->State().serial;
  }
}

// A power cut or a crash during an add leaves each copy under way as a
// hidden temporary in the music folder of both earbuds, and a balance its
// small ones: the next start with the pair removes them as it lists the
// earbuds. A copy another program still holds open and locked, and the
// user's own files, stay.
TEST_F(MusicRoadsE2eTest, TheNextStartRemovesWhatCopiesCutShortLeftOnBothEarbuds) {
  // The program that made them stopped: its process id is free.
  const pid_t stopped = ::fork();
  if (stopped == 0) ::_exit(0);
  ASSERT_GT(stopped, 0);
  ::waitpid(stopped, nullptr, 0);
  const auto temporary = [](pid_t pid, int n) {
    return ".olvo-" + std::to_string(pid) + "-" + std::to_string(n) + ".part";
  };
  const std::vector<std::string> stale = {temporary(stopped, 1), temporary(stopped, 2), temporary(stopped, 7)};
  const std::string held = temporary(::getpid(), 3);
  std::vector<int> locks;
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    const std::string music = bud->VolumeDir() + "/" + MusicRoad::kMusicFolder;
    std::filesystem::create_directories(music);
    for (const std::string& name : stale) std::ofstream(music + "/" + name) << std::string(64 << 10, 'x');
    std::ofstream(music + "/" + held) << "being written";
    std::ofstream(music + "/.olvo-notes.part") << "the user's";
    locks.push_back(::open((music + "/" + held).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
  }
  StartWithTwoTracks();
  guitest::ProgramSession& s = road->Session();
  ASSERT_TRUE(s.WaitForProbe("music-listed", "1", musicroad::kRoadWaitMs)) << s.ErrorOutput();
  // The listing has ended; each earbud's temporaries go as its folder is
  // listed (the wait allows for a loaded machine).
  const auto leftOver = [&] {
    std::vector<std::string> found;
    for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
      for (const std::string& name : stale) {
        const std::string path = bud->VolumeDir() + "/" + MusicRoad::kMusicFolder + "/" + name;
        if (std::filesystem::exists(path)) found.push_back(path);
      }
    }
    return found;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(musicroad::kRoadWaitMs);
  while (!leftOver().empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(leftOver(), std::vector<std::string>{});
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    std::vector<std::string> files = musicroad::VolumeFiles(bud->VolumeDir() + "/" + MusicRoad::kMusicFolder);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{held, ".olvo-notes.part", "first.wav", "second.wav"}))
        << bud->State().serial;
  }
  EXPECT_EQ(road->Rows(), 2);
  for (const int fd : locks) ::close(fd);
}

// A delete confirmed moments before one earbud is pulled out, whichever
// earbud: the removal may reach the program before the delete task is made,
// while its device jobs are queued, or after they ran. Once the earbud is
// plugged in again, both earbuds hold the same tracks and the table lists
// them. The track is then gone from both, unless the removal closed the
// question before the OK reached it (then it is on both, and nothing was
// confirmed).
TEST_F(MusicRoadsE2eTest, ADeleteConfirmedJustBeforeAnUnplugEndsAlikeOnBothEarbuds) {
  std::vector<std::string> tracks = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"};
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& t : tracks) contents.emplace_back(t, "RIFF " + t);
  std::string error;
  ASSERT_TRUE(road->Start(contents, &error)) << error;
  guitest::ProgramSession& s = road->Session();
  auto shown = [&](const std::string& path) { return s.WaitFor(path, musicroad::Shown, musicroad::kRoadWaitMs); };
  auto held = [](earbudsim::SimulatedEarbud& bud) {
    std::vector<std::string> files = musicroad::VolumeFiles(bud.VolumeDir() + "/" + MusicRoad::kMusicFolder);
    std::sort(files.begin(), files.end());
    return files;
  };
  int deleted = 0, closedFirst = 0;
  for (const int delayMs : {0, 20, 50}) {
    for (earbudsim::SimulatedEarbud* bud : {&road->Right(), &road->Left()}) {
      SCOPED_TRACE(std::to_string(delayMs) + " ms, " + (bud == &road->Right() ? "main" : "other") + " earbud");
      // The first row (sorted by name) goes.
      ASSERT_TRUE(road->AskToDeleteRow(0)) << s.Probe("music-rows") << s.ErrorOutput();
      const int listed = std::atoi(s.Probe("music-listed").c_str());
      ASSERT_TRUE(road->Click(MusicRoad::kQuestionOk));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      road->Unplug(*bud);
      ASSERT_TRUE(shown("Main View/Dummy View")) << s.ErrorOutput();
      ASSERT_TRUE(road->Plug(*bud));
      ASSERT_TRUE(shown("Main View/Music View")) << s.ErrorOutput();
      // The listing of the earbuds that the pair's return brings has ended:
      // a delete that waited for the pair ran before it.
      ASSERT_TRUE(s.WaitForProbe("music-listed", std::to_string(listed + 1), musicroad::kRoadWaitMs))
          << s.Probe("music-listed") << s.ErrorOutput();
      ASSERT_TRUE(s.WaitForProbe("music-shown", "1", musicroad::kRoadWaitMs));
      ASSERT_TRUE(s.WaitFor("Music View/Animation Control", [](const guitest::WidgetState& w) {
        return w.found && !w.visible;
      }, musicroad::kRoadWaitMs));

      // What the main earbud holds decides which ending this was; the other
      // earbud and the table must agree with it.
      const std::vector<std::string> main = held(road->Right());
      const bool gone = main.size() + 1 == tracks.size();
      if (gone) tracks.erase(tracks.begin());
      ++(gone ? deleted : closedFirst);
      std::printf("%d ms, %s earbud: %s\n", delayMs, bud == &road->Right() ? "main" : "other",
                  gone ? "deleted on both" : "the question closed by the removal first");
      EXPECT_EQ(main, tracks);
      EXPECT_EQ(held(road->Left()), tracks);
      std::string expected;
      for (const std::string& t : tracks) expected += (expected.empty() ? "" : "|") + t;
      EXPECT_TRUE(s.WaitForProbe("music-names", expected, musicroad::kRoadWaitMs))
          << "the table lists " << s.Probe("music-names");
      ASSERT_TRUE(s.WaitForTransitions());
      if (HasFailure()) return;  // the next rounds would only repeat it
    }
  }
  std::printf("deleted on both: %d, the question closed by the removal first: %d\n", deleted, closedFirst);
}

TEST_F(MusicRoadsE2eTest, ACancelDuringALargeCopyClosesThePopupAndLeavesNoPartialFile) {
  StartWithTwoTracks();
  // Three files of 200 MB, so that the cancel usually lands during a copy
  // (the simulated volumes are local folders, far faster than an earbud).
  std::vector<std::string> large;
  for (int i = 0; i < 3; ++i) {
    large.push_back(Pc("large/large" + std::to_string(i) + ".wav"));
    ASSERT_TRUE(musicroad::WriteTone(large.back(), size_t{200} << 20, 523 + 100 * i));
  }
  ASSERT_TRUE(road->AddThroughDialog(large));
  ASSERT_TRUE(road->WaitForPopup()) << road->Session().ErrorOutput();
  const guitest::WidgetState panel = road->Session().Find("MainPanel");
  appgui::SaveScreen(panel.rect, "music-roads-transfer-popup");
  // The cancel button until its question comes (a click during the popup's
  // fade-in is not taken), unless the copy ends first.
  const std::string cancel = std::string(MusicRoad::kPopupPanel) + "/Button Cancel";
  bool asked = false;
  while (!asked && road->Session().Find(MusicRoad::kPopupPanel).found) {
    road->Click(cancel);
    asked = road->Session().WaitFor("SMessageButtonPanel/OK", musicroad::Shown, 1000);
  }
  if (asked) {
    // The question's fade-in ends; the copy goes on meanwhile.
    EXPECT_TRUE(road->Session().WaitForTransitions());
    appgui::SaveScreen(panel.rect, "music-roads-cancel-question");
    // OK, until the question goes (it is closed as Cancel when the copy
    // ends while it is open).
    for (int attempt = 0; attempt < 20 && musicroad::Shown(road->Session().Find("SMessageButtonPanel/OK"));
         ++attempt) {
      road->Click("SMessageButtonPanel/OK");
      road->Session().WaitFor("SMessageButtonPanel/OK", [](const guitest::WidgetState& w) { return !w.found; },
                              3000);
    }
  }
  ASSERT_TRUE(road->WaitForPopupEnd()) << road->Session().ErrorOutput();
  // What was copied before the cancel stays whole; the file being copied
  // leaves nothing under its name, and nothing else is left behind.
  size_t whole = 0, onMain = 0;
  for (earbudsim::SimulatedEarbud* bud : road->Pair()) {
    const std::string music = bud->VolumeDir() + "/" + MusicRoad::kMusicFolder;
    size_t here = 0;
    for (const std::string& pc : large) {
      const std::string copy = road->CopyOn(*bud, pc);
      if (!std::filesystem::exists(copy)) continue;
      ++here;
      EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(pc)) << copy;
      EXPECT_TRUE(musicroad::SameContent(copy, pc)) << copy << " is not whole";
    }
    const std::vector<std::string> files = musicroad::VolumeFiles(music);
    EXPECT_EQ(files.size(), 2 + here) << bud->State().serial << ": " << ::testing::PrintToString(files);
    whole += here;
    if (bud == &road->Right()) onMain = here;
  }
  // The table lists the main earbud's tracks. The earbuds may hold
  // different counts: the cancel may meet a file that one earbud has
  // written whole while the other is still writing it.
  EXPECT_TRUE(road->WaitForRows(static_cast<int>(2 + onMain))) << road->Session().Probe("music-rows");
  if (!asked || whole == 2 * large.size()) {
    std::fprintf(stderr, "note: the copy ended before the cancel could land; only its end was checked\n");
  }
}

// Two large files dropped, then two more a moment later: while the first
// add is being prepared, opened or copied, the second drop is refused as a
// drop over a running transfer is (the window answers the drag with no
// effect: the desktop shows it refused), never taken and then lost; once
// the first add is over it lands too. Whatever the moment, no popup stays,
// the window takes drops again, and the table lists every track the main
// earbud holds.
TEST_F(MusicRoadsE2eTest, ASecondDropDuringAnAddLandsOrIsRefusedAndNoPopupStays) {
  // At once (the first add is still being prepared), and the moments the
  // copy was seen to open, run and end.
  const int delaysMs[] = {0, 300, 1000, 2000};
  for (const int delayMs : delaysMs) {
    SCOPED_TRACE("the second drop " + std::to_string(delayMs) + " ms after the first");
    road = std::make_unique<MusicRoad>(input);
    std::vector<std::pair<std::string, std::string>> tracks;
    for (int i = 0; i < 5; ++i) tracks.emplace_back("there" + std::to_string(i) + ".wav", "RIFF there");
    std::string error;
    ASSERT_TRUE(road->Start(tracks, &error)) << error;
    guitest::ProgramSession& s = road->Session();
    const std::string folder = "drops" + std::to_string(delayMs) + "/";
    std::vector<std::string> first, second;
    for (int i = 0; i < 2; ++i) {
      first.push_back(Pc(folder + "first" + std::to_string(i) + ".wav"));
      second.push_back(Pc(folder + "second" + std::to_string(i) + ".wav"));
      ASSERT_TRUE(musicroad::WriteTone(first.back(), size_t{60} << 20, 300 + 50 * i));
      ASSERT_TRUE(musicroad::WriteTone(second.back(), size_t{60} << 20, 500 + 50 * i));
    }
    ASSERT_EQ(road->DropOnTable(first), "ok\t1");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const std::string reply = road->DropOnTable(second);
    EXPECT_TRUE(reply == "ok\t1" || reply == "ok\t0") << reply;
    const bool taken = reply == "ok\t1";
    // Each add's popup goes once its files have landed.
    ASSERT_TRUE(WaitUntilWhole(first)) << road->CompareVolumes(first) << s.ErrorOutput();
    if (taken) {
      ASSERT_TRUE(WaitUntilWhole(second)) << "a drop taken is a drop that lands";
    }
    ASSERT_TRUE(road->WaitForPopupEnd()) << s.ErrorOutput();
    if (!taken) {
      for (const std::string& file : second) {
        EXPECT_FALSE(std::filesystem::exists(road->CopyOn(road->Right(), file))) << "refused, yet sent: " << file;
      }
    }
    const size_t onMain =
        musicroad::VolumeFiles(road->Right().VolumeDir() + "/" + MusicRoad::kMusicFolder).size();
    EXPECT_EQ(onMain, tracks.size() + first.size() + (taken ? second.size() : 0));
    EXPECT_TRUE(road->WaitForRows(static_cast<int>(onMain))) << s.Probe("music-rows");
    // The window takes drops again: the refused files land now.
    if (!taken) {
      ASSERT_EQ(road->DropOnTable(second), "ok\t1") << "the window still refuses drops";
      ASSERT_TRUE(WaitUntilWhole(second)) << road->CompareVolumes(second) << s.ErrorOutput();
      ASSERT_TRUE(road->WaitForPopupEnd()) << s.ErrorOutput();
      EXPECT_TRUE(road->WaitForRows(static_cast<int>(onMain + second.size()))) << s.Probe("music-rows");
    }
    std::fprintf(stderr, "note: the drop %d ms after the first was %s\n", delayMs, taken ? "taken" : "refused");
    road.reset();
    std::filesystem::remove_all(Pc(folder));
  }
}

// The delete question by the keyboard: opened by the Delete key, it shows
// the focus on OK from its first picture; each Tab moves the mark where it
// goes (on Cancel, then on OK again, Cancel drawn as before), so that the
// Enter that decides is never typed blind. One Tab and Enter keep the
// track, two Tabs and Enter delete it.
TEST_F(MusicRoadsE2eTest, TheDeleteQuestionShowsWhereEachTabPutsTheFocus) {
  auto key = [this](unsigned long keysym) {
    input.Key(keysym, true);
    input.Key(keysym, false);
  };
  const std::string ok = MusicRoad::kQuestionOk;
  const std::string cancel = "SMessageButtonPanel/Cancel";
  struct Case {
    int tabs;
    int rowsAfter;
  };
  for (const Case c : {Case{1, 3}, Case{2, 2}}) {
    SCOPED_TRACE(std::to_string(c.tabs) + " Tab(s)");
    // A program of its own each time.
    road = std::make_unique<MusicRoad>(input);
    std::string error;
    ASSERT_TRUE(road->Start({{"a.wav", "RIFF a"}, {"b.wav", "RIFF b"}, {"c.wav", "RIFF c"}}, &error)) << error;
    guitest::ProgramSession& s = road->Session();
    ASSERT_TRUE(road->AskToDeleteRow(0)) << s.Probe("music-rows") << s.ErrorOutput();
    ASSERT_TRUE(s.WaitForIdle());
    const std::string paths[2] = {ok, cancel};
    // Each button as it was before the Tab: OK marked, Cancel not.
    GdkPixbuf* before[2] = {guitest::GrabScreen(s.Find(ok).rect), guitest::GrabScreen(s.Find(cancel).rect)};
    GdkPixbuf* quietCancel = guitest::GrabScreen(s.Find(cancel).rect);
    for (int tab = 1; tab <= c.tabs; ++tab) {
      key(XK_Tab);
      const int focused = tab % 2 == 1 ? 1 : 0;
      const int left = 1 - focused;
      GdkPixbuf* now = guitest::WaitForScreenChange(s.Find(paths[focused]).rect, before[focused]);
      EXPECT_GT(guitest::ChangedPixels(before[focused], now), 0) << "Tab " << tab << ": the focus does not show";
      g_object_unref(before[focused]);
      before[focused] = now;
      ASSERT_TRUE(s.WaitForIdle());
      GdkPixbuf* leftNow = guitest::GrabScreen(s.Find(paths[left]).rect);
      EXPECT_GT(guitest::ChangedPixels(before[left], leftNow), 0) << "Tab " << tab << ": the mark stayed behind";
      if (left == 1) {
        EXPECT_EQ(guitest::ChangedPixels(quietCancel, leftNow), 0) << "Cancel is not drawn as before";
      }
      g_object_unref(before[left]);
      before[left] = leftNow;
    }
    for (GdkPixbuf* picture : {before[0], before[1], quietCancel}) g_object_unref(picture);
    key(XK_Return);
    ASSERT_TRUE(s.WaitFor(ok, [](const guitest::WidgetState& w) { return !w.found || !w.visible; },
                          musicroad::kRoadWaitMs));
    ASSERT_TRUE(road->WaitForRows(c.rowsAfter)) << s.Probe("music-rows");
  }
}

}  // namespace
