#include "updater/SUpdaterApp.h"

#include "framework/SFont.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "virelle/SLocale.h"

namespace {
SUpdaterApp* g_app = nullptr;
}

SUpdaterApp::SUpdaterApp() { g_app = this; }

SUpdaterApp::~SUpdaterApp() {
  if (g_app == this) g_app = nullptr;
}

SUpdaterApp* SUpdaterApp::Get() { return g_app; }

BOOL SUpdaterApp::InitInstance() {
  (void)SGUIApp::InitInstance();  // the updater goes on whatever it says
  AfxGetLocale()->SetLocale(EnvironVar::GetLanguage().GetString());
  m_localeSet = true;
  m_args = olvo::updater::ParseUpdaterArguments(GetCommandLine());
  // Pinned at once, while the main program is surely still there.
  m_oldProgram = std::make_unique<olvo::updater::ProgramEnd>(m_args.program);
  if (!m_args.Complete()) {
    m_startMessage = L"Parameter empty.";
    return FALSE;
  }
  InitFonts(EnvironVar::GetLanguage());
  m_fontsMade = true;
  SetMainWnd(&m_frame);
  if (!m_frame.Create(nullptr, SSize(SMainDialogFrame::kWidth, SMainDialogFrame::kHeight), kTitle)) {
    TLOG(3, L"the updater's window could not be created");
    SetMainWnd(nullptr);
    return FALSE;
  }
  m_frame.CenterWindow();
  m_frame.ShowWindow(SW_SHOW);
  // The keyboard comes along, as to the main program's dialogs: without a
  // window manager nothing else gives it, and Enter and Escape would go
  // wherever the pointer rests.
  m_frame.SetFocus();
  return TRUE;
}

int SUpdaterApp::ExitInstance() {
  // No download worker may outlive the panel it reports to.
  m_frame.GetPanel().StopDownload();
  if (m_localeSet) AfxGetLocale()->ExitLocale();
  if (m_fontsMade) ReleaseFonts();
  m_localeSet = m_fontsMade = false;
  return SGUIApp::ExitInstance();
}
