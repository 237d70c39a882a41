#pragma once
// Mode command 3 ("9999") to every connected earbud, each on a short thread
// of its own so that the user-interface thread never waits for an earbud's
// reply. The threads belong to the program's worker registry: the exit joins
// them after device detection has stopped, and a closed port ends a command
// that waits for its answer at once.
#include <vector>

#include "olvo/cstring.h"

class DeviceController;

namespace olvoapp {

// Looks the earbud up and sends it mode command 3; the result is not looked
// at. An earbud no longer known gets nothing. Any thread.
void SendDeviceModeCommand(DeviceController* controller, CString deviceId);

// Starts one registered worker per id, in list order, and returns at once;
// an empty list starts nothing. `controller` must outlive the workers (the
// program's does: the exit joins them before it goes). Returns the number
// of workers started.
size_t StartModeCommandWorkers(DeviceController* controller, const std::vector<CString>& deviceIds);

}  // namespace olvoapp
