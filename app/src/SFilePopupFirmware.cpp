// The transfer popup's firmware mode: the package is downloaded into the
// product folder, named, checked against the checksum its name carries,
// unpacked, and its entries copied to both earbuds as one transfer that
// overwrites without asking. The end screen's OK removes the product folder
// and restarts the earbuds, unless a copy job failed or was cancelled: an
// earbud holding partial firmware must not be restarted into it.
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/FirmwarePackage.h"
#include "app/ModeCommandWorker.h"
#include "app/SFilePopup.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kFirmwareDownloadShare = 90;  // the download fills 0 to 90 of the bar
constexpr int kFirmwareDialogOk = 1;

CString FirmwareProductFolder() { return GetCommonAppDataFolder(CString(), FALSE); }

}  // namespace

void SFilePopup::ChangePhase(int phase) {
  m_phase = phase;
  if (phase == kPhaseInstall) {
    InstallPackage();
    return;
  }
  if (phase != kPhaseDownload) return;
  OLVO_ASSERT_UI_THREAD();
  // A popup opened for its panel alone has nothing to download.
  if (!m_hasDownloadUrl) return;
  // A download that cannot start is a failed download: the user is asked
  // about a retry instead of watching a bar that never moves.
  if (m_downloadUrl.IsEmpty()) {
    TLOG(3, L"[SFilePopup::ChangePhase] no download address");
    m_cancle = 0;
    if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
      dispatcher->Invoke(new SInvokeArgument(kNetworkErrorCommand, 0), this);
    }
    return;
  }
  CString package, download, unpack;
  if (!GetPackagePath(package, download, unpack)) {
    TLOG(3, L"[SFilePopup::ChangePhase] no package file in the address %s", m_downloadUrl);
    PostInstallFailed(L"the address names no package file");
    return;
  }
  m_cancle = 0;
  m_downloadShown = 0;
  m_webApi.GetDownLoad(m_downloadUrl, download);
  MarkDirty();
}

BOOL SFilePopup::GetPackagePath(CString& package, CString& download, CString& unpack) const {
  // The address comes from a web reply: only a plain "<name>.tar" is used.
  const std::optional<CString> name = firmwarepackage::PackageName(m_downloadUrl);
  if (!name) return FALSE;
  const CString folder = FirmwareProductFolder();
  if (folder.IsEmpty()) return FALSE;
  const firmwarepackage::PackagePaths paths = firmwarepackage::PathsOf(folder, *name);
  package = paths.package;
  download = paths.download;
  unpack = paths.unpack;
  return TRUE;
}

void SFilePopup::SetDownloadProgress(int percent) {
  if (m_dying) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int value = percent * kFirmwareDownloadShare / 100;
  if (m_downloadShown.exchange(value) == value) return;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kDownloadProgressCommand, value), this);
  }
}

bool SFilePopup::OnFirmwareWebReport(const WEBAPI_DATA& data) {
  if (m_mode != kFirmware) return false;
  switch (data.type) {
    case WEBAPI_RES_RESULT:
      // Any failure, offline or a file that cannot be written alike.
      TLOG(3, L"[SFilePopup::WebApiCallback] the download failed (%u, %u)", static_cast<unsigned>(data.error),
           data.systemError);
      if (!m_dying) SDispatcher::GetInstance()->Invoke(new SInvokeArgument(kNetworkErrorCommand, 0), this);
      return true;
    case WEBAPI_RES_PROGRESS:
      SetDownloadProgress(data.progress != nullptr ? static_cast<int>(data.progress->percent) : 0);
      return true;
    case WEBAPI_RES_DOWNLOADED:
      ChangePhase(kPhaseInstall);
      return true;
    default:
      return false;
  }
}

bool SFilePopup::ClaimInstall() {
  olvo::MutexLock hold(m_installLock);
  if (m_installing) return false;
  m_installing = true;
  return true;
}

void SFilePopup::InstallPackage() {
  namespace fs = std::filesystem;
  // One install at a time: a second download's end while an install runs
  // (never seen: a retry follows a failed download only) is refused rather
  // than unpacking into the folder the running one unpacks into. The lock
  // is held only to claim and release, never across the work, which checks
  // the package, unpacks it and hands it to the file service manager.
  if (!ClaimInstall()) {
    TLOG(3, L"[SFilePopup::InstallPackage] an install runs already; this download's end is ignored");
    return;
  }
  struct Claim {
    SFilePopup* popup;
    ~Claim() {
      olvo::MutexLock hold(popup->m_installLock);
      popup->m_installing = false;
    }
  } claim{this};
  CString package, download, unpack;
  if (!GetPackagePath(package, download, unpack)) {
    PostInstallFailed(L"the address names no package file");
    return;
  }
  const fs::path packagePath(package.ToUtf8());
  std::error_code error;
  if (fs::symlink_status(packagePath, error).type() != fs::file_type::not_found) {
    if (!fs::remove(packagePath, error) || error) {
      TLOG(3, L"[SFilePopup::InstallPackage] DeleteFile fail - (%d)%s", error.value(), package);
      PostInstallFailed(L"an earlier package file cannot be deleted");
      return;
    }
  }
  fs::rename(fs::path(download.ToUtf8()), packagePath, error);
  if (error) {
    TLOG(3, L"[SFilePopup::InstallPackage] MoveFile fail - (%d)%s", error.value(), download);
    PostInstallFailed(L"the download cannot take the package's name");
    return;
  }
  TLOG(1, L"[SFilePopup::InstallPackage] Download Completed = %s", package);
  SendBinaryToDevice(package, unpack);
}

