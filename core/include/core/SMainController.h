#pragma once
// Carries the device link's events from the threads that raise them to the
// user-interface thread, and hands them there to one receiver, the device
// host. The application owns the device controller and hands it over with
// Start; the main controller starts the link and stops it when destroyed.
#include <atomic>
#include <memory>

#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceEvents.h"
#include "framework/SDispatcher.h"
#include "olvo/cstring.h"

class DeviceController;

// The receiver of device events, always called on the user-interface thread.
class MainControllerDelegate {
 public:
  virtual void OnDeviceEvent(CString deviceID, int event) = 0;

 protected:
  ~MainControllerDelegate() = default;
};

// One device event on its way to the user-interface thread.
class SDeviceEventArgument final : public SInvokeArgument {
 public:
  static constexpr int kMessage = 1001;
  SDeviceEventArgument(CString deviceID_, int event_)
      : SInvokeArgument(kMessage, 0), deviceID(std::move(deviceID_)), event(event_) {}
  CString deviceID;
  int event;
};

class SMainController : public DeviceEventDelegate, public IDispatcherInvokeDelegate {
 public:
  SMainController() = default;
  // Clears the receivers, then stops the device link and removes every
  // earbud; the removal events reach nobody.
  ~SMainController() override;

  // The process's instance, made (with no receiver) on first use.
  static SMainController* GetInstance();
  // Deletes the process's instance; the next GetInstance makes a new one.
  static void DestroyInstance();
  // The process's instance relays the events of `controller` to `receiver`.
  static void Start(DeviceController* controller, MainControllerDelegate* receiver);

  // Becomes `controller`'s event receiver and starts detection. User-
  // interface thread, once.
  void StartWith(DeviceController* controller, MainControllerDelegate* receiver);

  // DeviceEventDelegate: any device-link thread; queues the event.
  void OnDeviceEvent(CString deviceID, int event) override;
  // IDispatcherInvokeDelegate: the user-interface thread.
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

  // Null when no connected earbud has that id.
  DeviceInfo* GetDeviceInfo(CString deviceID);
  std::shared_ptr<Device> FindDevice(CString deviceID);
  DeviceController* GetDeviceController() const { return m_controller; }

 private:
  std::atomic<MainControllerDelegate*> m_receiver{nullptr};
  DeviceController* m_controller = nullptr;  // not owned; set by StartWith
};
