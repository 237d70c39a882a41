#pragma once
// Where an archive entry may be written. Archives come from the network or
// from the user; their entry names must never reach outside the folder
// they are unpacked into.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnic::detail {

// The parts of an entry name, in order, or nothing when the name is empty,
// absolute (also "C:"), or holds a ".." part or a NUL byte. Both "/" and
// "\" separate; empty and "." parts are dropped, so "./" has none.
std::optional<std::vector<std::string>> EntryNameParts(const std::string& entryName);

// The output path for `entryName` below `destination`, or nothing when the
// name is empty, absolute, holds a ".." component or a NUL byte, or when an existing part
// of the path is a symbolic link (or anything else) leading outside the
// destination. Both "/" and "\" count as separators in entry names.
std::optional<std::filesystem::path> SafeEntryPath(const std::filesystem::path& destination,
                                                   const std::string& entryName);

// Creates the folders of `path` below `destination` (which must exist),
// refusing to go through a symbolic link. True when the folder exists.
bool CreateFoldersInside(const std::filesystem::path& destination, const std::filesystem::path& folder);

// Creates `path` as a new file for writing; an existing file or symbolic
// link of that name is removed first (a link is never followed). Null on
// failure.
FILE* OpenOutputNoFollow(const std::filesystem::path& path);
// The same as a file descriptor (-1 on failure, errno set).
int CreateOutputNoFollow(const std::filesystem::path& path);

// A folder that entries are unpacked into, opened once. Each entry's
// folders are opened one part at a time from the folder above, never
// following a link, so nothing an entry names can lead outside, whatever
// links an earlier entry or anyone else left below; and no path is resolved
// again from the root for each entry. The folder of the last entry stays
// open, as archives list a folder's files together.
class DestinationFolder {
 public:
  enum class Outcome {
    Done,
    Refused,  // a symbolic link (or a file) stands where a folder is needed
    Failed,   // the system refused (no room, no permission, a long name)
  };

  // The destination itself may be reached through a link: it is the
  // caller's choice. IsOpen() is false when it is not a folder.
  explicit DestinationFolder(const std::filesystem::path& path);
  ~DestinationFolder();
  DestinationFolder(const DestinationFolder&) = delete;
  DestinationFolder& operator=(const DestinationFolder&) = delete;

  bool IsOpen() const { return m_root >= 0; }

  // Makes the folder `parts` names and every folder above it.
  Outcome MakeFolder(const std::vector<std::string>& parts);
  // Creates the file `parts` names (its folders first) for writing and
  // returns its descriptor, or -1 with the reason in `outcome`. An existing
  // file or link of that name is replaced, never followed; no parts (the
  // destination itself) fails.
  int CreateFile(const std::vector<std::string>& parts, Outcome& outcome);

 private:
  // The descriptor of the folder named by the first `count` parts, made
  // when missing; -1 with `outcome` set on failure. Owned by this object.
  int OpenFolder(const std::vector<std::string>& parts, size_t count, Outcome& outcome);

  int m_root = -1;
  int m_last = -1;  // the folder named by m_lastParts, when not the root
  std::vector<std::string> m_lastParts;
};

}  // namespace tarnic::detail
