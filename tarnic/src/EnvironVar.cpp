#include "tarnic/EnvironVar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <functional>
#include <string>

#include "FolderInternal.h"
#include "olvo/settings_store.h"
#include "tarnic/LanguageTable.h"
#include "tarnic/RegistryManager.h"

#ifndef OLVO_UPDATE_SERVICE_HOST
#define OLVO_UPDATE_SERVICE_HOST "update.olvonuvik.invalid"
#endif

namespace {

constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";
constexpr const wchar_t* kDownloaderKey = L"Software\\Pellarin\\Olvo Nuvik Downloader";
constexpr const wchar_t* kVessalyKey = L"Software\\Pellarin\\Vessaly";
constexpr const wchar_t* kHoplineKey = L"SOFTWARE\\Pellarin\\Hopline";
// Present when the maker's USB driver package is installed.
constexpr const wchar_t* kDriverKey = L"SOFTWARE\\PELLARIN\\USB_DRIVER\\{5C3A8E21-7B94-4D6F-A1E0-93D2F4B8C617}";
constexpr const wchar_t* kProcessorKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const wchar_t* kITunesKey = L"SOFTWARE\\Apple Computer, Inc.\\iTunes";

constexpr int kTextBufferChars = 260;

// Reads a text value into a zero-filled buffer of 260 characters. A text
// that does not fit reads as empty; `tooLong` tells that case apart.
CString ReadText(HKEY root, const wchar_t* key, const wchar_t* name, int noCreate, bool* tooLong = nullptr) {
  wchar_t buffer[kTextBufferChars] = {};
  long rc = ERROR_SUCCESS;
  RegistryManager::GetValue(root, key, name, buffer, sizeof buffer, noCreate, &rc);
  if (tooLong) *tooLong = rc == ERROR_MORE_DATA;
  return CString(buffer);
}

CString ReadText(const wchar_t* key, const wchar_t* name, int noCreate = 0, bool* tooLong = nullptr) {
  return ReadText(HKEY_CURRENT_USER, key, name, noCreate, tooLong);
}

// A number of the product key, written with its default when missing.
unsigned long ReadNumber(const wchar_t* name, DWORD defaultValue) {
  DWORD value = defaultValue;
  RegistryManager::GetValue(kProductKey, name, &value, sizeof value, 0);
  return value;
}

// On only when the stored DWORD is exactly 1; never created.
int ReadSwitch(const wchar_t* name) {
  DWORD value = 0;
  if (RegistryManager::GetValue(kProductKey, name, &value, sizeof value, 1) != sizeof value) return FALSE;
  return value == 1 ? TRUE : FALSE;
}

// A text of the product key whose default is computed when it reads empty,
// and then stored as a default. A stored text too long to read is left as
// it is: the default is returned but does not replace what the user has.
CString ReadOrDerive(const wchar_t* name, const std::function<CString()>& derive) {
  bool tooLong = false;
  CString text = ReadText(kProductKey, name, 0, &tooLong);
  if (!text.IsEmpty()) return text;
  CString derived = derive();
  if (!tooLong && !derived.IsEmpty()) RegistryManager::SetDefaultValue(kProductKey, name, derived);
  return derived;
}

CString WithoutTrailingSeparators(CString folder) {
  while (folder.GetLength() > 1 && folder.GetAt(folder.GetLength() - 1) == L'/') folder.Delete(folder.GetLength() - 1);
  return folder;
}

CString FromUtf8(const std::string& s) { return CString::FromUtf8(s); }

}  // namespace

// ---- Language and region (the interface language itself is read in
// EnvironLanguage.cpp) ----

CString EnvironVar::GetLanguage() { return ReadOrDerive(L"Language", &GetLanguageString); }

LCID EnvironVar::GetLanguagLCID() {
  CString language = GetLanguage();
  for (const auto& row : tarnic::LanguageTable()) {
    if (language == row.code) return row.lcid;
  }
  return 1033;
}

CString EnvironVar::GetRegion() {
  // The country of the interface language, not of the stored "Language".
  return ReadOrDerive(L"Region", [] { return GetLanguageString().Mid(3); });
}

void EnvironVar::SetLanguage(CString code) { RegistryManager::SetValue(kProductKey, L"Language", code); }

void EnvironVar::SetRegion(CString region) { RegistryManager::SetValue(kProductKey, L"Region", region); }

// ---- Texts of the product key ----

CString EnvironVar::GetDefaultFolder() {
  CString folder = ReadOrDerive(
      L"DefaultFolder",
      [] {
        CString documents = GetSpecialFolder(CSIDL_PERSONAL, 1);
        return documents.IsEmpty() ? CString() : documents + L"/Pellarin/Hopline";
      });
  return WithoutTrailingSeparators(folder);
}

void EnvironVar::SetDefaultFolder(CString folder) { RegistryManager::SetValue(kProductKey, L"DefaultFolder", folder); }

CString EnvironVar::GetWorkingFolder() { return WithoutTrailingSeparators(ReadText(kProductKey, L"WorkingFolder")); }

