#pragma once
// Low-level file work on a mounted volume for the volume file service:
// reaching a folder below the volume root without following symbolic links,
// the names a volume's file system takes, copying file data in chunks with
// progress and cancel, the temporary names of copies in progress, and
// deleting with retries.
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/types.h"

namespace volumeio {

// An open file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset();

 private:
  int m_fd = -1;
};

// Whether `name` can stand for one entry of a folder: not empty, "." or
// "..", and free of '/', NUL and control characters. Every name this layer
// hands to the file system passes here first, whoever asked for it: the
// kernel reads a name up to its first NUL, so that "..\0x" would reach
// "..", and a name with a control character is none the earbud's volume
// can hold.
bool IsEntryName(std::string_view name);

// The components of `path` below `root` ("/v" and "/v/Music//Pop" give
// {"Music", "Pop"}; the root itself gives none). False when the path does
// not lie under the root, or holds a component that is no entry name
// (IsEntryName: ".", "..", NUL, control characters).
bool SplitBelowRoot(const std::string& root, const std::string& path, std::vector<std::string>& parts);

// The name under which the folder `dirFd` holds `name`, as the earbud's
// FAT or exFAT volume finds it: `name` itself when an entry has exactly that
// name, else an entry that the volume takes for the same name whatever its
// case (volumenames::SameName; of several, the first in byte order); empty
// when there is none (also for a name that is no entry name). Every fixed
// folder or file looked up on a volume (the folders of a path, a copy's
// target, a file to upload) goes through here or FolderNames.
std::string FindName(int dirFd, const std::string& name);

// FindName for many names in the same folders: each folder's names are read
// once and kept for as long as the folder's change times stand still, so
// that copying thousands of new files into one folder, or deleting
// thousands of which some are gone already, does not read the whole folder
// for each. The holder's own changes keep what it read (Own);
// a change by another writer shows in the folder's times (also one made
// right after the holder's own, which moves them past the end of it) and
// makes the next look-up read the folder again. A name found is confirmed
// before it is given: an entry removed leaves the times unchanged where the
// file system's clock did not tick since the last change seen. A name made
// by another writer within that same tick can go unnoticed until the folder
// changes again: no worse than before, since a name may be taken at any
// time between a look-up and the rename that gives a copy its name, which
// never overwrites without being asked to. Thread-safe.
class FolderNames {
 public:
  // As FindName.
  std::string Find(int dirFd, const std::string& name);
  // Runs `change`, the holder's own change of the folder (0 or an errno
  // value), and, when it succeeded in a folder read and unchanged until
  // then, adds `added` to what was read and takes `removed` from it (each
  // when not empty; read after `change` ran, so that it may name them); a
  // change that failed and left the folder's times as they were keeps what
  // was read as it is. Otherwise the folder is read again at its next
  // look-up. A copy's temporary names are never kept. Own changes run one at
  // a time. Returns what `change` returned.
  int Own(int dirFd, const std::function<int()>& change, const std::string& added,
          const std::string& removed = std::string());
  // Drops what was read.
  void Forget();
  // Runs `hook` between each own change and the look at the folder's times
  // after it, where another writer's change is hardest to tell apart from
  // the holder's own. For tests; set before any use.
  void SetAfterChangeForTesting(std::function<void()> hook) { m_afterChange = std::move(hook); }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Folder {
    timespec modified{};
    timespec changed{};
    // The file system finds a name whatever its case by itself: a name
    // missing as asked is missing.
    bool foldsCase = false;
    // The volume's form of a name (see Folded) → each name of that form
    // the folder holds: one, but for names that differ only in case, which
    // a folder volume may hold side by side.
    std::unordered_multimap<std::string, std::string> names;
  };
  olvo::Mutex m_lock;
  std::map<Key, Folder> m_folders OLVO_GUARDED_BY(m_lock);
  std::function<void()> m_afterChange;
};

// Opens the folder reached from `rootFd` through the first `count` parts,
// never following a symbolic link. Each part is looked up with FindName and
// replaced by the name the volume holds it under. With `create`, missing
// folders are made under the name asked for, and `onCreated` hears the
// number of parts of each one it made. -1 with errno set on failure
// (EINVAL for a part that is no entry name).
Fd OpenFolder(int rootFd, std::vector<std::string>& parts, size_t count, bool create,
              const std::function<void(size_t)>& onCreated = {});

