#pragma once
// The device information header of the music view: the title picture, the
// earbuds' model, their track count, the used and total storage as text and
// bar, and along the bottom the firmware row (the installed version, or a
// newer one with its Update button).
//
// The storage query runs on worker threads that the view owns and joins;
// each hands the user-interface thread its own copy of its result. The
// widgets are touched on the user-interface thread only.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/SPanel.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SImageButton.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/TarnicButton.h"
#include "framework/controls/TarnicProgressBar.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"
#include "olvo/types.h"

class SDeviceHost;
class SImage;
class SWebApi;
struct WEBAPI_DATA;

namespace deviceinfo {

// The running minima of a storage query start here: 10^12 bytes.
inline constexpr UINT64 kNoFigure = 1000000000000ull;

struct StorageRecord {
  UINT64 freeBytes = kNoFigure;
  UINT64 totalBytes = kNoFigure;
  bool operator==(const StorageRecord&) const = default;
};

// What the storage row shows for a record.
struct StorageLook {
  CString used;   // the used size as text
  CString total;  // the total size as text
  int barPosition = 0;
  int barStyle = 0;  // 2 the white bar, 8 the red one
};
StorageLook StorageLookOf(UINT64 freeBytes, UINT64 totalBytes);

// The smaller free space and the smaller capacity of the volumes, each
// measured by `measure` (0 with the figures filled in, else a failure);
// nothing once one volume fails.
using VolumeMeasure = std::function<int(const CString& root, UINT64& freeBytes, UINT64& totalBytes)>;
std::optional<StorageRecord> MeasureVolumes(const std::vector<CString>& roots, const VolumeMeasure& measure);

// The lower of two firmware versions by ordinal, case-sensitive comparison
// of the texts: "1.2.0" and "1.10.0" give "1.10.0".
CString LowerVersion(const CString& first, const CString& second);

// "<count> <track text>": the plural text for more than one track.
CString TrackText(int count);

// The text widths the label arrangement works from.
struct LabelWidths {
  double modelTitle = 0, model = 0;
  double versionTitle = 0, version = 0;
  double used = 0, total = 0;
  double tracks = 0;
  double updateButton = 0, versionForUpdate = 0;
};

// The gap between the two texts of a row of the header.
inline constexpr double kTextGap = 10;
// The width of the panel of the storage and model rows, unless the track
// count needs more.
inline constexpr int kInfoWidth = 282;

// Where the arrangement puts the labels (margins in design units).
struct LabelPlacement {
  double modelLeft = 0;          // "Device Model Label", left
  double versionTitleRight = 0;  // "FW Version Label Tittle", right
  int basicWidth = 0;            // "_basicInfoPanelCover", 46 high
  double freeRight = 0;          // "Storage Free label", right
  double freeWidth = 0;
  double tracksRight = 0;          // "Number of Tracks label", right
  double versionForUpdateRight = 0;  // "Firmware version for update", right
  double optionRight = 0;            // "Firmware Option", right
  int infoWidth = kInfoWidth;        // "Infor Panel"
};
LabelPlacement ArrangeLabels(const LabelWidths& widths);

// ---- The firmware check and offer -----------------------------------------
// The key of the firmware description for a user-interface language (a
// culture name, compared exactly); "ENG" for any language not listed.
CString RegionCodeOf(const CString& language);
// The description to show: the Korean one for "ko-KR", else the region's.
CString ShownDescription(const CString& language, const CString& regional, const CString& korean);
// 1 (newer firmware) when the upper-cased server version is greater than
// the upper-cased installed one by ordinal comparison, else 0. Firmware
// versions may be fixed-width codes: they are not compared as numbers.
int FirmwareStateOf(CString installed, CString server);
// Bytes the earbuds need free for a package: two copies and 10 MiB.
UINT64 StorageNeed(UINT64 packageSize);
// Below this level (volts, the single-precision 3.6) no firmware is installed.
inline constexpr double kMinBatteryLevel = static_cast<double>(3.6f);
enum class OfferCheck { kInstall, kLowBattery, kLowStorage };
OfferCheck CheckOffer(double batteryLevel, UINT64 freeBytes, UINT64 packageSize);

}  // namespace deviceinfo

