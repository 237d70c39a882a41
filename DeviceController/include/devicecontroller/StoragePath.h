#pragma once
// Device paths may begin with a storage prefix that selects the storage an
// operation applies to: "EXTERNAL:", "INTERNAL:" or "SYSTEM:", in any
// letter case.
#include "devicecontroller/DeviceFileInfo.h"
#include "olvo/cstring.h"

// Removes a storage prefix from the start of `path` and returns its storage
// type; a path without one is left alone and selects internal storage. A
// prefix text later in the path is part of the path.
int ParseStoragePath(CString& path);
