#pragma once
// Whole runs of a program (e2e tests): the program copied into a folder of
// its own with the shared libraries beside it, which it loads from its own
// folder, and its pictures. What the program starts from its install folder
// can then be a stand-in script the test writes there.
#include <sys/types.h>

#include <string>
#include <vector>

namespace guitest {

class ProgramSession;

class ProgramFolder {
 public:
  // Copies `program`, every shared library of its folder and its "res"
  // pictures (linked, they are only read) into a new folder.
  explicit ProgramFolder(const std::string& program);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // False (with the reason in Error()) when the copy failed.
  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  const std::string& Path() const { return m_path; }
  // The copied program.
  const std::string& Program() const { return m_program; }
  // Writes an executable file `name` into the folder.
  bool AddScript(const std::string& name, const std::string& text);

 private:
  std::string m_path;
  std::string m_program;
  std::string m_error;
};

// Waits until no process runs a file of `folder` (a program or a script
// there, such as the stand-ins a program started before it ended). False
// when `timeoutMs` passed first.
bool WaitForNoProcessIn(const std::string& folder, int timeoutMs);

// A process found running: its id and command line (program first).
struct RunningProgram {
  pid_t pid = -1;
  std::vector<std::string> args;
};
// Waits until a process other than those in `except` runs the program file
// `program` (as its executable, or as the script a shell runs); pid -1 when
// `timeoutMs` passed first. A process that ended unseen is not found.
RunningProgram WaitForProgram(const std::string& program, int timeoutMs, const std::vector<pid_t>& except = {});

// Saves the screen under the program's first visible window (as the test
// driver reports it) as <ScreenshotDir>/<name>.png; the saved picture's
// width and height, or 0 x 0 when nothing was saved.
struct ShotSize {
  int width = 0;
  int height = 0;
};
ShotSize SaveProgramWindow(ProgramSession& session, const std::string& name);

// The colour of one screen pixel as 0xRRGGBB, or -1 when it cannot be read.
int ScreenPixel(int x, int y);
// Polls a screen pixel until it is `rgb` (a window draws some time after
// it maps); false when `timeoutMs` passed first.
bool WaitForScreenPixel(int x, int y, int rgb, int timeoutMs = 10000);

}  // namespace guitest
