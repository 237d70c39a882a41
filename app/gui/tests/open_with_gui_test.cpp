// A track of a type no program is registered for: a double click in the
// music view offers the desktop's program chooser, whose pick starts that
// program with the track. The desktop is the test's own: a made-up type for
// "*.standin.mp3" files in a private shared MIME database, and a stand-in
// program (a script that writes its arguments to a file) that no type
// names, so such tracks have no program of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppGuiSupport.h"
#include "MusicSimPair.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;
using guitest::WidgetState;

constexpr const char* kNuvikProgram = OLVO_NUVIK_PROGRAM;
constexpr const char* kStandIn = "olvo-standin.desktop";

class StandInDesktop {
 public:
  explicit StandInDesktop(const std::string& root) : m_root(root) {}

  bool Make(std::string* error) {
    fs::create_directories(DataHome() + "/mime/packages");
    fs::create_directories(DataHome() + "/applications");
    std::ofstream(DataHome() + "/mime/packages/olvo-standin.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"application/x-olvo-standin-track\">\n"
           "    <comment>Stand-in track</comment>\n"
           "    <glob pattern=\"*.standin.mp3\" weight=\"90\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
    const std::string update = "update-mime-database '" + DataHome() + "/mime' >/dev/null 2>&1";
    if (std::system(update.c_str()) != 0) {
      *error = "update-mime-database (shared-mime-info) failed or is missing";
      return false;
    }
    std::ofstream(Script()) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << Record() << "'; done\n";
    fs::permissions(Script(), fs::perms::owner_all);
    // No MimeType line: the stand-in is among the desktop's other programs.
    std::ofstream(DataHome() + "/applications/" + kStandIn) << "[Desktop Entry]\nType=Application\n"
                                                               "Name=Olvo Stand-in Player\nExec="
                                                            << Script() << " %f\n";
    return true;
  }

  std::string DataHome() const { return m_root + "/data"; }
  std::string Script() const { return m_root + "/standin.sh"; }
  std::string Record() const { return m_root + "/started-with.txt"; }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(Record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string m_root;
};

struct ChooserState {
  bool installed = false;
  int requests = -1;
  int shown = -1;
  SRect rect;  // the open chooser's
  std::vector<std::string> offered;
  bool Offers(const std::string& id) const {
    for (const std::string& o : offered) {
      if (o == id) return true;
    }
    return false;
  }
};

ChooserState Chooser(ProgramSession& s) {
  ChooserState state;
  std::vector<std::string> f;
  std::stringstream reply(s.Request("open-with"));
  for (std::string field; std::getline(reply, field, '\t');) f.push_back(field);
  if (f.size() < 8 || f[0] != "ok") return state;
  state.installed = f[1] == "1";
  state.requests = std::stoi(f[2]);
  state.shown = std::stoi(f[3]);
  state.rect = SRect(std::stod(f[4]), std::stod(f[5]), std::stod(f[6]), std::stod(f[7]));
  state.offered.assign(f.begin() + 8, f.end());
  return state;
}

template <class Done>
bool Await(ProgramSession& s, Done done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end || !s.IsRunning()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The user's file associations the session's desktop keeps, for a failure
// to show.
std::string Associations(ProgramSession& s) {
  std::ifstream in(s.Folder() + "/config/mimeapps.list");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void Tracks(const std::string& volume) {
  fs::create_directories(volume + "/music");
  for (const char* name : {"song01.standin.mp3", "song02.standin.mp3", "song03.standin.mp3"}) {
    std::ofstream(volume + "/music/" + name) << "ID3 a short song";
  }
}

// What happens while the chooser is open, before the answer.
enum class Meanwhile { kNothing, kSecondDoubleClick, kProgramGone, kTrackGone };

struct ChooserCase {
  const char* what;
  Meanwhile meanwhile;
  const char* answer;  // the driver's open-with request
  const char* logged;  // a line the program writes then
  bool starts;         // the stand-in records the track
};

class OpenWithGuiTest : public appgui::DisplayTest {};

TEST_F(OpenWithGuiTest, ATrackWithoutItsOwnProgramOffersTheDesktopsChooser) {
  olvotest::TempFolder folder("olvo-open-with");
  StandInDesktop desktop(folder.Path());
  std::string error;
  ASSERT_TRUE(desktop.Make(&error)) << error;
  olvotest::TempFolder announce;
  earbudsim::SimulatedEarbud right(musicsim::MainBud());
  earbudsim::SimulatedEarbud left(musicsim::SubBud());
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(left.Start());
  Tracks(right.VolumeDir());
  Tracks(left.VolumeDir());

  ProgramSession s;
  s.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", olvo::RegValue::Number(1));
  ASSERT_TRUE(s.Start(kNuvikProgram, {}, &error,
                      {{"OLVO_SIMULATED_EARBUDS", announce.Path()}, {"XDG_DATA_HOME", desktop.DataHome()}}))
      << error;
  ASSERT_TRUE(s.WaitForDriver()) << s.ErrorOutput();
  appgui::AnnounceEarbud(announce.Path(), right);
  appgui::AnnounceEarbud(announce.Path(), left);
  ASSERT_TRUE(s.WaitForProbe("music-rows", "3 0 0", 90000)) << s.Probe("music-rows") << s.ErrorOutput();
  ASSERT_TRUE(s.WaitForProbe("music-shown", "1", 20000));

  // The program's start-up installed the chooser; nothing asked for it yet.
  const ChooserState start = Chooser(s);
  EXPECT_TRUE(start.installed);
  EXPECT_EQ(start.requests, 0);
  EXPECT_EQ(start.shown, 0);

  const WidgetState table = s.Find("Music View/Music Table View");
  ASSERT_TRUE(table.found && table.visible);
  // On the first row, beside the chooser when it stands over the table.
  const int y = static_cast<int>(table.rect.top + 23);
  auto doubleClick = [&](const SRect& chooser) {
    int x = static_cast<int>(table.rect.left + 250);
    if (chooser.Width() > 0 && y >= chooser.top && y < chooser.bottom) {
      x = chooser.left - table.rect.left > table.rect.right - chooser.right
              ? static_cast<int>((table.rect.left + chooser.left) / 2)
              : static_cast<int>((chooser.right + table.rect.right) / 2);
    }
    input.DoubleClick(x, y);
  };

  const ChooserCase cases[] = {
      {"a pick starts the stand-in with the track", Meanwhile::kSecondDoubleClick, "pick\t", "started for", true},
      {"a cancel starts nothing", Meanwhile::kNothing, "cancel", "no program chosen for", false},
      {"closing the window starts nothing", Meanwhile::kNothing, "close", "no program chosen for", false},
      {"a program that cannot start is logged", Meanwhile::kProgramGone, "pick\t", "could not start", false},
      {"a track gone before the choice is logged", Meanwhile::kTrackGone, "pick\t", "is gone", false},
  };
  std::string firstPath;
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = Chooser(s).requests;
    const size_t loggedBefore = Occurrences(s.ErrorOutput(), c.logged);
    const size_t recordedBefore = desktop.Recorded().size();
    // Each double click reaches the chooser: a pick is never remembered as
    // the type's program.
    doubleClick(SRect());
    ChooserState open;
    ASSERT_TRUE(Await(s, [&] {
      open = Chooser(s);
      return open.requests == before + 1 && open.shown == 1;
    })) << open.requests << " requests, " << open.shown << " shown, " << desktop.Recorded().size()
         << " starts, associations:\n"
         << Associations(s) << s.ErrorOutput();
    ASSERT_TRUE(open.Offers(kStandIn)) << "the desktop's other programs are offered";
    EXPECT_EQ(desktop.Recorded().size(), recordedBefore) << "nothing starts before the answer";

    switch (c.meanwhile) {
      case Meanwhile::kNothing:
        break;
      case Meanwhile::kSecondDoubleClick: {
        ASSERT_TRUE(open.rect.left > table.rect.left + 40 || open.rect.right < table.rect.right - 40)
            << "the chooser covers the whole row";
        doubleClick(open.rect);
        ChooserState again;
        ASSERT_TRUE(Await(s, [&] {
          again = Chooser(s);
          return again.requests == before + 2;
        }));
        EXPECT_EQ(again.shown, 1) << "a second request brings the open chooser forward";
        appgui::SaveScreen(again.rect, "open-with-chooser");
        break;
      }
      case Meanwhile::kProgramGone:
        fs::rename(desktop.Script(), desktop.Script() + ".away");
        break;
      case Meanwhile::kTrackGone:
        for (const std::string& volume : {right.VolumeDir(), left.VolumeDir()}) {
          fs::remove(volume + "/music/song01.standin.mp3");
        }
        break;
    }

    const std::string answer = std::string("open-with\t") + c.answer + (c.answer[0] == 'p' ? kStandIn : "");
    ASSERT_EQ(s.Request(answer), "ok");
    ASSERT_TRUE(Await(s, [&] { return Chooser(s).shown == 0; })) << "the chooser goes with the answer";
    ASSERT_TRUE(Await(s, [&] { return Occurrences(s.ErrorOutput(), c.logged) > loggedBefore; }))
        << "expected \"" << c.logged << "\" in\n" << s.ErrorOutput();
    if (c.starts) {
      ASSERT_TRUE(Await(s, [&] { return desktop.Recorded().size() == recordedBefore + 1; })) << s.ErrorOutput();
      firstPath = desktop.Recorded().back();
    }
    if (c.meanwhile == Meanwhile::kProgramGone) fs::rename(desktop.Script() + ".away", desktop.Script());
  }

  // The track's own path, from the earbud the music view listed it from,
  // and the one start of all: cancels, closes and failures started nothing.
  EXPECT_TRUE(firstPath == right.VolumeDir() + "/music/song01.standin.mp3" ||
              firstPath == left.VolumeDir() + "/music/song01.standin.mp3")
      << firstPath;
  EXPECT_EQ(desktop.Recorded(), std::vector<std::string>{firstPath});
  // Nothing was written into the user's file associations.
  const std::string written = Associations(s);
  EXPECT_EQ(written.find(kStandIn), std::string::npos) << written;
}

}  // namespace
