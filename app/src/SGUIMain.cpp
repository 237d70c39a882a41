#include "app/SGUIMain.h"

#include <thread>

#include "app/InstalledVersion.h"
#include "app/ProgramWorkers.h"
#include "core/CMiniDumper.h"
#include "core/DeviceLink.h"
#include "core/SDeviceHost.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "core/UpdateServiceGlue.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/DeviceSourceFactory.h"
#include "framework/SDispatcher.h"
#include "framework/SFont.h"
#include "framework/SPopupRegistry.h"
#include "framework/SToolTipWindow.h"
#include "framework/host/IWindowHost.h"
#include "olvo/settings_store.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SSetting.h"
#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"
#include "virelle/SLocale.h"

namespace {

// The longest the exit waits for web requests to end.
constexpr int kWebRequestWaitMs = 5000;

}  // namespace

// A first start stores many defaults for the user to find (the language,
// the folders, the switches): they go to the settings file together once
// the window shows, or with the first setting written before that.
SGUIMain::DefaultsHeld::DefaultsHeld() { olvo::SettingsStore::HoldDefaults(); }

SGUIMain::SGUIMain() = default;

SGUIMain::~SGUIMain() {
  // A start that never reached the loop still leaves nothing running.
  StopServices();
  (void)olvo::SettingsStore::WriteHeldDefaults();
}

DeviceLinkTimings SGUIMain::LinkTimings() {
  DeviceLinkTimings t = DeviceLinkTimings::Defaults();
  if (olvoapp::ProgramTimings::IsFast()) {
    t.secondEarbudWaitMs = 3000;
    t.sideWaitMs = 5000;
    t.exchangeTimeoutMs = 2000;
    t.commandPauseMs = 10;
    t.openTries = 3;
    t.openRetryPauseMs = 100;
    t.transferRetryPauseMs = 50;
    t.cancelWaitMs = 500;
  }
  return t;
}

BOOL SGUIMain::InstallCrashHandler(int dumpType) { return CMiniDumper::Install(dumpType); }

std::string SGUIMain::LockFolder() { return olvoapp::SingleInstanceLock::DefaultFolder(); }

std::unique_ptr<DeviceController> SGUIMain::MakeDeviceController() {
  auto notifier = std::make_unique<DeviceNotifier>(CreateDeviceSource());
  return std::make_unique<DeviceController>(std::move(notifier), LinkTimings());
}

BOOL SGUIMain::InitInstance() {
  olvo::SettingsStore::HoldDefaults();  // again, for a second start of the same object
  m_versionRecorded = false;
  Step("dump type");
  m_dumpType = GetCommandLine().Find(L"fulldump") >= 0 ? CMiniDumper::kFullMemoryDump : CMiniDumper::kNormalDump;
  Step("crash handler");
  InstallCrashHandler(m_dumpType);
  Step("framework");
  (void)SGUIApp::InitInstance();  // start-up goes on whatever it says
  Step("language");
  AfxGetLocale()->SetLocale(EnvironVar::GetLanguage().GetString());
  m_localeSet = true;
  Step("fonts");
  InitFonts(EnvironVar::GetLanguage());
  m_fontsMade = true;
  Step("single instance");
  if (!CanOlvoNuvikRun()) return FALSE;
  Step("settings");
  const CString settings = SUtil::GetUserFolder() + L"/setting.xml";
  (void)AfxGetSetting()->Load(settings.GetString(), 0);
  m_settingsLoaded = true;
  // The device host exists before the main view registers with it; it is
  // reset once the window shows.
  Step("device host");
  m_controller = MakeDeviceController();
  m_link = std::make_unique<ControllerDeviceLink>(m_controller.get());
  DeviceHostServices services;
  services.link = m_controller ? m_link.get() : nullptr;
  services.controller = m_controller.get();
  SDeviceHost::CreateInstance(services);
  Step("main window");
  SetMainWnd(&m_mainFrame);
  m_mainFrame.SetCloseHook([this] { StopServices(); });
  m_mainFrame.SetCloseDelay([this] { return DelayClose(); });
  // The installed version is stored (durably, with the defaults held so
  // far) once the window shows, before the update check reads it.
  m_mainFrame.SetFirstPictureHook([this] { RecordInstalledVersion(); });
  if (!m_mainFrame.Create(nullptr, SSize(kWidth, kHeight), kTitle)) {
    TLOG(3, L"the main window could not be created");
    SetMainWnd(nullptr);
    m_startFailed = true;
    return FALSE;
  }
  Step("show");
  m_mainFrame.CenterWindow();
  m_mainFrame.ShowWindow(SW_SHOW);
  if (IHostWindow* window = m_mainFrame.GetHostWindow()) {
    window->WhenPictureShown([] { WriteHeldDefaults(); });
  } else {
    WriteHeldDefaults();
  }
  Step("main controller");
  SDeviceHost* host = SDeviceHost::GetInstance();
  host->SetDeviceStatus(0);
  host->m_deviceCount.store(0);
  // The deletes a last run left owed are read beside this thread, before
  // the first earbud can come.
  if (SFileServiceManager* files = host->GetFileServiceManager()) files->Ledger().LoadInBackground();
  SMainController::Start(m_controller.get(), host);
  return TRUE;
}