CString EnvironVar::GetInstallPath() {
  // Always the running program's folder: a folder stored by an earlier run
  // (from a build tree, or an older install) would make this program start
  // another copy's updater and read another copy's pictures.
  return GetExeFilePath();
}

CString EnvironVar::GetUpdateMode() {
  return ReadOrDerive(L"UpdateMode", [] { return CString(L"A"); });
}

void EnvironVar::SetUpdateMode(CString mode) { RegistryManager::SetValue(kProductKey, L"UpdateMode", mode); }

CString EnvironVar::GetLocalVer() {
  CString version = ReadText(kProductKey, L"Version");
  version.Trim();
  if (version.IsEmpty()) version = L"4.0.00000_0";
  int first = version.Find(L'_');
  int second = first < 0 ? -1 : version.Find(L'_', first + 1);
  return second < 0 ? version : version.Left(second);
}

CString EnvironVar::GetHiddenLocalVer() {
  CString version = ReadText(kProductKey, L"LocalVer");
  version.Trim();
  int first = version.Find(L'_');
  if (first >= 0 && version.Find(L'_', first + 1) >= 0) return version;
  return GetLocalVer() + L"_0";
}

int EnvironVar::GetUpdateStatus() {
  ReadText(kProductKey, L"UpdateStatus");
  return 0;
}

void EnvironVar::SetUpdateStatus(CString status) { RegistryManager::SetValue(kProductKey, L"UpdateStatus", status); }

unsigned long EnvironVar::GetAddToPCLibrary() { return ReadText(kProductKey, L"AddToPCLibrary") == L"true" ? 1 : 0; }

void EnvironVar::SetAddToPCLibrary(unsigned long value) {
  RegistryManager::SetValue(kProductKey, L"AddToPCLibrary", CString(value == 1 ? L"true" : L"false"));
}

int EnvironVar::IsLeaveTempFile() {
  CString text = ReadText(kProductKey, L"LeaveTempFile");
  return !text.IsEmpty() && text.CompareNoCase(L"true") == 0 ? TRUE : FALSE;
}

CString EnvironVar::GetUpdateServerURL() {
  CString url = ReadText(kProductKey, L"UpdateServerURL", 1);
  if (url.Find(L"http") >= 0 || url.Find(L"HTTP") >= 0) return url;
  // Anything else is no address: clear it, and use the built-in one.
  if (!url.IsEmpty()) RegistryManager::SetValue(kProductKey, L"UpdateServerURL", CString());
  return CString::FromUtf8("https://" OLVO_UPDATE_SERVICE_HOST "/update/hoplinepc");
}

// ---- Numbers ----

unsigned long EnvironVar::GetIsNotifyUpdate() { return ReadNumber(L"NotifyUpdate", 1); }
void EnvironVar::SetIsNotifyUpdate(DWORD value) { RegistryManager::SetValue(kProductKey, L"NotifyUpdate", value); }
unsigned long EnvironVar::GetIsAutoRun() { return ReadNumber(L"AutoRun", 0); }
void EnvironVar::SetIsAutoRun(DWORD value) { RegistryManager::SetValue(kProductKey, L"AutoRun", value); }
unsigned long EnvironVar::GetIsNotifySync() { return ReadNumber(L"IsNotifySync", 0); }
void EnvironVar::SetIsNotifySync(DWORD value) { RegistryManager::SetValue(kProductKey, L"IsNotifySync", value); }
unsigned long EnvironVar::GetIsEnableDapraHelper() { return ReadNumber(L"IsEnableDapraHelper", 0); }
void EnvironVar::SetIsEnableDapraHelper(DWORD value) {
  RegistryManager::SetValue(kProductKey, L"IsEnableDapraHelper", value);
}
unsigned long EnvironVar::GetSkipListingForTidrel() { return ReadNumber(L"SkipListingForTidrel", 0); }

// ---- Switches ----

int EnvironVar::DontUpgradeFirmwareAgain() { return ReadSwitch(L"DontUpgradeFirmwareAgain"); }
void EnvironVar::SetDontUpgradeFirmwareAgain(DWORD value) {
  RegistryManager::SetValue(kProductKey, L"DontUpgradeFirmwareAgain", value);
}
void EnvironVar::KeepDontUpgradeFirmwareAgain() {
  const DWORD off = 0;
  RegistryManager::SetDefaultValue(kProductKey, L"DontUpgradeFirmwareAgain", &off, sizeof off, REG_DWORD);
}
int EnvironVar::IsSupportMultiPopup() { return ReadSwitch(L"IsSupportMultiPopup"); }
int EnvironVar::IsSupportTestMode() { return ReadSwitch(L"TestMode"); }
int EnvironVar::ShowHomeScreen() { return ReadSwitch(L"IsShowHomeScreen"); }
int EnvironVar::ShowLifeTimes() { return ReadSwitch(L"IsShowLifeTimes"); }
int EnvironVar::IsSupportGuest() { return ReadSwitch(L"IsSupportGuest"); }
int EnvironVar::IsSupportSyncAccount() { return ReadSwitch(L"IsSupportSyncAccount"); }
int EnvironVar::IsChoosingBnRExternalAcc() { return ReadSwitch(L"IsUserChoosingBnRExternalAcc"); }
int EnvironVar::IsSupportModem() { return ReadSwitch(L"IsSupportModem"); }
int EnvironVar::IsSupportRTL() { return ReadSwitch(L"IsSupportRTL"); }
int EnvironVar::IsSupportPDManager() { return ReadSwitch(L"IsRunPDManager"); }
int EnvironVar::IsSupportPlaylist() { return ReadSwitch(L"IsSupportPlaylist"); }
int EnvironVar::IsDoNotDeletePellarinBnRFodler() { return ReadSwitch(L"IsDoNotDeletePellarinBnRFodler"); }
int EnvironVar::IsSupportEncryption() { return ReadSwitch(L"Encryption"); }

