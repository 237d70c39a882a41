#pragma once
// Where an archive entry may be written. Archives come from the network or
// from the user; their entry names must never reach outside the folder
// they are unpacked into.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnic::detail {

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

}  // namespace tarnic::detail
