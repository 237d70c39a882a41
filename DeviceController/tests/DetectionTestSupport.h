#pragma once
// A delegate of the detector that records what it is told, for the
// detection tests.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devicecontroller/DeviceNotifierDelegate.h"

namespace dctest {

struct NotifiedCall {
  bool arrival = true;
  std::wstring usbId;
  DeviceInterfaceKind kind = DeviceInterfaceKind::UsbDevice;
  std::wstring path;
  std::thread::id thread;

  // "+USB\VID_..\SIM0001 modem" or "-USB\VID_..\SIM0001", for readable failures.
  std::string Text() const {
    std::string s = (arrival ? "+" : "-") + CString(usbId).ToUtf8();
    if (arrival) s += std::string(" ") + CString(DeviceInterfaceKindName(kind)).ToUtf8();
    return s;
  }
};

class RecordingDelegate : public DeviceNotifierDelegate {
 public:
  void Arrival(CString usbID, DeviceInterface iface) override {
    if (m_onCall) m_onCall();
    Record({true, usbID.str(), iface.kind, iface.path.str(), std::this_thread::get_id()});
  }
  void Remove(CString usbID) override {
    if (m_onCall) m_onCall();
    Record({false, usbID.str(), DeviceInterfaceKind::UsbDevice, L"", std::this_thread::get_id()});
  }

  std::vector<NotifiedCall> Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& c : Calls()) out.push_back(c.Text());
    return out;
  }
  bool WaitForCalls(size_t count, int timeoutMs = 10000) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= count; });
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
  }
  // Runs at the start of every call (set before the detector starts).
  void OnCall(std::function<void()> f) { m_onCall = std::move(f); }

 private:
  void Record(NotifiedCall call) {
    // Under the lock: a waiter may destroy this recorder once it sees the call.
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<NotifiedCall> m_calls;
  std::function<void()> m_onCall;
};

}  // namespace dctest
