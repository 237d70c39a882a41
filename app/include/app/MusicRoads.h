#pragma once
// The rules of the music view's add and delete roads, apart from any
// widget: which picked files lie on an earbud, how much room the earbuds
// have, the refusal text, and which rows a finished delete removes.
// Any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"

class SDeviceHost;

namespace musicroads {

// Whether every earbud of `pair` is connected: listed by the host, and
// still known to the device link (which learns of a removal first). An
// empty pair is not.
bool PairConnected(SDeviceHost* host, const std::vector<CString>& pair);

// What the room check compares with when no earbud is connected.
inline constexpr UINT64 kNoEarbudFreeSpace = 1000000000000ULL;

// TRUE when the file at `path`, its symbolic links resolved, lies inside
// one of the volume roots (also resolved) at any depth. Copying such a file
// onto the earbuds again would copy a volume onto itself.
bool LiesOnVolume(const CString& path, const std::vector<CString>& volumeRoots);
bool AnyLiesOnVolume(const std::vector<CString>& paths, const std::vector<CString>& volumeRoots);

// The smallest free space of the volume roots, kNoEarbudFreeSpace without
// any; a volume whose space cannot be read counts as having none.
UINT64 SmallestFreeSpace(const std::vector<CString>& volumeRoots);
// The picked files fit only when their total is strictly below the room.
inline bool Fits(UINT64 totalBytes, UINT64 freeBytes) { return totalBytes < freeBytes; }

// "Drive not valid." and the tool's "cannot transfer" line, one space apart.
CString NotAvailableText();

// The delete list's keys whose files are gone from every earbud: each
// earbud's result is looked up by `resultOf(deviceID, key)` (null when none
// came); 0 and 8 (the file was not there) count as deleted, anything else,
// and a missing result, keep the row. With `failuresFinal` (the earbuds
// stayed connected throughout, so a failure is the file's own), a failure
// counts as settled as well; a cancel (the file was never tried) and a
// missing result never do.
std::vector<CString> DeletedKeys(const std::vector<CString>& deleteList, const std::vector<CString>& deviceIDs,
                                 const std::function<std::optional<int>(const CString&, const CString&)>& resultOf,
                                 bool failuresFinal = false);

}  // namespace musicroads
