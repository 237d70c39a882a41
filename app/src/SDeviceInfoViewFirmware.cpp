// The firmware check of the device information view and the offer of newer
// firmware: the version list on a worker the view owns, the firmware row and
// the offer handed to the user-interface thread, the notice popup, the
// battery and storage checks, and the transfer popup in its firmware mode.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "app/MusicRoads.h"
#include "app/ProgramWorkers.h"
#include "app/SDeviceInfoView.h"
#include "app/SFilePopup.h"
#include "app/SFirmwareUpgradeNoticePopup.h"
#include "app/SMusicManagerView.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceController.h"
#include "framework/SGUIApp.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"
#include "virelle/StrRes.h"

namespace deviceinfo {

CString RegionCodeOf(const CString& language) {
  static const std::map<CString, const wchar_t*> kRegions = {
      {L"zh-CN", L"CHN"}, {L"de-DE", L"DEU"}, {L"es-ES", L"ESP"}, {L"es-MX", L"ESP_LAT"}, {L"fr-FR", L"FRA"},
      {L"it-IT", L"ITA"}, {L"ja-JP", L"JPN"}, {L"nl-NL", L"NLD"}, {L"pt-PT", L"PRT"},     {L"ru-RU", L"RUS"},
      {L"tr-TR", L"TUR"}, {L"zh-TW", L"TWN"}, {L"zh-HK", L"TWN"}, {L"vi-VN", L"VNM"},
  };
  const auto found = kRegions.find(language);
  return found != kRegions.end() ? CString(found->second) : CString(L"ENG");
}

CString ShownDescription(const CString& language, const CString& regional, const CString& korean) {
  return language == CString(L"ko-KR") ? korean : regional;
}

int FirmwareStateOf(CString installed, CString server) {
  installed.MakeUpper();
  server.MakeUpper();
  return server.Compare(installed) > 0 ? SDeviceInfoView::kNewerVersion : SDeviceInfoView::kLatestVersion;
}

UINT64 StorageNeed(UINT64 packageSize) { return 2 * packageSize + 10ull * 1024 * 1024; }

OfferCheck CheckOffer(double batteryLevel, UINT64 freeBytes, UINT64 packageSize) {
  if (batteryLevel < kMinBatteryLevel) return OfferCheck::kLowBattery;
  if (freeBytes < StorageNeed(packageSize)) return OfferCheck::kLowStorage;
  return OfferCheck::kInstall;
}

}  // namespace deviceinfo

