/*
 * Checks the raw reads and writes of RegistryManager and the EnvironVar settings built on top,
 * using a sandboxed store and home folder. A test plants values through the store or a file, calls
 * the code under test, and then often inspects the store again, because many getters also write:
 * they may create a missing value or clear a bad one. Whether the product key exists beforehand is
 * therefore part of a case's setup and changes the result. Machine-wide keys come from a JSON file
 * and must stay unchanged by reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "olvo/testing/UserSandbox.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/RegistryManager.h"

namespace {

using olvo::RegHive;
using olvo::RegType;
using olvo::RegValue;

// The default key of the helpers below. It has to be the one the EnvironVar getters read, or
// planted values would not reach them.
constexpr const wchar_t* kRegistryKey = L"Software\\Pellarin\\Olvo Nuvik";

class RegistrySettingsTest : public olvotest::EnvSandbox {
 protected:
  // Makes the key without values. Getters treat a missing key and a missing value in an existing
  // key differently, so tests choose between the two with this call.
  void CreateProductKey() { ASSERT_TRUE(Store().CreateKey(kRegistryKey)); }
  std::optional<RegValue> Stored(const wchar_t* name, const wchar_t* key = kRegistryKey) {
    return Store().GetValue(RegHive::CurrentUser, key, name);
  }
  // A value of another type gives nullopt just like a missing one. Comparing with L"" therefore
  // proves that an empty text is really stored.
  std::optional<std::wstring> StoredText(const wchar_t* name, const wchar_t* key = kRegistryKey) {
    auto v = Stored(name, key);
    if (!v || v->type != RegType::String) return std::nullopt;
    return v->text;
  }
  // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
  // calling test.
  void PutText(const wchar_t* name, const std::wstring& text, const wchar_t* key = kRegistryKey) {
    ASSERT_TRUE(Store().SetValue(key, name, RegValue::Text(text)));
  }
  void PutNumber(const wchar_t* name, uint32_t value) { ASSERT_TRUE(Store().SetValue(kRegistryKey, name, RegValue::Number(value))); }
  // Machine-wide keys are read-only to the program; tests write the file.
  void WriteMachineKeys(const std::string& json) {
    // The argument is pasted in as the value of HKEY_LOCAL_MACHINE, so it must be a complete JSON
    // object with its own braces.
    WriteFile(Root() + "/config/Pellarin/registry.json", "{\"HKEY_LOCAL_MACHINE\": " + json + "}");
  }
};

// ---- Raw reads and writes ----

TEST_F(RegistrySettingsTest, ReadsCountBytesOfTheCallersBuffer) {
  PutText(L"Name", L"abc");
  PutNumber(L"Number", 7);
  wchar_t text[260] = {};
  // Starts at -1 so that a result of ERROR_SUCCESS can only have been written by the call.
  long rc = -1;
  // Sizes are in bytes on both sides, and the count includes the terminator: "abc" takes 4
  // characters. The argument 1 after the size is noCreate.
  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"Name", text, sizeof text, 1, &rc), 4 * sizeof(wchar_t));
  EXPECT_EQ(rc, ERROR_SUCCESS);
  EXPECT_STREQ(text, L"abc");

  DWORD number = 0;
  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"Number", &number, sizeof number, 1, &rc), 4u);
  EXPECT_EQ(number, 7u);
}

TEST_F(RegistrySettingsTest, TextThatDoesNotFitIsAFailedReadAndLeavesTheBufferAlone) {
  struct Case {
    int length;
    bool fits;
  };
  // The buffer holds 260 characters including the terminator, so 259 is the longest text that fits
  // and 260 is the first that does not.
  const Case cases[] = {{259, true}, {260, false}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    PutText(L"Long", std::wstring(static_cast<size_t>(c.length), L'x'));
    wchar_t buffer[260];
    // The marker characters show whether a failed read wrote a partial text into the buffer.
    std::wmemset(buffer, L'#', 260);
    long rc = -1;
    // The 0 permits creating a missing value from the buffer. A text that is too long must not
    // count as missing, or the user's value would be replaced by the buffer's contents.
    unsigned long n = RegistryManager::GetValue(kRegistryKey, L"Long", buffer, sizeof buffer, 0, &rc);
    if (c.fits) {
      EXPECT_EQ(n, (c.length + 1) * sizeof(wchar_t));
      EXPECT_EQ(std::wstring(buffer), std::wstring(static_cast<size_t>(c.length), L'x'));
    } else {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(rc, ERROR_MORE_DATA);
      EXPECT_EQ(buffer[0], L'#');
      EXPECT_EQ(StoredText(L"Long")->size(), static_cast<size_t>(c.length)) << "a failed read keeps the value";
    }
  }
}

TEST_F(RegistrySettingsTest, MissingValuesAreCreatedFromTheBufferOnlyWhenAsked) {
  CreateProductKey();
  long rc = -1;
  // The buffer serves two purposes: it receives a stored value, and it supplies the default when
  // the value is missing.
  DWORD number = 5;
  // Creating the value does not make the read a success. The count is 0 and the code says not
  // found, while the caller goes on with the 5 already in its variable.
  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"Four", &number, sizeof number, 0, &rc), 0u);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(number, 5u);
  ASSERT_TRUE(Stored(L"Four"));
  EXPECT_EQ(Stored(L"Four")->type, RegType::Dword) << "a 4-byte buffer is written as a number";
  EXPECT_EQ(Stored(L"Four")->dword, 5u);

  // The size of the buffer alone decides the stored type, so this array must not be 4 bytes long.
  wchar_t text[8] = L"dflt";
  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"Text", text, sizeof text, 0, &rc), 0u);
  EXPECT_EQ(StoredText(L"Text"), L"dflt") << "any other size is written as a text";

  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"NotMe", &number, sizeof number, 1, &rc), 0u);
  EXPECT_FALSE(Stored(L"NotMe")) << "noCreate leaves the value missing";
}

TEST_F(RegistrySettingsTest, AReadNeverCreatesAMissingKey) {
  DWORD number = 1;
  long rc = -1;
  // Creation is allowed here (noCreate is 0), but it extends only to values inside an existing
  // key. The error code is the same as for a missing value, so a caller cannot tell the two apart
  // by it.
  EXPECT_EQ(RegistryManager::GetValue(kRegistryKey, L"NotifyUpdate", &number, sizeof number, 0, &rc), 0u);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Store().KeyExists(RegHive::CurrentUser, kRegistryKey));
}

TEST_F(RegistrySettingsTest, WritesReportTheBytesWrittenAndCreateTheKey) {
  // The product key does not exist yet, so this first write has to create it. The returned size
  // counts the terminator of the text.
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Text", CString(L"abc")), 4 * sizeof(wchar_t));
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Number", DWORD{9}), 4u);
  const uint8_t bytes[] = {1, 2, 3};
  // Raw bytes are written with the length given, so three bytes are reported as 3 with no
  // terminator added.
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Bytes", bytes, sizeof bytes, REG_BINARY), 3u);
  EXPECT_EQ(StoredText(L"Text"), L"abc");
  EXPECT_EQ(Stored(L"Number")->dword, 9u);
  EXPECT_EQ(Stored(L"Bytes")->bytes, std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Odd", bytes, sizeof bytes, 7), 0u) << "unknown value type";
}

TEST_F(RegistrySettingsTest, AWriteTheStoreRefusesReportsZero) {
  // The store's folder cannot be made: a file stands where it should be.
  WriteFile(Root() + "/config/Pellarin", "not a folder");
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Text", CString(L"abc")), 0u);
  EXPECT_EQ(RegistryManager::SetValue(kRegistryKey, L"Number", DWORD{1}), 0u);
  // The setter passes on the byte count of its write: 0 when the store refuses, 4 when the number
  // is written, as the neighbouring products test shows.
  EXPECT_EQ(EnvironVar::SetHopline_Run(1), 0);
}

// ---- Numbers and switches ----

TEST_F(RegistrySettingsTest, WithoutTheProductKeyNumbersGiveTheirDefaultAndCreateNothing) {
  // The two defaults differ, so a getter that simply answered 0 for a missing key would fail here.
  EXPECT_EQ(EnvironVar::GetIsNotifyUpdate(), 1u);
  EXPECT_EQ(EnvironVar::GetIsAutoRun(), 0u);
  EXPECT_FALSE(Store().KeyExists(RegHive::CurrentUser, kRegistryKey));
}

TEST_F(RegistrySettingsTest, WithTheProductKeyAMissingNumberIsCreatedWithItsDefault) {
  struct Case {
    const wchar_t* name;
    // Static getters fit into a plain callable without an object, which lets one loop check them
    // all.
    std::function<unsigned long()> get;
    uint32_t expected;
  };
  const Case cases[] = {
      {L"NotifyUpdate", &EnvironVar::GetIsNotifyUpdate, 1},
      {L"AutoRun", &EnvironVar::GetIsAutoRun, 0},
      {L"IsNotifySync", &EnvironVar::GetIsNotifySync, 0},
      {L"IsEnableDapraHelper", &EnvironVar::GetIsEnableDapraHelper, 0},
      {L"SkipListingForTidrel", &EnvironVar::GetSkipListingForTidrel, 0},
  };
  CreateProductKey();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    // The call has to come before the look into the store, since reading is what creates the
    // value.
    EXPECT_EQ(c.get(), c.expected);
    auto v = Stored(c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegType::Dword);
    EXPECT_EQ(v->dword, c.expected);
  }
}

TEST_F(RegistrySettingsTest, NumberSettersWriteWhatGettersRead) {
  EnvironVar::SetIsNotifyUpdate(0);
  // The 3 comes back as 3: these settings are kept as numbers and not reduced to 0 or 1. No key is
  // prepared, so the setters must also create it.
  EnvironVar::SetIsAutoRun(3);
  EnvironVar::SetIsNotifySync(1);
  EnvironVar::SetIsEnableDapraHelper(1);
  EXPECT_EQ(EnvironVar::GetIsNotifyUpdate(), 0u);
  EXPECT_EQ(EnvironVar::GetIsAutoRun(), 3u);
  EXPECT_EQ(EnvironVar::GetIsNotifySync(), 1u);
  EXPECT_EQ(EnvironVar::GetIsEnableDapraHelper(), 1u);
}

// Walks each switch through five states in turn: no key, key without the value, number 1, number
// 2, and the text "1". Unlike the numbers above, a switch read leaves a missing value missing even
// when the key exists.
TEST_F(RegistrySettingsTest, SwitchesAreOnOnlyForExactlyOneAndAreNeverCreated) {
  struct Switch {
    const wchar_t* name;
    std::function<int()> get;
  };
  // The stored name is not always the name of the function: IsSupportTestMode reads TestMode, and
  // IsSupportPDManager reads IsRunPDManager. Each pair must match exactly, odd spellings included,
  // or the switch stays off.
  const Switch switches[] = {
      {L"DontUpgradeFirmwareAgain", &EnvironVar::DontUpgradeFirmwareAgain},
      {L"IsSupportMultiPopup", &EnvironVar::IsSupportMultiPopup},
      {L"TestMode", &EnvironVar::IsSupportTestMode},
      {L"IsShowHomeScreen", &EnvironVar::ShowHomeScreen},
      {L"IsShowLifeTimes", &EnvironVar::ShowLifeTimes},
      {L"IsSupportGuest", &EnvironVar::IsSupportGuest},
      {L"IsSupportSyncAccount", &EnvironVar::IsSupportSyncAccount},
      {L"IsUserChoosingBnRExternalAcc", &EnvironVar::IsChoosingBnRExternalAcc},
      {L"IsSupportModem", &EnvironVar::IsSupportModem},
      {L"IsSupportRTL", &EnvironVar::IsSupportRTL},
      {L"IsRunPDManager", &EnvironVar::IsSupportPDManager},
      {L"IsSupportPlaylist", &EnvironVar::IsSupportPlaylist},
      {L"IsDoNotDeletePellarinBnRFodler", &EnvironVar::IsDoNotDeletePellarinBnRFodler},
      {L"Encryption", &EnvironVar::IsSupportEncryption},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(s.name)));
    // Removes the key the previous switch left behind, so that the first check really runs without
    // one.
    Store().DeleteKey(kRegistryKey);
    EXPECT_EQ(s.get(), FALSE) << "missing key";
    CreateProductKey();
    EXPECT_EQ(s.get(), FALSE) << "missing value";
    EXPECT_FALSE(Stored(s.name)) << "a switch is never created";
    PutNumber(s.name, 1);
    EXPECT_EQ(s.get(), TRUE);
    PutNumber(s.name, 2);
    EXPECT_EQ(s.get(), FALSE) << "2 is not on";
    // Replaces the number under the same name, so the type changes too. A reader that converted
    // texts would wrongly report the switch as on.
    PutText(s.name, L"1");
    EXPECT_EQ(s.get(), FALSE) << "a text is not a switch";
  }
}

TEST_F(RegistrySettingsTest, TheFirmwareOfferSwitchIsWrittenAsGiven) {
  // Turning the offer back on stores a 0 instead of removing the value.
  EnvironVar::SetDontUpgradeFirmwareAgain(0);
  EXPECT_EQ(Stored(L"DontUpgradeFirmwareAgain")->dword, 0u);
  EXPECT_EQ(EnvironVar::DontUpgradeFirmwareAgain(), FALSE);
  EnvironVar::SetDontUpgradeFirmwareAgain(1);
  EXPECT_EQ(EnvironVar::DontUpgradeFirmwareAgain(), TRUE);
}

// ---- Texts ----

TEST_F(RegistrySettingsTest, UpdateServerAddressIsKeptOnlyWhenItLooksLikeAWebAddress) {
  // Fetched while nothing is stored, so it can serve below as the expected answer for each refused
  // value.
  const CString builtIn = EnvironVar::GetUpdateServerURL();
  ASSERT_TRUE(builtIn.Find(L"https://") == 0);
  // Find gives -1 for no match, so a position above 0 proves that the path is present and comes
  // after the start.
  ASSERT_TRUE(builtIn.Find(L"/update/hoplinepc") > 0);
  EXPECT_FALSE(Stored(L"UpdateServerURL")) << "the built-in address is never stored";

  struct Case {
    const wchar_t* stored;
    bool kept;
  };
  const Case cases[] = {
      {L"http://127.0.0.1:8080/update", true},
      {L"HTTPS://SERVER/UPDATE", true},
      {L"see http in the middle", true},
      {L"ftp://server/update", false},
      {L"Http://MixedCase", false},
      {L"word", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.stored)));
    PutText(L"UpdateServerURL", c.stored);
    if (c.kept) {
      EXPECT_EQ(EnvironVar::GetUpdateServerURL(), c.stored);
      EXPECT_EQ(StoredText(L"UpdateServerURL"), c.stored);
    } else {
      EXPECT_EQ(EnvironVar::GetUpdateServerURL(), builtIn);
      // The value is emptied, not deleted. The last case shows that an empty value leads to the
      // built-in address again, so the next read gives the same answer.
      EXPECT_EQ(StoredText(L"UpdateServerURL"), L"") << "a value that is no address is cleared";
    }
  }
}

TEST_F(RegistrySettingsTest, VersionTextsFollowTheUnderscoreRules) {
  struct Case {
    std::optional<std::wstring> version;
    std::optional<std::wstring> localVer;
    const wchar_t* localVerResult;
    const wchar_t* hiddenResult;
  };
  // GetLocalVer trims the text and keeps at most two underscore parts, so 1.2.3_45_6 becomes
  // 1.2.3_45, and a blank or missing version becomes 4.0.00000_0. GetHiddenLocalVer takes the
  // trimmed LocalVer if it has at least two underscores, as 4.1.2_7_3 does. Otherwise, as with
  // one_underscore, it appends _0 to the result of GetLocalVer, so 4.1.2 gives 4.1.2_0.
  const Case cases[] = {
      {L"1.2.3_45_6", {}, L"1.2.3_45", L"1.2.3_45_0"},
      {{}, {}, L"4.0.00000_0", L"4.0.00000_0_0"},
      {L"   ", {}, L"4.0.00000_0", L"4.0.00000_0_0"},
      {L"  4.1.2_7  ", L" 4.1.2_7_3 ", L"4.1.2_7", L"4.1.2_7_3"},
      {L"4.1.2", L"one_underscore", L"4.1.2", L"4.1.2_0"},
      {L"4.1.2_7", L"a_b_c_d", L"4.1.2_7", L"a_b_c_d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.version.value_or(L"(missing)")));
    // Without this, a case with no LocalVer would still see the one stored by an earlier case.
    Store().DeleteKey(kRegistryKey);
    CreateProductKey();
    if (c.version) PutText(L"Version", *c.version);
    if (c.localVer) PutText(L"LocalVer", *c.localVer);
    EXPECT_EQ(EnvironVar::GetLocalVer(), c.localVerResult);
    EXPECT_EQ(EnvironVar::GetHiddenLocalVer(), c.hiddenResult);
  }
  // Looks at the key left by the last case, since each round deletes the one before.
  EXPECT_EQ(StoredText(L"Version"), L"4.1.2_7") << "present values are not rewritten";
}

TEST_F(RegistrySettingsTest, MissingVersionIsCreatedEmptyButItsDefaultIsNotStored) {
  CreateProductKey();
  EXPECT_EQ(EnvironVar::GetLocalVer(), L"4.0.00000_0");
  // Storing the fallback would make it look like a real installed version later. The empty text
  // keeps the two apart.
  EXPECT_EQ(StoredText(L"Version"), L"");
}

TEST_F(RegistrySettingsTest, InstallPathIsTheRunningProgramsFolderWhateverIsStored) {
  // The stored paths vary in slashes and one is empty, yet the answer is the folder of the
  // executable each time. The getter also must not tidy up what is stored.
  const wchar_t* const stored[] = {L"/opt/Olvo Nuvik/", L"//opt/Olvo Nuvik//", L"/home/dev/build/release/bin", L""};
  for (const wchar_t* value : stored) {
    PutText(L"InstallPath", value);
    EXPECT_EQ(EnvironVar::GetInstallPath(), EnvironVar::GetExeFilePath()) << CString(value).ToUtf8();
    EXPECT_EQ(StoredText(L"InstallPath"), value) << "the stored value is left as it was";
  }
}

TEST_F(RegistrySettingsTest, DerivedDefaultsAreStoredEvenWithoutTheKey) {
  // The product key is missing here, yet the default "A" gets stored and the key with it. The
  // number getters leave a missing key alone.
  EXPECT_EQ(EnvironVar::GetUpdateMode(), L"A");
  EXPECT_EQ(StoredText(L"UpdateMode"), L"A");
  EnvironVar::SetUpdateMode(L"M");
  EXPECT_EQ(EnvironVar::GetUpdateMode(), L"M");
}

TEST_F(RegistrySettingsTest, ATextTooLongToReadIsNotReplacedByTheDefault) {
  // This makes 301 characters, more than the 259 that a 260-character buffer can hold. The failed
  // read must not end in a default being written over the user's path.
  const std::wstring longPath = L"/" + std::wstring(300, L'p');
  PutText(L"InstallPath", longPath);
  EXPECT_EQ(EnvironVar::GetInstallPath(), EnvironVar::GetExeFilePath());
  EXPECT_EQ(StoredText(L"InstallPath"), longPath);
}

TEST_F(RegistrySettingsTest, DefaultFolderLiesInTheDocumentsFolder) {
  // No user-dirs.dirs file is written here, so the documents folder falls back to Documents under
  // the home folder.
  EXPECT_EQ(EnvironVar::GetDefaultFolder(), CString::FromUtf8(Home() + "/Documents/Pellarin/Hopline"));
  EXPECT_TRUE(std::filesystem::is_directory(Home() + "/Documents")) << "the documents folder is created";
  EXPECT_EQ(StoredText(L"DefaultFolder"), CString::FromUtf8(Home() + "/Documents/Pellarin/Hopline").str());

  // Trailing slashes are dropped on reading, both of them, so callers can append "/" and a name.
  PutText(L"DefaultFolder", L"/data/music//");
  EXPECT_EQ(EnvironVar::GetDefaultFolder(), L"/data/music");
}

TEST_F(RegistrySettingsTest, TextFlagsReadTheirOwnSpelling) {
  struct Case {
    const wchar_t* text;
    unsigned long addToLibrary;
    int leaveTemp;
  };
  // AddToPCLibrary accepts only the exact text "true", while LeaveTempFile also takes "True" and
  // "TRUE". The second case shows the split: 0 for the first, TRUE for the second. The text "1"
  // turns on neither.
  const Case cases[] = {
      {L"true", 1, TRUE}, {L"True", 0, TRUE}, {L"TRUE", 0, TRUE}, {L"false", 0, FALSE}, {L"", 0, FALSE}, {L"1", 0, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    PutText(L"AddToPCLibrary", c.text);
    PutText(L"LeaveTempFile", c.text);
    EXPECT_EQ(EnvironVar::GetAddToPCLibrary(), c.addToLibrary);
    EXPECT_EQ(EnvironVar::IsLeaveTempFile(), c.leaveTemp);
  }
  EnvironVar::SetAddToPCLibrary(1);
  EXPECT_EQ(StoredText(L"AddToPCLibrary"), L"true");
  // Only 1 is tested as meaning true. A 2 is written as "false", unlike the number settings, which
  // keep the value given.
  EnvironVar::SetAddToPCLibrary(2);
  EXPECT_EQ(StoredText(L"AddToPCLibrary"), L"false");
}

TEST_F(RegistrySettingsTest, PlainTextsAreCreatedEmptyWhenTheKeyExists) {
  // The key must exist, or the checks below would find no values created by the reads.
  CreateProductKey();
  EXPECT_EQ(EnvironVar::GetWorkingFolder(), L"");
  // An empty status text reads as the number 0.
  EXPECT_EQ(EnvironVar::GetUpdateStatus(), 0);
  EXPECT_EQ(EnvironVar::IsLeaveTempFile(), FALSE);
  for (const wchar_t* name : {L"WorkingFolder", L"UpdateStatus", L"LeaveTempFile"}) {
    EXPECT_EQ(StoredText(name), L"") << ::testing::PrintToString(std::wstring(name));
  }
  PutText(L"WorkingFolder", L"/srv/work/");
  EXPECT_EQ(EnvironVar::GetWorkingFolder(), L"/srv/work");
}

TEST_F(RegistrySettingsTest, NeighbouringProductsKeys) {
  const wchar_t* downloader = L"Software\\Pellarin\\Olvo Nuvik Downloader";
  const wchar_t* viewer = L"Software\\Pellarin\\Vessaly";
  EnvironVar::SetSimpleDownloaderPath(L"/home/u/Downloads/");
  EXPECT_EQ(EnvironVar::GetSimpleDownloaderPath(), L"/home/u/Downloads");
  // The setter stores the path exactly as given, and the getter strips the slash.
  EXPECT_EQ(StoredText(L"last_path", downloader), L"/home/u/Downloads/");

  EXPECT_EQ(EnvironVar::GetVessalyAppName(), L"");
  // Reading a setting of another product must not leave a key behind for a product that may not be
  // installed.
  EXPECT_FALSE(Store().KeyExists(RegHive::CurrentUser, viewer));
  PutText(L"InstallPath", L"/opt/viewer/", viewer);
  PutText(L"ExeFileName", L"viewer", viewer);
  EXPECT_EQ(EnvironVar::GetVessalyInstallPath(), L"/opt/viewer");
  EXPECT_EQ(EnvironVar::GetVessalyExeFileName(), L"viewer");
  // The key now exists because the two texts above were planted in it, so the same read that
  // created nothing before now adds an empty AppName.
  EXPECT_EQ(EnvironVar::GetVessalyAppName(), L"");
  EXPECT_EQ(StoredText(L"AppName", viewer), L"") << "created empty once the key exists";

  // The result is the number of bytes written, 4 for a DWORD, and not the value that was passed.
  EXPECT_EQ(EnvironVar::SetHopline_Run(1), 4);
  auto run = Store().GetValue(RegHive::CurrentUser, L"software\\pellarin\\hopline", L"CallFromDapra");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->dword, 1u);
}

// ---- Machine-wide keys ----

TEST_F(RegistrySettingsTest, MachineWideKeysAreReadOnly) {
  // No machine-wide file exists yet, so this covers a system with none of these keys.
  EXPECT_EQ(EnvironVar::IsDriverInstalled(), FALSE);
  EXPECT_EQ(EnvironVar::GetProcessorSpeed(), 0u);
  EXPECT_EQ(EnvironVar::IsITunes12Upper(), FALSE);

  // In the raw string the double backslashes are JSON escapes for single ones. The driver key is
  // an empty object: its presence alone means installed, with no value needed. The iTunes key is
  // empty so that the read below finds a key but no value.
  WriteMachineKeys(R"({
      "SOFTWARE\\PELLARIN\\USB_DRIVER\\{5C3A8E21-7B94-4D6F-A1E0-93D2F4B8C617}": {},
      "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0": {"~MHz": {"type": "dword", "data": 2400}},
      "SOFTWARE\\Apple Computer, Inc.\\iTunes": {}})");
  EXPECT_EQ(EnvironVar::IsDriverInstalled(), TRUE);
  EXPECT_EQ(EnvironVar::GetProcessorSpeed(), 2400u);

  DWORD number = 3;
  // The 0 at the end permits creation, which would happen under a key of the current user. Here
  // the read must simply fail.
  EXPECT_EQ(RegistryManager::GetValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apple Computer, Inc.\\iTunes", L"Missing",
                                      &number, sizeof number, 0),
            0u);
  EXPECT_FALSE(Store().GetValue(RegHive::LocalMachine, L"SOFTWARE\\Apple Computer, Inc.\\iTunes", L"Missing"));
  // Also rules out that the refused creation was redirected to the same path under the current
  // user.
  EXPECT_FALSE(Store().KeyExists(RegHive::CurrentUser, L"SOFTWARE\\Apple Computer, Inc.\\iTunes"));
}

TEST_F(RegistrySettingsTest, ITunesVersionMustBeNewerThanTwelveOne) {
  struct Case {
    const char* version;
    int expected;
  };
  // The parts are compared as numbers: 12.10 passes because 10 is greater than 1, though a decimal
  // reading would make it equal to 12.1. The third part does not count, so 12.1.3 fails, and a
  // major version of 13 is enough by itself. Texts without a usable number give FALSE.
  const Case cases[] = {
      {"12.2.0.145", TRUE}, {"12.10", TRUE}, {"12.1.3", FALSE}, {"12", FALSE},
      {"11.4.0", FALSE},    {"13.0", TRUE},  {"", FALSE},       {"abc", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The raw string stops inside the data text. The version is put in unescaped, and the closing
    // part ends the text and the three objects opened here.
    WriteMachineKeys(std::string(R"({"SOFTWARE\\Apple Computer, Inc.\\iTunes": {"Version": {"type": "sz", "data": ")") +
                     c.version + "\"}}}");
    EXPECT_EQ(EnvironVar::IsITunes12Upper(), c.expected);
  }
}

// ---- Folders ----

TEST_F(RegistrySettingsTest, SpecialFoldersMapToTheUsersFolders) {
  // The entries cover the forms the reader must handle: $HOME to expand, a trailing slash to drop,
  // escaped quotes to unescape, and a relative path to ignore.
  WriteFile(Root() + "/config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
            "XDG_MUSIC_DIR=\"/srv/music/\"\n"
            "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
            "XDG_VIDEOS_DIR=\"relative/ignored\"\n");
  struct Case {
    int csidl;
    std::string expected;
  };
  // The relative videos entry falls back to Videos under the home folder, and so does the desktop,
  // which has no entry, to Desktop. The 0x8000 bit is masked off before the lookup, and a number
  // with no mapping gives an empty text.
  const Case cases[] = {
      {CSIDL_APPDATA, Root() + "/config"},
      {CSIDL_COMMON_APPDATA, Root() + "/cache"},
      {CSIDL_LOCAL_APPDATA, Root() + "/data"},
      {CSIDL_PROFILE, Home()},
      {CSIDL_PERSONAL, Home() + "/Papers"},
      {CSIDL_MYMUSIC, "/srv/music"},
      {CSIDL_MYPICTURES, Home() + "/My \"Pics\""},
      {CSIDL_MYVIDEO, Home() + "/Videos"},
      {CSIDL_DESKTOPDIRECTORY, Home() + "/Desktop"},
      {CSIDL_DESKTOP, Home() + "/Desktop"},
      {0x8000 | CSIDL_PERSONAL, Home() + "/Papers"},
      {0x24, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csidl);
    EXPECT_EQ(EnvironVar::GetSpecialFolder(c.csidl, 0), CString::FromUtf8(c.expected));
  }
  EXPECT_FALSE(std::filesystem::exists(Home() + "/Papers")) << "create 0 creates nothing";
}

TEST_F(RegistrySettingsTest, SpecialFolderCreation) {
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_PERSONAL, 1), CString::FromUtf8(Home() + "/Documents"));
  EXPECT_TRUE(std::filesystem::is_directory(Home() + "/Documents"));
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_COMMON_APPDATA, 1), CString::FromUtf8(Root() + "/cache"));
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/cache"));

  // Two of the three levels above the target are missing as well, so creating just the last folder
  // would fail.
  SetEnv("XDG_CACHE_HOME", Root() + "/deep/er/cache");
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_COMMON_APPDATA, 1), CString::FromUtf8(Root() + "/deep/er/cache"))
      << "parents are created too";

  // A home folder that is a file: its documents folder cannot exist.
  WriteFile(Root() + "/plainfile", "x");
  SetEnv("HOME", Root() + "/plainfile");
  // When creation is asked for and fails, the result is empty, so a caller can tell that the
  // folder is unusable. With 0, as on the next line, the path is only computed and comes back
  // unchecked.
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_PERSONAL, 1), L"");
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_PERSONAL, 0), CString::FromUtf8(Root() + "/plainfile/Documents"));
}

TEST_F(RegistrySettingsTest, RelativeXdgVariablesAreIgnored) {
  // A relative value must be skipped, not joined to the current directory, which would make the
  // folder depend on where the program was started.
  SetEnv("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_APPDATA, 0), CString::FromUtf8(Home() + "/.config"));
  // An unset variable leads to the same kind of fallback as a relative one, here .cache under the
  // home folder.
  UnsetEnv("XDG_CACHE_HOME");
  EXPECT_EQ(EnvironVar::GetSpecialFolder(CSIDL_COMMON_APPDATA, 0), CString::FromUtf8(Home() + "/.cache"));
}

TEST_F(RegistrySettingsTest, ExeFilePathIsTheFolderOfThisProgram) {
  CString folder = EnvironVar::GetExeFilePath();
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_NE(folder.GetAt(folder.GetLength() - 1), L'/');
  // Joining the folder and the program's own file name must give back the target of the link,
  // which proves the folder is the full path and not just a part of it.
  EXPECT_EQ(std::filesystem::path(folder.ToUtf8()) / std::filesystem::read_symlink("/proc/self/exe").filename(),
            std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
