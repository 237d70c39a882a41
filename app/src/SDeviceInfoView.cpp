#include "app/SDeviceInfoView.h"

#include <algorithm>
#include <cmath>
#include <chrono>

#include "app/HomeViews.h"
#include "app/ProgramWorkers.h"
#include "app/SFilePopup.h"
#include "core/SDeviceHost.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/ThreadCheck.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"
#include "virelle/StrRes.h"

namespace deviceinfo {

StorageLook StorageLookOf(UINT64 freeBytes, UINT64 totalBytes) {
  StorageLook look;
  // More free than total cannot be measured; it counts as nothing used.
  const UINT64 used = freeBytes <= totalBytes ? totalBytes - freeBytes : 0;
  // An empty volume has no share used (no division by zero).
  const double percent = totalBytes == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(totalBytes) * 100.0;
  SUtil::GetStringSizeFromByte(used, look.used);
  SUtil::GetStringSizeFromByte(totalBytes, look.total);
  look.barPosition = percent < 1.0 ? 1 : static_cast<int>(percent);
  look.barStyle = percent >= 90.0 ? 8 : 2;
  return look;
}

std::optional<StorageRecord> MeasureVolumes(const std::vector<CString>& roots, const VolumeMeasure& measure) {
  StorageRecord minima;
  for (const CString& root : roots) {
    UINT64 freeBytes = 0, totalBytes = 0;
    if (measure(root, freeBytes, totalBytes) != 0) {
      if (!root.IsEmpty()) TLOG(1, L"reading the disk space of %s failed", root);
      return std::nullopt;
    }
    minima.freeBytes = std::min(minima.freeBytes, freeBytes);
    minima.totalBytes = std::min(minima.totalBytes, totalBytes);
  }
  return minima;
}

CString LowerVersion(const CString& first, const CString& second) {
  return first.Compare(second) > 0 ? second : first;
}

CString TrackText(int count) {
  CString text;
  text.Format(L"%d %s", count, AfxGetStrRes(count > 1 ? L"MSG_Track1" : L"MSG_Track"));
  return text;
}

LabelPlacement ArrangeLabels(const LabelWidths& w) {
  LabelPlacement p;
  p.modelLeft = w.modelTitle + kTextGap;
  p.versionTitleRight = w.version + kTextGap;
  const double basic = std::max(w.modelTitle + kTextGap + w.model, w.versionTitle + kTextGap + w.version);
  p.basicWidth = std::max(0, static_cast<int>(basic));
  p.freeRight = w.total + 5;
  p.freeWidth = w.used;
  p.tracksRight = w.total + w.used + 10;
  // The track count is never shortened ("10000 kappaletta" is wider than
  // the panel leaves it): the panel grows to the right to hold it, two
  // units more for the rounding of the text's box.
  p.infoWidth = std::max(kInfoWidth, static_cast<int>(std::ceil(w.tracks + p.tracksRight + 2)));
  p.versionForUpdateRight = w.updateButton + 6;
  // The new-version notice keeps the gap the other rows keep between their
  // two texts, so that it never runs into the version.
  p.optionRight = w.updateButton + 6 + w.versionForUpdate + kTextGap;
  return p;
}

}  // namespace deviceinfo

namespace {

constexpr COLORREF kBackground = 0x25A8F9;
constexpr UINT kLabelFormat = DT_VCENTER | DT_WORD_ELLIPSIS;
constexpr UINT kStorageFormat = DT_RIGHT | DT_VCENTER | DT_WORD_ELLIPSIS;

// The width of the label's whole text on one line, in whole units. Not
// measured inside the label: it still has the width of the text before,
// and a cut measure there would narrow it on every drawing until nothing
// showed.
double TextWidth(SLabel& label) {
  if (!label.IsCreated() || label.GetText().IsEmpty()) return 0;
  const SRect wide(0, 0, 4000, 100);
  return std::ceil(SDC::CalcTextRect(label.GetText(), &wide, 0, label.GetInheritedFont(), FALSE).Width());
}

void MakeLabel(SLabel& label, SWindowBase& parent, const wchar_t* name, int fontId, UINT format, const SMargin& margin,
               double height, const CString& text, BOOL visible = TRUE) {
  label.SetOwnFont(GetFont(fontId));
  label.textColor = 0xFFFFFF;
  label.formatFlags = format;
  label.text = text;
  const SSize size(0, height);
  label.Create(&parent, name, &margin, &size, visible);
}

void MakeBox(SWindowBase& box, SWindowBase& parent, const wchar_t* name, const SMargin& margin, const SSize& size,
             BOOL visible = TRUE) {
  box.Create(&parent, name, &margin, &size, visible);
}

// Replaces the margin's right side only.
void SetRight(SWindowBase& w, double right) {
  SMargin m = w.GetMargin();
  m.right = right;
  w.SetMargin(&m);
}

}  // namespace

