/*
 * Carries an update check from the version query to starting the separate updater program, as a
 * chain of numbered steps. Each step returns the next step's number plus one, or 0 to end. A newer
 * version leads from Check through SettingsGate and Offer to HandOver; otherwise a manual check
 * goes on to ShowLatest. RunManual walks the chain itself, while an automatic run does its first
 * step on a worker thread and leaves the rest to the window. Callbacks set through SetUi can
 * replace the windows.
 */
#include "app/SUpdater.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "app/SUpdateDialogs.h"
#include "core/SDeviceHost.h"
#include "core/UpdateServiceGlue.h"
#include "framework/SDispatcher.h"
#include "framework/SGUIApp.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SPopupDialog.h"
#include "olvo/mutex.h"
#include "tarnic/Desktop.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SSetting.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace {

olvo::Mutex g_uiLock;
SUpdater::Ui g_ui OLVO_GUARDED_BY(g_uiLock);

// Returns a copy so that the callbacks run without the lock: one may stay open for long, or call
// SetUi itself.
SUpdater::Ui CurrentUi() {
  olvo::MutexLock hold(g_uiLock);
  return g_ui;
}

void ShowMessage(const CString& title, const CString& text) {
  const SUpdater::Ui ui = CurrentUi();
  if (ui.showMessage) {
    ui.showMessage(title, text);
    return;
  }
  SPopupDialog::ShowMessage(text.GetString(), title.GetString(), 0, nullptr);
}

// The offer's state in the device host, closed on every road out.
class OpenOffer {
 public:
  OpenOffer() { SDeviceHost::GetInstance()->OpenUpdateOffer(); }
  ~OpenOffer() { SDeviceHost::GetInstance()->CloseUpdateOffer(); }
  OpenOffer(const OpenOffer&) = delete;
  OpenOffer& operator=(const OpenOffer&) = delete;
};

// Add runs only when Update reports failure, so a key that was updated is not added a second time.
void SetOrAdd(SettingChild* section, const wchar_t* key, const CString& value) {
  if (!section->Update(key, value.GetString())) section->Add(key, value.GetString());
}

}  // namespace

void SUpdater::SetUi(Ui ui) {
  olvo::MutexLock hold(g_uiLock);
  g_ui = std::move(ui);
}

SUpdater::SUpdater(SWindowFrame* parent_) : parent(parent_) {}

// Turns a local version such as 2_0_9 into 2.0.9 for the comparison with the server's. ShowLatest
// shows the unchanged form.
CString SUpdater::ComparableLocalVersion() {
  CString version = EnvironVar::GetLocalVer();
  version.Replace(L"_", L".");
  return version;
}

int SUpdater::Run(SUpdater* record, int step) {
  if (record == nullptr) return 0;
  switch (step) {
    case 0: return record->Check();
    case 1: return record->ShowLatest();
    case 2: return record->Offer();
    case 5: return record->SettingsGate();
    case 7: return record->HandOver();
    default: return 0;
  }
}

void SUpdater::RunManual(SWindowFrame* parent, std::function<void()> enableParent) {
  SUpdater record(parent);
  record.automatic = FALSE;
  record.enableParent = std::move(enableParent);
  int next = Run(&record, 0);
  // With a newer version the returned values are 6, 3, 8 and 0, which run steps 5, 2 and 7 after
  // step 0. A value of 1 would mean step 0 again, so it ends the loop too.
  while (next != 0 && next != 1) {
    if (next - 1 > 8) break;
    next = Run(&record, next - 1);
  }
}

int SUpdater::Check() {
  const Ui ui = CurrentUi();
  if (ui.check) {
    ui.check(*this);
  } else if (automatic) {
    // No window: this step runs on the start-up worker.
    SVersionQuery query;
    query.Start();
    // Blocks until the answer arrives or the program closes; the results are read only after that.
    query.WaitSilently();
    serverVersion = query.GetServerVersion();
    downloadUrl = query.GetDownloadUrl();
    // The program closes: nothing more to do.
    if (SCheckVersionDlg::SilentWaitsCancelled()) return 0;
  } else {
    SCheckVersionDlg panel(parent);
    panel.CheckVersion(FALSE);
    serverVersion = panel.GetServerVersion();
    downloadUrl = panel.GetDownloadUrl();
  }
  // Only a strictly newer server version leads to the offer: 2.1.0 against a local 2.0.9 returns
  // 6, while equal versions fall through.
  if (SUtil::CompareVersion(serverVersion, ComparableLocalVersion()) > 0) return 6;
  if (FUSManager* manager = getFUSInstance()) manager->info.flag = 0;
  StartUpdateServiceCheck();
  // An automatic check that finds nothing newer ends without a window; a manual one tells the user
  // through step 1.
  return automatic ? 0 : 2;
}

