#pragma once
// The program's version as the update check reads it ("Version" of the
// product key in the user's settings store). Nothing else on Linux writes
// it: the install step records it for the installing user, and each start
// records it for everyone else (other users of a system-wide install, and
// users after a package upgrade).
#include <string>

namespace olvoapp {

// The version this program was built as.
std::wstring BuiltVersion();

// Writes BuiltVersion() as "Version" when the stored value is missing or
// differs; a matching value is left untouched (no write on every start).
// Returns false when the store could not be written.
bool RecordInstalledVersion();

}  // namespace olvoapp
