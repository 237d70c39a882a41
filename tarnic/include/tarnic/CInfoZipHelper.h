#pragma once
// Makes and unpacks zip archives (libzip). Entry texts are names relative
// to `folder`; unpacking refuses entries that would land outside the target.
#include "olvo/cstring.h"

class CInfoZipHelper {
 public:
  // Returns 1 when the archive was written, 0 otherwise.
  static int Zip(const wchar_t* const* entries, CString archivePath, CString folder, int count);
  // Returns 1 when every entry was unpacked, 0 otherwise.
  static int UnZip(CString archivePath, CString folder);
};
