// The host's "open with" chooser as Tarnic's callers reach it: installed
// for the host's life, one at a time, shown on the user-interface thread
// whichever thread asks, and nothing shown for a name it cannot use.
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "GuiTestSupport.h"
#include "framework/gtk/SGtkOpenWith.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/Desktop.h"

namespace guitest {
namespace {

struct ChooserState {
  bool installed = false;
  int requests = -1;
  int shown = -1;
};

ChooserState State() {
  std::vector<std::string> f;
  std::stringstream reply(SGtkOpenWithChooser::Drive({}));
  for (std::string field; std::getline(reply, field, '\t');) f.push_back(field);
  ChooserState s;
  if (f.size() < 8 || f[0] != "ok") return s;
  s.installed = f[1] == "1";
  s.requests = std::stoi(f[2]);
  s.shown = std::stoi(f[3]);
  return s;
}

bool Ask(const std::string& path) { return tarnic::GetDesktopServices()->ShowOpenWithChooser(path); }

class OpenWithTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    std::ofstream(song) << "ID3 a short song";
  }
  void TearDown() override {
    (void)SGtkOpenWithChooser::Drive({"cancel"});
    GuiTest::TearDown();
  }
  bool ShownCount(int n) {
    return RunUntil(dispatcher(), [n] { return State().shown == n; }, 20000);
  }

  olvotest::TempFolder m_folder{"olvo-open-with"};
  const std::string song = m_folder / "a song.mp3";
};

TEST_F(OpenWithTest, TheHostInstallsTheChooserForItsLife) {
  EXPECT_TRUE(State().installed);
  ASSERT_TRUE(Ask(song));
  ASSERT_TRUE(ShownCount(1));
  // The host goes with the chooser open: the chooser goes with it, and
  // nothing answers a request any more.
  Stop();
  EXPECT_FALSE(State().installed);
  EXPECT_EQ(State().shown, 0);
  EXPECT_FALSE(Ask(song));
  Start(0);
  EXPECT_TRUE(State().installed);
}

TEST_F(OpenWithTest, ANameItCannotUseShowsNothing) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"not UTF-8", m_folder / "\xff\xfe song.mp3"},
      {"no such file", m_folder / "gone.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path.find('\xff') != std::string::npos) std::ofstream(c.path) << "ID3 a short song";
    const int before = State().requests;
    EXPECT_FALSE(Ask(c.path));
    EXPECT_EQ(State().requests, before + 1);
    EXPECT_EQ(State().shown, 0);
  }
}

TEST_F(OpenWithTest, RequestsFromAnyThreadShowOneChooser) {
  // A worker's request is carried to this thread's loop.
  std::thread worker([this] { EXPECT_TRUE(Ask(song)); });
  worker.join();
  ASSERT_TRUE(RunUntil(dispatcher(), [] { return State().requests == 1; }, 20000));
  ASSERT_TRUE(ShownCount(1));
  // More requests, from here and from a worker, while it is open.
  EXPECT_TRUE(Ask(song));
  std::thread again([this] { EXPECT_TRUE(Ask(song)); });
  again.join();
  ASSERT_TRUE(RunUntil(dispatcher(), [] { return State().requests == 3; }, 20000));
  EXPECT_EQ(State().shown, 1);
  // Cancelled, it goes, and the next request shows it again.
  ASSERT_EQ(SGtkOpenWithChooser::Drive({"cancel"}), "ok");
  ASSERT_TRUE(ShownCount(0));
  EXPECT_TRUE(Ask(song));
  EXPECT_TRUE(ShownCount(1));
}

}  // namespace
}  // namespace guitest
