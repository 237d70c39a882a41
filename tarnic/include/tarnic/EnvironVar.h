#pragma once
// EnvironVar: one named getter or setter per environment setting of the
// programs. The settings live in the settings store under the product key
// "Software\Pellarin\Olvo Nuvik" (and a few neighbouring keys); every call
// goes to the store, nothing is cached.
//
// Rules every getter follows:
// - A missing value is written with its default on first read, but only
//   when the key already exists and only for plain values; a read never
//   creates a key.
// - Switches are DWORD values that count as on only when exactly 1; they
//   are never created by a read.
// - "Language", "Region", "DefaultFolder" and "UpdateMode" compute a
//   default whenever they read empty and store it.
// - The install folder is always the running program's folder; a stored
//   "InstallPath" is neither read nor written.
// - Texts are read into a buffer of 260 characters; a longer stored text
//   reads as empty (and is left in place rather than replaced).
// Static members only; any thread.
#include "olvo/cstring.h"
#include "olvo/types.h"

// Shell folder numbers understood by GetSpecialFolder, and where they lead
// here (XDG folders).
inline constexpr int CSIDL_DESKTOP = 0x0000;           // the user's desktop folder
inline constexpr int CSIDL_PERSONAL = 0x0005;          // documents
inline constexpr int CSIDL_MYMUSIC = 0x000d;           // music
inline constexpr int CSIDL_MYVIDEO = 0x000e;           // videos
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;  // the user's desktop folder
inline constexpr int CSIDL_APPDATA = 0x001a;           // $XDG_CONFIG_HOME
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;     // $XDG_DATA_HOME
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;    // $XDG_CACHE_HOME
inline constexpr int CSIDL_MYPICTURES = 0x0027;        // pictures
inline constexpr int CSIDL_PROFILE = 0x0028;           // $HOME

class EnvironVar {
 public:
  EnvironVar() = delete;

  // ---- Language and region ----
  // Culture code of the user's interface language (from LANGUAGE, LC_ALL,
  // LC_MESSAGES or LANG) when it is one of the 42 table rows, else "en-US".
  static CString GetLanguageString();
  // Stored "Language", else GetLanguageString (then stored).
  static CString GetLanguage();
  // Identifier of the table row whose code equals GetLanguage exactly, else 1033.
  static LCID GetLanguagLCID();
  // Stored "Region", else the country of GetLanguageString (then stored).
  static CString GetRegion();
  static void SetLanguage(CString code);
  static void SetRegion(CString region);

  // ---- Texts of the product key ----
  static CString GetDefaultFolder();
  static void SetDefaultFolder(CString folder);
  static CString GetWorkingFolder();
  static CString GetInstallPath();
  static CString GetUpdateMode();
  static void SetUpdateMode(CString mode);
  static CString GetLocalVer();
  static CString GetHiddenLocalVer();
  static int GetUpdateStatus();
  static void SetUpdateStatus(CString status);
  static unsigned long GetAddToPCLibrary();
  static void SetAddToPCLibrary(unsigned long value);
  static int IsLeaveTempFile();
  // The stored service address when it is a web address, else the built-in one.
  static CString GetUpdateServerURL();

  // ---- Numbers of the product key (created with their default) ----
  static unsigned long GetIsNotifyUpdate();
  static void SetIsNotifyUpdate(DWORD value);
  static unsigned long GetIsAutoRun();
  static void SetIsAutoRun(DWORD value);
  static unsigned long GetIsNotifySync();
  static void SetIsNotifySync(DWORD value);
  static unsigned long GetIsEnableDapraHelper();
  static void SetIsEnableDapraHelper(DWORD value);
  static unsigned long GetSkipListingForTidrel();

  // ---- Switches of the product key (on only when exactly 1) ----
  static int DontUpgradeFirmwareAgain();
  static void SetDontUpgradeFirmwareAgain(DWORD value);
  // Stores the switch off where it is missing (a default, see
  // RegistryManager::SetDefaultValue), so that the user finds it.
  static void KeepDontUpgradeFirmwareAgain();
  static int IsSupportMultiPopup();
  static int IsSupportTestMode();
  static int ShowHomeScreen();
  static int ShowLifeTimes();
  static int IsSupportGuest();
  static int IsSupportSyncAccount();
  static int IsChoosingBnRExternalAcc();
  static int IsSupportModem();
  static int IsSupportRTL();
  static int IsSupportPDManager();
  static int IsSupportPlaylist();
  static int IsDoNotDeletePellarinBnRFodler();
  static int IsSupportEncryption();

  // ---- Neighbouring products' keys ----
  static CString GetSimpleDownloaderPath();
  static void SetSimpleDownloaderPath(CString path);
  static CString GetVessalyInstallPath();
  static CString GetVessalyExeFileName();
  static CString GetVessalyAppName();
  // Writes "CallFromDapra"; 4 when written, 0 when the store could not be.
  static int SetHopline_Run(unsigned long value);

  // ---- Machine-wide keys (read-only view of the store) ----
  static int IsDriverInstalled();
  static unsigned long GetProcessorSpeed();
  static int IsITunes12Upper();

  // ---- Folders ----
  // The folder of a CSIDL, without trailing separator; with create = 1 the
  // folder is created (with its parents) first, and the empty text comes
  // back when the path leading to it does not exist or is not a folder.
  // Unknown numbers give the empty text.
  static CString GetSpecialFolder(int csidl, int create);
  // The folder of the running executable.
  static CString GetExeFilePath();
};
