/*
 * Works out which keys a language's string table is expected to hold, so that tests can compare a
 * real table with it. One list gives the full set in order, a second names the keys that most
 * languages go without, and ExpectedKeys filters the first by the second for a given culture code.
 * The lists are tied together by spelling alone: a key in the second list takes effect only if the
 * first holds it with exactly the same characters.
 */
#pragma once
// The keys every string table must hold, in the order of the US English
// table. "MNU_Devicesetting" repeats "MNU_DeviceSetting" apart from case.
#include <array>
#include <string>
#include <vector>

namespace virelle_test {

// The size is part of the type and has to follow the list. Too many entries do not compile, but
// too few leave null pointers at the end, and ExpectedKeys would then build a string from null. A
// new key therefore raises the 180, and one that other languages lack also goes into
// kUsEnglishOnlyKeys, whose 21 rises with it. Keys that differ only in case are separate entries
// here, while SLocale lower-cases its keys and keeps the first text it meets, so such a pair
// becomes one entry in a store.
inline constexpr std::array<const char*, 180> kUsEnglishKeys = {
    "MNU_Add", "MNU_Size", "MSG_Track",
    "MNU_Memory", "MSG_Track1", "MSG_Welcome",
    "MNU_SendMusic", "MNU_Tovanta", "MNU_Tovanta_OK",
    "MNU_DeviceSetting", "MNU_OlvoTovanta", "MNU_AboutTovanta",
    "MNU_Tovanta_Help", "MNU_Tovanta_More", "MNU_Tovanta_Time",
    "MSG_ConnectingFail", "MNU_Tovanta_Album", "MNU_Tovanta_Title",
    "MNU_Tovanta_Artist", "MNU_Tovanta_Cancel", "MNU_Tovanta_Update",
    "MNU_Tovanta_ModelName", "MSG_WelcometoTovanta1", "MSG_WelcometoTovanta2",
    "MSG_Tovanta_ConnectingDevice", "MSG_Tovanta_ConnectingDevice2", "MSG_Tovanta_LicenseInformation",
    "MNU_Tovanta_Information", "MNU_Tovanta_Confirm", "MSG_Tovanta_Version",
    "MSG_Tovanta_CurrentSWVerion", "MSG_Tovanta_NewVersion_Available", "MSG_Tovanta_LatestVer",
    "MNU_Tovanta_Notify", "MNU_Device_Setting_Popup_Description", "MNU_Device_Setting_Popup_Title",
    "MNU_Left", "MNU_Right", "MNU_ApplyToAllFiles",
    "MNU_RecouverNPlay", "MNU_SkipNPlay", "MSG_IncludeSameNameFile",
    "MNU_Tovanta_Sync", "MNU_Delete", "MNU_Processing",
    "MSG_DeviceSettingDescription1", "MSG_DeviceSettingFailDescription", "MSG_DeviceSettingTitle",
    "MSG_MainDeviceSettingFail", "MSG_MainDeviceSettingSuccess", "MSG_MainDeviceSettingSuccessDescription",
    "MSG_ProcessWaiting", "MSG_ExceptionInformation", "MNU_SendMessage",
    "MNU_Error", "PCS_RES0077", "MNU_OlvoNuvik",
    "MSG_CopyRight", "MNU_AddNewTracks", "MNU_Devicesetting",
    "MNU_SoftwareUpdate", "MNU_AboutPCSoftware", "MNU_BalancingMemory",
    "MNU_Tovanta_Delete", "MSG_ConnectingOneSide", "MNU_LicenceInformation",
    "MSG_AddingNewTrackTitle", "MSG_WelcomeToOlvoNuvik1", "MNU_DeleteSelectedTracks",
    "MSG_FUS_NewSoftwareAvailable", "MSG_AddingNewTrackDescription", "MSG_BalancingMemoryDescription",
    "MSG_FUS_CurrentSoftwareVersion", "MSG_FUS_LastestSoftwareVersion", "MSG_DeviceSettingFailDescriptioin",
    "MNU_Notify", "MNU_FileSize", "FUS_MNU_Confirm",
    "MNU_RevisionDate", "MSG_NoItemToSave", "FUS_MSG_Preparing",
    "MSG_RAZDataLoading", "MSG_SyncCancelWarning", "MSG_DeleteSelectedFile",
    "MSG_DeleteMusicFromDevice", "MSG_PodcastCancelSendDevice", "MNU_FileName",
    "MSG_CancelTransfer", "MSG_ComleteTransfer2", "MSG_TransferComplete",
    "MSG_StopFileTransport", "MSG_CancelSyncMusicDevice", "MNU_PCToolName",
    "MNU_Slave", "MNU_Master", "MSG_SyncInitial",
    "MSG_SyncMasterLagerSlave", "MNU_ModifyName", "MNU_CheckboxText",
    "MSG_UpdateLatestVersionNow", "FUS_MNU_No", "MNU_Second2",
    "MSG_Version", "PCS_RES0080", "MNU_UpdateDate",
    "MUA_DownAnalysis", "MUA_UpdateCancelQ", "MSG_UpgradeProgress",
    "MUA_Network_Connect_Check", "MSG_DeviceConnectDescription15", "MSG_DeviceConnectDescription16",
    "MSG_DeviceConnectDescription17", "MSG_DeviceConnectDescription18", "MSG_DeviceConnectDescription19",
    "MNU_CheckUpdate", "MSG_InstalledVersion", "MSG_UpdateCheckVerify",
    "MSG_InstalledLatestVersion", "MSG_MainDeviceSettingSuccessDescription1", "MNU_BalanceearbudData",
    "MNU_FirmwareUpdateTitle", "MSG_FirmwareUpdateMessage", "MNU_FirmwareUpdateInfo",
    "MNU_FirmwareUpdateCurrentVersion", "MNU_FirmwareUpdateLatestVersion", "MNU_FirmwareUpdateLater",
    "MNU_FirmwareUpdateWarningStart", "MNU_FirmwareUpdatePrecaution", "MNU_FirmwareUpdatePrecautionAgo",
    "MNU_FirmwareUpdatePrecautionRecomment", "MNU_FirmwareUpdatePrecautionChager", "MNU_FirmwareUpdateProgress",
    "MNU_FirmwareUpdateProgress1", "MNU_FirmwareUpdateProgress2", "MNU_FirmwareUpdateProgress3",
    "MSG_SyncInitial1", "MNU_FUS_ProgressTitle", "MSG_NetworkNotConnect",
    "MNU_Tovanta_Download", "MNU_FUS_UpdateFailTitle", "MSG_NewSoftwareAvailable",
    "MSG_CheckingSoftwareUpdate", "MSG_SoftwarelastestVersion", "MNU_FUS_UpdateCompleteTitle",
    "MSG_FUS_UpdateFailDescription", "MSG_FUS_UpdateCompleteDescription", "MSG_FUS_UpdateProgressDescription",
    "MSG_FUS_DownloadProgressDescription", "MNU_RecoverTitle", "MSG_RecoverDescription",
    "MSG_FUS_BatteryCheckDescription", "MSG_FUS_StorageCheckDescription", "MNU_Information",
    "MSG_OneEarburd", "MSG_TwoEarburd", "MSG_FilePath",
    "MSG_ChooseFile", "MSG_UserBooting", "MSG_DeviceConnectCount",
    "MNU_ReTry", "MSG_Network_Connect_Check", "MNU_UpdateNetworkErrorTitle",
    "MSG_FUS_UpdateFailDescription1", "MSG_UpdateNetworkErrorDescription", "MSG_DeviceConnectDescriptionSuggestion",
    "MSG_InvalidDrive", "MSG_NotAvailableRAZ",
    "MNU_Abort", "MNU_Ignore", "MNU_Yes",
    "MNU_No", "MNU_Continue", "MNU_MusicStoreRetry",
    "MNU_SKIPCONVERSION", "MNU_Help", "MSG_UpgradeNotice",
    "MSG_DeviceConnectCountTitle", "MSG_DeviceConnectCount1", "MSG_DeviceConnectCount2",
    "MSG_FUS_UpdateProgramNotClosed",
};

// Only the US English table holds these; the UK English table also holds
// "MNU_PCToolName".
inline constexpr std::array<const char*, 21> kUsEnglishOnlyKeys = {
    "MSG_Tovanta_ConnectingDevice2", "MSG_Tovanta_LicenseInformation", "MNU_Tovanta_Information",
    "MNU_Tovanta_Confirm", "MSG_Tovanta_Version", "MSG_Tovanta_CurrentSWVerion",
    "MSG_Tovanta_NewVersion_Available", "MSG_Tovanta_LatestVer", "MNU_Tovanta_Notify",
    "MNU_Device_Setting_Popup_Description", "MNU_Device_Setting_Popup_Title", "MNU_Tovanta_Sync",
    "MNU_Delete", "MSG_DeviceSettingFailDescription", "MNU_PCToolName",
    "MSG_OneEarburd", "MSG_TwoEarburd", "MSG_FilePath",
    "MSG_ChooseFile", "MSG_UserBooting", "MSG_DeviceConnectCount",
};

// The keys of the table of `code`, in table order.
inline std::vector<std::string> ExpectedKeys(const std::string& code) {
  // Every code other than "en-US" and "en-GB" gets the same reduced list. The code is compared
  // whole and with case and is not looked up in the language table, so "en" or "en-us" counts as
  // another language.
  std::vector<std::string> keys;
  for (const char* key : kUsEnglishKeys) {
    bool usOnly = false;
    // Wrapping one side in std::string compares characters; two bare const char* would compare
    // addresses, and equal literals need not share one. Once a match is found the || skips the
    // remaining comparisons.
    for (const char* only : kUsEnglishOnlyKeys) usOnly = usOnly || std::string(only) == key;
    // This is an exception for keys on the second list. "MNU_PCToolName" is on it, so "de-DE"
    // drops the key while "en-GB" and "en-US" keep it; "MSG_FilePath" survives for "en-US" alone.
    const bool kept = code == "en-US" || (code == "en-GB" && std::string(key) == "MNU_PCToolName");
    // A key off the second list, such as "MNU_Add", passes whatever the code is. Appending during
    // the walk keeps the order of kUsEnglishKeys, so the result can be compared position by
    // position.
    if (!usOnly || kept) keys.emplace_back(key);
  }
  // That makes 180 keys for "en-US", 180 - 21 + 1 = 160 for "en-GB" and 159 for the rest.
  return keys;
}

}  // namespace virelle_test
