// The program-update road: the installed program learns of a newer version
// from the service, the user takes the offer, the program starts the
// installed updater with "/v" and "/u" and ends with 0; the updater
// downloads the installer the service serves, checks its signature and
// starts it with /z"liveupdate", and the installer swaps the newer tree in
// and starts the program from it. A tampered installer is refused: the tree
// stays as it was and the updater starts the program that was there. Taken
// during a large delete, the update waits for the old program's end; when
// the old program outlasts that wait, nothing is installed, and it comes
// back once it has ended.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "MusicRoadSteps.h"
#include "RoadSupport.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;

// The version the program of session `s` recorded as installed.
std::string UpdateRoadStoredVersion(ProgramSession& s) {
  const auto value = s.Store().GetValue(olvo::RegHive::CurrentUser, roads::kProductKey, L"Version");
  if (!value || value->type != olvo::RegType::String) return "";
  return std::string(value->text.begin(), value->text.end());
}
bool UpdateRoadWaitForVersion(ProgramSession& s, const std::string& version) {
  for (int i = 0; i < 400; ++i) {
    if (UpdateRoadStoredVersion(s) == version) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A fresh program tree of the road's own under `parent` (empty, with the
// reason in `error`, on failure).
std::string UpdateRoadTree(const std::string& parent, std::string* error) {
  std::error_code ec;
  fs::remove_all(parent, ec);
  return roads::CopyStagedTree(parent, error);
}

// The service that offers the newer version, whose installer is the served
// file `installer`; `more`: further options of the service.
auto UpdateRoadService(const std::string& installer, const std::vector<std::string>& more = {}) {
  std::vector<std::string> options{"--files", roads::ServedFolder(), "--program-version", OLVO_ROADS_NEWER_VERSION,
                                   "--program-url", "{base}/files/" + installer};
  options.insert(options.end(), more.begin(), more.end());
  return tarnic_test::LocalWebService::StartWith(options);
}

struct UpdateRoadCase {
  const char* name;
  bool tamper;
  const char* versionAfter;  // the version the program started afterwards records
};

void PrintTo(const UpdateRoadCase& c, std::ostream* os) { *os << c.name; }

// A road on a program tree of its own under `parent`, removed when the
// road passed.
class UpdateRoadTreeTest : public roads::RoadTest {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();
    if (!HasFailure() && !parent.empty()) {
      std::error_code ec;
      fs::remove_all(parent, ec);
    }
  }
  std::string parent;
};

class UpdateRoadTest : public UpdateRoadTreeTest, public ::testing::WithParamInterface<UpdateRoadCase> {
 protected:

  // The installer this case serves: the newer one, or a copy with one byte
  // of its payload changed.
  std::string ServedInstaller() const {
    const std::string newer = roads::NewerInstallerName();
    if (!GetParam().tamper) return newer;
    std::string bytes = roads::ReadText(roads::ServedFolder() + "/" + newer);
    if (bytes.empty()) return newer;
    bytes[bytes.size() / 2] ^= 0x20;
    const std::string tampered = "tampered-" + newer;
    std::ofstream(roads::ServedFolder() + "/" + tampered, std::ios::binary) << bytes;
    return tampered;
  }
};

ino_t UpdateRoadInode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits until process `pid` is stopped (its state "T" in /proc).
bool UpdateRoadWaitUntilStopped(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    std::string stat = roads::ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Whether the installer left its scratch folder (with the old tree) behind.
bool UpdateRoadLeftovers(const std::string& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind(".olvo-nuvik-install.", 0) == 0) return true;
  }
  return false;
}