namespace {

// The web client's callback is a plain function: it reaches the one check
// waiting for a version list through this box.
struct FirmwareAnswerBox {
  olvo::Mutex lock;
  std::condition_variable changed;
  const SDeviceInfoView* listener OLVO_GUARDED_BY(lock) = nullptr;
  std::optional<WEBAPI_VERSIONINFO> answer OLVO_GUARDED_BY(lock);
  bool failed OLVO_GUARDED_BY(lock) = false;
};

FirmwareAnswerBox& AnswerBox() {
  static FirmwareAnswerBox box;
  return box;
}

// The offer's record: copies of the answer, owned by the dispatcher.
struct SFirmwareVersionArgument : SInvokeArgument {
  SFirmwareVersionArgument() : SInvokeArgument(SDeviceInfoView::kFirmwareOfferMessage, 0) {}
  CString currentVersion, serverVersion, sizeText, description;
};

std::unique_ptr<SInvokeArgument> CopyOfferRecord(const SFirmwareVersionArgument& record) {
  auto copy = std::make_unique<SFirmwareVersionArgument>();
  copy->currentVersion = record.currentVersion;
  copy->serverVersion = record.serverVersion;
  copy->sizeText = record.sizeText;
  copy->description = record.description;
  return copy;
}

struct BatteryLevelArgument : SInvokeArgument {
  explicit BatteryLevelArgument(double level_)
      : SInvokeArgument(SDeviceInfoView::kBatteryLevelMessage, 0), level(level_) {}
  double level;
};

SWindowFrame* FirmwareMainWindow() {
  SGUIApp* app = SGUIApp::GetInstance();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

CString RunNoticePopup(SDeviceInfoView& view, const CString& current, const CString& server, const CString& sizeText,
                       const CString& description) {
  const int height = firmwarenotice::NoticeHeight(description);
  SFirmwareUpgradeNoticePopup popup(FirmwareMainWindow(), &view, current, server, sizeText, description, height);
  popup.SetFrameSize(SSize(SFirmwareUpgradeNoticePopup::kWidth, height));
  popup.RunModal();
  return popup.GetAnswer();
}

void ShowNotifyMessage(const CString& message) {
  SPopupDialog::ShowMessage(message.GetString(), AfxGetStrRes(L"MNU_Notify").GetString(), 0, FirmwareMainWindow());
}

void RunFirmwareInstall(const CString& downloadUrl) {
  SFilePopup popup(nullptr);
  popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
  popup.SetMode(SFilePopup::kFirmware);
  popup.SetDownloadUrl(downloadUrl);
  popup.RunModal();
}

}  // namespace

bool SDeviceInfoView::WebApiCallback(WEBAPI_DATA* data) {
  if (data == nullptr) return false;
  if (data->type != WEBAPI_RES_VERSIONINFO && data->type != WEBAPI_RES_RESULT) return true;
  FirmwareAnswerBox& box = AnswerBox();
  {
    olvo::MutexLock hold(box.lock);
    if (box.listener == nullptr) return true;  // the check is gone
    if (data->type == WEBAPI_RES_VERSIONINFO && data->result != nullptr) {
      box.answer = *data->result;
    } else {
      box.failed = true;
    }
  }
  box.changed.notify_all();
  return true;
}

void SDeviceInfoView::StartFirmwareVersionQuery() {
  OLVO_ASSERT_UI_THREAD();
  if (m_closing) return;
  if (m_queryRunning.exchange(true)) {
    TLOG(1, L"SDeviceInfoView::StartFirmwareVersionQuery a check is still running");
    return;
  }
  if (!m_web) m_web = std::make_unique<SWebApi>(&SDeviceInfoView::WebApiCallback, true);
  m_queryVersion = m_currentVersion;  // the worker compares with this copy
  StartWorker([this] {
    QueryFirmwareVersion();
    m_queryRunning = false;
  });
}

void SDeviceInfoView::QueryFirmwareVersion() {
  OLVO_ASSERT_NOT_UI_THREAD();
  FirmwareAnswerBox& box = AnswerBox();
  {
    olvo::MutexLock hold(box.lock);
    box.listener = this;
    box.answer.reset();
    box.failed = false;
  }
  m_web->GetFirmwareVersion();
  std::optional<WEBAPI_VERSIONINFO> answer;
  {
    olvo::MutexLock hold(box.lock);
    hold.Wait(box.changed,
              [&]() OLVO_REQUIRES(box.lock) { return box.answer.has_value() || box.failed || m_closing.load(); });
    answer = std::move(box.answer);
    box.answer.reset();
    box.listener = nullptr;
    // The service's answer is taken up a second later, as the web client's
    // callers expect; the view going ends the pause.
    hold.WaitFor(box.changed, std::chrono::milliseconds(olvoapp::ProgramTimings::FixedWaitMs(1000)),
                 [&] { return m_closing.load(); });
  }
  // A failed list changes nothing: the row stays as it is, no offer.
  if (!answer || m_closing) return;
  const CString language = EnvironVar::GetLanguage();
  const auto found = answer->descriptionByLanguage.find(deviceinfo::RegionCodeOf(language));
  SetInfo(answer->version, answer->downloadUrl,
          found != answer->descriptionByLanguage.end() ? found->second : CString(), answer->descriptionKor);
}

void SDeviceInfoView::StopFirmwareCheck() {
  if (m_web) m_web->SetCallBackNull();
  FirmwareAnswerBox& box = AnswerBox();
  {
    olvo::MutexLock hold(box.lock);
    if (box.listener == this) box.listener = nullptr;
  }
  box.changed.notify_all();
  if (SDeviceHost* host = SDeviceHost::GetInstance()) host->WakeUpdateOfferWaiters();
}

void SDeviceInfoView::SetInfo(const std::string& version, const std::string& downloadUrl, const CString& description,
                              const CString& koreanDescription) {
  FirmwareAnswer answer;
  answer.serverVersion = CString::FromUtf8(version);
  answer.downloadUrl = CString::FromUtf8(downloadUrl);
  answer.description = description;
  answer.koreanDescription = koreanDescription;
  answer.packageSize = m_web ? m_web->GetDownloadFileSize(answer.downloadUrl) : 0;
  SUtil::GetStringSizeFromByte(answer.packageSize, answer.sizeText);
  {
    olvo::MutexLock hold(m_firmwareLock);
    m_firmware = answer;
  }
  CString current = m_queryVersion;
  TLOG(1, L"SDeviceInfoView::SetInfo current %s, server %s, size %s", current, answer.serverVersion, answer.sizeText);
  int state = deviceinfo::FirmwareStateOf(current, answer.serverVersion);
  if (state == kNewerVersion) {
    // The firmware offer waits for the program-update offer to close; a
    // closing program (or view) makes none.
    SDeviceHost* host = SDeviceHost::GetInstance();
    if (host != nullptr && !host->WaitWhileUpdateOfferOpen(m_closing)) return;
    SDispatcher* dispatcher = SDispatcher::GetInstance();
    if (dispatcher != nullptr && !m_closing) {
      auto* record = new SFirmwareVersionArgument();
      record->currentVersion = current.MakeUpper();
      record->serverVersion = CString(answer.serverVersion).MakeUpper();
      record->sizeText = answer.sizeText;
      record->description =
          deviceinfo::ShownDescription(EnvironVar::GetLanguage(), answer.description, answer.koreanDescription);
      dispatcher->Invoke(record, this);
    }
  }
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (m_created && !m_closing && dispatcher != nullptr) {
    SInvokeArgument arg(kFirmwareStateMessage, reinterpret_cast<intptr_t>(&state));
    dispatcher->InvokeSync(&arg, this);
  }
}

double SDeviceInfoView::GetMinBatteryLevel() { return GetMinBatteryLevel(SDeviceHost::GetInstance()); }

double SDeviceInfoView::GetMinBatteryLevel(SDeviceHost* host) {
  DeviceController* controller = host != nullptr ? host->GetDeviceController() : nullptr;
  const std::vector<CString> ids = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
  if (controller == nullptr || ids.size() != 2) return 0.0;
  double levels[2] = {0.0, 0.0};
  for (size_t i = 0; i < 2; ++i) {
    // An earbud the link no longer knows counts as empty.
    if (std::shared_ptr<Device> device = controller->FindDevice(ids[i])) levels[i] = device->GetBatteryLevel();
  }
  return levels[1] < levels[0] ? levels[1] : levels[0];
}

bool SDeviceInfoView::UserTaskRuns() {
  SDeviceHost* host = SDeviceHost::GetInstance();
  SFileServiceManager* files = host != nullptr ? host->GetFileServiceManager() : nullptr;
  STaskManager* tasks = files != nullptr ? files->GetContext().Tasks() : nullptr;
  return tasks != nullptr && tasks->HasUserWork();
}

void SDeviceInfoView::HoldFirmwareRecord(const SInvokeArgument& arg) {
  // The latest of each kind: an offer held twice would open two notices.
  std::erase_if(m_heldFirmwareRecords, [&](const auto& held) { return held->message == arg.message; });
  if (arg.message == kBatteryLevelMessage) {
    m_heldFirmwareRecords.push_back(
        std::make_unique<BatteryLevelArgument>(static_cast<const BatteryLevelArgument&>(arg).level));
  } else {
    m_heldFirmwareRecords.push_back(CopyOfferRecord(static_cast<const SFirmwareVersionArgument&>(arg)));
  }
}

void SDeviceInfoView::DropHeldFirmwareRecords() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_heldFirmwareRecords.empty()) TLOG(1, L"the pair went: the held firmware offer goes");
  m_heldFirmwareRecords.clear();
  SFilePopup::ForgetNoneAliveWait(this);
  if (m_userWorkTimer != 0) KillTimer(m_userWorkTimer);
  m_userWorkTimer = 0;
}

