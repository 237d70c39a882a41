#pragma once
// The earbud as its device jobs see it. The device controller implements it
// for each connected earbud and installs the lookup by which a job finds
// its earbud when it is created; tests install their own.
#include <functional>
#include <memory>

#include "devicecontroller/DeviceLinkTimings.h"
#include "olvo/cstring.h"

class IVolumeFileService;

class IJobDevice {
 public:
  virtual ~IJobDevice() = default;
  virtual CString GetDeviceID() const = 0;
  // The folder the earbud's volume is mounted on; empty while it is not.
  virtual CString GetVolumeRoot() const = 0;
  // Null while the earbud has no volume. Lives as long as the earbud.
  virtual IVolumeFileService* GetUMSFileService() = 0;
  virtual const DeviceLinkTimings& GetTimings() const = 0;
};

using JobDeviceLookup = std::function<std::shared_ptr<IJobDevice>(const CString& deviceID)>;

// Installs the lookup (an empty one removes it). Any thread.
void SetJobDeviceLookup(JobDeviceLookup lookup);
// The earbud known under `deviceID`, or null.
std::shared_ptr<IJobDevice> FindJobDevice(const CString& deviceID);
