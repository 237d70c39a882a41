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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
#include "olvo/types.h"

class SImage;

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
  double updateButton = 0, versionForUpdate = 0;
};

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
};
LabelPlacement ArrangeLabels(const LabelWidths& widths);

}  // namespace deviceinfo

class SDeviceInfoView : public SWindowBase, public IButtonDelegate, public IDispatcherInvokeDelegate {
 public:
  // Dispatcher records of the workers (the agent's two messages).
  static constexpr int kFirmwareStateMessage = 0x0400 + 10007;  // param: int*
  static constexpr int kStorageMessage = 0x0400 + 10008;        // param: StorageRecord*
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
  // Asks the web service for the newest firmware (the offer follows).
  // Nothing yet.
  void StartFirmwareVersionQuery() {}

  void SetFirmwareState(int state);
  int GetFirmwareState() const { return m_firmwareState; }
  void ShowStorageInfo(UINT64 freeBytes, UINT64 totalBytes);
  // A storage worker over the device host's earbud ids.
  void StartStorageQuery();
  // A storage query of these earbuds on the calling thread: 0 when every
  // volume was measured (and the result handed over once the view is
  // created), 1 when one failed.
  long GetStorageMemoryInfo(std::vector<CString> ids);
  // Waits for the storage workers started so far; results not taken yet
  // are dropped.
  void JoinStorageWorkers();
  bool StorageQueryRunning();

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

 private:
  void ArrangeLabels();
  // The worker's body over the volume roots.
  long MeasureStorage(const std::vector<CString>& roots);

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
  deviceinfo::StorageRecord m_storage{0, 0};  // user-interface thread
  SSize m_infoPanelSize;
  SSize m_basicInfoSize;

  std::atomic<bool> m_created{false};  // results are handed over only after OnCreate
  std::atomic<bool> m_closing{false};
  std::mutex m_workersLock;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> m_workers;  // guarded by m_workersLock
};
