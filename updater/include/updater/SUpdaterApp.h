#pragma once
// The updater's application object: reads "/v" and "/u" (and "/p", the
// main program to wait for), brings the language and fonts up and shows
// the dialog.
#include <memory>

#include "framework/SGUIApp.h"
#include "updater/SMainDialogFrame.h"
#include "updater/UpdateInstall.h"

class SUpdaterApp : public SGUIApp {
 public:
  static constexpr const wchar_t* kTitle = L"DapraUpdateClient";

  SUpdaterApp();
  ~SUpdaterApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  static SUpdaterApp* Get();
  const CString& GetVersion() const { return m_args.version; }
  const CString& GetUrl() const { return m_args.url; }
  SMainDialogFrame& GetFrame() { return m_frame; }
  // The main program that started the updater ("/p"); null before the
  // start read the command line.
  const olvo::updater::ProgramEnd* GetOldProgram() const { return m_oldProgram.get(); }
  // The message InitInstance ended with before any window (empty if none).
  const CString& GetStartMessage() const { return m_startMessage; }

 private:
  SMainDialogFrame m_frame;
  olvo::updater::UpdaterArguments m_args;
  std::unique_ptr<olvo::updater::ProgramEnd> m_oldProgram;
  CString m_startMessage;
  bool m_localeSet = false;
  bool m_fontsMade = false;
};