// Whether a file system of this type (the mount table's name) takes file
// names by the rules of the earbud's home platform: FAT and exFAT, also
// when a block-device FUSE driver serves them.
bool HasFatNames(const std::string& fsType);

// Whether the ext3 or ext4 file system on `device` writes through a
// journal. One made or mounted without a journal still calls itself "ext4",
// and then a folder's flush carries no other file's size or blocks. The
// kernel lists each journal it runs as "<block device>-<inode>" in
// `journals`; the block device's name is the last part of where
// `blockDevices`/<major>:<minor> leads. False when either cannot be read.
bool HasJournal(dev_t device, const std::string& blockDevices = "/sys/dev/block",
                const std::string& journals = "/proc/fs/jbd2");

// Why `name` cannot be a file name in one folder of a volume, or null when
// it can. Every volume refuses an empty name, "." and "..", '/', NUL and
// control characters. With `fatNames` also " * : < > ? \ |, a trailing dot
// or space, and names over 255 UTF-16 units; without, names over 255 bytes.
const wchar_t* NameProblem(const CString& name, bool fatNames);

enum class CopyEnd { kDone, kCancelled, kFailed };

struct CopyHooks {
  // After each chunk but the last: the caller reports the whole file once
  // it is complete.
  std::function<void(UINT64 done, UINT64 total)> progress;
  std::function<bool()> cancelled;   // checked before each chunk
  std::function<bool()> targetGone;  // checked before each chunk of the `total` bytes due
  // When non-zero, the write-out of each chunk starts as soon as it is
  // written, and at most this many bytes (rounded up to a chunk) wait
  // unwritten: the final flush then has little left to do, and the copy
  // never fills memory with data the device has yet to take.
  UINT64 writeBehind = 0;
};

// Copies the data of `src` into `dst` (both open, `dst` empty), in the
// kernel where it can. `copied` is the number of bytes written. On kFailed
// `error` holds the errno value (ENODEV when the target went away).
CopyEnd CopyData(int src, int dst, UINT64 total, const CopyHooks& hooks, UINT64& copied, int& error);

// Writes out the data of the open file `fd` and waits for it: 0 or the
// errno value of a write error of this file. Its metadata and the device's
// cache are left to a later flush of the whole file system (or fsync);
// where the file system cannot write a range out alone, an fsync does it.
int WaitForData(int fd);

// A name for a copy in progress, in the folder it will land in.
std::string TemporaryName();
// Whether `name` has the shape of TemporaryName's names.
bool IsTemporaryName(const std::string& name);
// Creates a new temporary file for a copy in the folder and locks it for as
// long as it stays open, so that RemoveStaleTemporaries leaves it alone.
Fd CreateTemporary(int folderFd, std::string& name, int& error);
// Removes the temporaries in the folder that no copy under way holds: those
// of a copy that ended without removing its file (the volume went away
// under it, the program or the machine stopped). A copy under way holds its
// file's lock; one in another running instance of this program is also
// left alone by the process id in its name, should its lock not hold (a
// volume without locks, or the moment between the file's making and its
// lock). A process id that another program now has counts for nothing. The
// number removed.
int RemoveStaleTemporaries(int folderFd);
// The same for the names among `names` (those read from the folder) that
// have the shape of a temporary's.
int RemoveStaleTemporaries(int folderFd, const std::vector<std::string>& names);

// Renames `from` to `to` in the folder; without `replace` an existing `to`
// is never overwritten. 0 or the errno value (EINVAL for a name that is no
// entry name).
int RenameInFolder(int dirFd, const std::string& from, const std::string& to, bool replace);

// Unlinks `name` in the folder `dirFd`, retrying a busy file `retries` times
// `pauseMs` apart. 0 or the errno value of the last try (EINVAL for a name
// that is no entry name).
int UnlinkWithRetries(int dirFd, const std::string& name, int retries, DWORD pauseMs);

}  // namespace volumeio
