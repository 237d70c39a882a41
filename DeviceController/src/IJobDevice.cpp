#include "devicecontroller/IJobDevice.h"

#include "olvo/mutex.h"

namespace {

olvo::Protected<JobDeviceLookup>& Lookup() {
  static olvo::Protected<JobDeviceLookup> lookup;
  return lookup;
}

}  // namespace

void SetJobDeviceLookup(JobDeviceLookup lookup) {
  // The previous lookup is let go outside the lock.
  Lookup().WithLocked([&](JobDeviceLookup& current) { std::swap(current, lookup); });
}

std::shared_ptr<IJobDevice> FindJobDevice(const CString& deviceID) {
  // Called outside the lock: the lookup takes the controller's own.
  const JobDeviceLookup lookup = Lookup().WithLocked([](const JobDeviceLookup& current) { return current; });
  return lookup ? lookup(deviceID) : nullptr;
}
