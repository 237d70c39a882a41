#pragma once
// Faultpost: the crash-report sender. It reads the record the crash
// handler left under the name given with "/a", asks whether to send it and
// posts it to the crash collection service.
#include <atomic>
#include <memory>

#include "framework/SDispatcher.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/TarnicButton.h"
#include "olvo/cstring.h"
#include "tarnic/BugReport.h"
#include "tarnic/SWebApi.h"

class SFaultpostFrame;

// The question and the "send" and "cancle" buttons. The upload's worker
// never changes the panel: its outcome goes to the user-interface thread.
class ErrorPanel : public SWindowBase, public IButtonDelegate, public IDispatcherInvokeDelegate {
 public:
  static constexpr int kStateStart = 0;
  static constexpr int kStateSending = 1;
  static constexpr int kStateClosing = 2;
  // How long "cancle" waits for an upload to stop.
  static constexpr int kStopWaitMs = 3000;

  explicit ErrorPanel(SFaultpostFrame* frame);
  ~ErrorPanel() override;

  CString GetClassName() const override { return L"ErrorPanel"; }
  int GetState() const { return m_state; }
  // User-interface thread: 1 sends the record, 2 closes the program.
  void SetState(int state);
  void SetRetry(bool retry) { m_retry.store(retry); }
  bool GetRetry() const { return m_retry.load(); }
  TarnicButton& GetSendButton() { return m_sendButton; }
  TarnicButton& GetCancelButton() { return m_cancelButton; }
  const CString& GetMessage() const { return m_message; }
  // The crash collection address: the settings store's "CrashUploadURL"
  // (a web address) under the product key, else the built-in service
  // host over plain http; with "/crashLog/upload/crashdata/".
  static CString UploadUrl();
  // Withdraws the callback and waits, bounded, for the upload to end.
  void StopUpload();

  void Button_Clicked(SButton* button) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  static bool WebApiCallback(WEBAPI_DATA* data);
  bool OnUploadReport(WEBAPI_DATA* data);

  std::atomic<bool> m_retry{false};
  TarnicButton m_sendButton;
  TarnicButton m_cancelButton;
  CString m_message;
  SFaultpostFrame* m_frame;
  SWebApi m_web;
  int m_state = kStateStart;  // user-interface thread
};

class SFaultpostFrame : public SDialogFrame, public IDispatcherInvokeDelegate {
 public:
  static constexpr double kWidth = 400;
  static constexpr double kHeight = 180;

  SFaultpostFrame();
  ~SFaultpostFrame() override;
  ErrorPanel& GetPanel() { return m_panel; }
  // The network-error box; the panel's retry flag from its answer.
  int AskRetry(intptr_t systemError);
  void Dispatcher_Invoked(SInvokeArgument* arg) override;
  // Enter sends, Escape cancels (and so ends the sender).
  SButton* GetDefaultButton() override { return &m_panel.GetSendButton(); }
  SButton* GetCancelButton() override { return &m_panel.GetCancelButton(); }

 protected:
  int OnCreate() override;
  void OnDestroy() override;

 private:
  ErrorPanel m_panel;
};

class SFaultpostApp : public SGUIApp {
 public:
  static constexpr const wchar_t* kTitle = L"Faultpost";

  SFaultpostApp();
  ~SFaultpostApp() override;
  static SFaultpostApp* Get();

  BOOL InitInstance() override;
  int ExitInstance() override;
  // Copies the record out of the hand-off named `name` (which goes away).
  BOOL LoadBugReport(const CString& name);

  const _BUGREPORT& GetReport() const { return *m_report; }
  SFaultpostFrame& GetFrame() { return m_frame; }
  const CString& GetStartMessage() const { return m_startMessage; }

 private:
  SFaultpostFrame m_frame;
  std::unique_ptr<_BUGREPORT> m_report = std::make_unique<_BUGREPORT>();
  CString m_startMessage;
  bool m_localeSet = false;
  bool m_fontsMade = false;
};
