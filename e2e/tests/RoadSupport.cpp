/*
 * Gives the end-to-end tests their paths, helpers and common fixture. Every path is built from one
 * run folder, so the stage, the served files and the screenshots move together when that folder is
 * overridden. A test calls BeginRoad before its first Step, since Step needs the folder BeginRoad
 * creates; sessions opened through NewSession belong to the fixture. TearDown first saves the logs
 * of a failed road, then destroys the sessions.
 */
#include "RoadSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace roads {

namespace fs = std::filesystem;

namespace {

// The build folder, or the run's own folder when runs go side by side.
std::string RunFolder() {
  const char* own = std::getenv("OLVO_ROADS_RUN_FOLDER");
  // A variable set to the empty string counts as unset.
  return own != nullptr && *own != '\0' ? own : OLVO_ROADS_BUILD;
}

// What a shell command writes to its standard output; empty when it cannot
// be started.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Appending by count keeps NUL bytes and a short last block: 5000 bytes of output arrive as
  // 4096, then 904.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace

std::string StageFolder() { return RunFolder() + "/e2e-stage"; }
std::string StagedFolder() { return StageFolder() + "/install/usr/lib/olvo-nuvik"; }
std::string StagedLink() { return StageFolder() + "/install/usr/bin/olvo-nuvik"; }
std::string ServedFolder() { return StageFolder() + "/served"; }
std::string NewerInstallerName() { return "olvo-nuvik-installer-" OLVO_ROADS_NEWER_VERSION ".run"; }

std::string CopyStagedTree(const std::string& parent, std::string* error) {
  const fs::path tree = fs::path(parent) / "usr/lib/olvo-nuvik";
  std::error_code ec;
  fs::create_directories(tree.parent_path(), ec);
  // Hard links need `parent` on the same file system as the stage, and a file already present in
  // the tree makes the copy fail.
  if (!ec) fs::copy(StagedFolder(), tree, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
  if (ec) {
    *error = "cannot copy " + StagedFolder() + " to " + tree.string() + ": " + ec.message();
    return "";
  }
  return tree.string();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The single quotes keep the shell from acting on characters such as & and ? in the URL.
std::string FetchText(const std::string& url) { return CommandOutput("curl -s '" + url + "'"); }

std::string ThreadStacks(int pid) {
  // With 2>&1 an error message from gdb or the shell is part of the result, so the note below
  // appears only when there was no output at all.
  const std::string out = CommandOutput("gdb -p " + std::to_string(pid) +
                                        " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 2>&1");
  return out.empty() ? "(gdb printed nothing)" : out;
}

bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }

bool AnnounceEarbud(const std::string& folder, const earbudsim::SimulatedEarbud& bud) {
  // The inner block closes the stream before the rename, so the final name only ever appears on a
  // fully written file.
  const std::string final = folder + "/" + bud.State().serial + ".earbud";
  {
    std::ofstream out(final + ".tmp");
    out << "vid=1A2B\npid=3C4D\nserial=" << bud.State().serial << "\ntty=" << bud.TtyPath()
        << "\nvolume=" << bud.VolumeDir() << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(final + ".tmp", final, ec);
  return !ec;
}

void RoadTest::SetUpTestSuite() {
  // The programs that the programs under test start (the updater, the crash
  // sender, what an installer starts) come to this process when their
  // starter ends, so that the roads can wait for them.
  ASSERT_TRUE(guitest::ProgramSession::AdoptOrphans());
#if defined(OLVO_SANITIZE_THREAD)
  // The programs inherit the suppressions of the third-party libraries.
  const char* options = std::getenv("TSAN_OPTIONS");
  const std::string withSuppressions = std::string(options != nullptr ? options : "") +
                                       ":suppressions=" OLVO_ROADS_SOURCE "/tsan-programs.supp";
  ::setenv("TSAN_OPTIONS", withSuppressions.c_str(), 1);
#endif
}

void RoadTest::SetUp() {
  std::string error;
  ASSERT_TRUE(guitest::OpenDisplay(&error, &input)) << error;
  ASSERT_TRUE(fs::exists(StagedFolder() + "/Olvo Nuvik")) << "the staged install (test e2e_stage) is missing";
}

void RoadTest::TearDown() {
  // The folder is still empty when the test ended before BeginRoad, and then there is nowhere to
  // keep logs.
  if (HasFailure() && !m_roadFolder.empty()) {
    std::set<std::string> kept;
    for (const auto& [label, session] : m_sessions) {
      const std::string log = session->Folder() + "/stderr.log";
      // Sessions on the same folder share one stderr.log, which is copied once, under the label of
      // the session opened first.
      if (!kept.insert(log).second) continue;
      std::error_code ec;
      fs::copy_file(log, m_roadFolder + "/" + label + "-stderr.log", fs::copy_options::overwrite_existing, ec);
    }
  }
  // The programs taken over go before the sessions whose folders they use.
  while (!m_sessions.empty()) m_sessions.pop_back();
}

void RoadTest::BeginRoad(const std::string& name) {
  m_roadFolder = RunFolder() + "/e2e-screenshots/" + name;
  std::error_code ec;
  fs::remove_all(m_roadFolder, ec);
  fs::create_directories(m_roadFolder, ec);
  m_step = 0;
}

void RoadTest::Step(const std::string& what) {
  ASSERT_FALSE(m_roadFolder.empty());
  char number[16];
  // The counter is raised before use, so the first step after BeginRoad is "01"; the zero padding
  // keeps names in step order up to 99.
  std::snprintf(number, sizeof number, "%02d", ++m_step);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = guitest::GrabScreen(0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  const std::string path = m_roadFolder + "/" + number + "-" + what + ".png";
  // A failed write must not return from here, as an ASSERT would, because the image is released on
  // the next line.
  EXPECT_TRUE(guitest::WritePng(shot, path)) << path;
  g_object_unref(shot);
}

guitest::ProgramSession& RoadTest::NewSession(const std::string& label, const std::string& folder) {
  // Each session lives behind its own pointer, so references returned earlier stay valid when the
  // vector grows.
  m_sessions.emplace_back(label, std::make_unique<guitest::ProgramSession>(folder));
  return *m_sessions.back().second;
}

void RoadTest::Click(const guitest::WidgetState& w) {
  // floor rounds downwards where the bare cast would round towards zero: -0.5 becomes -1, not 0.
  input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
              static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
}

}  // namespace roads