class SDeviceInfoView : public SWindowBase, public IButtonDelegate, public IDispatcherInvokeDelegate {
 public:
  // Dispatcher records of the workers (the agent's two messages).
  static constexpr int kFirmwareStateMessage = 0x0400 + 10007;  // param: int*
  static constexpr int kStorageMessage = 0x0400 + 10008;        // param: StorageRecord*
  // The firmware offer's record (queued with Invoke; the dispatcher owns it).
  static constexpr int kFirmwareOfferMessage = 23521416;
  // The battery worker's lower level (queued with Invoke).
  static constexpr int kBatteryLevelMessage = 0x0400 + 10011;
  // No transfer popup is alive any more: the firmware records held back
  // meanwhile are taken up.
  static constexpr int kTransfersEndedMessage = 0x0400 + 10012;
  // How often the view looks whether the user's tasks have ended while it
  // holds firmware records back for them.
  static constexpr UINT kUserWorkPollMs = 250;
  // Firmware states.
  static constexpr int kLatestVersion = 0;
  static constexpr int kNewerVersion = 1;
  static constexpr int kVersionOnly = 2;

  SDeviceInfoView();
  // Joins the storage workers.
  ~SDeviceInfoView() override;
  SDeviceInfoView(const SDeviceInfoView&) = delete;
  SDeviceInfoView& operator=(const SDeviceInfoView&) = delete;

  CString GetClassName() const override { return L"SDeviceInfoView"; }

  // Reads the earbuds' names, versions and track counts again.
  void RefreshInfo() { RefreshInfo(TRUE, FALSE); }
  // A storage query; with `refreshDevice` the model and version of both
  // earbuds; the Update button disabled while `disableUpdate`; the track
  // text from the track count.
  void RefreshInfo(BOOL refreshDevice, BOOL disableUpdate);
  // Asks the web service for the newest firmware on a worker the view owns;
  // the firmware row and the automatic offer follow. A check still running
  // (its offer held back by the program-update offer) is not doubled.
  void StartFirmwareVersionQuery();
  // The web client's report (any thread): hands a version list to the
  // view's waiting check.
  static bool WebApiCallback(WEBAPI_DATA* data);
  // A version list's answer on the check's worker: stores it, reads the
  // package size, compares the versions, holds the offer back while the
  // program-update offer is open, then hands the state and the offer to the
  // user-interface thread.
  void SetInfo(const std::string& version, const std::string& downloadUrl, const CString& description,
               const CString& koreanDescription);
  // Written by the notice popup's panels ("UpdateNow", "UpdateLater").
  void SetUpdateAnswer(const CString& answer) { m_updateAnswer = answer; }
  // The lower battery level of the two listed earbuds (calling thread; 0.0
  // for an earbud that does not answer or is gone, and without two earbuds).
  static double GetMinBatteryLevel();
  static double GetMinBatteryLevel(SDeviceHost* host);
  // The offer of the given firmware: the notice popup, and after
  // "UpdateNow" the battery read on a worker.
  void OfferFirmware(const CString& current, const CString& server, const CString& sizeText,
                     const CString& description);
  // The offer's checks once the battery level is known, then the install.
  void ContinueOffer(double batteryLevel);
  // The loading animation of the music view that holds this view, shown
  // while the battery levels are read.
  void ShowBatteryReadLoading(BOOL show);

  // What the offer shows and runs; tests replace them.
  struct OfferSteps {
    // Runs the notice popup; returns the answer it left.
    std::function<CString(SDeviceInfoView& view, const CString& current, const CString& server, const CString& sizeText,
                          const CString& description)>
        runNotice;
    std::function<double()> readBatteryLevel;
    std::function<void(const CString& message)> showMessage;
    std::function<void(const CString& downloadUrl)> runInstall;
  };
  OfferSteps offerSteps;

