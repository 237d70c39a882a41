#pragma once
// Makes the earbud the user chose in the device settings popup the main
// earbud and the other one the sub earbud. The decision runs on the
// user-interface thread; the two mode commands run on a worker of this
// object, because a silent earbud would otherwise freeze the window until
// the command gives up. Each record change and the final message come back
// to the user-interface thread through the dispatcher; after the success
// message has closed, every earbud gets mode command 3 from the mode
// command workers.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "framework/SDispatcher.h"
#include "olvo/cstring.h"

class Device;
class SDeviceHost;

namespace olvoapp {

class SMasterDeviceSetting : public IDispatcherInvokeDelegate {
 public:
  // Shows a one-button message over the main window (title, text).
  using MessageBox = std::function<void(const CString& title, const CString& text)>;

  enum class Outcome {
    Nothing,     // not exactly two earbuds the device link knows
    AlreadySet,  // the choice holds; the success message was shown
    Started,     // the commands are on their way
    Busy,        // a setting still runs: this request is ignored
  };

  // Without `show`, messages are popups over the main window.
  explicit SMasterDeviceSetting(MessageBox show = {});
  // Lets a running worker end (the earbud's port closing ends a command
  // that waits) and joins it; queued results are dropped.
  ~SMasterDeviceSetting() override;
  SMasterDeviceSetting(const SMasterDeviceSetting&) = delete;
  SMasterDeviceSetting& operator=(const SMasterDeviceSetting&) = delete;

  // Reads the host's left-chosen and recovery-declined flags and the first
  // earbud's record, and either stops or starts the worker. UI thread.
  Outcome Run(SDeviceHost* host);
  bool IsRunning() const { return m_running; }

  // Whether the first earbud's record already has the chosen side as main.
  static bool ChoiceHolds(bool left, int mainFlag, int rightFlag);

  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 private:
  void Work(std::shared_ptr<Device> first, int firstMode, std::shared_ptr<Device> second, int secondMode,
            bool left);
  void Post(int message, void* record, int mode, bool left);
  void ShowResult(bool success, bool left);
  void JoinWorker();

  MessageBox m_show;
  SDeviceHost* m_host = nullptr;
  bool m_running = false;  // UI thread
  std::atomic<bool> m_stop{false};
  std::thread m_worker;
};

}  // namespace olvoapp
