#pragma once
// The updater's one window: a dialog frame the user cannot close, hosting
// the download panel; the panel's worker turns to it for the user's
// answers (message 1124).
#include "framework/SDispatcher.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SDialogFrame.h"
#include "updater/SUpdatePanel.h"

class SMainDialogFrame : public SDialogFrame, public IDispatcherInvokeDelegate {
 public:
  static constexpr UINT kPanelMessage = WM_USER + 100;  // 1124
  static constexpr WPARAM kNetworkError = 1;
  static constexpr WPARAM kRestart = 2;
  static constexpr WPARAM kDownloadOffer = 4;
  // The downloaded installer was refused (or could not be put in place):
  // the failure box, answered before the call returns.
  static constexpr WPARAM kUpdateFailed = 5;
  // The program that started the updater did not end within the wait, so
  // nothing was installed: the box that says so, answered before the call
  // returns.
  static constexpr WPARAM kProgramNotClosed = 6;
  static constexpr double kWidth = 400;
  static constexpr double kHeight = 180;

  SMainDialogFrame();
  ~SMainDialogFrame() override;

  SUpdatePanel& GetPanel() { return m_panel; }
  // The message 1124 handler; user-interface thread. Returns the answer of
  // a box (0 for the restart).
  LRESULT OnPanelMessage(WPARAM wParam, LPARAM lParam);
  // The product page: the settings store's "ProductPageURL" under the
  // product key (a web address), else the built-in service host; with "/hopline".
  static CString ProductPageUrl();

  // While a box the worker waits for is open, the frame takes no input.
  BOOL IsWorkerBoxOpen() const { return m_workerBoxOpen; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Button_Clicked(SButton* button) override;
  // Message 1124 sent from the worker arrives here through InvokeSync.
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 protected:
  int OnCreate() override;
  void OnDestroy() override;

 private:
  // The box of a failed update with `text`, its one button's answer.
  int ShowUpdateFailed(const CString& text);

  SUpdatePanel m_panel;
  BOOL m_workerBoxOpen = FALSE;
};

// The offer to fetch the program from the product page.
class SDapraDownloadDlg : public SWindowBase {
 public:
  explicit SDapraDownloadDlg(SMainDialogFrame* frame) : m_frame(frame) {}
  CString GetClassName() const override { return L"SDapraDownloadDlg"; }
  // Shows the offer modally; the pressed button's id (8 when closed).
  int ShowPopup();
  const CString& GetText() const { return m_text; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_text;
  SMainDialogFrame* m_frame;
};