void SDeviceInfoView::WatchUserWork() {
  if (m_userWorkTimer != 0) return;
  m_userWorkTimer = StartTimer(kUserWorkPollMs);
  if (m_userWorkTimer == 0) TLOG(3, L"no timer to watch the user's tasks: the held firmware offer waits");
}

void SDeviceInfoView::OnTimer(UINT id) {
  if (id != m_userWorkTimer || m_userWorkTimer == 0) return;
  if (UserTaskRuns()) return;
  KillTimer(m_userWorkTimer);
  m_userWorkTimer = 0;
  TakeUpHeldFirmwareRecords();
}

void SDeviceInfoView::FirmwareRecordInvoked(SInvokeArgument* arg) {
  OLVO_ASSERT_UI_THREAD();
  SDeviceHost* host = SDeviceHost::GetInstance();
  if (host != nullptr && host->IsClosing()) return;
  const bool battery = arg->message == kBatteryLevelMessage;
  // The offer is for the pair that was checked: with an earbud gone it
  // would open over the welcome page, and Update would read the missing
  // earbud's battery as empty. The pair's return brings its own.
  const std::vector<CString> ids = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
  if (ids.size() != 2 || !musicroads::PairConnected(host, ids)) {
    TLOG(1, L"the pair is not there: the firmware record goes");
    if (battery) ShowBatteryReadLoading(FALSE);
    return;
  }
  if (!battery && m_noticeOpen) {
    TLOG(1, L"the firmware notice is open: the offer is not doubled");
    return;
  }
  const bool popup = SFilePopup::AnyAlive();
  const bool task = !popup && UserTaskRuns();
  if (popup || task) {
    // A transfer popup is open, and its transfer may wait for the user's
    // answer to a question of its own; or a task the user asked for runs
    // under its own screen (a delete). A notice or an install over it
    // would take its place, and a firmware copy queued behind that work
    // would wait for ever. The record is taken up once the work has ended.
    TLOG(1, L"the user's work runs: the firmware offer waits for its end");
    // The battery read's veil goes; a task's own screen (the delete's)
    // stays.
    if (battery && !task) ShowBatteryReadLoading(FALSE);
    HoldFirmwareRecord(*arg);
    if (popup) {
      SFilePopup::NotifyWhenNoneAlive(this, kTransfersEndedMessage);
    } else {
      WatchUserWork();
    }
    return;
  }
  if (battery) {
    ShowBatteryReadLoading(FALSE);
    ContinueOffer(static_cast<BatteryLevelArgument*>(arg)->level);
    return;
  }
  if (EnvironVar::DontUpgradeFirmwareAgain() == 1) return;
  if (host != nullptr && host->IsUpdateOfferOpen()) return;
  const auto* record = static_cast<SFirmwareVersionArgument*>(arg);
  OfferFirmware(record->currentVersion, record->serverVersion, record->sizeText, record->description);
}

