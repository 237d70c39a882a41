#pragma once
// The hand-off of the crash report record from the crashing program to the
// crash-report sender: a POSIX shared-memory object in /dev/shm named
// "BUGREPORTMAP_OlvoNuvik_<n>", numbered from 1 in each process.
//
// The crashing side runs inside a signal handler: the name format, the
// writer and the removal allocate nothing and make only async-signal-safe
// calls. Names in /dev/shm are shared by every user and every instance, so
// the writer only ever creates a name anew, and the reader hands on only a
// regular object of its own user.
#include <atomic>
#include <cstddef>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "tarnic/BugReport.h"

namespace bugreport {

constexpr char kMapStem[] = "BUGREPORTMAP_OlvoNuvik";
// Room for a block name: a stem of up to 40 bytes, "_" and any int.
constexpr size_t kMapNameSize = 56;

// Hands out block names with the numbers 1, 2, ... in turn.
class MapNameCounter {
 public:
  // "<stem>_<n>" with the next number into `out`; false (and nothing
  // taken) when the stem is empty or too long.
  bool Next(const char* stem, char (&out)[kMapNameSize]);

 private:
  std::atomic<int> m_next{1};
};

// Creates the object `name` anew (0600, never through a link, never an
// existing one) and fills it with the record's 11844 bytes. 0, or the
// errno of the step that failed: EEXIST when the name is taken.
int CreateBugReportMap(const char* name, const _BUGREPORT& record);
// Removes the object `name`. 0 or errno.
int RemoveBugReportMap(const char* name);
// Whether the name exists in /dev/shm (whatever it is).
bool BugReportMapExists(const char* name);

// True for a name that can only mean an object directly in /dev/shm.
bool IsPlainMapName(const char* name);

}  // namespace bugreport

// The process's next block name ("BUGREPORTMAP_OlvoNuvik_1", then _2, ...);
// tests pass a stem of their own. Async-signal-safe.
bool MakeBugReportMapName(char (&out)[bugreport::kMapNameSize], const char* stem = bugreport::kMapStem);

// The sender's side: zeroes `record`, then copies it out of the object
// `name` and removes the name. A name that is not a plain file name, a link,
// anything but a regular object of this user: FALSE, and nothing removed.
// An object shorter than the record leaves it zero. TRUE when the object
// opened.
BOOL LoadBugReport(const CString& name, _BUGREPORT& record);