  // The last firmware answer (copies; any thread).
  struct FirmwareAnswer {
    CString serverVersion, downloadUrl, description, koreanDescription, sizeText;
    UINT64 packageSize = 0;
  };
  FirmwareAnswer GetFirmwareAnswer() const;
  // How many firmware records wait for the user's work to end.
  size_t GetHeldFirmwareRecordCount() const { return m_heldFirmwareRecords.size(); }
  // The pair went: the records held back are for it and go too (its
  // return checks again and brings its own offer).
  void DropHeldFirmwareRecords();

  void SetFirmwareState(int state);
  int GetFirmwareState() const { return m_firmwareState; }
  void ShowStorageInfo(UINT64 freeBytes, UINT64 totalBytes);
  // A storage query over the device host's earbud ids, on the view's
  // storage worker (started by the first query; a query asked for while
  // one is measured follows it, with the latest earbuds).
  void StartStorageQuery();
  // Runs `body` on a worker the view owns and joins.
  void StartWorker(std::function<void()> body) OLVO_EXCLUDES(m_workersLock);
  // A storage query of these earbuds on the calling thread: 0 when every
  // volume was measured (and the result handed over once the view is
  // created), 1 when one failed.
  long GetStorageMemoryInfo(std::vector<CString> ids);
  // Waits for the storage workers started so far; results not taken yet
  // are dropped.
  void JoinStorageWorkers() OLVO_EXCLUDES(m_workersLock);
  bool StorageQueryRunning() OLVO_EXCLUDES(m_workersLock);

  void SetTrackCount(int count) { m_trackCount = count; }
  int GetTrackCount() const { return m_trackCount; }
  const CString& GetCurrentVersion() const { return m_currentVersion; }
  // The record of the last storage result shown.
  deviceinfo::StorageRecord GetStorageRecord() const { return m_storage; }

  // IDispatcherInvokeDelegate: the workers' results.
  void Dispatcher_Invoked(SInvokeArgument* arg) override;
  // IButtonDelegate: the Update button belongs to the firmware offer.
  void Button_Clicked(SButton* button) override;