void SGUIMain::RecordInstalledVersion() {
  if (m_versionRecorded) return;
  m_versionRecorded = true;
  if (!olvoapp::RecordInstalledVersion()) TLOG(3, L"the installed version could not be recorded");
}

void SGUIMain::WriteHeldDefaults() {
  // Beside the user-interface thread: the write waits for the disk.
  olvoapp::ProgramWorkers::Instance().Add(std::thread([] {
    if (!olvo::SettingsStore::WriteHeldDefaults()) TLOG(3, L"the settings' defaults could not be stored");
  }));
}

BOOL SGUIMain::CanOlvoNuvikRun() {
  using Result = olvoapp::SingleInstanceLock::Result;
  const Result result = m_lock.Acquire(LockFolder());
  if (result == Result::HeldElsewhere) {
    _Log(3, L"SGUIMain::CanOlvoNuvikRun", __LINE__, L"OlvoNuvik aready running");
    return FALSE;
  }
  // A folder that cannot hold the lock must not keep the user out.
  if (result == Result::Unusable) TLOG(3, L"the single-instance lock cannot be taken; starting without it");
  return TRUE;
}

bool SGUIMain::DelayClose() {
  if (m_closeDelayed) return !m_finishWaitOver.load();  // a second close waits as well
  STaskManager* tasks = AfxPeekTaskManager();
  if (tasks == nullptr || !tasks->HasWorkToFinish()) return false;
  m_closeDelayed = true;
  TLOG(1, L"the window closes once the delete under way has ended on every earbud");
  const HWND window = m_mainFrame.GetSafeHwnd();
  // The manager lives until ExitInstance; StopServices joins this worker
  // after the manager's stop, which ends its wait.
  olvoapp::ProgramWorkers::Instance().Add(std::thread([this, tasks, window] {
    if (!tasks->WaitForWorkToFinish(kFinishWaitMs)) TLOG(3, L"the delete did not end in time: it is cut short");
    m_finishWaitOver.store(true);
    if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(window, WM_CLOSE, 0, 0);
  }));
  return true;
}

void SGUIMain::RequestClose() {
  const HWND window = m_mainFrame.GetSafeHwnd();
  SDispatcher* d = SDispatcher::GetInstance();
  if (window != nullptr && d != nullptr) d->PostMessage(window, WM_CLOSE, 0, 0);
}

void SGUIMain::StopServices() {
  if (m_servicesStopped) return;
  m_servicesStopped = true;
  // A delete still running (the window's wait for it ran out, or the
  // program ends without a close) is cancelled while both earbuds are
  // there: the cancel reaches both together, and they stop a few files
  // apart at most. Removed one after the other, the second earbud would go
  // on deleting while the first one's queue is ended.
  if (STaskManager* tasks = AfxPeekTaskManager(); tasks != nullptr && tasks->HasWorkToFinish()) {
    tasks->StopTaskManager(false);
  }
  // Device detection first: no new event is raised, and closing the ports
  // ends the commands that wait for an answer at once.
  if (m_controller) {
    m_controller->StopThread();
    m_controller->RemoveAllDevices(false);
  }
  // Then the tasks and what the device host still runs.
  if (STaskManager* tasks = AfxPeekTaskManager()) tasks->StopTaskManager(false);
  if (m_link) SDeviceHost::GetInstance()->JoinRemovalWorkers();
  // The start-up check's answer is no longer awaited.
  m_mainFrame.StopStartupWork();
  if (!SWebApi::WaitForRequests(kWebRequestWaitMs)) TLOG(3, L"web requests still run at exit");
  olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
  SToolTipWindow::DestroyInstance();
}

int SGUIMain::ExitInstance() {
  StopServices();
  // An end that did not come through WM_CLOSE still takes the window down
  // before the services it shows.
  if (m_mainFrame.GetSafeHwnd() != nullptr) m_mainFrame.DestroyWindow();
  // The update service's threads, once no window takes their notices; the
  // notices they still hand over are answered meanwhile.
  olvoapp::JoinWhileServing([] { JoinUpdateServiceThreads(); });
  const bool started = m_link != nullptr;  // the services past the lock exist
  if (AfxPeekTaskManager() != nullptr) {
    Step("exit task manager");
    AfxDeleteTaskManager();
  }
  if (m_localeSet) {
    Step("exit locale");
    AfxGetLocale()->ExitLocale();
  }
  if (m_settingsLoaded) {
    Step("exit settings");
    AfxGetSetting()->ExitSetting();
  }
  Step("exit popup registry");
  SPopupRegistry::Destroy();  // nothing when none was made
  if (started) {
    Step("exit main controller");
    SMainController::DestroyInstance();
  }
  if (m_fontsMade) {
    Step("exit fonts");
    ReleaseFonts();
  }
  if (started) {
    Step("exit device host");
    SDeviceHost::DestroyInstance();
  }
  m_link.reset();
  m_controller.reset();
  Step("exit lock");
  m_lock.Release();
  // A start that ended before the window showed still records the version
  // and the defaults held.
  if (m_settingsLoaded) RecordInstalledVersion();
  (void)olvo::SettingsStore::WriteHeldDefaults();
  m_localeSet = m_fontsMade = m_settingsLoaded = false;
  Step("exit framework");
  return SGUIApp::ExitInstance();
}