SDeviceInfoView::SDeviceInfoView() {
  // The setting must exist before the firmware offer reads it (only exactly
  // 1 turns the offer off, so any other stored value is kept as it is).
  EnvironVar::KeepDontUpgradeFirmwareAgain();
}

SDeviceInfoView::~SDeviceInfoView() {
  m_closing = true;
  SFilePopup::ForgetNoneAliveWait(this);
  StopFirmwareCheck();
  JoinStorageWorkers();
  delete m_titlePicture;
}

void SDeviceInfoView::JoinStorageWorkers() {
  StopStorageWorker();
  std::vector<Worker> workers;
  {
    olvo::MutexLock hold(m_workersLock);
    workers.swap(m_workers);
  }
  if (workers.empty()) return;
  // A worker may wait for this thread to take its result: a wait under way
  // is cancelled, and one that comes later is answered while this thread
  // waits, its result dropped (the view is going, or the caller wants the
  // workers over: nobody shows it).
  m_droppingStorage = true;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Withdraw(this);
  olvoapp::JoinWhileServing([&workers] {
    for (Worker& worker : workers) worker.thread.join();
  });
  m_droppingStorage = false;
}

void SDeviceInfoView::StopStorageWorker() {
  if (!m_storageThread.joinable()) return;
  {
    olvo::MutexLock hold(m_storageLock);
    m_storageStop = true;
    m_storageAsked.reset();
  }
  m_storageWake.notify_all();
  // The worker may wait for this thread to take its result: as for the
  // other workers, that wait is cancelled or answered while this one waits.
  m_droppingStorage = true;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Withdraw(this);
  olvoapp::JoinWhileServing([this] { m_storageThread.join(); });
  m_droppingStorage = false;
  olvo::MutexLock hold(m_storageLock);
  m_storageStop = false;
  m_storageMeasuring = false;
}

bool SDeviceInfoView::StorageQueryRunning() {
  {
    olvo::MutexLock hold(m_storageLock);
    if (m_storageAsked || m_storageMeasuring) return true;
  }
  olvo::MutexLock hold(m_workersLock);
  return std::any_of(m_workers.begin(), m_workers.end(), [](const Worker& w) { return !w.done->load(); });
}

