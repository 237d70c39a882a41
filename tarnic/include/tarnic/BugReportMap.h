#pragma once
// The hand-off of the crash report record from the crashing program to the
// crash-report sender: a POSIX shared-memory object in /dev/shm named
// "BUGREPORTMAP_OlvoNuvik_<uid>_<pid>_<random>_<n>": the writer's user and
// process, 16 random hexadecimal digits drawn at start-up, and a number
// counted from 1 in each process. The sender gets the name on its command
// line.
//
// The crashing side runs inside a signal handler: the name format, the
// writer and the removal allocate nothing and make only async-signal-safe
// calls. Names in /dev/shm are shared by every user and every instance, so
// the writer only ever creates a name anew, and the reader hands on only a
// regular object of its own user. Another user cannot foresee a name; an
// object a process of this user left behind is reclaimed by the next one
// once its writer is gone.
#include <atomic>
#include <cstddef>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "tarnic/BugReport.h"

namespace bugreport {

constexpr char kMapStem[] = "BUGREPORTMAP_OlvoNuvik";
// The longest stem a name is made of.
constexpr size_t kMaxStem = 64;
// Room for a block name: a stem, "_" and any int.
constexpr size_t kMapNameSize = kMaxStem + 16;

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

// The stem of the names one process hands off under:
// "<stem>_<uid>_<pid>_<16 random hexadecimal digits>" for this user and
// process. Made at start-up (it reads the random source); false when
// `stem` is empty or the result would not fit.
bool MakeProcessMapStem(const char* stem, char (&out)[kMapNameSize]);

// Removes the objects in /dev/shm that earlier processes of this user left
// under names made by MakeProcessMapStem(stem): a regular object of this
// user whose name holds this user's id and the id of a process that no
// longer runs, not written for `minAgeSeconds` (a sender started just before
// its writer ended may still be about to read it). Anything else is left
// alone. Returns how many went.
int ReclaimLeftoverMaps(const char* stem, int minAgeSeconds = 60);

}  // namespace bugreport

// The process's next block name ("<stem>_1", then _2, ...); the crash
// handler passes the stem MakeProcessMapStem made. Async-signal-safe.
bool MakeBugReportMapName(char (&out)[bugreport::kMapNameSize], const char* stem = bugreport::kMapStem);

// The sender's side: zeroes `record`, then copies it out of the object
// `name` and removes the name. A name that is not a plain file name, a link,
// anything but a regular object of this user: FALSE, and nothing removed.
// An object shorter than the record leaves it zero. TRUE when the object
// opened.
BOOL LoadBugReport(const CString& name, _BUGREPORT& record);
