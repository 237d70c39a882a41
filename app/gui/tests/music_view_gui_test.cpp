// The real program against a simulated pair of earbuds (pseudo-terminals
// and volume folders in this process, announced through description files):
// the music view lists the main earbud's tracks, shows the storage of the
// description files' figures, opens a track on a double click, and enters
// the edit mode from the picture column's header.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "MusicSimPair.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

constexpr const char* kMusicProgram = OLVO_NUVIK_PROGRAM;
constexpr unsigned long long kGiB = 1024ull * 1024 * 1024;

void MusicGuiTracks(const std::string& volume, int from, int to) {
  std::filesystem::create_directories(volume + "/music");
  for (int i = from; i <= to; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/music/track%02d.mp3", i);
    std::ofstream(volume + name) << "ID3 a short song";
  }
}

// Written under a temporary name and renamed, as the simulator does.
bool MusicGuiAnnounce(const std::string& dir, const earbudsim::SimulatedEarbud& e, unsigned long long freeBytes,
                      unsigned long long totalBytes) {
  const std::string serial = e.State().serial;
  const std::string final = dir + "/" + serial + ".earbud";
  {
    std::ofstream out(final + ".tmp");
    out << "vid=1A2B\npid=3C4D\nserial=" << serial << "\ntty=" << e.TtyPath() << "\nvolume=" << e.VolumeDir()
        << "\nfree=" << freeBytes << "\ntotal=" << totalBytes << "\n";
    if (!out) return false;
  }
  return std::rename((final + ".tmp").c_str(), final.c_str()) == 0;
}

bool MusicGuiShown(const WidgetState& w) { return w.found && w.visible; }

class MusicViewGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::OpenDisplay(&error, &input)) << error;
  }
  void Save(const SRect& r, const std::string& name) {
    GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                          static_cast<int>(r.Width()), static_cast<int>(r.Height()));
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(guitest::SavePng(shot, name).empty());
    g_object_unref(shot);
  }
  // Lets the window draw what changed before a screenshot.
  void Settle(ProgramSession& s) { EXPECT_TRUE(s.WaitForIdle()) << "the window did not settle"; }

  guitest::XInput input;
};

TEST_F(MusicViewGuiTest, ListsTheMainEarbudShowsItsStorageAndOpensATrack) {
  olvotest::TempFolder announce;
  earbudsim::SimulatedEarbud right(musicsim::MainBud());
  earbudsim::SimulatedEarbud left(musicsim::SubBud());
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(left.Start());
  MusicGuiTracks(right.VolumeDir(), 1, 25);
  MusicGuiTracks(left.VolumeDir(), 1, 28);  // the same 25 and three of its own

  ProgramSession s;
  s.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", olvo::RegValue::Number(1));
  std::string error;
  ASSERT_TRUE(s.Start(kMusicProgram, {}, &error, {{"OLVO_SIMULATED_EARBUDS", announce.Path()}})) << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  ASSERT_TRUE(MusicGuiAnnounce(announce.Path(), right, 7 * kGiB, 8 * kGiB));
  ASSERT_TRUE(MusicGuiAnnounce(announce.Path(), left, 10 * kGiB, 16 * kGiB));

  // The listing ends with every main-earbud track in the table.
  ASSERT_TRUE(s.WaitForProbe("music-rows", "25 0 0", 90000)) << s.Probe("music-rows") << s.ErrorOutput();
  ASSERT_TRUE(s.WaitFor("Music View/Number of Tracks label",
                        [](const WidgetState& w) { return w.text == "25 tracks"; }, 20000))
      << s.Find("Music View/Number of Tracks label").text;
  ASSERT_TRUE(s.WaitFor("Music View/Storage Total label",
                        [](const WidgetState& w) { return w.text == " / 8.00 GB"; }, 20000))
      << s.Find("Music View/Storage Total label").text;
  EXPECT_EQ(s.Find("Music View/Storage Free label").text, "1.00 GB");
  // The labels are filled before the main view has turned to the music
  // view: the table shows once that transition has begun.
  ASSERT_TRUE(s.WaitFor("Music View/Music Table View", MusicGuiShown, 20000)) << s.ErrorOutput();
  const WidgetState panel = s.Find("MainPanel");
  Settle(s);
  Save(panel.rect, "music-view-normal");

  // A double click on the first row opens the track from its earbud.
  ASSERT_EQ(s.Request("desktop-record"), "ok");
  const WidgetState table = s.Find("Music View/Music Table View");
  ASSERT_TRUE(MusicGuiShown(table));
  const int x = static_cast<int>(table.rect.left + 250);
  const int y = static_cast<int>(table.rect.top + 23);
  input.DoubleClick(x, y);
  std::string opened;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (opened.find("open ") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = s.Request("desktop-list");
  }
  const bool fromAnEarbud = opened.find("open " + right.VolumeDir() + "/music/track") != std::string::npos ||
                            opened.find("open " + left.VolumeDir() + "/music/track") != std::string::npos;
  EXPECT_TRUE(fromAnEarbud) << opened;

  // The picture column's header enters the edit mode: cancel and delete.
  input.Click(static_cast<int>(table.rect.left + 22), static_cast<int>(table.rect.top - 20));
  ASSERT_TRUE(s.WaitFor("Music View/Button Delete", MusicGuiShown, 20000)) << s.Probe("music-rows");
  EXPECT_TRUE(s.Find("Music View/Button Cancel").visible);
  EXPECT_FALSE(s.Find("Music View/Button Add").visible);
  Settle(s);
  Save(panel.rect, "music-view-edit");
}

}  // namespace