void SDeviceInfoView::OnCreate() {
  OLVO_ASSERT_UI_THREAD();
  if (m_titlePicture == nullptr) {
    m_titlePicture = SImage::LoadFromFile(SImage::ResolvePath(CString(L"\\res\\Home\\home_title_image.png"), 0));
  }
  const SSize p = home::SizeOf(m_titlePicture);

  MakeBox(m_generalCover, *this, L"General MainView Panel Cover", SMargin(16, 0, -1, 0), SSize(p.width + 294, 0));
  MakeBox(m_imagePanel, m_generalCover, L"Image Panel", SMargin(0, 0, -1, 0), SSize(p.width, 0));
  m_imageButton.backgroundColor = kBackground;
  {
    const SMargin m(-1, -1, -1, -1);
    m_imageButton.Create(&m_imagePanel, L"Button Device Information Image", &m, &p);
    m_imageButton.SetImage(0, m_titlePicture, m_titlePicture, m_titlePicture, m_titlePicture);
  }
  MakeBox(m_infoCover, m_generalCover, L"_inforCoverPanel", SMargin(p.width + 12, 0, 0, 0), SSize(0, 0));
  m_infoPanel.SetBackgroundColor(kBackground);
  MakeBox(m_infoPanel, m_infoCover, L"Infor Panel", SMargin(0, -1, 0, -1), SSize(0, 87));

  MakeBox(m_storageCover, m_infoPanel, L"Storage Infor Panel Cover", SMargin(0, 5, 0, -1), SSize(0, 30));
  MakeBox(m_storagePanel, m_storageCover, L"Storage Infor Panel", SMargin(0, 0, 0, 0), SSize(0, 0));
  MakeLabel(m_tracksLabel, m_storagePanel, L"Number of Tracks label", 129, kLabelFormat, SMargin(0, -1, 50, 11), 28,
            deviceinfo::TrackText(m_trackCount));
  MakeLabel(m_freeLabel, m_storagePanel, L"Storage Free label", 121, kStorageFormat, SMargin(-1, -1, 0, 11), 22,
            CString());
  MakeLabel(m_totalLabel, m_storagePanel, L"Storage Total label", 120, kStorageFormat, SMargin(-1, -1, 0, 11), 22,
            CString());
  m_bar.style = 2;
  {
    const SMargin m(0, 23, 0, -1);
    const SSize s(0, 6);
    m_bar.Create(&m_storagePanel, &m, &s);
  }
  m_bar.minimum = 0;
  m_bar.maximum = 100;
  m_bar.SetPos(30);

  m_basicCover.SetBackgroundColor(kBackground);
  MakeBox(m_basicCover, m_infoPanel, L"_basicInfoPanelCover", SMargin(0, 45, 0, 0), SSize(0, 18));
  MakeBox(m_basicPanel, m_basicCover, L"Basic Infor Panel", SMargin(0, 0, 0, 0), SSize(0, 0));
  MakeLabel(m_modelTitle, m_basicPanel, L"Device Model Title", 116, kLabelFormat, SMargin(0, 0, 0, -1), 18,
            AfxGetStrRes(L"MNU_Tovanta_ModelName"));
  MakeLabel(m_modelLabel, m_basicPanel, L"Device Model Label", 116, kLabelFormat,
            SMargin(TextWidth(m_modelTitle) + 10, 0, 0, -1), 18, CString(L"QX-T700"));

  MakeBox(m_firmwareCover, *this, L"FirmWare Panel Cover", SMargin(10, -1, 13, 8), SSize(0, 20));
  MakeBox(m_notSupportPanel, m_firmwareCover, L"FirmWare Infor Panel Not Support update", SMargin(0, 0, 0, -1),
          SSize(0, 18), FALSE);
  MakeLabel(m_versionLabel, m_notSupportPanel, L"FW Version Label", 116, kLabelFormat, SMargin(-1, -1, 0, -1), 18,
            CString(L"2.4.0"));
  MakeLabel(m_versionTitle, m_notSupportPanel, L"FW Version Label Tittle", 116, kLabelFormat,
            SMargin(-1, -1, TextWidth(m_versionLabel) + 10, -1), 18, CString());
  MakeBox(m_supportPanel, m_firmwareCover, L"FirmWare Infor Panel Support update", SMargin(0, 0, 0, 0), SSize(0, 0));
  m_updateButton.style = 13;
  m_updateButton.autoWidth = TRUE;
  m_updateButton.SetStyle(AfxGetStrRes(L"MNU_Tovanta_Update"));
  {
    const SMargin m(-1, -1, 0, -1);
    const SSize s(64, 20);
    m_updateButton.Create(L"FirmwareUpgrad Button", &m_supportPanel, &m, &s);
  }
  m_updateButton.owner = this;
  MakeLabel(m_versionForUpdate, m_supportPanel, L"Firmware version for update", 114, kLabelFormat,
            SMargin(-1, -1, 70, -1), 18, AfxGetStrRes(L"MSG_FUS_CurrentSoftwareVersion"));
  MakeLabel(m_firmwareOption, m_supportPanel, L"Firmware Option", 114, kLabelFormat, SMargin(-1, -1, 70, -1), 18,
            AfxGetStrRes(L"MSG_FUS_NewSoftwareAvailable"));

  m_infoPanelSize = SSize(deviceinfo::kInfoWidth, 63);
  m_infoPanel.SetSize(m_infoPanelSize);
  SetFirmwareState(kVersionOnly);
  m_created = true;
  Invalidate();
}

void SDeviceInfoView::OnDraw(SDC* dc) {
  home::DrawBackground(*this, dc);
  ArrangeLabels();
}

double SDeviceInfoView::LabelWidth(SLabel& label) {
  // Measured again only when the text or the font changed: the labels are
  // placed at each refresh, and most of their texts stay.
  MeasuredText& m = m_measured[&label];
  SFontRecord* font = label.IsCreated() ? label.GetInheritedFont() : nullptr;
  if (!m.valid || m.font != font || m.text != label.GetText()) {
    m = MeasuredText{true, font, label.GetText(), TextWidth(label)};
  }
  return m.width;
}

