#pragma once
// What the file services ask of the main window. A job or menu thread hands
// the request to the UI thread (SDispatcher::InvokeSync) and waits for the
// answer; the application registers the receiver when its main window exists
// and clears it before the window goes. Without a receiver, a dispatcher or a
// running loop, the duplicate question counts as cancelled.
struct STransferTaskInfo;  // a transfer task's record (core/SDeviceFileTask.h)

namespace olvo::core {

class IMainWindowHandoff {
 public:
  // A file about to be copied is already on the earbuds. Runs on the UI
  // thread while the transfer's job thread waits. 1 goes on, with the user's
  // overwrite and apply-to-all decision stored in `info`; anything else
  // cancels the transfer.
  virtual int OnDuplicateFileQuestion(STransferTaskInfo& info) = 0;
  // The firmware-update service's menu thread starts (0, 0) and ends (1, 0).
  virtual void OnUpdateServiceNotice(int wParam, int lParam) = 0;

 protected:
  ~IMainWindowHandoff() = default;
};

// Set and cleared on the UI thread; read on the UI thread inside the
// dispatched request, so a receiver cleared before the request runs is never
// called.
void SetMainWindowHandoff(IMainWindowHandoff* receiver);
IMainWindowHandoff* GetMainWindowHandoff();

}  // namespace olvo::core
