// What the screen shows of the music view, compared with the program's own
// picture of its window after each kind of change, in a left-to-right
// language at scale 1 and a right-to-left one at scale 2: the window
// repaints only what a change marked, and a change that marks nothing stays
// wrong on the screen. The selection by the arrow keys, Control+A, Shift and
// Control clicks, the focus moved by Tab, a hover, the dock's buttons shown,
// enabled and disabled, a label's caption, the delete question opening and
// closing. And the road where it mattered: a click on the first track, three
// presses of Down, Delete and Enter delete the track the screen shows
// selected, from both earbuds.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "AppGuiSupport.h"
#include "MusicRoadSteps.h"
#include "PopupOnScreen.h"

// Named: the gui tests build as one unit, and anonymous names would meet.
namespace tablescreen {

constexpr int kWaitMs = musicroad::kRoadWaitMs;
constexpr int kTracks = 30;
constexpr const char* kTable = "Music View/Music Table View";
constexpr const char* kMainPanel = "MainPanel";
constexpr const char* kQuestion = "SMessageButtonPanel";
constexpr int kRowHeight = 46;  // at scale 1
// The share of a widget's pixels the screen must show as the program
// paints them: all but a few. A row left showing its old selection differs
// in its text and lines alone, less than half a percent of a table.
constexpr double kSameShare = 0.9999;
// The dock's delete button goes by the name "Button Cancel" (and the cancel
// button by "Button Delete"): the names are the program's own.
constexpr const char* kDeleteButton = "Music View/Button Cancel";

std::string TrackName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Track %02d.mp3", number);
  return name;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "|") + part;
  return joined;
}

std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> parts;
  std::stringstream in(joined);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  return parts;
}

class TableSelectionScreenTest : public appgui::LargeScreenTest,
                                 public ::testing::WithParamInterface<std::tuple<const char*, int>> {
 protected:
  guitest::ProgramSession& S() { return road.Session(); }
  int Scale() const { return std::get<1>(GetParam()); }

  // The screen shows the widget at `path` as the program paints it now,
  // once the program is idle (nothing queued, no transition): a region the
  // change left unmarked stays wrong however long one waits, unless
  // something else repaints it later, which must not count. A few looks,
  // each after the program is idle again, for the server to show the last
  // picture.
  void ExpectOnScreen(const std::string& path, const std::string& what) {
    std::string why;
    bool shown = false;
    for (int look = 0; look < 3 && !shown; ++look) {
      ASSERT_TRUE(S().WaitForIdle()) << what;
      shown = popupscreen::ScreenMatch(S(), path, &why) >= kSameShare;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(shown) << what << ": the screen differs from the program's picture (" << why << ")";
  }
  void ExpectTableOnScreen(const std::string& what) {
    ExpectOnScreen(kTable, what);
    ExpectOnScreen(kMainPanel, what);
  }
  // A click on the row (counted from the first in view) with `modifier`
  // (an X keysym, 0 for none) held.
  void ClickRow(int row, unsigned long modifier = 0) {
    const guitest::WidgetState table = S().Find(kTable);
    ASSERT_TRUE(musicroad::Shown(table));
    const int x = static_cast<int>(std::floor(table.rect.left + table.rect.Width() / 2));
    const int y = static_cast<int>(std::floor(table.rect.top + (row + 0.5) * kRowHeight * Scale()));
    if (modifier != 0) input.Key(modifier, true);
    input.Click(x, y);
    if (modifier != 0) input.Key(modifier, false);
  }
  void Key(unsigned long keysym, unsigned long modifier = 0) {
    if (modifier != 0) input.Key(modifier, true);
    input.Key(keysym, true);
    input.Key(keysym, false);
    if (modifier != 0) input.Key(modifier, false);
  }
  bool WaitSelected(const std::string& names) { return S().WaitForProbe("music-selected", names, kWaitMs); }
  // Clicks the row until the table has taken the click (a click while the
  // music view still fades in is not taken): the row alone selected.
  bool SelectRowByClick(int row) {
    const std::vector<std::string> names = Split(S().Probe("music-names"));
    if (row >= static_cast<int>(names.size())) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      ClickRow(row);
      if (S().WaitForProbe("music-selected", names[row], 3000)) return true;
    }
    return false;
  }

  musicroad::MusicRoad road{input};
};