  SLabel& GetModelLabel() { return m_modelLabel; }
  SLabel& GetModelTitle() { return m_modelTitle; }
  SLabel& GetTracksLabel() { return m_tracksLabel; }
  SLabel& GetFreeLabel() { return m_freeLabel; }
  SLabel& GetTotalLabel() { return m_totalLabel; }
  TarnicProgressBar& GetBar() { return m_bar; }
  SLabel& GetVersionLabel() { return m_versionLabel; }
  SLabel& GetVersionTitle() { return m_versionTitle; }
  SLabel& GetVersionForUpdate() { return m_versionForUpdate; }
  SLabel& GetFirmwareOption() { return m_firmwareOption; }
  TarnicButton& GetUpdateButton() { return m_updateButton; }
  SWindowBase& GetSupportPanel() { return m_supportPanel; }
  SWindowBase& GetNotSupportPanel() { return m_notSupportPanel; }
  SPanel& GetBasicInfoCover() { return m_basicCover; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnTimer(UINT id) override;

 private:
  void ArrangeLabels();
  // The width of the label's text, kept while its text and font stay.
  double LabelWidth(SLabel& label);
  // The check's worker: the request, the answer, SetInfo.
  void QueryFirmwareVersion();
  // Ends the check's waits (the view is going).
  void StopFirmwareCheck();
  // The offer record and the battery level on the user-interface thread.
  // Only with the pair: without it the record goes. While work the user
  // started runs (a transfer popup is alive, whose transfer may wait for
  // the user's answer; a task the user asked for is listed with the task
  // manager, such as a delete under its own screen) neither the notice nor
  // the install may open over it: the record is held (the latest of each
  // kind) and taken up once that work has ended. A record that comes while
  // the notice is open goes: the notice offers it already.
  void FirmwareRecordInvoked(SInvokeArgument* arg);
  void TakeUpHeldFirmwareRecords();
  // Whether a task the user asked for runs or waits its turn.
  static bool UserTaskRuns();
  // Holds a copy of the record, replacing one of the same kind.
  void HoldFirmwareRecord(const SInvokeArgument& arg);
  // Takes the held records up once the user's tasks have ended (the
  // view's timer looks).
  void WatchUserWork();
  // The worker's body over the volume roots.
  long MeasureStorage(const std::vector<CString>& roots);
  // The storage worker: measures each query asked for until told to stop.
  void StorageLoop() OLVO_EXCLUDES(m_storageLock);
  // Stops the storage worker and waits for it (a query not yet measured is
  // dropped).
  void StopStorageWorker() OLVO_EXCLUDES(m_storageLock);

  SImage* m_titlePicture = nullptr;  // owned
  SWindowBase m_generalCover;
  SWindowBase m_imagePanel;
  SImageButton m_imageButton;
  SWindowBase m_infoCover;
  SPanel m_infoPanel;
  SWindowBase m_storageCover;
  SWindowBase m_storagePanel;
  SLabel m_tracksLabel;
  SLabel m_freeLabel;
  SLabel m_totalLabel;
  TarnicProgressBar m_bar;
  SPanel m_basicCover;
  SWindowBase m_basicPanel;
  SLabel m_modelTitle;
  SLabel m_modelLabel;
  SWindowBase m_firmwareCover;
  SWindowBase m_notSupportPanel;
  SLabel m_versionLabel;
  SLabel m_versionTitle;
  SWindowBase m_supportPanel;
  TarnicButton m_updateButton;
  SLabel m_versionForUpdate;
  SLabel m_firmwareOption;

  CString m_currentVersion;
  int m_firmwareState = 0;
  int m_trackCount = 0;
  // The last firmware answer: written by the check's worker, read by the
  // offer on demand on the user-interface thread.
  mutable olvo::Mutex m_firmwareLock;
  FirmwareAnswer m_firmware OLVO_GUARDED_BY(m_firmwareLock);
  CString m_queryVersion;     // the installed version a check compares with (its
                              // worker's)
  CString m_updateAnswer;     // user-interface thread
  std::atomic<bool> m_queryRunning{false};
  std::unique_ptr<SWebApi> m_web;
  // Copies of the offer and battery records held back while a transfer
  // popup is alive (user-interface thread), oldest first.
  std::vector<std::unique_ptr<SInvokeArgument>> m_heldFirmwareRecords;
  UINT m_userWorkTimer = 0;   // user-interface thread; 0 while none runs
  bool m_noticeOpen = false;  // user-interface thread
  deviceinfo::StorageRecord m_storage{0, 0};  // user-interface thread
  std::optional<deviceinfo::StorageLook> m_shownLook;  // user-interface thread; what the storage panel shows
  struct MeasuredText {
    bool valid = false;
    SFontRecord* font = nullptr;
    CString text;
    double width = 0;
  };
  std::map<const SLabel*, MeasuredText> m_measured;  // user-interface thread
  SSize m_infoPanelSize;
  SSize m_basicInfoSize;

  std::atomic<bool> m_created{false};  // results are handed over only after OnCreate
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_droppingStorage{false};  // JoinStorageWorkers runs: results are dropped
  olvo::Mutex m_workersLock;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> m_workers OLVO_GUARDED_BY(m_workersLock);
  // The storage worker: a refresh comes ten times a second while a large
  // listing goes on, and a thread made for each would cost the
  // user-interface thread more than the query.
  olvo::Mutex m_storageLock;
  std::condition_variable m_storageWake;
  std::optional<std::vector<CString>> m_storageAsked OLVO_GUARDED_BY(m_storageLock);
  bool m_storageMeasuring OLVO_GUARDED_BY(m_storageLock) = false;
  bool m_storageStop OLVO_GUARDED_BY(m_storageLock) = false;
  std::thread m_storageThread;  // started and joined on the user-interface thread
};
