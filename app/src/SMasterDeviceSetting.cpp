/*
 * Makes the earbud on the chosen side the main one of a pair and the other the sub. Run, on the UI
 * thread, checks the pair and starts one worker; Work sends the two mode commands in turn and
 * posts a report after each. The reports come back through Dispatcher_Invoked, which changes the
 * records, ends the run and shows the result. m_running keeps out a second run, and m_stop lets
 * the destructor cut one short between commands.
 */
#include "app/SMasterDeviceSetting.h"

#include <vector>

#include "app/ModeCommandWorker.h"
#include "core/SDeviceHost.h"
#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceController.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace olvoapp {

namespace {

constexpr const wchar_t* kLogName = L"SWindowMainFrame::SetMasterDevice";

enum Message { kRecordChanged = 1, kFailed = 2, kSucceeded = 3 };

// A worker's report: the record to change and its new main flag, or the end.
class MasterStep : public SInvokeArgument {
 public:
  MasterStep(int message, DeviceInfo* info, int mainFlag, bool left)
      : SInvokeArgument(message, 0), record(info), newMainFlag(mainFlag), leftSide(left) {}
  DeviceInfo* record;
  int newMainFlag;
  bool leftSide;
};

CString SideName(bool left) { return AfxGetStrRes(left ? L"MNU_Left" : L"MNU_Right"); }

}  // namespace

SMasterDeviceSetting::SMasterDeviceSetting(MessageBox show) : m_show(std::move(show)) {
  if (!m_show) {
    m_show = [](const CString& title, const CString& text) {
      SPopupDialog::ShowMessage(text.GetString(), title.GetString(), 0, nullptr);
    };
  }
}

SMasterDeviceSetting::~SMasterDeviceSetting() {
  // The worker looks at m_stop only between commands, so the join may wait for one SendModeCommand
  // to return. Once joined it can post nothing more, which is why Withdraw comes last.
  m_stop = true;
  JoinWorker();
  if (SDispatcher* d = SDispatcher::GetInstance()) d->Withdraw(this);
}

void SMasterDeviceSetting::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

// The first earbud's flags are enough, as the other is taken to be its opposite. With left chosen,
// rightFlag 0 and mainFlag 1 hold; with right chosen, rightFlag 0 and mainFlag 0 hold too.
bool SMasterDeviceSetting::ChoiceHolds(bool left, int mainFlag, int rightFlag) {
  const bool main = mainFlag != 0;
  const bool right = rightFlag != 0;
  // The chosen side is main: the first earbud is on that side and main, or
  // on the other side and sub.
  return left ? (!right == main) : (right == main);
}

SMasterDeviceSetting::Outcome SMasterDeviceSetting::Run(SDeviceHost* host) {
  OLVO_ASSERT_UI_THREAD();
  if (m_running) return Outcome::Busy;
  if (host == nullptr) return Outcome::Nothing;
  const std::vector<CString> ids = host->GetDeviceIDList();
  DeviceController* controller = host->GetDeviceController();
  if (ids.size() != 2 || controller == nullptr) return Outcome::Nothing;
  std::shared_ptr<Device> a = controller->FindDevice(ids[0]);
  std::shared_ptr<Device> b = controller->FindDevice(ids[1]);
  if (!a || !b || a->GetInfo() == nullptr || b->GetInfo() == nullptr) return Outcome::Nothing;

  const bool left = host->m_masterLeft.load() != FALSE;
  // When set, the commands go out even if the flags already match the choice.
  const bool force = host->m_recoveryDeclined.load() != FALSE;
  const DeviceInfo* infoA = a->GetInfo();
  if (!force && ChoiceHolds(left, infoA->mainFlag, infoA->rightFlag)) {
    ShowResult(true, left);
    _Log(1, kLogName, __LINE__, left ? L"Already set to left" : L"Already set to right");
    return Outcome::AlreadySet;
  }

  // The earbud on the chosen side becomes main (mode 1), the other sub (2).
  const bool aOnChosenSide = (infoA->rightFlag != 0) != left;
  // With left chosen and rightFlag 1 on the first earbud, aOnChosenSide is false: the first gets
  // 2, the second 1.
  const int modeA = aOnChosenSide ? 1 : 2;
  const int modeB = aOnChosenSide ? 2 : 1;
  JoinWorker();  // a finished earlier run
  m_host = host;
  m_running = true;
  m_stop = false;
  // The lambda holds its own shared_ptr copies, so both devices outlive the worker's use of them.
  m_worker = std::thread([this, a, modeA, b, modeB, left] { Work(a, modeA, b, modeB, left); });
  return Outcome::Started;
}

void SMasterDeviceSetting::Work(std::shared_ptr<Device> first, int firstMode, std::shared_ptr<Device> second,
                                int secondMode, bool left) {
  OLVO_ASSERT_NOT_UI_THREAD();
  const std::pair<Device*, int> commands[2] = {{first.get(), firstMode}, {second.get(), secondMode}};
  for (const auto& [device, mode] : commands) {
    if (m_stop) return;
    if (device->SendModeCommand(mode) == 0) {
      Post(kFailed, nullptr, 0, left);
      return;
    }
    // The worker does not write the record itself; the new flag travels with the report and is
    // stored on the dispatcher's side.
    Post(kRecordChanged, device->GetInfo(), mode == 1 ? 1 : 0, left);
  }
  Post(kSucceeded, nullptr, 0, left);
}

void SMasterDeviceSetting::Post(int message, void* record, int mode, bool left) {
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) return;
  dispatcher->Invoke(new MasterStep(message, static_cast<DeviceInfo*>(record), mode, left), this);
}

void SMasterDeviceSetting::Dispatcher_Invoked(SInvokeArgument* arg) {
  auto* step = dynamic_cast<MasterStep*>(arg);
  if (step == nullptr) return;
  switch (step->message) {
    case kRecordChanged:
      if (step->record != nullptr) step->record->mainFlag = step->newMainFlag;
      break;
    case kFailed:
      m_running = false;
      // The worker posts this as its last act, so the join is short.
      JoinWorker();
      ShowResult(false, step->leftSide);
      break;
    case kSucceeded: {
      m_running = false;
      JoinWorker();
      // Read before the message is shown, so a Run started meanwhile cannot change which host is
      // used below.
      SDeviceHost* host = m_host;
      if (host != nullptr) host->m_recoveryDeclined = FALSE;
      ShowResult(true, step->leftSide);
      // After the message: every earbud restarts into its new role.
      if (host != nullptr) StartModeCommandWorkers(host->GetDeviceController(), host->GetDeviceIDList());
      break;
    }
    default:
      break;
  }
}

void SMasterDeviceSetting::ShowResult(bool success, bool left) {
  CString text;
  if (success) {
    text = AfxGetStrResFormat(L"MSG_MainDeviceSettingSuccessDescription1", 2, SideName(left),
                              AfxGetNameRes(L"MNU_OlvoNuvik"));
    // The resource text spells its line breaks as a backslash and an n; they become real ones
    // here.
    text.Replace(L"\\n", L"\n");
  } else {
    text = AfxGetStrResFormat(L"MSG_DeviceSettingFailDescriptioin", 1, SideName(left));
  }
  m_show(AfxGetStrRes(success ? L"MSG_MainDeviceSettingSuccess" : L"MSG_MainDeviceSettingFail"), text);
}

}  // namespace olvoapp
