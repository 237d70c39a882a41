#include "updater/SUpdatePanel.h"

#include <chrono>
#include <thread>

#include "framework/SDC.h"
#include "framework/STextFormat.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Desktop.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "updater/SMainDialogFrame.h"
#include "updater/SUpdaterApp.h"
#include "updater/UpdateInstall.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kIdOk = 1;
constexpr UINT kOkCancel = 1;

// The one panel the web client's callback reaches (it has no context).
std::atomic<SUpdatePanel*> g_this{nullptr};
// Silent tries after failures while online, over the whole process.
std::atomic<int> g_onlineRetries{0};
// The install's wait for the old main program, for panels made from now on.
std::atomic<int> g_oldProgramWaitMs{SUpdatePanel::kOldProgramWaitMs};

// The progress for the user-interface thread.
struct ProgressArgument : SInvokeArgument {
  ProgressArgument(CString status_, int percent_)
      : SInvokeArgument(SUpdatePanel::kProgressCommand, 0), status(std::move(status_)), percent(percent_) {}
  CString status;
  int percent;
};

CString PanelToolTitle() { return AfxGetStrRes(L"MNU_PCToolName") + L" " + AfxGetStrRes(L"MNU_Tovanta_Update"); }

}  // namespace

SUpdatePanel::SUpdatePanel(SMainDialogFrame* frame)
    : m_frame(frame),
      m_keys(olvo::updater::BuiltInTrustedKeyPems()),
      m_oldProgramWaitMs(g_oldProgramWaitMs.load()),
      m_web(&SUpdatePanel::WebApiCallback, true) {
  g_this.store(this);
}

void SUpdatePanel::SetDefaultOldProgramWaitMs(int ms) { g_oldProgramWaitMs.store(ms); }

SUpdatePanel::~SUpdatePanel() {
  StopDownload();
  JoinStarter();
  SUpdatePanel* self = this;
  g_this.compare_exchange_strong(self, nullptr);
}

void SUpdatePanel::StopDownload() {
  m_cancelled.store(true);
  if (m_stopped.exchange(true)) return;  // waited once already
  m_web.SetCallBackNull();
  // A worker waiting for an answer of the frame gets its cancel at once.
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Withdraw(m_frame);
  if (!SWebApi::WaitForRequests(kStopWaitMs)) TLOG(3, L"the download worker did not end in time");
  JoinStarter();
}

void SUpdatePanel::JoinStarter() {
  // A start of the main program waiting for the old one to end is let
  // finish: the updater's end must not leave the user without either.
  std::thread starter;
  {
    olvo::MutexLock lock(m_starterLock);
    starter = std::move(m_starter);
  }
  if (starter.joinable()) starter.join();
}

olvo::updater::ProgramEnd::Wait SUpdatePanel::WaitForOldProgram() const {
  using Wait = olvo::updater::ProgramEnd::Wait;
  SUpdaterApp* app = SUpdaterApp::Get();
  const olvo::updater::ProgramEnd* old = app != nullptr ? app->GetOldProgram() : nullptr;
  if (old == nullptr || old->HasEnded()) return Wait::Ended;
  TLOG(1, L"[%s] waiting for the running program to end", L"SUpdatePanel::ChangePhase");
  const Wait waited = old->WaitForEnd(m_oldProgramWaitMs, [this] { return m_cancelled.load(); });
  if (waited == Wait::TimedOut) {
    TLOG(3, L"[%s] the running program did not end within %d ms", L"SUpdatePanel::ChangePhase", m_oldProgramWaitMs);
  }
  // A cancel in the last moments of the wait still counts.
  if (waited == Wait::Ended && m_cancelled.load()) return Wait::Cancelled;
  return waited;
}

CString SUpdatePanel::FileName() const {
  SUpdaterApp* app = SUpdaterApp::Get();
  return app ? CString::FromUtf8(olvo::updater::InstallerFileName(app->GetUrl().ToUtf8())) : CString();
}