int SUpdater::ShowLatest() {
  const CString installed = EnvironVar::GetLocalVer();
  const Ui ui = CurrentUi();
  if (ui.showLatest) {
    ui.showLatest(*this, installed);
  } else {
    SLastestVersionDlg panel(parent);
    panel.SetInstalledVersion(installed);
    panel.Show();
  }
  EnableParent();
  return 0;
}

// The offer stores its choices in the Update section, so without that section the chain ends
// before a window opens.
int SUpdater::SettingsGate() {
  SSetting* settings = AfxGetSetting();
  return settings != nullptr && settings->GetSettingChild(L"Update") != nullptr ? 3 : 0;
}

int SUpdater::Offer() {
  SSetting* settings = AfxGetSetting();
  SettingChild* section = settings != nullptr ? settings->GetSettingChild(L"Update") : nullptr;
  if (section == nullptr) return 0;
  int answer = SPopupDialog::kClosed;
  BOOL ticked = FALSE;
  {
    // The inner block closes the offer's state in the device host as soon as the answer is known,
    // before the parent is enabled and the settings are saved.
    const OpenOffer offer;
    const Ui ui = CurrentUi();
    if (ui.showOffer) {
      answer = ui.showOffer(*this, ticked);
    } else {
      SNeedUpdateDlg panel(parent);
      panel.SetVersion(serverVersion);
      answer = panel.Show();
      ticked = panel.IsReCheckTicked();
    }
  }
  EnableParent();
  if (ticked) {
    // Whichever button closed the offer, the start-up check is off from
    // now on and the offered version is remembered.
    EnvironVar::SetIsNotifyUpdate(0);
    SetOrAdd(section, L"LastVersion", serverVersion);
    SetOrAdd(section, L"ReCheck", CString(L"1"));
    settings->Save();
  }
  // Tested after the tick is stored, so declining the update still keeps that choice.
  if (answer != SNeedUpdateDlg::kUpdate) return 0;
  // The popups are closed only once the network is found; without it the user gets a message and
  // the chain ends.
  if (SUtil::IsNetWorkConnectionCheck()) {
    SPopupRegistry::GetInstance()->CloseAll(FALSE);
    return 8;
  }
  ShowMessage(AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"), AfxGetStrRes(L"MSG_UpdateNetworkErrorDescription"));
  return 0;
}

int SUpdater::HandOver() {
  CString path;
  path.Format(L"%s/%s", EnvironVar::GetInstallPath().GetString(), kUpdaterName);
  CString parameters;
  // "/p": this program, whose end the updater waits for before it installs
  // or starts anything (this program closes once its work is done, which
  // may be a while: a delete under way finishes first).
  const std::string self = std::to_string(::getpid());
  // This quoted line is only for the log. The updater receives the separate list below, which
  // needs no quoting, so a changed option has to be changed in both.
  parameters.Format(L"/p %s /v \"%s\" /u \"%s\"", CString::FromUtf8(self).GetString(), serverVersion.GetString(),
                    downloadUrl.GetString());
  _Log(1, L"SUpdater::Run", __LINE__, L"ShellExecute = %s %s", path.GetString(), parameters.GetString());
  SDeviceHost* host = SDeviceHost::GetInstance();
  // Set before the updater starts and taken back if the start fails, so this program then carries
  // on as before.
  host->SetClosing(true);
  const std::vector<std::string> args = {"/p", self, "/v", serverVersion.ToUtf8(), "/u", downloadUrl.ToUtf8()};
  if (!tarnic::GetDesktopServices()->StartProgram(path.ToUtf8(), args)) {
    // Closing now would leave the user with neither program.
    _Log(3, L"SUpdater::Run", __LINE__, L"the updater %s could not be started", path.GetString());
    host->SetClosing(false);
    ShowMessage(AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"), AfxGetStrRes(L"MSG_UpdateNetworkErrorDescription"));
    return 0;
  }
  const Ui ui = CurrentUi();
  if (ui.closeMainWindow) {
    ui.closeMainWindow();
  } else if (SGUIApp* app = SGUIApp::GetInstance()) {
    if (SWindowFrame* main = app->GetMainWnd()) {
      // The close is posted rather than carried out here, so this step can return first.
      if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
  }
  return 0;
}

void SUpdater::EnableParent() {
  // Only RunManual sets this callback here, and calling an empty std::function would throw.
  if (enableParent) enableParent();
}