// ---- Neighbouring products' keys ----

CString EnvironVar::GetSimpleDownloaderPath() {
  return WithoutTrailingSeparators(ReadText(kDownloaderKey, L"last_path"));
}
void EnvironVar::SetSimpleDownloaderPath(CString path) {
  RegistryManager::SetValue(kDownloaderKey, L"last_path", path);
}
CString EnvironVar::GetVessalyInstallPath() { return WithoutTrailingSeparators(ReadText(kVessalyKey, L"InstallPath")); }
CString EnvironVar::GetVessalyExeFileName() { return ReadText(kVessalyKey, L"ExeFileName"); }
CString EnvironVar::GetVessalyAppName() { return ReadText(kVessalyKey, L"AppName"); }

int EnvironVar::SetHopline_Run(unsigned long value) {
  return static_cast<int>(RegistryManager::SetValue(kHoplineKey, L"CallFromDapra", static_cast<DWORD>(value)));
}

// ---- Machine-wide keys ----

int EnvironVar::IsDriverInstalled() {
  return olvo::SettingsStore::ForCurrentUser().KeyExists(HKEY_LOCAL_MACHINE, kDriverKey) ? TRUE : FALSE;
}

unsigned long EnvironVar::GetProcessorSpeed() {
  DWORD mhz = 0;
  if (RegistryManager::GetValue(HKEY_LOCAL_MACHINE, kProcessorKey, L"~MHz", &mhz, sizeof mhz, 1) != sizeof mhz) return 0;
  return mhz;
}

int EnvironVar::IsITunes12Upper() {
  CString version = ReadText(HKEY_LOCAL_MACHINE, kITunesKey, L"Version", 1);
  int firstDot = version.Find(L'.');
  long major = std::wcstol((firstDot < 0 ? version : version.Left(firstDot)).GetString(), nullptr, 10);
  long minor = 0;
  if (firstDot >= 0) {
    int secondDot = version.Find(L'.', firstDot + 1);
    CString middle = secondDot < 0 ? version.Mid(firstDot + 1) : version.Mid(firstDot + 1, secondDot - firstDot - 1);
    minor = std::wcstol(middle.GetString(), nullptr, 10);
  }
  // Newer than 12.1: any later major version counts too.
  return major > 12 || (major == 12 && minor > 1) ? TRUE : FALSE;
}

// ---- Folders ----

CString EnvironVar::GetSpecialFolder(int csidl, int create) {
  using namespace tarnic::folderdetail;
  std::string folder;
  mode_t mode = 0700;  // base folders are private to the user
  switch (csidl & 0xFF) {
    case CSIDL_APPDATA: folder = XdgBaseFolder("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_LOCAL_APPDATA: folder = XdgBaseFolder("XDG_DATA_HOME", ".local/share"); break;
    case CSIDL_COMMON_APPDATA: folder = XdgBaseFolder("XDG_CACHE_HOME", ".cache"); break;
    case CSIDL_PROFILE: folder = HomeFolder(); break;
    default:
      mode = 0755;
      switch (csidl & 0xFF) {
        case CSIDL_PERSONAL: folder = XdgUserFolder("DOCUMENTS", "Documents"); break;
        case CSIDL_MYMUSIC: folder = XdgUserFolder("MUSIC", "Music"); break;
        case CSIDL_MYVIDEO: folder = XdgUserFolder("VIDEOS", "Videos"); break;
        case CSIDL_MYPICTURES: folder = XdgUserFolder("PICTURES", "Pictures"); break;
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: folder = XdgUserFolder("DESKTOP", "Desktop"); break;
        default: return CString();
      }
  }
  if (create == 1) {
    int rc = MakeDirectories(folder, mode);
    if (rc == ENOENT || rc == ENOTDIR) return CString();
  }
  return FromUtf8(folder);
}

CString EnvironVar::GetExeFilePath() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return CString();
  buffer.resize(static_cast<size_t>(n));
  size_t slash = buffer.find_last_of('/');
  if (slash == std::string::npos) return CString();
  return FromUtf8(slash == 0 ? std::string("/") : buffer.substr(0, slash));
}