CString SUpdatePanel::GetDownloadPath(bool temporary) const {
  CString name = FileName();
  if (name.IsEmpty()) return CString();
  return SUtil::GetUserTempFolder() + L"/" + name + (temporary ? CString::FromUtf8(olvo::updater::kTemporarySuffix) : CString());
}

CString SUpdatePanel::StatusLine(const CString& name, double bytesPerSecond) {
  if (bytesPerSecond < 0) return name;
  return name + L" (" + SUtil::GetFileLengthString(bytesPerSecond) + L"/" + AfxGetStrRes(L"MNU_Second2") + L")";
}

void SUpdatePanel::OnCreate() {
  SMargin barMargin(15, 60, 15, -1);
  SSize barSize(100, 10);
  m_progressBar.style = 0;
  m_progressBar.Create(this, &barMargin, &barSize);
  m_progressBar.minimum = 0;
  m_progressBar.maximum = 100;
  m_progressBar.SetPos(0);
  SMargin buttonMargin(-1, -1, -1, 10);
  SSize buttonSize(124, 31);
  m_cancelButton.style = 12;
  m_cancelButton.Create(L"Cancel Button", this, &buttonMargin, &buttonSize);
  m_cancelButton.SetText(AfxGetStrRes(L"MNU_Tovanta_Cancel"), 115, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xC5C5C5, 0);
  m_cancelButton.owner = this;
  m_statusLine = FileName();
  SUpdaterApp* app = SUpdaterApp::Get();
  m_versionLine = AfxGetStrRes(L"MSG_Version") + L" : " + (app ? app->GetVersion() : CString());
}

void SUpdatePanel::OnFirstShow() {
  StartDownload();
  Invalidate();
}

void SUpdatePanel::StartDownload() {
  OLVO_ASSERT_UI_THREAD();
  m_phase.store(1);
  m_cancelled.store(false);
  const CString temp = GetDownloadPath(true);
  if (temp.IsEmpty()) {
    SUpdaterApp* app = SUpdaterApp::Get();
    TLOG(3, L"[%s] the address names no installer file - %s", L"SUpdatePanel::ChangePhase",
         app ? app->GetUrl().GetString() : L"");
    ChangePhase(3, true);
    return;
  }
  m_web.GetDownLoad(SUpdaterApp::Get()->GetUrl(), temp);
  Invalidate();
}

void SUpdatePanel::ResetOnlineRetries() { g_onlineRetries.store(0); }

bool SUpdatePanel::WebApiCallback(WEBAPI_DATA* data) {
  SUpdatePanel* self = g_this.load();
  return self != nullptr && self->OnWebReport(data);
}

bool SUpdatePanel::OnWebReport(WEBAPI_DATA* data) {
  olvo::MutexLock lock(m_lock);
  if (m_cancelled.load()) {
    lock.Unlock();
    ChangePhase(3);
    return false;
  }
  if (data == nullptr) return false;
  switch (data->type) {
    case WEBAPI_RES_PROGRESS:
      UpdateProgress(static_cast<int>(data->progress->percent), data->progress->bytesPerSecond);
      return true;
    case WEBAPI_RES_DOWNLOADED:
      UpdateProgress(100, -1.0);
      m_reachedPercent.store(100);
      lock.Unlock();
      ChangePhase(2);
      return true;
    case WEBAPI_RES_RESULT:
      break;
    default:
      return false;
  }
  // A download this panel stopped itself: phase 3 has run already.
  if (data->error == WEBAPI_ERR_CANCELLED) return false;
  lock.Unlock();
  if (data->error == WEBAPI_ERR_NETWORK) {
    int tries = g_onlineRetries.load();
    while (tries < kOnlineRetries && !g_onlineRetries.compare_exchange_weak(tries, tries + 1)) {
    }
    if (tries < kOnlineRetries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
      TLOG(1, L"Internet connection try count=%d", tries + 1);
      PostToFrame(SMainDialogFrame::kRestart, 0);
      return true;
    }
    SendToFrame(SMainDialogFrame::kDownloadOffer, static_cast<LPARAM>(data->systemError));
    m_reachedPercent.store(100);
    ChangePhase(3);
    return false;
  }
  m_retry.store(false);
  SendToFrame(SMainDialogFrame::kNetworkError, static_cast<LPARAM>(data->systemError));
  if (m_retry.load() && !m_cancelled.load()) {
    PostToFrame(SMainDialogFrame::kRestart, 0);
    return true;
  }
  ChangePhase(3);
  return false;
}

