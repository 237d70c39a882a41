#pragma once
// The updater's work that needs no window: its command line, the
// installer's file name, and putting a downloaded installer in place and
// starting it.
#include <functional>
#include <string>
#include <vector>

#include "olvo/cstring.h"
#include "updater/InstallerSignature.h"

namespace olvo::updater {

// "/v" (the new version, only shown) and "/u" (the installer's address),
// each read with SUtil::GetArgvValue from the command line after the
// program's name; "/p", the process of the main program that started the
// updater (it comes first, so that no address can hold it), 0 when absent
// or not a plain number.
struct UpdaterArguments {
  CString version;
  CString url;
  long program = 0;
  bool Complete() const { return !version.IsEmpty() && !url.IsEmpty(); }
};
UpdaterArguments ParseUpdaterArguments(const CString& commandLine);

// The main program that started the updater, followed until it has ended:
// the installer replaces its install folder and starts the new program,
// which ends at once while the old one still runs (it may be finishing a
// delete before it closes), leaving no program once the old one has gone.
// The process is pinned as this is made (a pidfd), so that a number used
// again later is never taken for it.
class ProgramEnd {
 public:
  // `pid` 0 (or below 2): no program to wait for.
  explicit ProgramEnd(long pid);
  ~ProgramEnd();
  ProgramEnd(const ProgramEnd&) = delete;
  ProgramEnd& operator=(const ProgramEnd&) = delete;

  enum class Wait { Ended, TimedOut, Cancelled };
  // Whether the program has ended (or there was none to follow).
  bool HasEnded() const;
  // Waits until it has ended, `timeoutMs` has passed (never with
  // kNoTimeLimit), or `cancelled` (asked every tenth of a second, may be
  // empty) returns true. Any thread.
  static constexpr int kNoTimeLimit = -1;
  Wait WaitForEnd(int timeoutMs, const std::function<bool()>& cancelled = {}) const;

 private:
  long m_pid = 0;
  int m_fd = -1;  // the pidfd, or -1 (none given, already gone, or no pidfds: then /proc is read)
};

// What the installer's name takes while it is downloaded and checked.
inline constexpr const char* kTemporarySuffix = ".temp";

// The installer's file name: the last segment of the address's path, its
// query and fragment removed and percent escapes left as they are. Empty
// when that is not a plain file name (no segment, "." or "..", a
// backslash, a control character, bytes that are not UTF-8, or too long
// for the longest name written for it, "<name>.temp" plus the web client's
// partial suffix), so that nothing is ever written outside the temporary
// folder and every download can be written.
std::string InstallerFileName(const std::string& url);

// The argument the installer is started with.
inline constexpr const char* kInstallerArgument = "/z\"liveupdate\"";

// How putting the installer in place ended.
enum class InstallOutcome {
  Started,            // verified, renamed, started
  OldFileNotRemoved,  // a file at the final path could not be deleted
  NotVerified,        // the signature check failed (see `signature`)
  NotMoved,           // the rename failed, or another file took the temporary one's place
  NotStarted,         // the start failed
};

struct InstallResult {
  InstallOutcome outcome = InstallOutcome::Started;
  SignatureStatus signature = SignatureStatus::Verified;
  int error = 0;  // errno of the failed step
};

const char* InstallOutcomeName(InstallOutcome outcome);

// Starts a program with its arguments (the desktop services in the updater).
using ProgramStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

// Deletes an old file at `finalPath`, checks the signature of `tempPath`,
// renames it to `finalPath`, makes it 0700 and starts it with
// kInstallerArgument. The check and the rename act on one open file: when
// another file has taken the temporary name between the two, the renamed
// file is removed again and nothing starts. On a failure the temporary file
// stays where it is. Logs the steps as the updater's log lines.
InstallResult InstallVerified(const std::string& tempPath, const std::string& finalPath, const TrustedKeys& keys,
                              const ProgramStarter& start);

}  // namespace olvo::updater
