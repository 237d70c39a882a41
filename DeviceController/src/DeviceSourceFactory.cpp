/*
 * Picks simulated earbuds when a folder is named by the argument or, failing that, by the
 * environment, and the udev source otherwise.
 */
#include "devicecontroller/DeviceSourceFactory.h"

#include <cstdlib>

#include "devicecontroller/SimDeviceSource.h"
#include "devicecontroller/UdevDeviceSource.h"
#include "tarnic/Log.h"

std::unique_ptr<IDeviceSource> CreateDeviceSource(const std::string& simulatedFolder) {
  std::string folder = simulatedFolder;
  if (folder.empty()) {
    // A variable set to empty text counts as unset.
    if (const char* value = std::getenv(kSimulatedEarbudsVariable); value && *value) folder = value;
  }
  if (!folder.empty()) {
    TLOG(1, L"running on simulated earbuds announced in %s", CString::FromUtf8(folder));
    return std::make_unique<SimDeviceSource>(folder);
  }
  return std::make_unique<UdevDeviceSource>();
}
