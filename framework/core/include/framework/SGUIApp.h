#pragma once
// Base of every program's application object: owns the dispatcher and runs
// its loop in place of a default message pump.
#include "framework/SDispatcher.h"
#include "olvo/cstring.h"

class SWindowFrame;

class SGUIApp {
 public:
  SGUIApp();
  virtual ~SGUIApp();
  SGUIApp(const SGUIApp&) = delete;
  SGUIApp& operator=(const SGUIApp&) = delete;

  // The process's application object, null while there is none.
  static SGUIApp* GetInstance();

  // Start-up of the framework's part (starts the image-binding worker); a
  // derived InitInstance calls it and decides itself what FALSE means.
  virtual BOOL InitInstance();
  // Runs the loop until WM_QUIT; the result of ExitInstance.
  virtual int Run();
  // Clean-up after the loop (stops the image-binding worker and waits for
  // it); the exit code (WM_QUIT's parameter).
  virtual int ExitInstance();
  // Idle processing once the message queue is empty again; called with
  // 0, 1, 2, ... while it returns TRUE.
  virtual BOOL OnIdle(LONG count);
  // TRUE when the message was handled and must not be dispatched. The base
  // offers it to the target window.
  virtual BOOL PreTranslateMessage(SMSG* msg);

  SDispatcher& GetDispatcher() { return m_dispatcher; }

  // The program's main window (modal frames open over it), not owned.
  void SetMainWnd(SWindowFrame* frame) { m_mainWnd = frame; }
  SWindowFrame* GetMainWnd() const { return m_mainWnd; }
  // The command line as one text ("/windowbasefinder" switches the widget
  // finder on).
  void SetCommandLine(const CString& commandLine) { m_commandLine = commandLine; }
  const CString& GetCommandLine() const { return m_commandLine; }

 private:
  SDispatcher m_dispatcher;
  SWindowFrame* m_mainWnd = nullptr;
  CString m_commandLine;
};