void SUpdatePanel::UpdateProgress(int percent, double bytesPerSecond) {
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new ProgressArgument(StatusLine(FileName(), bytesPerSecond), percent), this);
  }
}

void SUpdatePanel::ChangePhase(int phase, bool force) {
  m_phase.store(phase);
  if (phase == 1) {
    StartDownload();
    return;
  }
  if (phase == 2) {
    // A cancel that started the main program first keeps the installer out.
    int open = kNothingStarted;
    if (!m_outcome.compare_exchange_strong(open, kInstalling)) {
      RequestClose();
      return;
    }
    // The installer replaces the install folder and starts the new
    // program: never while the old one still runs (it finishes a delete
    // before it closes), or the new one would find it and end, and the old
    // one end after it, leaving none.
    using Wait = olvo::updater::ProgramEnd::Wait;
    if (SUpdaterApp* app = SUpdaterApp::Get(); app != nullptr && app->GetOldProgram() != nullptr &&
                                               !app->GetOldProgram()->HasEnded()) {
      if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
        dispatcher->Invoke(new ProgressArgument(AfxGetStrRes(L"MSG_ProcessWaiting"), 100), this);
      }
    }
    const Wait waited = WaitForOldProgram();
    if (waited == Wait::Cancelled) {
      // The update was given up: the old program comes back once it has
      // gone.
      StartMainProgramOnce(kInstalling);
      RequestClose();
      return;
    }
    // The failure box the user gets, if any.
    WPARAM failure = 0;
    if (waited == Wait::TimedOut) {
      // Nothing is installed under a program that still runs. It was told
      // to close, and will end: it comes back then.
      TLOG(3, L"[%s] the update failed: the running program did not end", L"SUpdatePanel::ChangePhase");
      failure = SMainDialogFrame::kProgramNotClosed;
    } else {
      const std::string temp = GetDownloadPath(true).ToUtf8();
      const std::string final = GetDownloadPath(false).ToUtf8();
      olvo::updater::InstallResult result = olvo::updater::InstallVerified(
          temp, final, m_keys, [](const std::string& program, const std::vector<std::string>& args) {
            return tarnic::GetDesktopServices()->StartProgram(program, args);
          });
      if (result.outcome != olvo::updater::InstallOutcome::Started) {
        TLOG(3, L"[%s] the update failed: %S (signature %S, error %d)", L"SUpdatePanel::ChangePhase",
             olvo::updater::InstallOutcomeName(result.outcome), olvo::updater::SignatureStatusName(result.signature),
             result.error);
        failure = SMainDialogFrame::kUpdateFailed;
      }
    }
    if (failure != 0) {
      // The user is told before the main program comes back: otherwise the
      // updater would only vanish, and the same update be offered again.
      SendToFrame(failure, 0);
      StartMainProgramOnce(kInstalling);
    }
    RequestClose();
    return;
  }
  if (phase != 3) return;
  // Once the download completed, the install owns what starts (its failure
  // starts the main program); after the download offer nothing starts.
  if (force || m_reachedPercent.load() < 100) StartMainProgramOnce(kNothingStarted);
  RequestClose();
}

