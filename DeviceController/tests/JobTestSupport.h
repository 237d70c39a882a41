#pragma once
// Temporary folders, environment settings and file helpers for the tests of
// the volume file service and the device jobs: the shared test support,
// under the names these tests use.
#include "olvo/testing/Files.h"
#include "olvo/testing/ScopedEnv.h"
#include "olvo/testing/TempFolder.h"

namespace dctest {

using TempFolder = olvotest::TempFolder;
using ScopedEnv = olvotest::ScopedEnv;
using olvotest::ReadFile;
using olvotest::WriteFile;

}  // namespace dctest
