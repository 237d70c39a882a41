#pragma once
// How an earbud's volume tells names apart. Its FAT or exFAT file system
// finds a file or folder whatever the case of the name asked for, so a
// folder "Music" answers to "music"; a folder standing in for the volume on
// Linux does not. Wherever the program compares the names of files and
// folders on a volume, it compares them as the volume would.
#include "olvo/cstring.h"

namespace volumenames {

// The form of `name` that the volume compares: two names are the same file
// on the volume when their forms are equal (every letter upper-cased, as
// the file system's table of capitals does).
CString Folded(const CString& name);

// Whether the volume takes `a` and `b` for the same name.
bool SameName(const CString& a, const CString& b);

}  // namespace volumenames
