// The program-update road: the installed program learns of a newer version
// from the service, the user takes the offer, the program starts the
// installed updater with "/v" and "/u" and ends with 0; the updater
// downloads the installer the service serves, checks its signature and
// starts it with /z"liveupdate", and the installer swaps the newer tree in
// and starts the program from it. A tampered installer is refused: the tree
// stays as it was and the updater starts the program that was there.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "RoadSupport.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;

struct UpdateRoadCase {
  const char* name;
  bool tamper;
  const char* versionAfter;  // the version the program started afterwards records
};

void PrintTo(const UpdateRoadCase& c, std::ostream* os) { *os << c.name; }

class UpdateRoadTest : public roads::RoadTest, public ::testing::WithParamInterface<UpdateRoadCase> {
 protected:
  void TearDown() override {
    roads::RoadTest::TearDown();
    if (!HasFailure() && !parent.empty()) {
      std::error_code ec;
      fs::remove_all(parent, ec);
    }
  }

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

  std::string StoredVersion(ProgramSession& s) {
    const auto value = s.Store().GetValue(olvo::RegHive::CurrentUser, roads::kProductKey, L"Version");
    if (!value || value->type != olvo::RegType::String) return "";
    return std::string(value->text.begin(), value->text.end());
  }
  bool WaitForStoredVersion(ProgramSession& s, const std::string& version) {
    for (int i = 0; i < 400; ++i) {
      if (StoredVersion(s) == version) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string parent;
};

ino_t UpdateRoadInode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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
  std::error_code ec;
  fs::remove_all(parent, ec);
  std::string error;
  const std::string tree = roads::CopyStagedTree(parent, &error);
  ASSERT_FALSE(tree.empty()) << error;

  const std::string installer = ServedInstaller();
  auto service = tarnic_test::LocalWebService::StartWith(
      {"--files", roads::ServedFolder(), "--program-version", OLVO_ROADS_NEWER_VERSION, "--program-url",
       "{base}/files/" + installer});
  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"NotifyUpdate", olvo::RegValue::Number(1));
  program.Store().SetValue(roads::kProductKey, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  // An installer that did not find the tree would install for the user:
  // into a home folder of the road's own, then.
  const std::map<std::string, std::string> env{{"HOME", program.Folder() + "/home"}};
  fs::create_directories(program.Folder() + "/home");
  ASSERT_TRUE(program.Start(tree + "/Olvo Nuvik", {}, &error, env)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_TRUE(WaitForStoredVersion(program, OLVO_ROADS_VERSION)) << StoredVersion(program);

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
  EXPECT_TRUE(WaitForStoredVersion(next, c.versionAfter)) << StoredVersion(next);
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

}  // namespace
