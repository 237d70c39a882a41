/*
 * Exercises a registry-like settings store kept in one JSON file, with typed values under hives,
 * keys and names. Each test has a temporary folder of its own, and the stores made there name the
 * same file, so separate objects and forked processes meet through that file. The tests cover the
 * spelling of names, deletion, damaged and hand-edited files, concurrent and killed writers, and
 * defaults held in the process until a write carries them out. Holding is switched on by a static
 * call rather than per store, so a test that starts it also ends it with a write.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "olvo/debug_output.h"
#include "olvo/settings_store.h"
#include "olvo/utf.h"
#include "olvo/testing/TempFolder.h"

namespace fs = std::filesystem;
using olvo::RegHive;
using olvo::RegType;
using olvo::RegValue;
using olvo::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Gives a new object on the same path at each call. Nothing makes the Pellarin folder
  // beforehand, so the first write has to.
  SettingsStore Store() { return SettingsStore(m_dir + "/Pellarin/registry.json"); }
  // Must stay declared before m_dir, which is initialised from its path.
  olvotest::TempFolder m_temp{"olvo-store"};
  const std::string m_dir = m_temp.Path();
};

TEST_F(SettingsStoreTest, TypedValuesRoundTripWithCaseInsensitiveNames) {
  auto s = Store();
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", RegValue::Text(L"ko-KR")));
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", RegValue::Number(3)));
  // The zero byte and 0xfe would not survive being handled as a zero-terminated string or as UTF-8
  // text.
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Blob", RegValue::Bytes({0, 1, 0xfe})));
  // The key differs in case and ends in a backslash, the name differs in case, and both must still
  // match.
  auto text = s.GetValue(RegHive::CurrentUser, L"SOFTWARE\\pellarin\\OLVO NUVIK\\", L"language");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, olvo::RegType::String);
  EXPECT_EQ(text->text, L"ko-KR");
  // Forward slashes separate the parts of a key just as backslashes do.
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"software/pellarin/olvo nuvik", L"LOGLEVEL")->dword, 3u);
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"blob")->bytes,
            (std::vector<uint8_t>{0, 1, 0xfe}));
  // Rewriting under another spelling replaces the value, not adds one.
  ASSERT_TRUE(s.SetValue(L"software\\pellarin\\olvo nuvik", L"LANGUAGE", RegValue::Text(L"en-US")));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"Language")->text, L"en-US");
  // SetValue takes no hive and writes to the current user's, so the same key and name find nothing
  // under the machine's.
  EXPECT_FALSE(s.GetValue(RegHive::LocalMachine, L"Software\\Pellarin\\Olvo Nuvik", L"Language"));
}

TEST_F(SettingsStoreTest, KeysExistWithTheirChildrenAndDeleteRecursively) {
  auto s = Store();
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin"));
  ASSERT_TRUE(s.CreateKey(L"Software\\Pellarin\\Olvo Nuvik"));
  // Only the child was created; the parent exists because a key lies below it.
  EXPECT_TRUE(s.KeyExists(RegHive::CurrentUser, L"software\\pellarin"));
  EXPECT_TRUE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik"));
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pell"));  // a prefix is not a parent
  // Succeeds although the parent was never created by a call of its own, and takes the child with
  // it.
  EXPECT_TRUE(s.DeleteKey(L"Software\\Pellarin"));
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik"));
  // The key itself is gone by now, and deleting a value under it reports false.
  EXPECT_FALSE(s.DeleteValue(L"Software\\Pellarin", L"missing"));
}

TEST_F(SettingsStoreTest, CorruptFileIsSetAsideLoggedAndTreatedAsEmpty) {
  // Files that do not parse, and hand edits that parse but are not laid out
  // as hives of keys of values.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "{ not json"},
      {"not an object", "[1, 2]"},
      {"nested deeper than the reader takes", std::string(5000, '[') + std::string(5000, ']')},
      {"hive not an object", R"({"HKEY_CURRENT_USER": 3})"},
      {"machine hive not an object", R"({"HKEY_LOCAL_MACHINE": []})"},
      {"key not an object", R"({"HKEY_CURRENT_USER": {"k": 5}})"},
      {"value not an object", R"({"HKEY_CURRENT_USER": {"k": {"v": 7}}})"},
  };
  // Damage in one hive condemns the whole file, so both hives must read as empty in every case.
  for (const auto& [why, text] : cases) {
    SCOPED_TRACE(why);
    // Without a fresh folder, a file set aside in an earlier round could pass for this round's.
    fs::remove_all(m_dir + "/Pellarin");
    fs::create_directories(m_dir + "/Pellarin");
    auto s = Store();
    { std::ofstream(s.Path()) << text; }
    // Has to be in place before the first read, because it is the read that finds the damage and
    // logs it.
    olvo::DebugOutputCapture capture;
    EXPECT_FALSE(s.GetValue(RegHive::CurrentUser, L"k", L"v"));
    EXPECT_FALSE(s.GetValue(RegHive::LocalMachine, L"k", L"v"));
    bool setAside = false;
    for (const auto& e : fs::directory_iterator(m_dir + "/Pellarin")) {
      // rfind from position 0 can match only at the start, which makes this a prefix test; the
      // rest of the name is left open.
      if (e.path().filename().string().rfind("registry.json.corrupt-", 0) == 0) {
        setAside = true;
        std::ifstream in(e.path());
        std::string content((std::istreambuf_iterator<char>(in)), {});
        // The damaged text is kept byte for byte, so what was in it can still be recovered.
        EXPECT_EQ(content, text);
      }
    }
    EXPECT_TRUE(setAside);
    EXPECT_NE(capture.Text().find("damaged"), std::string::npos);
    // With the damaged file out of the way, a write starts a new one that reads back normally.
    ASSERT_TRUE(s.SetValue(L"k", L"v", RegValue::Number(1)));
    EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"v")->dword, 1u);
  }
}

TEST_F(SettingsStoreTest, HandEditedValuesOfOddTypesReadWithoutHarm) {
  struct Case {
    const char* value;
    RegType type;
    uint32_t dword;
    std::wstring text;
  };
  // Integers keep their low 32 bits: -1 becomes 0xFFFFFFFF, and 4294967297, which is 2^32 + 1,
  // becomes 1. A text or 1e300, which no integer type holds, gives 0. A type that is missing or
  // not text reads as a string, and data that is missing or not text gives an empty one.
  const Case cases[] = {
      {R"({"type": "dword", "data": -1})", RegType::Dword, 0xFFFFFFFFu, L""},
      {R"({"type": "dword", "data": 4294967297})", RegType::Dword, 1, L""},
      {R"({"type": "dword", "data": "12"})", RegType::Dword, 0, L""},
      {R"({"type": "dword", "data": 1e300})", RegType::Dword, 0, L""},
      {R"({"type": {}, "data": "x"})", RegType::String, 0, L"x"},
      {R"({"type": "sz", "data": 5})", RegType::String, 0, L""},
      {R"({})", RegType::String, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The folder stays from round to round; opening the stream below truncates the file, so the
    // value w written in the last round is gone.
    fs::create_directories(m_dir + "/Pellarin");
    auto s = Store();
    { std::ofstream(s.Path()) << R"({"HKEY_CURRENT_USER": {"k": {"v": )" << c.value << "}}}"; }
    auto v = s.GetValue(RegHive::CurrentUser, L"k", L"v");
    // Even an empty object counts as a value; only its type and data fall back.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, c.type);
    // Only the field that goes with the type is compared; the table fills the other with 0 or an
    // empty text.
    if (c.type == RegType::Dword) {
      EXPECT_EQ(v->dword, c.dword);
    } else {
      EXPECT_EQ(v->text, c.text);
    }
    // The rest of the file stays usable and writable.
    EXPECT_TRUE(s.SetValue(L"k", L"w", RegValue::Number(2)));
    EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"w")->dword, 2u);
  }
}

TEST_F(SettingsStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kWrites = 40;
  // Two real processes are needed, since a mutex inside one process could make threads pass
  // without the file being guarded at all.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  auto writeMany = [&](const wchar_t* prefix) {
    auto s = Store();
    // The prefix keeps the two sets of names apart, so neither writer replaces a value of the
    // other by design.
    for (int i = 0; i < kWrites; ++i) s.SetValue(L"k", prefix + std::to_wstring(i), RegValue::Number(static_cast<uint32_t>(i)));
  };
  if (child == 0) {
    writeMany(L"child");
    // Leaves without unwinding into the test framework; a normal return would destroy the fixture
    // in the child and remove the folder the parent is still using.
    _exit(0);
  }
  writeMany(L"parent");
  int status = 0;
  // The child must have ended before the values are looked up, or those it had yet to write would
  // seem lost.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  auto s = Store();
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(s.GetValue(RegHive::CurrentUser, L"k", L"child" + std::to_wstring(i))) << i;
    EXPECT_TRUE(s.GetValue(RegHive::CurrentUser, L"k", L"parent" + std::to_wstring(i))) << i;
  }
}

TEST_F(SettingsStoreTest, WriterKilledMidWayLeavesThePreviousFile) {
  auto s = Store();
  ASSERT_TRUE(s.SetValue(L"k", L"kept", RegValue::Text(L"yes")));
  // A writer killed while it holds the lock and has written half a
  // temporary file: the real file must be untouched and the lock released.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ofstream(s.Path() + ".tmp-" + std::to_string(getpid())) << "{\"HKEY_CU";
    // The stream above is a temporary closed at the end of its statement, so the partial text is
    // in the file before the kill, after which no handler or destructor runs.
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"kept")->text, L"yes");
  // The leftover temporary file must not hinder the next writer, nor may its content find its way
  // into the store.
  ASSERT_TRUE(s.SetValue(L"k", L"after", RegValue::Number(2)));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"kept")->text, L"yes");
}

// One reading answers as the two questions asked apart do: keys present,
// present only through a key below them or a held default, absent; values
// stored, empty, held, missing; either hive.
TEST_F(SettingsStoreTest, FindAnswersAsKeyExistsAndGetValueDo) {
  auto s = Store();
  struct Case {
    RegHive hive;
    const wchar_t* key;
    const wchar_t* name;
  } cases[] = {
      {RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"LANGUAGE"},
      {RegHive::CurrentUser, L"software/pellarin/olvo nuvik/", L"Missing"},
      {RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"Region"},
      {RegHive::CurrentUser, L"Software\\Pellarin", L"Anything"},
      {RegHive::CurrentUser, L"Software\\Pell", L"Anything"},
      {RegHive::CurrentUser, L"Software\\Pellarin\\Held", L"Folder"},
      {RegHive::CurrentUser, L"Software\\Nobody", L"Language"},
      {RegHive::LocalMachine, L"Software\\Pellarin\\Olvo Nuvik", L"Language"},
      {RegHive::LocalMachine, L"Software\\Pellarin\\Held", L"Folder"},
  };
  // Compares one Find with the two separate calls over the whole table. It runs again at each
  // stage, so the answers must agree with no file, with stored values, with held defaults and
  // after those are written.
  const auto check = [&](const char* when) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(when) + ": " + olvo::WideToUtf8(c.key) + " " + olvo::WideToUtf8(c.name));
      const SettingsStore::Lookup found = s.Find(c.hive, c.key, c.name);
      const bool exists = s.KeyExists(c.hive, c.key);
      EXPECT_EQ(found.keyExists, exists);
      // For an absent key the expected value is none, so Find may not report a value without its
      // key.
      const auto value = exists ? s.GetValue(c.hive, c.key, c.name) : std::nullopt;
      // A failed ASSERT inside a lambda leaves only the lambda, so the later stages still run.
      ASSERT_EQ(found.value.has_value(), value.has_value());
      if (value) {
        EXPECT_EQ(found.value->type, value->type);
        EXPECT_EQ(found.value->text, value->text);
        EXPECT_EQ(found.value->dword, value->dword);
      }
    }
  };
  check("no file");
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", RegValue::Text(L"ko-KR")));
  // Stored empty on purpose: a default may take the place of an empty text, which the held stage
  // relies on.
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Region", RegValue::Text(L"")));
  check("stored");
  SettingsStore::HoldDefaults();
  ASSERT_TRUE(s.SetDefaultValue(L"Software\\Pellarin\\Olvo Nuvik", L"Region", RegValue::Text(L"KR")));
  ASSERT_TRUE(s.SetDefaultValue(L"Software\\Pellarin\\Held", L"Folder", RegValue::Text(L"/x")));
  check("held");
  // The table shows only that both ways agree; this pins the answer itself, the held KR in front
  // of the stored empty text.
  EXPECT_EQ(s.Find(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"Region").value->text, L"KR");
  // Also ends the holding, which would otherwise carry over to later tests in this process.
  EXPECT_TRUE(SettingsStore::WriteHeldDefaults());
  check("written");
}

TEST_F(SettingsStoreTest, HeldDefaultsAreReadAtOnceAndStoredTogetherNeverOverAValue) {
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  auto s = Store();
  auto read = [&](const wchar_t* name) { return s.GetValue(RegHive::CurrentUser, key, name); };
  // Reads the file directly, because the store answers with held defaults too and could not tell
  // whether they are on disk yet.
  auto fileText = [&] {
    std::ifstream in(s.Path());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Not held: a default is stored at once, but never over a value.
  ASSERT_TRUE(s.SetValue(key, L"Language", RegValue::Text(L"ko-KR")));
  ASSERT_TRUE(s.SetValue(key, L"Region", RegValue::Text(L"")));
  // Reports success although nothing changes: the other spelling finds the stored ko-KR, which
  // stays.
  ASSERT_TRUE(s.SetDefaultValue(key, L"language", RegValue::Text(L"en-US")));
  EXPECT_EQ(read(L"Language")->text, L"ko-KR");

  SettingsStore::HoldDefaults();
  const std::string before = fileText();
  ASSERT_TRUE(s.SetDefaultValue(key, L"Region", RegValue::Text(L"KR")));  // over an empty text
  ASSERT_TRUE(s.SetDefaultValue(key, L"NotifyUpdate", RegValue::Number(1)));
  ASSERT_TRUE(s.SetDefaultValue(key, L"UpdateMode", RegValue::Text(L"A")));
  ASSERT_TRUE(s.SetDefaultValue(L"Software\\Pellarin\\Other", L"Folder", RegValue::Text(L"/x")));
  ASSERT_TRUE(s.SetDefaultValue(key, L"LANGUAGE", RegValue::Text(L"en-US")));
  EXPECT_EQ(fileText(), before);  // nothing written yet
  // This process reads them as stored, in any spelling; what is stored wins.
  EXPECT_EQ(read(L"region")->text, L"KR");
  EXPECT_EQ(read(L"NotifyUpdate")->dword, 1u);
  EXPECT_EQ(read(L"Language")->text, L"ko-KR");
  EXPECT_TRUE(s.KeyExists(RegHive::CurrentUser, L"software\\pellarin\\other"));
  // Held defaults answer for the current user's hive alone.
  EXPECT_FALSE(s.GetValue(RegHive::LocalMachine, key, L"NotifyUpdate"));
  // Another program sets one of them meanwhile: its value stays.
  {
    // Replaces the whole file, so Region is gone from disk and UpdateMode is M there, while this
    // process still holds KR and A for them.
    std::ofstream(s.Path()) << R"({"HKEY_CURRENT_USER": {"Software\\Pellarin\\Olvo Nuvik": {"Language": )"
                            << R"({"type": "sz", "data": "ko-KR"}, "UpdateMode": {"type": "sz", "data": "M"}}}})";
  }
  // M beats the held A, which also shows that the file is read anew after another program changes
  // it.
  EXPECT_EQ(read(L"UpdateMode")->text, L"M");
  // A setting written meanwhile takes the held defaults with it.
  ASSERT_TRUE(s.SetValue(key, L"Version", RegValue::Text(L"4.1")));
  for (const auto& [name, text] : {std::pair<const wchar_t*, const wchar_t*>{L"Region", L"KR"},
                                   {L"UpdateMode", L"M"}, {L"Language", L"ko-KR"}, {L"Version", L"4.1"}}) {
    SCOPED_TRACE(olvo::WideToUtf8(name));
    EXPECT_EQ(SettingsStore(s.Path()).GetValue(RegHive::CurrentUser, key, name)->text, text);
  }
  // Sought in the raw text, as proof that the number and the default under the other key reached
  // the disk with the rest.
  EXPECT_NE(fileText().find("NotifyUpdate"), std::string::npos);
  EXPECT_NE(fileText().find("/x"), std::string::npos);

  // Held again, then written on their own; holding ends there.
  SettingsStore::HoldDefaults();
  ASSERT_TRUE(s.SetDefaultValue(key, L"AutoRun", RegValue::Number(0)));
  EXPECT_EQ(fileText().find("AutoRun"), std::string::npos);
  EXPECT_TRUE(SettingsStore::WriteHeldDefaults());
  EXPECT_NE(fileText().find("AutoRun"), std::string::npos);
  // Holding is over, so this default goes to the file at once.
  ASSERT_TRUE(s.SetDefaultValue(key, L"IsNotifySync", RegValue::Number(0)));
  EXPECT_NE(fileText().find("IsNotifySync"), std::string::npos);
  EXPECT_TRUE(SettingsStore::WriteHeldDefaults());  // none left
}

}  // namespace
