#pragma once
// What the roads share: the staged install of this build, the suite's X
// server with GDK open for screenshots, real input, programs started by
// other programs taken over as sessions, a numbered screenshot per step in
// e2e-screenshots/<road>/ (beside the stage), and, for a road that fails, the programs'
// standard error kept beside its screenshots.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "earbudsim/SimulatedEarbud.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace roads {

constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";

// The folder the test e2e_stage stages in: e2e-stage of the build folder,
// or of OLVO_ROADS_RUN_FOLDER when that is set (runs side by side).
std::string StageFolder();
// The staged install (prefix /usr): the program folder and the bin link.
std::string StagedFolder();
std::string StagedLink();
// Where the newer, signed installer of this build lies (the service serves
// this folder's files).
std::string ServedFolder();
std::string NewerInstallerName();

// A program tree of the road's own at <parent>/usr/lib/olvo-nuvik: the
// staged files hard-linked (a tree the road may replace, as an update does,
// without touching the staged one). Its folder, empty on failure.
std::string CopyStagedTree(const std::string& parent, std::string* error);

// The text of a file, empty when it cannot be read.
std::string ReadText(const std::string& path);
// The body of GET <base><path>, empty on failure.
std::string FetchText(const std::string& url);
// Every thread's stack of a program that is still running (gdb attached
// for a moment), for a failure that finds it stuck; a note when gdb cannot
// tell.
std::string ThreadStacks(int pid);

bool Shown(const guitest::WidgetState& w);

// Plugs a simulated earbud in: its description file in the announce folder
// the program watches (written under a temporary name and renamed, as the
// simulator does).
bool AnnounceEarbud(const std::string& folder, const earbudsim::SimulatedEarbud& bud);

class RoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Starts the road `name`: its screenshot folder, emptied.
  void BeginRoad(const std::string& name);
  // Saves the whole screen as <road folder>/<NN>-<what>.png (numbered from
  // 01 in the order of the steps).
  void Step(const std::string& what);
  // A session kept until the road ends, whose standard error goes with the
  // screenshots when the road fails. `folder` empty: a folder of its own.
  guitest::ProgramSession& NewSession(const std::string& label, const std::string& folder = "");
  // Clicks the middle of a widget.
  void Click(const guitest::WidgetState& w);
  const std::string& RoadFolder() const { return m_roadFolder; }

  guitest::XInput input;

 private:
  std::vector<std::pair<std::string, std::unique_ptr<guitest::ProgramSession>>> m_sessions;
  std::string m_roadFolder;
  int m_step = 0;
};

}  // namespace roads
