#pragma once
// Picks the device source of the running program: libudev, or the
// simulated earbuds when the environment variable OLVO_SIMULATED_EARBUDS
// names the folder the earbud simulator announces them in (tests, demo).
#include <memory>
#include <string>

#include "devicecontroller/IDeviceSource.h"

inline constexpr const char kSimulatedEarbudsVariable[] = "OLVO_SIMULATED_EARBUDS";

// `simulatedFolder` overrides the variable (a command-line option); empty
// leaves the choice to it.
std::unique_ptr<IDeviceSource> CreateDeviceSource(const std::string& simulatedFolder = "");
