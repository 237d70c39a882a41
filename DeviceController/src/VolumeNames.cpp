/*
 * Compares names by their upper-case forms, leaving the originals unchanged.
 */
#include "devicecontroller/VolumeNames.h"

namespace volumenames {

CString Folded(const CString& name) {
  CString folded = name;
  folded.MakeUpper();
  return folded;
}

// "a.txt" and "A.TXT" match: both fold to "A.TXT".
bool SameName(const CString& a, const CString& b) { return Folded(a) == Folded(b); }

}  // namespace volumenames