void SFilePopup::SendBinaryToDevice(const CString& package, const CString& unpack) {
  TLOG(1, L"[SFilePopup::SendBinaryToDevice] start");
  if (!firmwarepackage::ChecksumMatches(package)) {
    PostInstallFailed(L"the package's checksum does not match its name");
    return;
  }
  // Entries an earlier, unfinished install left there are no part of this
  // package and must not reach the earbuds.
  if (SUtil::FileExist(unpack) && !SUtil::DeleteAllFolder(unpack)) {
    TLOG(3, L"[SFilePopup::SendBinaryToDevice] cannot empty %s", unpack);
    PostInstallFailed(L"the unpack folder cannot be emptied");
    return;
  }
  const std::optional<std::vector<CString>> entries = firmwarepackage::Unpack(package, unpack);
  if (!entries) {
    TLOG(3, L"TarlibExtract4 Failed");
    PostInstallFailed(L"the archive was refused or holds no entry");
    return;
  }
  for (const CString& entry : *entries) TLOG(1, L"[SFilePopup::SendBinaryToDevice] %s", entry);
  // The earbuds take files only: a package with a folder cannot be
  // installed, and is refused before any of its files reaches an earbud.
  for (const CString& entry : *entries) {
    std::error_code kind;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.ToUtf8(), kind))) {
      TLOG(3, L"[SFilePopup::SendBinaryToDevice] %s is no file", entry);
      PostInstallFailed(L"the package holds a folder, which the earbuds cannot take");
      return;
    }
  }
  SDeviceHost* host = Host();
  SFileServiceManager* manager = Services();
  if (host == nullptr || manager == nullptr || m_dying || m_cancle) return;
  manager->SetListener(this);
  // The all-files flag: every entry goes, each overwriting an earlier one
  // without the same-name question.
  manager->TransferFileToDevice(0, CString(), 1, nullptr, host->GetDeviceIDList(), *entries);
  TLOG(1, L"[SFilePopup::SendBinaryToDevice] end");
}

void SFilePopup::PostInstallFailed(const wchar_t* why) {
  TLOG(3, L"the firmware update ends: %s", why);
  if (m_dying) return;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Invoke(new SInvokeArgument(kInstallFailedCommand, 0), this);
  }
}

void SFilePopup::ShowInstallFailed() {
  OLVO_ASSERT_UI_THREAD();
  if (m_closeStarted) return;
  SPopupDialog::ShowMessage(AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1").GetString(),
                            AfxGetStrRes(L"MNU_FUS_UpdateFailTitle").GetString(), 0, this);
  if (!m_dying) OnClosePopup();
}

void SFilePopup::AskDownloadRetry() {
  OLVO_ASSERT_UI_THREAD();
  if (m_closeStarted || m_cancle) return;
  const int answer = SPopupDialog::ShowMessage(AfxGetStrRes(L"MSG_UpdateNetworkErrorDescription").GetString(),
                                               AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle").GetString(), 1, this);
  // The popup may have been closed or cancelled while the question was open.
  if (m_dying || m_closeStarted || m_cancle) return;
  if (answer == kFirmwareDialogOk) {
    m_popupPanel.SetFirmwareProgress(0);
    ChangePhase(kPhaseDownload);
  } else {
    RequestClose();
  }
}

void SFilePopup::ShowFirmwareEnd(int cancelled) {
  const bool failed = m_copyFailed != 0;
  m_popupPanel.ShowTaskEnd(failed ? 1 : cancelled);
  if (!failed) return;
  // The update did not complete: the end screen says so rather than asking
  // the user to restart the earbuds.
  m_popupPanel.GetPercentLabel().SetVisible(FALSE);
  m_popupPanel.GetPercentSignLabel().SetVisible(FALSE);
  m_popupPanel.GetProgressView().SetVisible(FALSE);
  SLabel& description = m_popupPanel.GetDescLabel();
  description.SetText(AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1"));
  description.SetSize(SSize(description.GetSize().width, 72));
  SetPopupTitle(AfxGetStrRes(L"MNU_FUS_UpdateFailTitle"));
  m_popupPanel.Redraw();
}

void SFilePopup::FinishFirmwareUpdate() {
  OLVO_ASSERT_UI_THREAD();
  // The package, a left-over download and the unpack folder go with the
  // whole folder; nothing else of the program lives there.
  const CString folder = FirmwareProductFolder();
  if (!folder.IsEmpty() && !SUtil::DeleteAllFolder(folder)) TLOG(3, L"cannot delete %s", folder);
  if (m_copyFailed || m_cancelled) {
    TLOG(1, L"the firmware copy did not complete: the earbuds are not restarted");
    return;
  }
  if (SDeviceHost* host = Host()) olvoapp::StartModeCommandWorkers(host->GetDeviceController(), host->GetDeviceIDList());
}
