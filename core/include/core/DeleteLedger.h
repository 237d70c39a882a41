#pragma once
// The deletes the user confirmed that are not done yet: for each pair of
// earbuds, the names (device-relative paths, "/Music/a.mp3") still to go
// from both of them. Every delete adds its names, each file's result on the
// pair crosses its name off, and only that; a delete of another pair, or a
// delete cut short, never removes a name.
//
// The ledger is written to "<user folder>/PendingDelete.txt" (replaced
// atomically and flushed to disk) before a file goes, so that whatever ends
// the program (a signal, a crash, a kill, a power cut, both earbuds pulled
// out) the next start with the pair finishes what is owed. The record is
// UTF-8 lines: a pair's two earbud ids, an empty line, its names; the next
// pair after another empty line. (A record of one pair is what earlier
// builds wrote, and reads the same.)
//
// The record is input from outside: any program of the user, a restored
// settings folder or a damaged disk may have written it, and it drives
// deletion. It is read once, off the user-interface thread, and trusted
// only when it is a regular file within a size bound whose every pair names
// two earbuds and whose every name is a track of the music folder; and only
// when it can be kept (rewritten as it is read): one that cannot would
// repeat the same delete at every start. Anything else is set aside, the log
// says why, and nothing is owed.
//
// Any thread.
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

class DeleteLedger {
 public:
  // The record's bound. A delete of every track of a full pair fits many
  // times over: 65,536 names (more than a FAT folder holds) of 1 KiB each
  // (a FAT path is at most 260 UTF-16 units, 780 bytes in UTF-8).
  static constexpr size_t kMaxRecordBytes = size_t{64} << 20;
  // A line longer than the longest path Linux opens is no earbud's name.
  static constexpr size_t kMaxLineBytes = 4096;

  // The record at `path` (empty: "<user folder>/PendingDelete.txt"); the
  // names owed are those below one of `musicFolders` (compared as the
  // volume compares names).
  explicit DeleteLedger(std::string path = {}, std::vector<CString> musicFolders = {CString(L"music")});
  ~DeleteLedger();
  DeleteLedger(const DeleteLedger&) = delete;
  DeleteLedger& operator=(const DeleteLedger&) = delete;

  const std::string& Path() const { return m_path; }
  static std::string DefaultPath();

  // Starts reading the record on a thread of its own; the first question
  // to the ledger waits for it (a ledger never started reads it then).
  void LoadInBackground() OLVO_EXCLUDES(m_lock);
  // Forgets what is held and reads the record again (a new start, in tests).
  void Reload() OLVO_EXCLUDES(m_lock, m_writeLock);

  // Adds the names of a delete confirmed on `pair` (its two earbud ids, in
  // any order) to what the pair owes and writes the record. Returns the
  // names taken, in their order (a name that is not a track of the music
  // folder is left out, and must not be deleted); `written` is false when
  // the record could not be written.
  std::vector<CString> Add(const std::vector<CString>& pair, const std::vector<CString>& names,
                           bool* written = nullptr) OLVO_EXCLUDES(m_lock, m_writeLock);
  // Crosses off the names the pair's own delete has finished on both of
  // its earbuds and writes the record (removed once nothing is owed).
  // False when it could not be written.
  bool Settle(const std::vector<CString>& pair, const std::vector<CString>& names)
      OLVO_EXCLUDES(m_lock, m_writeLock);

  // What `pair` still owes, in the order added.
  std::vector<CString> Owed(const std::vector<CString>& pair) OLVO_EXCLUDES(m_lock);
  // Whether `pair` owes `name`.
  bool Owes(const std::vector<CString>& pair, const CString& name) OLVO_EXCLUDES(m_lock);
  // Every pair that owes something (sorted ids).
  std::vector<std::vector<CString>> Pairs() OLVO_EXCLUDES(m_lock);

  // Why the record last read was not trusted; empty when it was, or when
  // there was none.
  std::string Refusal() OLVO_EXCLUDES(m_lock);

  // Whether `name` may be owed: a track below one of `musicFolders`, a
  // device-relative path with a leading "/", no empty, "." or ".."
  // component, no NUL or other control character.
  static bool IsTrackName(const CString& name, const std::vector<CString>& musicFolders);

 private:
  struct Owing {
    std::vector<CString> names;
    std::unordered_set<CString> index;
  };
  using Pairs_ = std::map<std::vector<CString>, Owing>;
  static std::vector<CString> Sorted(std::vector<CString> pair);
  // Waits for the background read, or reads now.
  void EnsureLoaded() OLVO_EXCLUDES(m_lock);
  void Load() OLVO_EXCLUDES(m_lock);
  // The record's text for `pairs`.
  static std::string Text(const Pairs_& pairs);
  // Parses `text`; false with the reason in `why`.
  bool Parse(const std::string& text, Pairs_& pairs, std::string& why) const;
  // Writes what is held now (removes the record when nothing is owed).
  bool Write() OLVO_EXCLUDES(m_lock) OLVO_REQUIRES(m_writeLock);

  const std::string m_path;
  const std::vector<CString> m_musicFolders;
  // Held from the look at what is owed to the record's replacement, so
  // that the last write to end writes the latest state.
  olvo::Mutex m_writeLock OLVO_ACQUIRED_BEFORE(m_lock);
  olvo::Mutex m_lock;
  Pairs_ m_pairs OLVO_GUARDED_BY(m_lock);
  bool m_loaded OLVO_GUARDED_BY(m_lock) = false;
  std::string m_refusal OLVO_GUARDED_BY(m_lock);
  // The background read; joined by the first question (under m_loadLock).
  olvo::Mutex m_loadLock OLVO_ACQUIRED_BEFORE(m_writeLock);
  std::thread m_loader OLVO_GUARDED_BY(m_loadLock);
};
