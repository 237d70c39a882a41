#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "olvo/debug_output.h"
#include "olvo/settings_store.h"

namespace fs = std::filesystem;
using olvo::RegHive;
using olvo::RegValue;
using olvo::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/olvo-store-XXXXXX";
    m_dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  SettingsStore Store() { return SettingsStore(m_dir + "/Pellarin/registry.json"); }
  std::string m_dir;
};

TEST_F(SettingsStoreTest, TypedValuesRoundTripWithCaseInsensitiveNames) {
  auto s = Store();
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", RegValue::Text(L"ko-KR")));
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", RegValue::Number(3)));
  ASSERT_TRUE(s.SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Blob", RegValue::Bytes({0, 1, 0xfe})));
  auto text = s.GetValue(RegHive::CurrentUser, L"SOFTWARE\\pellarin\\OLVO NUVIK\\", L"language");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, olvo::RegType::String);
  EXPECT_EQ(text->text, L"ko-KR");
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"software/pellarin/olvo nuvik", L"LOGLEVEL")->dword, 3u);
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"blob")->bytes,
            (std::vector<uint8_t>{0, 1, 0xfe}));
  // Rewriting under another spelling replaces the value, not adds one.
  ASSERT_TRUE(s.SetValue(L"software\\pellarin\\olvo nuvik", L"LANGUAGE", RegValue::Text(L"en-US")));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik", L"Language")->text, L"en-US");
  EXPECT_FALSE(s.GetValue(RegHive::LocalMachine, L"Software\\Pellarin\\Olvo Nuvik", L"Language"));
}

TEST_F(SettingsStoreTest, KeysExistWithTheirChildrenAndDeleteRecursively) {
  auto s = Store();
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin"));
  ASSERT_TRUE(s.CreateKey(L"Software\\Pellarin\\Olvo Nuvik"));
  EXPECT_TRUE(s.KeyExists(RegHive::CurrentUser, L"software\\pellarin"));
  EXPECT_TRUE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik"));
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pell"));  // a prefix is not a parent
  EXPECT_TRUE(s.DeleteKey(L"Software\\Pellarin"));
  EXPECT_FALSE(s.KeyExists(RegHive::CurrentUser, L"Software\\Pellarin\\Olvo Nuvik"));
  EXPECT_FALSE(s.DeleteValue(L"Software\\Pellarin", L"missing"));
}

TEST_F(SettingsStoreTest, CorruptFileIsSetAsideLoggedAndTreatedAsEmpty) {
  auto s = Store();
  fs::create_directories(m_dir + "/Pellarin");
  { std::ofstream(s.Path()) << "{ not json"; }
  olvo::DebugOutputCapture capture;
  EXPECT_FALSE(s.GetValue(RegHive::CurrentUser, L"k", L"v"));
  bool setAside = false;
  for (const auto& e : fs::directory_iterator(m_dir + "/Pellarin")) {
    if (e.path().filename().string().rfind("registry.json.corrupt-", 0) == 0) {
      setAside = true;
      std::ifstream in(e.path());
      std::string content((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(content, "{ not json");
    }
  }
  EXPECT_TRUE(setAside);
  EXPECT_NE(capture.Text().find("damaged"), std::string::npos);
  ASSERT_TRUE(s.SetValue(L"k", L"v", RegValue::Number(1)));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"v")->dword, 1u);
}

TEST_F(SettingsStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kWrites = 40;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  auto writeMany = [&](const wchar_t* prefix) {
    auto s = Store();
    for (int i = 0; i < kWrites; ++i) s.SetValue(L"k", prefix + std::to_wstring(i), RegValue::Number(static_cast<uint32_t>(i)));
  };
  if (child == 0) {
    writeMany(L"child");
    _exit(0);
  }
  writeMany(L"parent");
  int status = 0;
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
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"kept")->text, L"yes");
  ASSERT_TRUE(s.SetValue(L"k", L"after", RegValue::Number(2)));
  EXPECT_EQ(s.GetValue(RegHive::CurrentUser, L"k", L"kept")->text, L"yes");
}

}  // namespace