void SDeviceInfoView::ArrangeLabels() {
  if (!m_created) return;
  deviceinfo::LabelWidths w;
  w.modelTitle = LabelWidth(m_modelTitle);
  w.model = LabelWidth(m_modelLabel);
  w.versionTitle = LabelWidth(m_versionTitle);
  w.version = LabelWidth(m_versionLabel);
  w.used = LabelWidth(m_freeLabel);
  w.total = LabelWidth(m_totalLabel);
  w.tracks = LabelWidth(m_tracksLabel);
  w.updateButton = m_updateButton.GetSize().width;
  w.versionForUpdate = LabelWidth(m_versionForUpdate);
  const deviceinfo::LabelPlacement p = deviceinfo::ArrangeLabels(w);

  const SMargin model(p.modelLeft, 0, 0, -1);
  m_modelLabel.SetMargin(&model);
  const SMargin version(-1, -1, 0, -1);
  m_versionLabel.SetMargin(&version);
  const SMargin versionTitle(-1, -1, p.versionTitleRight, -1);
  m_versionTitle.SetMargin(&versionTitle);
  m_basicInfoSize = SSize(p.basicWidth, 46);
  m_basicCover.SetSize(m_basicInfoSize);
  if (m_infoPanelSize.width != p.infoWidth) {
    // The panel and the covers around it, which are as wide as the picture,
    // its gap and the panel.
    const double grown = p.infoWidth - m_infoPanelSize.width;
    m_infoPanelSize.width = p.infoWidth;
    m_infoPanel.SetSize(m_infoPanelSize);
    const SSize cover = m_generalCover.GetSize();
    m_generalCover.SetSize(SSize(cover.width + grown, cover.height));
  }
  SetRight(m_freeLabel, p.freeRight);
  m_freeLabel.SetSize(SSize(p.freeWidth, m_freeLabel.GetSize().height));
  SetRight(m_tracksLabel, p.tracksRight);
  SetRight(m_versionForUpdate, p.versionForUpdateRight);
  SetRight(m_firmwareOption, p.optionRight);
}

void SDeviceInfoView::RefreshInfo(BOOL refreshDevice, BOOL disableUpdate) {
  OLVO_ASSERT_UI_THREAD();
  StartStorageQuery();
  m_updateButton.SetEnabled(disableUpdate ? FALSE : TRUE);
  if (refreshDevice) {
    SDeviceHost* host = SDeviceHost::GetInstance();
    IDeviceLink* link = host != nullptr ? host->GetDeviceLink() : nullptr;
    const std::vector<CString> ids = host != nullptr ? host->GetDeviceIDList() : std::vector<CString>();
    const DeviceInfo* first = link != nullptr && ids.size() == 2 ? link->GetDeviceInfo(ids[0]) : nullptr;
    const DeviceInfo* second = link != nullptr && ids.size() == 2 ? link->GetDeviceInfo(ids[1]) : nullptr;
    if (first == nullptr || second == nullptr) return;  // the model, version and track text stay
    CString version = deviceinfo::LowerVersion(first->softwareVersion, second->softwareVersion);
    // The earbud's record belongs to the device link's threads: trim a copy.
    CString model = first->modelName;
    m_modelLabel.SetText(model.Trim());
    version.Trim();
    m_versionForUpdate.SetText(AfxGetStrRes(L"MSG_FUS_CurrentSoftwareVersion") + L" : " + version);
    m_versionLabel.SetText(version);
    m_currentVersion = version;
    SetFirmwareState(kVersionOnly);
  }
  // Every task result refreshes the view, mostly with the count it shows
  // (a balance copies to the other earbud): the label is measured again
  // only for a new text.
  const CString tracks = deviceinfo::TrackText(m_trackCount);
  if (tracks != m_tracksLabel.GetText()) m_tracksLabel.SetText(tracks);
  // The labels mark what changed of them (the view is refreshed ten times
  // a second while a large listing goes on: a repaint of the whole view
  // each time would cost more than the listing). They are placed before the
  // repaint, so that it covers where they go.
  ArrangeLabels();
}

void SDeviceInfoView::SetFirmwareState(int state) {
  m_firmwareState = state;
  const wchar_t* title = nullptr;
  switch (state) {
    case kLatestVersion:
      title = L"MSG_FUS_LastestSoftwareVersion";
      break;
    case kNewerVersion:
      title = L"MSG_FUS_NewSoftwareAvailable";
      break;
    case kVersionOnly:
      title = L"MSG_FUS_CurrentSoftwareVersion";
      break;
    default:
      break;
  }
  if (title != nullptr) {
    m_supportPanel.SetVisible(state == kNewerVersion ? TRUE : FALSE);
    m_notSupportPanel.SetVisible(state == kNewerVersion ? FALSE : TRUE);
    m_versionTitle.SetText(AfxGetStrRes(title));
  }
  Invalidate();
}

