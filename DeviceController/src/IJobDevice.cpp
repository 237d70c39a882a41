#include "devicecontroller/IJobDevice.h"

#include <mutex>

namespace {

std::mutex& LookupLock() {
  static std::mutex lock;
  return lock;
}

JobDeviceLookup& Lookup() {
  static JobDeviceLookup lookup;
  return lookup;
}

}  // namespace

void SetJobDeviceLookup(JobDeviceLookup lookup) {
  std::lock_guard<std::mutex> lock(LookupLock());
  Lookup() = std::move(lookup);
}

std::shared_ptr<IJobDevice> FindJobDevice(const CString& deviceID) {
  JobDeviceLookup lookup;
  {
    std::lock_guard<std::mutex> lock(LookupLock());
    lookup = Lookup();
  }
  return lookup ? lookup(deviceID) : nullptr;
}
