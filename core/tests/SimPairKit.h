#pragma once
// A simulated pair of earbuds on the real device link: real pseudo-terminals,
// folders as volumes, the simulated device source under the detector. With
// the device host and the main controller (`hosted`), the program's whole
// path of device events runs; without them, the test says when the earbuds
// are ready and nobody handles a removal.
#include <memory>
#include <string>

#include "CoreTestKit.h"
#include "SimPairTimings.h"
#include "core/SDeviceHost.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/SNotificationCenter.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/UserSandbox.h"

namespace coretest {

using dctest::SimPairTimings;

inline earbudsim::Identity SimBud(const char* serial, const char* role, const char* side, const char* bt,
                                  const char* peer) {
  return earbudsim::PairIdentity(serial, role, side, bt, peer);
}

class SimPair {
 public:
  explicit SimPair(bool hosted)
      : SimPair(hosted, SimBud("SIMR", "MAIN", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"),
                SimBud("SIML", "SUB", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55")) {}
  // A pair whose earbuds report these identities. With `processHost` its
  // device host is the process's own (SDeviceHost::GetInstance()), for the
  // views that find the host there.
  SimPair(bool hosted, const earbudsim::Identity& rightBud, const earbudsim::Identity& leftBud,
          bool processHost = false)
      : right(rightBud), left(leftBud), m_processHost(processHost) {
    auto source = std::make_unique<SimDeviceSource>();
    sim = source.get();
    controller = std::make_unique<DeviceController>(
        std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{}), SimPairTimings());
    link = std::make_unique<ControllerDeviceLink>(controller.get());
    manager = std::make_unique<STaskManager>(&centre, FastTimings());
    DeviceHostServices services{link.get(), controller.get(), &centre, manager.get()};
    if (processHost) {
      deviceHost.reset(SDeviceHost::CreateInstance(services));
    } else {
      deviceHost = std::make_unique<SDeviceHost>(services);
    }
    rightID = Usb(right).UsbId();
    leftID = Usb(left).UsbId();
    m_hosted = hosted;
  }
  ~SimPair() {
    if (m_hosted) {
      main.reset();
      host.PumpUntilIdle(dispatcher);
      deviceHost->JoinRemovalWorkers();
    } else {
      controller->StopThread();
      controller->RemoveAllDevices(false);
    }
    manager.reset();
    if (m_processHost) {
      (void)deviceHost.release();
      SDeviceHost::DestroyInstance();
    } else {
      deviceHost.reset();
    }
    controller.reset();
  }

  // Plugs both earbuds and waits until both are ready for jobs.
  bool PlugBoth() {
    if (!right.Start() || !left.Start()) return false;
    if (m_hosted) {
      deviceHost->SetDeviceStatus(0);
      main = std::make_unique<SMainController>();
      main->StartWith(controller.get(), deviceHost.get());
    } else {
      controller->Run();
    }
    sim->Plug(Usb(right));
    sim->Plug(Usb(left));
    if (m_hosted) return Pump([&] { return deviceHost->GetDeviceIDList().size() == 2 && manager->IsDeviceReady(); });
    if (!WaitUntil([&] { return !link->GetVolumeRoot(rightID).IsEmpty() && !link->GetVolumeRoot(leftID).IsEmpty(); }))
      return false;
    manager->Event_Notified(STaskManager::eDeviceReady, 0);
    return true;
  }
  // Pulls the left earbud's cable.
  void UnplugLeft() {
    left.Unplug();
    sim->Unplug(left.State().serial);
  }
  // Waits for `done` while the user-interface loop turns.
  bool Pump(const std::function<bool()>& done) {
    return WaitUntil([&] {
      host.PumpUntilIdle(dispatcher);
      return done();
    });
  }
  SFileServiceManager& Services() { return *deviceHost->GetFileServiceManager(); }
  std::vector<CString> Ids() const { return {rightID, leftID}; }
  const std::string& VolumeOf(const CString& id) const { return id == rightID ? right.VolumeDir() : left.VolumeDir(); }

  olvotest::UserSandbox user;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  SimDeviceSource* sim = nullptr;
  std::unique_ptr<DeviceController> controller;
  std::unique_ptr<ControllerDeviceLink> link;
  std::unique_ptr<STaskManager> manager;
  std::unique_ptr<SDeviceHost> deviceHost;
  std::unique_ptr<SMainController> main;
  earbudsim::SimulatedEarbud right, left;
  CString rightID, leftID;

 private:
  static SimUsbDevice Usb(const earbudsim::SimulatedEarbud& bud) {
    SimUsbDevice d;
    d.serial = bud.State().serial;
    d.tty = bud.TtyPath();
    d.volume = bud.VolumeDir();
    return d;
  }
  bool m_hosted = true;
  bool m_processHost = false;
};

}  // namespace coretest
