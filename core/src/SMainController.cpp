/*
 * Passes device events from the device controller to one receiver, by way of the dispatcher.
 * OnDeviceEvent packs an event into a record and queues it; the dispatcher hands it back to
 * Dispatcher_Invoked, which tells the receiver. Until StartWith has set a controller, the device
 * lookups answer null.
 */
#include "core/SMainController.h"

#include "devicecontroller/DeviceController.h"
#include "tarnic/Log.h"

namespace {
SMainController*& Instance() {
  // Handed out by reference, so DestroyInstance can reset it and a later GetInstance builds a new
  // object.
  static SMainController* instance = nullptr;
  return instance;
}
}  // namespace

SMainController* SMainController::GetInstance() {
  if (Instance() == nullptr) Instance() = new SMainController();
  return Instance();
}

void SMainController::DestroyInstance() {
  delete Instance();
  Instance() = nullptr;
}

void SMainController::Start(DeviceController* controller, MainControllerDelegate* receiver) {
  GetInstance()->StartWith(controller, receiver);
}

void SMainController::StartWith(DeviceController* controller, MainControllerDelegate* receiver) {
  // Receiver and delegate are in place before Run, so the controller's first events are not lost.
  m_receiver = receiver;
  m_controller = controller;
  if (m_controller == nullptr) return;
  m_controller->SetDeviceEventDelegate(this);
  m_controller->Run();
}

SMainController::~SMainController() {
  // Cleared first, so a record delivered during the shutdown finds no receiver.
  m_receiver = nullptr;
  if (m_controller != nullptr) {
    // Waits for a call under way; the removals below then reach nobody.
    m_controller->SetDeviceEventDelegate(nullptr);
    m_controller->StopThread();
    m_controller->RemoveAllDevices(true);
  }
  // Records still queued are withdrawn by the invoke-delegate base.
}

void SMainController::OnDeviceEvent(CString deviceID, int event) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) {
    TLOG(3, L"no dispatcher: event %d of %s dropped", event, deviceID);
    return;
  }
  dispatcher->Invoke(new SDeviceEventArgument(std::move(deviceID), event), this);
}

void SMainController::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg == nullptr || arg->message != SDeviceEventArgument::kMessage) return;
  auto* record = dynamic_cast<SDeviceEventArgument*>(arg);
  // Loaded once, so the check and the call below use the same pointer even if it is cleared in
  // between.
  MainControllerDelegate* receiver = m_receiver.load();
  if (record == nullptr || receiver == nullptr) return;
  receiver->OnDeviceEvent(CString(record->deviceID), record->event);
}

DeviceInfo* SMainController::GetDeviceInfo(CString deviceID) {
  // The controller makes an empty record for any id: only a connected
  // earbud answers here.
  if (m_controller == nullptr || !m_controller->FindDevice(deviceID)) return nullptr;
  return m_controller->GetDeviceInfo(deviceID);
}

std::shared_ptr<Device> SMainController::FindDevice(CString deviceID) {
  if (m_controller == nullptr) return nullptr;
  return m_controller->FindDevice(deviceID);
}
