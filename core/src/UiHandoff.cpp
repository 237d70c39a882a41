/*
 * Puts a question or a notice to the main window's receiver through a synchronous dispatcher call.
 * Each free function builds a request on its own stack, and that one object is both the call's
 * argument and its delegate.
 */
#include "UiHandoff.h"

#include "core/MainWindowHandoff.h"
#include "core/SDeviceFileTask.h"
#include "framework/SDispatcher.h"

namespace olvo::core {

namespace {

enum HandoffMessage : int { kDuplicateQuestion = 0x0BD0, kUpdateServiceNotice = 3124 };

// The record of one request; the receiver is read on the user-interface
// thread, inside the dispatched call.
class HandoffRequest : public SInvokeArgument, public IDispatcherInvokeDelegate {
 public:
  HandoffRequest(int message, STransferTaskInfo* info, int wParam, int lParam)
      : SInvokeArgument(message, 0), m_info(info), m_wParam(wParam), m_lParam(lParam) {}

  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    IMainWindowHandoff* receiver = GetMainWindowHandoff();
    // Set before the receiver check, so that a request that finds no receiver carries 0.
    arg->result = 0;
    if (receiver == nullptr) return;
    if (arg->message == kDuplicateQuestion) {
      // Only this branch may dereference m_info: the notice is built with a null one.
      arg->result = receiver->OnDuplicateFileQuestion(*m_info);
    } else {
      receiver->OnUpdateServiceNotice(m_wParam, m_lParam);
      arg->result = 1;
    }
  }

  intptr_t Send() {
    SDispatcher* dispatcher = SDispatcher::GetInstance();
    if (dispatcher == nullptr) return 0;
    // Must block until the delegate has run, since the request dies with the caller's frame.
    return dispatcher->InvokeSync(this, this, 0);
  }

 private:
  STransferTaskInfo* m_info;
  int m_wParam, m_lParam;
};

}  // namespace

// Also returns 0 when there is no dispatcher, without asking anyone.
int AskDuplicateFileQuestion(STransferTaskInfo& info) {
  HandoffRequest request(kDuplicateQuestion, &info, 0, 0);
  return static_cast<int>(request.Send());
}

void SendUpdateServiceNotice(int wParam, int lParam) {
  HandoffRequest request(kUpdateServiceNotice, nullptr, wParam, lParam);
  request.Send();
}

}  // namespace olvo::core
