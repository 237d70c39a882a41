// The installed version in the user's settings store: written at start when
// missing or different, left alone when it matches, and what the update
// check then reads as the local version.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "AppTestSupport.h"
#include "app/InstalledVersion.h"
#include "tarnic/EnvironVar.h"

namespace apptest {
namespace {

// Seeds a sandboxed settings store, starts the program or calls RecordInstalledVersion directly,
// and then reads the store back. Whatever was stored before, the built version must be there
// afterwards as a string, and EnvironVar must report the same one. The remaining tests cover the
// version's format, a match that needs no write and a store that cannot be written.
constexpr const wchar_t* kInstalledVersionKey = L"Software\\Pellarin\\Olvo Nuvik";

struct InstalledVersionCase {
  const char* name;
  std::optional<olvo::RegValue> stored;  // nothing stored when empty
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace;
// failures then show the case's name.
void PrintTo(const InstalledVersionCase& c, std::ostream* os) { *os << c.name; }

class InstalledVersionTest : public AppTest, public ::testing::WithParamInterface<InstalledVersionCase> {};

TEST_P(InstalledVersionTest, StartLeavesTheBuiltVersionInTheStore) {
  olvo::SettingsStore store = sandbox.Store();
  // Has to happen before StartApp, which is what replaces the value. The Missing case leaves the
  // store without one.
  if (GetParam().stored) {
    ASSERT_TRUE(store.SetValue(kInstalledVersionKey, L"Version", *GetParam().stored));
  }
  StartApp();
  const auto version = store.GetValue(olvo::RegHive::CurrentUser, kInstalledVersionKey, L"Version");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->type, olvo::RegType::String);
  EXPECT_EQ(version->text, olvoapp::BuiltVersion());
  EXPECT_EQ(EnvironVar::GetLocalVer().GetString(), olvoapp::BuiltVersion()) << "the update check compares this";
}

// Newer is replaced as well: the rule is equality with the built version, not which is higher.
// ANumber also has to change its type.
INSTANTIATE_TEST_SUITE_P(
    Stored, InstalledVersionTest,
    ::testing::Values(InstalledVersionCase{"Missing", std::nullopt},
                      InstalledVersionCase{"Older", olvo::RegValue::Text(L"3.9.0_12")},
                      InstalledVersionCase{"Newer", olvo::RegValue::Text(L"9.9.9")},
                      InstalledVersionCase{"Empty", olvo::RegValue::Text(L"")},
                      InstalledVersionCase{"ANumber", olvo::RegValue::Number(4)}),
    [](const ::testing::TestParamInfo<InstalledVersionCase>& info) { return std::string(info.param.name); });

TEST_F(AppTest, BuiltVersionIsTheProjectsDottedVersion) {
  const std::wstring v = olvoapp::BuiltVersion();
  // regex_match needs the whole text to fit, so a suffix such as the one in 3.9.0_12 would fail.
  EXPECT_TRUE(std::regex_match(std::string(v.begin(), v.end()), std::regex(R"(\d+\.\d+\.\d+)")));
}

TEST_F(AppTest, AMatchingVersionIsNotWrittenAgain) {
  olvo::SettingsStore store = sandbox.Store();
  ASSERT_TRUE(store.SetValue(kInstalledVersionKey, L"Version", olvo::RegValue::Text(olvoapp::BuiltVersion())));
  struct stat before {};
  ASSERT_EQ(stat(store.Path().c_str(), &before), 0);
  ASSERT_TRUE(olvoapp::RecordInstalledVersion());
  struct stat after {};
  ASSERT_EQ(stat(store.Path().c_str(), &after), 0);
  // An unchanged inode shows that no new file took the store's place.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the store file was replaced";
}

TEST_F(AppTest, AStoreThatCannotBeWrittenIsReported) {
  // The store's folder is a file: nothing can be written beneath it.
  const std::string folder = sandbox.ConfigHome() + "/Pellarin";
  std::filesystem::remove_all(folder);
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // call below.
  std::ofstream(folder) << "not a folder";
  EXPECT_FALSE(olvoapp::RecordInstalledVersion());
}

}  // namespace
}  // namespace apptest
