/*
 * Sends mode command 3 to each listed device on a worker thread of its own, so the caller does not
 * wait for the devices.
 */
#include "app/ModeCommandWorker.h"

#include <memory>
#include <thread>

#include "app/ProgramWorkers.h"
#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceController.h"
#include "framework/ThreadCheck.h"

namespace olvoapp {

void SendDeviceModeCommand(DeviceController* controller, CString deviceId) {
  if (controller == nullptr) return;
  // Shared: an earbud removed meanwhile stays valid until the command ends.
  if (std::shared_ptr<Device> device = controller->FindDevice(deviceId)) (void)device->SendModeCommand(3);
}

size_t StartModeCommandWorkers(DeviceController* controller, const std::vector<CString>& deviceIds) {
  if (controller == nullptr) return 0;
  for (const CString& id : deviceIds) {
    // The id is copied into the thread, but the controller is a bare pointer and must live until
    // ProgramWorkers has joined.
    ProgramWorkers::Instance().Add(std::thread([controller, id] {
      OLVO_ASSERT_NOT_UI_THREAD();
      SendDeviceModeCommand(controller, id);
    }));
  }
  return deviceIds.size();
}

}  // namespace olvoapp