void SDeviceInfoView::TakeUpHeldFirmwareRecords() {
  OLVO_ASSERT_UI_THREAD();
  // Each is taken up as if it came now: one that finds the user's work
  // running again is held again.
  std::vector<std::unique_ptr<SInvokeArgument>> held;
  held.swap(m_heldFirmwareRecords);
  for (std::unique_ptr<SInvokeArgument>& record : held) {
    if (m_closing) return;
    FirmwareRecordInvoked(record.get());
  }
}

void SDeviceInfoView::OfferFirmware(const CString& current, const CString& server, const CString& sizeText,
                                    const CString& description) {
  OLVO_ASSERT_UI_THREAD();
  m_updateAnswer.Empty();
  m_noticeOpen = true;
  if (offerSteps.runNotice) {
    m_updateAnswer = offerSteps.runNotice(*this, current, server, sizeText, description);
  } else {
    m_updateAnswer = RunNoticePopup(*this, current, server, sizeText, description);
  }
  m_noticeOpen = false;
  if (m_updateAnswer != CString(L"UpdateNow")) return;
  // A silent earbud may take long to answer: the levels are read off the
  // user-interface thread, the music view's loading animation shows
  // meanwhile, and the offer goes on when they arrive.
  ShowBatteryReadLoading(TRUE);
  StartWorker([this] {
    const double level = offerSteps.readBatteryLevel ? offerSteps.readBatteryLevel() : GetMinBatteryLevel();
    SDispatcher* dispatcher = SDispatcher::GetInstance();
    if (dispatcher != nullptr && !m_closing) dispatcher->Invoke(new BatteryLevelArgument(level), this);
  });
}

void SDeviceInfoView::ShowBatteryReadLoading(BOOL show) {
  if (auto* music = dynamic_cast<SMusicManagerView*>(GetParent())) music->ShowPreparing(show);
}

void SDeviceInfoView::ContinueOffer(double batteryLevel) {
  OLVO_ASSERT_UI_THREAD();
  const auto show = [this](const CString& message) {
    if (offerSteps.showMessage) {
      offerSteps.showMessage(message);
    } else {
      ShowNotifyMessage(message);
    }
  };
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  const FirmwareAnswer answer = GetFirmwareAnswer();
  switch (deviceinfo::CheckOffer(batteryLevel, m_storage.freeBytes, answer.packageSize)) {
    case deviceinfo::OfferCheck::kLowBattery:
      show(AfxGetStrResFormat(L"MSG_FUS_BatteryCheckDescription", 2, product, CString(L"30")));
      return;
    case deviceinfo::OfferCheck::kLowStorage: {
      CString need;
      SUtil::GetStringSizeFromByte(deviceinfo::StorageNeed(answer.packageSize), need);
      show(AfxGetStrResFormat(L"MSG_FUS_StorageCheckDescription", 3, product, need, product));
      return;
    }
    case deviceinfo::OfferCheck::kInstall:
      break;
  }
  if (offerSteps.runInstall) {
    offerSteps.runInstall(answer.downloadUrl);
  } else {
    RunFirmwareInstall(answer.downloadUrl);
  }
}

SDeviceInfoView::FirmwareAnswer SDeviceInfoView::GetFirmwareAnswer() const {
  olvo::MutexLock hold(m_firmwareLock);
  return m_firmware;
}
