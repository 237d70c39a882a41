#pragma once
// Helpers that keep the user's files safe: whole-file
// replacement that never leaves a half-written file behind, and setting a
// damaged file aside instead of overwriting it.
#include <functional>
#include <string>
#include <string_view>

namespace olvo::filesafety {

// Replaces (or creates) `path` with `bytes`: writes a temporary file in the
// same folder, flushes it to disk, then renames it over `path`. The parent
// folders are created when missing. A failure at any step leaves the
// previous file as it was. Files are created with mode 0600.
// The temporary is "<path>.tmp-<pid>-XXXXXX", locked while it is written;
// each write first removes the temporaries that killed writers left for
// the same `path` (never one a live writer holds).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// What ReadBoundedRegularFile found at a path.
enum class BoundedRead {
  kRead,     // a regular file of at most the bound, read whole
  kMissing,  // nothing there
  kRefused,  // something not to read: `why` says what
};

// Reads a file that comes from outside the program: only a regular file
// (never followed through a symbolic link, opened without blocking, so a
// FIFO or a device is refused instead of read), of at most `maxBytes`. A
// file that grows past the bound while it is read is refused as well.
BoundedRead ReadBoundedRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* why);

// Renames a damaged file to "<path>.corrupt-<timestamp>" so that nothing
// overwrites it. Returns the new name, or an empty text when the rename
// failed.
std::string SetFileAside(const std::string& path);

// $XDG_CONFIG_HOME, else ~/.config (else /tmp when there is no home).
std::string ConfigHome();

// The user folder: $XDG_CONFIG_HOME (else ~/.config) + "/Pellarin/Olvo Nuvik".
std::string UserFolder();

// Tests only: called after the data went to the temporary file and before
// it is flushed and renamed, so a test can stop the process right there.
void SetWriteInterruptionForTesting(std::function<void()> hook);

}  // namespace olvo::filesafety