TEST_P(TableSelectionScreenTest, TheScreenShowsEveryChangeAndDeleteTakesTheTrackShownSelected) {
  const auto [language, scale] = GetParam();
  road.SetLanguageAndScale(language, scale);
  std::vector<std::pair<std::string, std::string>> tracks;
  for (int i = 1; i <= kTracks; ++i) tracks.emplace_back(TrackName(i), "ID3 a short song " + std::to_string(i));
  std::string error;
  ASSERT_TRUE(road.Start(OLVO_NUVIK_PROGRAM, tracks, &error)) << error;
  if (!OnTheScreen(S().Find("MenuButton_"))) {
    GTEST_SKIP() << "the screen is too small for the main window at scale " << scale;
  }
  ASSERT_TRUE(S().WaitForTransitions());
  // The rows in their order by name (the listing shows them first in the
  // volume's order, then sorts them).
  std::vector<std::string> names;
  for (int i = 1; i <= kTracks; ++i) names.push_back(TrackName(i));
  ASSERT_TRUE(S().WaitForProbe("music-names", Join(names), kWaitMs)) << S().Probe("music-names");
  ExpectTableOnScreen("shown");

  // The road: Track 01 clicked, Down three times, Delete and Enter.
  ASSERT_TRUE(SelectRowByClick(0)) << S().Probe("music-selected");
  ExpectTableOnScreen("a click on the first track");
  for (int down = 1; down <= 3; ++down) {
    Key(XK_Down);
    ASSERT_TRUE(WaitSelected(names[down])) << down << ": " << S().Probe("music-selected");
    ExpectTableOnScreen("Down pressed " + std::to_string(down) + " times");
  }
  Key(XK_Delete);
  ASSERT_TRUE(S().WaitFor(kQuestion, musicroad::Shown, kWaitMs)) << "no delete question";
  ASSERT_TRUE(S().WaitForTransitions());
  ExpectOnScreen(kQuestion, "the delete question opened");
  Key(XK_Return);
  ASSERT_TRUE(S().WaitFor(kQuestion, [](const guitest::WidgetState& w) { return !w.found; }, kWaitMs))
      << "Enter did not answer the question";
  ASSERT_TRUE(road.WaitForRows(kTracks - 1)) << S().Probe("music-rows");
  ASSERT_TRUE(S().WaitForProbe("music-shown", "1", kWaitMs));
  ASSERT_TRUE(S().WaitForTransitions());
  // The fourth track, shown selected, is gone from both earbuds; its
  // neighbours are not.
  for (earbudsim::SimulatedEarbud* bud : road.Pair()) {
    EXPECT_TRUE(musicroad::FindOnVolume(bud->VolumeDir(), TrackName(4)).empty()) << bud->VolumeDir();
    for (int kept : {1, 2, 3, 5}) {
      EXPECT_EQ(musicroad::FindOnVolume(bud->VolumeDir(), TrackName(kept)).size(), 1u) << TrackName(kept);
    }
  }
  // The question closed and the track count's caption changed.
  ExpectTableOnScreen("the delete question closed, the track count changed");
  ExpectOnScreen("Music View/Number of Tracks label", "the track count's caption");

  const std::string rows = std::to_string(kTracks - 1);
  std::vector<std::string> left = names;
  left.erase(left.begin() + 3);
  ASSERT_TRUE(S().WaitForProbe("music-names", Join(left), kWaitMs)) << S().Probe("music-names");

  // Control+A by its keys right after a click: every row.
  ASSERT_TRUE(SelectRowByClick(0));
  Key(XK_a, XK_Control_L);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " " + rows + " 0", kWaitMs)) << S().Probe("music-rows");
  ExpectTableOnScreen("Control+A");
  // An arrow key after it: one row again.
  Key(XK_Up);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " 1 0", kWaitMs)) << S().Probe("music-rows");
  ExpectTableOnScreen("Up after Control+A");

  // Shift and Control clicks.
  ASSERT_TRUE(SelectRowByClick(1));
  ClickRow(4, XK_Shift_L);
  ASSERT_TRUE(WaitSelected(left[1] + "|" + left[2] + "|" + left[3] + "|" + left[4])) << S().Probe("music-selected");
  ExpectTableOnScreen("a Shift click");
  ClickRow(6, XK_Control_L);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " 5 0", kWaitMs)) << S().Probe("music-rows");
  ExpectTableOnScreen("a Control click");

  // Down pressed 25 times from the first row: the selected row is in view
  // (Delete would act on it), and shown as the program paints it.
  ASSERT_TRUE(SelectRowByClick(0));
  for (int down = 0; down < 25; ++down) Key(XK_Down);
  ASSERT_TRUE(WaitSelected(left[25])) << S().Probe("music-selected");
  ExpectTableOnScreen("Down pressed 25 times");
  int first = -1;
  int count = 0;
  ASSERT_EQ(std::sscanf(S().Probe("music-in-view").c_str(), "%d %d", &first, &count), 2);
  EXPECT_LE(first, 25);
  EXPECT_GT(first + count, 25) << "the selected row is out of sight";
  // And back up to the first row.
  for (int up = 0; up < 25; ++up) Key(XK_Up);
  ASSERT_TRUE(WaitSelected(left[0])) << S().Probe("music-selected");
  ExpectTableOnScreen("Up pressed 25 times");
  ASSERT_EQ(std::sscanf(S().Probe("music-in-view").c_str(), "%d %d", &first, &count), 2);
  EXPECT_EQ(first, 0);

  // The focus moved by Tab.
  Key(XK_Tab);
  ExpectTableOnScreen("Tab");

  // A hover over the dock's add button.
  const guitest::WidgetState add = S().Find("Music View/Button Add");
  ASSERT_TRUE(musicroad::Shown(add));
  input.MoveTo(static_cast<int>(add.rect.left + add.rect.Width() / 2),
               static_cast<int>(add.rect.top + add.rect.Height() / 2));
  ExpectOnScreen("Music View/Music Dock View", "a hover over the add button");
  ExpectOnScreen(kMainPanel, "a hover over the add button");

  // The edit mode from the picture column's header: the dock's delete and
  // cancel buttons, the delete button enabled with a row selected and
  // disabled without.
  const guitest::WidgetState table = S().Find(kTable);
  // Right to left, the picture column is at the right edge.
  const bool rightToLeft = std::string(language) == "ar-AE";
  const double pictureX = rightToLeft ? table.rect.right - 22 * scale : table.rect.left + 22 * scale;
  input.Click(static_cast<int>(pictureX), static_cast<int>(table.rect.top - 20 * scale));
  ASSERT_TRUE(S().WaitFor(kDeleteButton, musicroad::Shown, kWaitMs)) << S().Probe("music-rows");
  ASSERT_TRUE(S().WaitForTransitions());
  ExpectOnScreen("Music View/Music Dock View", "the edit mode");
  ASSERT_TRUE(SelectRowByClick(2));
  ASSERT_TRUE(S().WaitFor(kDeleteButton, [](const guitest::WidgetState& w) { return w.enabled; }, kWaitMs));
  ExpectOnScreen("Music View/Music Dock View", "the delete button enabled");
  ExpectTableOnScreen("a row selected in the edit mode");
  // Control clicks: row 3 added, then both taken away (each click on
  // another row than the one before, or two would make a double click).
  ClickRow(3, XK_Control_L);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " 2 1", kWaitMs)) << S().Probe("music-rows");
  ClickRow(2, XK_Control_L);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " 1 1", kWaitMs)) << S().Probe("music-rows");
  ClickRow(3, XK_Control_L);
  ASSERT_TRUE(S().WaitForProbe("music-rows", rows + " 0 1", kWaitMs)) << S().Probe("music-rows");
  ASSERT_TRUE(S().WaitFor(kDeleteButton, [](const guitest::WidgetState& w) { return !w.enabled; }, kWaitMs));
  ExpectOnScreen("Music View/Music Dock View", "the delete button disabled");
  ExpectTableOnScreen("no row selected in the edit mode");
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, TableSelectionScreenTest,
                         ::testing::Values(std::make_tuple("en-US", 1), std::make_tuple("ar-AE", 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return guitest::LanguageScaleName(std::get<0>(info.param), std::get<1>(info.param));
                         });

}  // namespace tablescreen