void SUpdatePanel::StartMainProgramOnce(int expected) {
  if (!m_outcome.compare_exchange_strong(expected, kMainProgramStarted)) return;
  auto start = [] {
    const std::string program = (EnvironVar::GetInstallPath() + L"/Olvo Nuvik").ToUtf8();
    TLOG(1, L"[%s] ShellExecute = %s", L"SUpdatePanel::ChangePhase", CString::FromUtf8(program).GetString());
    tarnic::GetDesktopServices()->StartProgram(program, {});
  };
  SUpdaterApp* app = SUpdaterApp::Get();
  if (app == nullptr || app->GetOldProgram() == nullptr || app->GetOldProgram()->HasEnded()) {
    start();
    return;
  }
  // Started now, the program would find the old one still running and end
  // at once. Its wait runs beside the caller (often the user-interface
  // thread); the updater's end waits for it. It has no bound: the old
  // program was told to close, and whenever it ends, it must come back.
  const olvo::updater::ProgramEnd* old = app->GetOldProgram();
  olvo::MutexLock lock(m_starterLock);
  m_starter = std::thread([old, start] {
    TLOG(1, L"[%s] the program starts once the running one has ended", L"SUpdatePanel::ChangePhase");
    (void)old->WaitForEnd(olvo::updater::ProgramEnd::kNoTimeLimit);
    start();
  });
}

void SUpdatePanel::RequestClose() {
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kCloseCommand, 0), this);
  }
}

intptr_t SUpdatePanel::SendToFrame(WPARAM wParam, LPARAM lParam) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) return 0;
  SInvokeArgument arg(static_cast<int>(wParam), static_cast<intptr_t>(lParam));
  return dispatcher->InvokeSync(&arg, m_frame, 0);
}

void SUpdatePanel::PostToFrame(WPARAM wParam, LPARAM lParam) {
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->PostMessage(m_frame->GetSafeHwnd(), SMainDialogFrame::kPanelMessage, wParam, lParam);
  }
}

void SUpdatePanel::Button_Clicked(SButton* button) {
  if (button != &m_cancelButton || m_frame->IsWorkerBoxOpen()) return;
  // No lock is held while the question is open: the worker goes on and
  // may itself need the user-interface thread meanwhile.
  const int answer = SPopupDialog::ShowMessage(AfxGetStrRes(L"MUA_UpdateCancelQ").GetString(),
                                               PanelToolTitle().GetString(), kOkCancel, m_frame);
  if (answer != kIdOk) return;
  m_cancelled.store(true);
  m_cancelButton.SetEnabled(FALSE);
  ChangePhase(3);
}

void SUpdatePanel::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg->message == kProgressCommand) {
    if (auto* progress = dynamic_cast<ProgressArgument*>(arg)) {
      m_statusLine = progress->status;
      m_percent = progress->percent;
    }
    m_progressBar.SetPos(m_percent);
    Invalidate();
  } else if (arg->message == kCloseCommand) {
    if (m_frame->GetSafeHwnd() != nullptr && !m_frame->IsClosing()) m_frame->CloseDialog(TRUE);
  }
}

void SUpdatePanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const double w = area.right - area.left;
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
  const UINT oneLine = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS | DT_NOCLIP;
  SRect status(15, 40, w - 75, 20);
  dc->DrawTextInRect(113, m_statusLine.GetString(), &status, oneLine, 0x000000, 1, 0xFFFFFF, FALSE);
  SRect percent(w - 55, 40, 40, 20);
  const CString percentText = CString::FromUtf8(std::to_string(m_percent) + "%");
  dc->DrawTextInRect(112, percentText.GetString(), &percent, oneLine | DT_RIGHT, 0x000000, 1, 0xFFFFFF, FALSE);
  SRect version(15, 80, w - 15, 50);
  dc->DrawTextInRect(112, m_versionLine.GetString(), &version, DT_WORDBREAK | DT_NOPREFIX, 0xA4774F, 1, 0xFFFFFF,
                     FALSE);
}