TEST_P(UpdateRoadTest, TheOfferHandsOverToTheUpdaterAndItsInstaller) {
  if (!OLVO_ROADS_HAS_INSTALLER) GTEST_SKIP() << "the build has no installer signing key";
  const UpdateRoadCase& c = GetParam();
  BeginRoad(std::string("update-") + c.name);
  parent = roads::StageFolder() + "/roads/update-" + std::string(c.name);
  std::string error;
  const std::string tree = UpdateRoadTree(parent, &error);
  ASSERT_FALSE(tree.empty()) << error;

  const std::string installer = ServedInstaller();
  auto service = UpdateRoadService(installer);
  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(1));
  program.Store().SetValue(roads::kProductKey, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  // An installer that did not find the tree would install for the user:
  // into a home folder of the road's own, then.
  const std::map<std::string, std::string> env{{"HOME", program.Folder() + "/home"}};
  fs::create_directories(program.Folder() + "/home");
  ASSERT_TRUE(program.Start(tree + "/Olvo Nuvik", {}, &error, env)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_TRUE(UpdateRoadWaitForVersion(program, OLVO_ROADS_VERSION)) << UpdateRoadStoredVersion(program);

  // The offer's confirm button is labelled "Update".
  ASSERT_TRUE(program.WaitFor("Update", roads::Shown, 60000)) << program.ErrorOutput();
  ASSERT_TRUE(program.WaitForIdle()) << "the offer's opening did not end";
  Step("offer");
  Click(program.Find("Update"));

  const guitest::RunningProgram updater = guitest::WaitForProgram(tree + "/OlvoNuvikUpdateClient", 60000);
  ASSERT_NE(updater.pid, -1) << "the updater did not start: " << program.ErrorOutput();
  const std::vector<std::string> expected{"/v", OLVO_ROADS_NEWER_VERSION, "/u", service->Base() + "/files/" + installer};
  EXPECT_TRUE(std::search(updater.args.begin(), updater.args.end(), expected.begin(), expected.end()) !=
              updater.args.end())
      << ::testing::PrintToString(updater.args);
  ProgramSession& updaterSession = NewSession("updater", program.Folder());
  updaterSession.Adopt(updater.pid);
  EXPECT_EQ(program.WaitForExit(60000), 0) << program.ErrorOutput();
  // The updater's dialog, when it still shows (a local download is quick).
  if (updaterSession.WaitForDriver(30000)) updaterSession.WaitFor("update Panel", roads::Shown, 5000);
  Step("updater");
  if (c.tamper) {
    // The refused installer is reported; the old program comes back once
    // the user confirms. A click during the box's opening is not taken, so
    // it is clicked until the box goes.
    const char* confirm = "SMessageButtonPanel/Confirm";
    ASSERT_TRUE(updaterSession.WaitFor(
        confirm, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }, 60000))
        << updaterSession.ErrorOutput();
    Step("refused");
    for (int i = 0; i < 50 && updaterSession.IsRunning() && updaterSession.Find(confirm).visible; ++i) {
      Click(updaterSession.Find(confirm));
      updaterSession.WaitFor(confirm, [](const guitest::WidgetState& w) { return !w.visible; }, 2000);
    }
  }
  EXPECT_EQ(updaterSession.WaitForExit(120000), 0) << updaterSession.ErrorOutput();
  const std::string temp = program.Folder() + "/cache/Pellarin/OlvoNuvik/TempFiles/" + installer;
  EXPECT_EQ(fs::exists(temp), !c.tamper) << "the checked installer under its name";
  EXPECT_EQ(fs::exists(temp + ".temp"), c.tamper) << "the refused download kept aside";

  // The program started afterwards: the tree's, of the version the tree
  // now holds.
  const guitest::RunningProgram after = guitest::WaitForProgram(tree + "/Olvo Nuvik", 60000, {program.Pid()});
  ASSERT_NE(after.pid, -1) << "no program started afterwards: " << program.ErrorOutput();
  ProgramSession& next = NewSession("next-program", program.Folder());
  next.Adopt(after.pid);
  ASSERT_TRUE(next.WaitForDriver()) << next.ErrorOutput();
  ASSERT_TRUE(next.WaitFor("MainPanel", roads::Shown)) << next.ErrorOutput();
  Step("program-afterwards");
  EXPECT_TRUE(UpdateRoadWaitForVersion(next, c.versionAfter)) << UpdateRoadStoredVersion(next);
  // A swapped tree is new files; a refused installer changed none.
  EXPECT_EQ(UpdateRoadInode(tree + "/libOlvoApp.so") == UpdateRoadInode(roads::StagedFolder() + "/libOlvoApp.so"),
            c.tamper);
  for (int i = 0; i < 200 && UpdateRoadLeftovers(parent + "/usr/lib"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(UpdateRoadLeftovers(parent + "/usr/lib")) << "the old tree is removed after the swap";
  EXPECT_FALSE(fs::exists(program.Folder() + "/home/.local")) << "nothing installed for the user";
}

INSTANTIATE_TEST_SUITE_P(Installers, UpdateRoadTest,
                         ::testing::Values(UpdateRoadCase{"signed", false, OLVO_ROADS_NEWER_VERSION},
                                           UpdateRoadCase{"tampered", true, OLVO_ROADS_VERSION}),
                         [](const auto& info) { return std::string(info.param.name); });

// The old program held (a loaded machine, a long close) until the
// updater's wait for it has run out: nothing is installed, the updater's
// box says so, and once the old program has ended (with 0) the updater
// starts it again: exactly one program runs, the old version. The test
// starts the updater as the program does ("/p" naming it), holding the
// program first, so that the hold never comes too late; the updater's wait
// is shortened.
class UpdateHeldProgramTest : public UpdateRoadTreeTest {};

TEST_F(UpdateHeldProgramTest, AnOldProgramThatOutlastsTheUpdatersWaitComesBackOnceItHasEnded) {
  if (!OLVO_ROADS_HAS_INSTALLER) GTEST_SKIP() << "the build has no installer signing key";
  BeginRoad("update-old-program-held");
  parent = roads::StageFolder() + "/roads/update-old-program-held";
  std::string error;
  const std::string tree = UpdateRoadTree(parent, &error);
  ASSERT_FALSE(tree.empty()) << error;
  const std::string installer = roads::NewerInstallerName();
  auto service = UpdateRoadService(installer);

  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(0));
  const std::map<std::string, std::string> env{{"HOME", program.Folder() + "/home"},
                                               {"OLVO_TEST_UPDATER_WAIT_MS", "3000"}};
  fs::create_directories(program.Folder() + "/home");
  ASSERT_TRUE(program.Start(tree + "/Olvo Nuvik", {}, &error, env)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_TRUE(program.WaitForIdle()) << program.ErrorOutput();
  Step("program");
  ::kill(program.Pid(), SIGSTOP);
  ASSERT_TRUE(UpdateRoadWaitUntilStopped(program.Pid())) << "the program was not held";
  // The held program's driver would keep the socket that the updater's
  // driver takes over once it is free, answering nothing: its name goes.
  ::unlink(program.SocketPath().c_str());

  ProgramSession& updater = NewSession("updater", program.Folder());
  ASSERT_TRUE(updater.Start(tree + "/OlvoNuvikUpdateClient",
                            {"/p", std::to_string(program.Pid()), "/v", OLVO_ROADS_NEWER_VERSION, "/u",
                             service->Base() + "/files/" + installer},
                            &error, env))
      << error;
  // The wait ran out: the box says why, over the updater's dialog.
  const char* confirm = "SMessageButtonPanel/Confirm";
  ASSERT_TRUE(updater.WaitForDriver()) << updater.ErrorOutput();
  ASSERT_TRUE(updater.WaitFor(
      confirm, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }, 60000))
      << updater.ErrorOutput();
  updater.WaitForTransitions();
  Step("not-closed");
  for (int i = 0; i < 50 && updater.IsRunning() && updater.Find(confirm).visible; ++i) {
    Click(updater.Find(confirm));
    updater.WaitFor(confirm, [](const guitest::WidgetState& w) { return !w.visible; }, 2000);
  }
  // Nothing starts while the old program is held.
  EXPECT_EQ(guitest::WaitForProgram(tree + "/Olvo Nuvik", 2000, {program.Pid()}).pid, -1);
  EXPECT_TRUE(program.IsRunning());

  // Let go, the old program closes as it was told (a logout's signal asks
  // as the program's own hand-over does); then the updater starts it again.
  ::kill(program.Pid(), SIGTERM);
  ::kill(program.Pid(), SIGCONT);
  EXPECT_EQ(program.WaitForExit(60000), 0) << program.ErrorOutput();
  EXPECT_EQ(updater.WaitForExit(60000), 0) << updater.ErrorOutput();
  const std::string temp = program.Folder() + "/cache/Pellarin/OlvoNuvik/TempFiles/" + installer;
  EXPECT_FALSE(fs::exists(temp)) << "the installer was put in place";
  EXPECT_TRUE(fs::exists(temp + ".temp")) << "the download kept aside";

  const guitest::RunningProgram after = guitest::WaitForProgram(tree + "/Olvo Nuvik", 60000, {program.Pid()});
  ASSERT_NE(after.pid, -1) << "no program started afterwards: " << updater.ErrorOutput();
  ProgramSession& next = NewSession("next-program", program.Folder());
  next.Adopt(after.pid);
  ASSERT_TRUE(next.WaitForDriver()) << "the program ended: " << next.ErrorOutput();
  ASSERT_TRUE(next.WaitFor("MainPanel", roads::Shown)) << next.ErrorOutput();
  Step("program-afterwards");
  EXPECT_TRUE(UpdateRoadWaitForVersion(next, OLVO_ROADS_VERSION)) << UpdateRoadStoredVersion(next);
  EXPECT_EQ(UpdateRoadInode(tree + "/libOlvoApp.so"), UpdateRoadInode(roads::StagedFolder() + "/libOlvoApp.so"))
      << "the tree was replaced";
  EXPECT_EQ(guitest::WaitForProgram(tree + "/Olvo Nuvik", 2000, {program.Pid(), after.pid}).pid, -1)
      << "another program of the tree runs";
}

// Enter held on the offer: its press takes the offer, the program ends and
// starts the updater, and the key, held on past the desktop's repeat delay,
// repeats into the updater's window, which never saw the press. The
// repeats press nothing there: its Cancel (and so its stop question) stays
// untouched while the download goes on. The download never ends here (the
// service sends a byte at a time), so the updater waits with its window.
class UpdateHeldEnterTest : public roads::RoadTest {
 protected:
  void TearDown() override {
    input.Key(XK_Return, false);  // whatever happened: a key left down would repeat into the next test
    roads::RoadTest::TearDown();
    if (!HasFailure() && !parent.empty()) {
      std::error_code ec;
      fs::remove_all(parent, ec);
    }
  }
  std::string parent;
};

TEST_F(UpdateHeldEnterTest, AnEnterHeldOnTheOfferPressesNothingInTheUpdater) {
  BeginRoad("update-held-enter");
  parent = roads::StageFolder() + "/roads/update-held-enter";
  std::string error;
  const std::string tree = UpdateRoadTree(parent, &error);
  ASSERT_FALSE(tree.empty()) << error;
  auto service = tarnic_test::LocalWebService::StartWith(
      {"--program-version", OLVO_ROADS_NEWER_VERSION, "--program-url",
       "{base}/drip/0.05/OlvoNuvikSetup.run?bytes=100000"});
  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(1));
  program.Store().SetValue(roads::kProductKey, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  ASSERT_TRUE(program.Start(tree + "/Olvo Nuvik", {}, &error)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_TRUE(program.WaitFor("Update", roads::Shown, 60000)) << program.ErrorOutput();
  ASSERT_TRUE(program.WaitForIdle()) << "the offer's opening did not end";
  Step("offer");
  input.Key(XK_Return, true);

  const guitest::RunningProgram updater = guitest::WaitForProgram(tree + "/OlvoNuvikUpdateClient", 60000);
  ASSERT_NE(updater.pid, -1) << "Enter on the offer started no updater: " << program.ErrorOutput();
  ProgramSession& updaterSession = NewSession("updater", program.Folder());
  updaterSession.Adopt(updater.pid);
  EXPECT_EQ(program.WaitForExit(60000), 0) << program.ErrorOutput();
  ASSERT_TRUE(updaterSession.WaitForDriver(30000)) << updaterSession.ErrorOutput();
  const char* cancel = "update Panel/Cancel Button";
  ASSERT_TRUE(updaterSession.WaitFor(
      cancel, [](const guitest::WidgetState& w) { return w.found && w.visible && w.enabled; }, 60000))
      << updaterSession.ErrorOutput();
  ASSERT_TRUE(updaterSession.WaitForIdle());
  // Held on past the desktop's repeat delay (660 ms on the test's X server).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(updaterSession.WaitForIdle());
  Step("updater-with-enter-held");
  EXPECT_FALSE(updaterSession.Find("SMessageButtonPanel").found) << "the held Enter pressed the updater's Cancel";
  EXPECT_TRUE(updaterSession.Find(cancel).enabled) << "the held Enter cancelled the update";
  EXPECT_TRUE(updaterSession.IsRunning());
  input.Key(XK_Return, false);
}

// The update taken from the About box while a large delete the user
// confirmed runs. The old program finishes the delete before it closes (its
// close waits for it); the updater installs and starts the new program only
// once the old one has ended, so the new one never finds the old one still
// running (it would end at once, and the old one end after it, leaving
// none). However quick the delete, the old program is then held still for
// a while once the updater runs, as a loaded machine holds it. Exactly one
// program runs afterwards: the new version.
class UpdateDuringDeleteTest : public roads::RoadTest {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();  // the programs go before the earbuds they hold open
    road.reset();
    if (!HasFailure() && !parent.empty()) {
      std::error_code ec;
      fs::remove_all(parent, ec);
    }
  }
  // Tracks left in `bud`'s music folder.
  static size_t MusicLeft(earbudsim::SimulatedEarbud& bud) {
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(bud.VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      ++count;
    }
    return count;
  }
  // A click that a dimmed or opening window may not take is repeated until
  // `done`.
  bool ClickUntil(ProgramSession& s, const std::string& path, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const guitest::WidgetState w = s.Find(path);
      if (roads::Shown(w)) Click(w);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }

  std::unique_ptr<musicroad::MusicRoad> road;
  std::string parent;
};

TEST_F(UpdateDuringDeleteTest, AnUpdateTakenDuringALargeDeleteLeavesExactlyTheNewProgramRunning) {
  if (!OLVO_ROADS_HAS_INSTALLER) GTEST_SKIP() << "the build has no installer signing key";
  // Enough that the delete still runs as Update is taken (the menu, the
  // About box, the version check and the offer take seconds); fewer under
  // a sanitizer, where listing alone takes minutes (and the delete is
  // slower as well). A delete that ended first is reported, and the end
  // is checked all the same: the old program may still be closing.
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
  const int count = 1000;
#else
  const int count = 10000;
#endif
  BeginRoad("update-during-delete");
  parent = roads::StageFolder() + "/roads/update-during-delete";
  std::string error;
  const std::string tree = UpdateRoadTree(parent, &error);
  ASSERT_FALSE(tree.empty()) << error;
  // The earbuds' own firmware is the latest: no firmware offer comes over
  // the music view.
  auto service = UpdateRoadService(roads::NewerInstallerName(),
                                   {"--firmware-version", earbudsim::Identity().version});

  ProgramSession& program = NewSession("program");
  // No offer at the start: the user asks from the About box.
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(0));
  program.Store().SetValue(roads::kProductKey, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  road = std::make_unique<musicroad::MusicRoad>(input, &program);
  road->environment["HOME"] = program.Folder() + "/home";
  fs::create_directories(program.Folder() + "/home");
  std::vector<std::pair<std::string, std::string>> tracks;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%05d.mp3", i);
    tracks.emplace_back(name, "ID3 a short song");
  }
  ASSERT_TRUE(road->Start(tree + "/Olvo Nuvik", tracks, &error, false)) << error;
  Step("listed");
  ASSERT_TRUE(road->AskToDeleteAll()) << program.Probe("music-rows") << program.ErrorOutput();
  const size_t all = static_cast<size_t>(count);
  auto deleteBegun = [&] { return MusicLeft(road->Right()) < all || MusicLeft(road->Left()) < all; };
  ASSERT_TRUE(ClickUntil(program, musicroad::MusicRoad::kQuestionOk, deleteBegun))
      << "the delete did not begin\n" << program.ErrorOutput();
  ASSERT_TRUE(program.WaitFor(musicroad::MusicRoad::kQuestionOk, [](const auto& w) { return !w.found; },
                              musicroad::kRoadWaitMs))
      << "the question stayed";

  // "More", "About PC software", its "Update", then the offer's "Update".
  ASSERT_TRUE(ClickUntil(program, "MenuButton_", [&] { return program.Find("Panel/MenuItemPanel").found; }))
      << program.Probe("menu");
  const guitest::WidgetState rows = program.Find("Panel/MenuItemPanel");
  ASSERT_TRUE(rows.found);
  for (int attempt = 0; attempt < 20 && !program.Find("AboutDapra").found; ++attempt) {
    input.Click(static_cast<int>(rows.rect.left + 40), static_cast<int>(rows.rect.top + 31 + 15));
    program.WaitFor("AboutDapra", roads::Shown, 2000);
  }
  ASSERT_TRUE(program.WaitFor("AboutDapra", roads::Shown, 60000)) << program.Probe("menu");
  ASSERT_TRUE(program.WaitForTransitions());
  ASSERT_TRUE(ClickUntil(program, "Check Update Button", [&] { return roads::Shown(program.Find("Update")); }))
      << program.ErrorOutput();
  ASSERT_TRUE(program.WaitForTransitions());
  Step("offer");
  const size_t leftAtUpdate = MusicLeft(road->Right()) + MusicLeft(road->Left());
  Click(program.Find("Update"));

  const guitest::RunningProgram updater = guitest::WaitForProgram(tree + "/OlvoNuvikUpdateClient", 60000);
  ASSERT_NE(updater.pid, -1) << "the updater did not start: " << program.ErrorOutput();
  const size_t leftAtUpdater = MusicLeft(road->Right()) + MusicLeft(road->Left());
  // The old program is held still for a while, as a loaded machine or a
  // longer delete holds it: nothing may be installed or started meanwhile.
  if (program.IsRunning()) {
    ::kill(program.Pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::kill(program.Pid(), SIGCONT);
  } else {
    std::printf("note: the old program had ended as the updater started\n");
  }
  std::printf("as Update was taken %zu of %zu tracks were left; as the updater started, %zu\n", leftAtUpdate,
              2 * all, leftAtUpdater);
  if (leftAtUpdater == 0) std::printf("note: the delete had ended as the updater started\n");
  ProgramSession& updaterSession = NewSession("updater", program.Folder());
  updaterSession.Adopt(updater.pid);
  if (updaterSession.WaitForDriver(30000)) updaterSession.WaitFor("update Panel", roads::Shown, 5000);
  Step("updater");

  // The old program finishes the delete, then ends.
  EXPECT_EQ(program.WaitForExit(musicroad::kRoadWaitMs * 2), 0) << program.ErrorOutput();
  EXPECT_EQ(MusicLeft(road->Right()), 0u);
  EXPECT_EQ(MusicLeft(road->Left()), 0u);
  EXPECT_EQ(updaterSession.WaitForExit(120000), 0) << updaterSession.ErrorOutput();

  // The new program, started by the installer, runs on: it found no other.
  const guitest::RunningProgram after = guitest::WaitForProgram(tree + "/Olvo Nuvik", 60000, {program.Pid()});
  ASSERT_NE(after.pid, -1) << "no program started afterwards: " << updaterSession.ErrorOutput();
  ProgramSession& next = NewSession("next-program", program.Folder());
  next.Adopt(after.pid);
  ASSERT_TRUE(next.WaitForDriver()) << "the new program ended: " << next.ErrorOutput();
  ASSERT_TRUE(next.WaitFor("MainPanel", roads::Shown)) << next.ErrorOutput();
  ASSERT_TRUE(next.WaitForIdle());
  Step("program-afterwards");
  EXPECT_TRUE(next.IsRunning());
  EXPECT_TRUE(UpdateRoadWaitForVersion(next, OLVO_ROADS_NEWER_VERSION)) << UpdateRoadStoredVersion(next);
  EXPECT_NE(UpdateRoadInode(tree + "/libOlvoApp.so"), UpdateRoadInode(roads::StagedFolder() + "/libOlvoApp.so"))
      << "the tree was not replaced";
  // No other program of the tree runs beside it.
  EXPECT_EQ(guitest::WaitForProgram(tree + "/Olvo Nuvik", 2000, {program.Pid(), after.pid}).pid, -1);
}

}  // namespace