void SDeviceInfoView::ShowStorageInfo(UINT64 freeBytes, UINT64 totalBytes) {
  OLVO_ASSERT_UI_THREAD();
  m_storage = {freeBytes, totalBytes};
  const deviceinfo::StorageLook look = deviceinfo::StorageLookOf(freeBytes, totalBytes);
  // Every refresh of the view measures the volumes again (ten times a
  // second while a large listing goes on): the same figures repaint nothing.
  if (m_shownLook && m_shownLook->used == look.used && m_shownLook->total == look.total &&
      m_shownLook->barPosition == look.barPosition && m_shownLook->barStyle == look.barStyle) {
    return;
  }
  m_shownLook = look;
  m_bar.SetPos(look.barPosition);
  m_bar.SetStyle(look.barStyle);
  m_freeLabel.ClearText();
  m_totalLabel.ClearText();
  m_freeLabel.SetText(look.used);
  m_totalLabel.SetText(L" / " + look.total);
  Invalidate();
}

namespace {

// The volume roots of the earbuds, read on the calling thread.
std::vector<CString> RootsOf(const std::vector<CString>& ids) {
  std::vector<CString> roots;
  SDeviceHost* host = SDeviceHost::GetInstance();
  for (const CString& id : ids) roots.push_back(host != nullptr ? host->GetDriveLetter(id) : CString());
  return roots;
}

}  // namespace

void SDeviceInfoView::StartStorageQuery() {
  SDeviceHost* host = SDeviceHost::GetInstance();
  // The roots are read here: the worker touches nothing of the device
  // host, which may go before the worker is joined at the program's end.
  std::vector<CString> roots = RootsOf(host != nullptr ? host->GetDeviceIDList() : std::vector<CString>());
  {
    olvo::MutexLock hold(m_storageLock);
    m_storageAsked = std::move(roots);
  }
  if (m_storageThread.joinable()) {
    m_storageWake.notify_one();
  } else {
    m_storageThread = std::thread([this] { StorageLoop(); });
  }
}

void SDeviceInfoView::StorageLoop() {
  for (;;) {
    std::vector<CString> roots;
    {
      olvo::MutexLock hold(m_storageLock);
      hold.Wait(m_storageWake, [this]() OLVO_REQUIRES(m_storageLock) { return m_storageStop || m_storageAsked; });
      if (m_storageStop) return;
      roots = std::move(*m_storageAsked);
      m_storageAsked.reset();
      m_storageMeasuring = true;
    }
    MeasureStorage(roots);
    olvo::MutexLock hold(m_storageLock);
    m_storageMeasuring = false;
  }
}

void SDeviceInfoView::StartWorker(std::function<void()> body) {
  olvo::MutexLock hold(m_workersLock);
  // Workers that ended are joined here, so the list does not grow.
  std::erase_if(m_workers, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([done, body = std::move(body)] {
    body();
    done->store(true);
  });
  m_workers.push_back({std::move(thread), std::move(done)});
}

long SDeviceInfoView::GetStorageMemoryInfo(std::vector<CString> ids) { return MeasureStorage(RootsOf(ids)); }

long SDeviceInfoView::MeasureStorage(const std::vector<CString>& roots) {
  const std::optional<deviceinfo::StorageRecord> result = deviceinfo::MeasureVolumes(roots, GetDriveFreeSpace);
  if (!result) return 1;
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (m_created && !m_closing && dispatcher != nullptr) {
    // The record is this worker's own; the user-interface thread copies it.
    deviceinfo::StorageRecord record = *result;
    SInvokeArgument arg(kStorageMessage, reinterpret_cast<intptr_t>(&record));
    dispatcher->InvokeSync(&arg, this);
  }
  return 0;
}

void SDeviceInfoView::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg == nullptr) return;
  if (arg->message == kFirmwareOfferMessage || arg->message == kBatteryLevelMessage) {
    FirmwareRecordInvoked(arg);
    return;
  }
  if (arg->message == kTransfersEndedMessage) {
    TakeUpHeldFirmwareRecords();
    return;
  }
  if (arg->param == 0) return;
  if (arg->message == kStorageMessage) {
    if (m_closing || m_droppingStorage) return;
    const deviceinfo::StorageRecord record = *reinterpret_cast<const deviceinfo::StorageRecord*>(arg->param);
    ShowStorageInfo(record.freeBytes, record.totalBytes);
  } else if (arg->message == kFirmwareStateMessage) {
    SetFirmwareState(*reinterpret_cast<const int*>(arg->param));
  }
}

void SDeviceInfoView::Button_Clicked(SButton* button) {
  OLVO_ASSERT_UI_THREAD();
  // The offer on demand: none of the automatic offer's tests.
  if (button == &m_updateButton) {
    const FirmwareAnswer answer = GetFirmwareAnswer();
    OfferFirmware(
        m_currentVersion, answer.serverVersion, answer.sizeText,
        deviceinfo::ShownDescription(EnvironVar::GetLanguage(), answer.description, answer.koreanDescription));
  }
}
