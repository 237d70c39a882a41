// Records the version being installed in the installing user's settings
// store; run by the install step (never installed itself).
#include <cstdio>

#include "app/InstalledVersion.h"

int main() {
  if (olvoapp::RecordInstalledVersion()) return 0;
  std::fprintf(stderr, "olvo-record-version: the settings store could not be written\n");
  return 1;
}
