#pragma once
// The firmware package of an install: its file name taken from the download
// address, the files it uses in the product folder, its checksum check and
// its unpacking. The address comes from a web reply: a name that is not a
// plain file name is refused rather than used as a path.
#include <optional>
#include <vector>

#include "olvo/cstring.h"

namespace firmwarepackage {

// The last segment of the address's path, without query and fragment;
// nothing when it is not a plain file name ending in ".tar" (empty, "." or
// "..", holding "/", "\", NUL or a percent escape).
std::optional<CString> PackageName(const CString& url);

struct PackagePaths {
  CString package;   // <folder>/<name>
  CString download;  // <folder>/<name>.temp
  CString unpack;    // <folder>/<name without ".tar">
};
PackagePaths PathsOf(const CString& folder, const CString& name);

// True when the whole file could be read and the exclusive-or of its bytes
// is spelt by the name's last two characters before ".tar".
bool ChecksumMatches(const CString& packagePath);

// Unpacks the package into `folder` (made when missing) and returns the
// full paths of its top-level entries, sorted; nothing when the extraction
// refused an entry, the archive is damaged or truncated, or it holds no
// entry.
std::optional<std::vector<CString>> Unpack(const CString& packagePath, const CString& folder);

}  // namespace firmwarepackage
