// The test support every module's tests stand on: a failure here would let
// other suites pass on an empty path, leak a folder or an environment
// change into the next case, or give cases names that change between
// builds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "olvo/testing/Files.h"
#include "olvo/testing/Printers.h"
#include "olvo/testing/ScopedEnv.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"

namespace fs = std::filesystem;

namespace {

// Copies the text, since a later change to the environment may invalidate getenv's pointer, and
// keeps an unset name apart from an empty value.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TempFolderTest, IsMadeUnderTmpdirAndNamedByItsTag) {
  // Made before TMPDIR is changed, so that the second folder can be placed inside it.
  olvotest::TempFolder outer;
  std::string inner;
  {
    olvotest::ScopedEnv tmpdir("TMPDIR", outer.Path());
    olvotest::TempFolder folder("olvo-tagged");
    // Copied out of the block so that the path can be checked after the folder object is gone.
    inner = folder.Path();
    EXPECT_EQ(fs::path(inner).parent_path(), fs::path(outer.Path()));
    EXPECT_EQ(fs::path(inner).filename().string().rfind("olvo-tagged-", 0), 0u) << inner;
    EXPECT_TRUE(fs::is_directory(inner));
    EXPECT_EQ(folder / "a/b.txt", inner + "/a/b.txt");
  }
  EXPECT_FALSE(fs::exists(inner)) << "removed when it goes";
}

TEST(TempFolderTest, AFolderThatCannotBeMadeFailsLoudly) {
  olvotest::TempFolder outer;
  ASSERT_TRUE(olvotest::WriteFile(outer / "plain-file", "x"));
  // Creation fails for two different reasons here: one parent does not exist, the other is a plain
  // file.
  for (const std::string& tmpdir : {outer / "missing", outer / "plain-file"}) {
    olvotest::ScopedEnv env("TMPDIR", tmpdir);
    EXPECT_THROW(olvotest::TempFolder folder, std::runtime_error) << tmpdir;
  }
}

// A test that takes rights away and fails before giving them back must not
// leave its folder behind; a link out of the folder is not followed.
TEST(TempFolderTest, RemovalGivesRightsBackAndNeverFollowsLinks) {
  olvotest::TempFolder outside;
  ASSERT_TRUE(olvotest::WriteFile(outside / "kept/file", "x"));
  // The unusual mode serves as a marker: if removal followed the link and gave rights back there,
  // 0500 would no longer be found below.
  ASSERT_EQ(::chmod((outside / "kept").c_str(), 0500), 0);
  std::string path;
  {
    olvotest::TempFolder folder;
    path = folder.Path();
    ASSERT_TRUE(olvotest::WriteFile(folder / "a/b/c/file", "data"));
    fs::create_directory_symlink(outside / "kept", folder / "a/link");
    // Rights are taken from the innermost folder outwards, because an ordinary user cannot reach
    // a/b/c once a or a/b has lost its search right.
    ASSERT_EQ(::chmod((folder / "a/b/c").c_str(), 0), 0);
    ASSERT_EQ(::chmod((folder / "a/b").c_str(), 0), 0);
    // The folder can still be listed, but an ordinary user can remove nothing from it, the link
    // included, until the write right is back.
    ASSERT_EQ(::chmod((folder / "a").c_str(), 0500), 0);
  }
  EXPECT_FALSE(fs::exists(path));
  struct stat st {};
  ASSERT_EQ(::stat((outside / "kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u) << "the link's target keeps its rights";
  EXPECT_TRUE(fs::exists(outside / "kept/file"));
  ::chmod((outside / "kept").c_str(), 0700);
}

TEST(ScopedEnvTest, EveryChangeIsUndoneLatestFirst) {
  ::unsetenv("OLVO_TEST_ABSENT");
  ::setenv("OLVO_TEST_PRESENT", "before", 1);
  {
    olvotest::ScopedEnv env("OLVO_TEST_ABSENT", "one");
    // A second change to the same name tests the order of undoing: latest first goes back to "one"
    // and then to unset, while the other order would end with "one" left behind.
    env.Set("OLVO_TEST_ABSENT", "two");
    env.Unset("OLVO_TEST_PRESENT");
    env.Set("OLVO_TEST_PRESENT", std::string("after"));
    EXPECT_EQ(Env("OLVO_TEST_ABSENT"), "two");
    EXPECT_EQ(Env("OLVO_TEST_PRESENT"), "after");
  }
  EXPECT_EQ(Env("OLVO_TEST_ABSENT"), std::nullopt);
  EXPECT_EQ(Env("OLVO_TEST_PRESENT"), "before");
  ::unsetenv("OLVO_TEST_PRESENT");
}

TEST(UserSandboxTest, PointsTheUsersFoldersInsideAndPutsThemBack) {
  const auto home = Env("HOME");
  const auto config = Env("XDG_CONFIG_HOME");
  // Gives the sandbox a known LANG to clear and put back, whatever the surrounding environment
  // has.
  olvotest::ScopedEnv lang("LANG", "de_DE.UTF-8");
  std::string root;
  {
    olvotest::UserSandbox sandbox;
    root = sandbox.Root();
    EXPECT_EQ(Env("HOME"), sandbox.Home());
    EXPECT_TRUE(fs::is_directory(sandbox.Home()));
    EXPECT_EQ(Env("XDG_CONFIG_HOME"), sandbox.ConfigHome());
    EXPECT_EQ(Env("XDG_CACHE_HOME"), sandbox.CacheHome());
    EXPECT_EQ(Env("XDG_DATA_HOME"), sandbox.DataHome());
    EXPECT_EQ(Env("LANG"), std::nullopt);
    EXPECT_EQ(sandbox.Store().Path(), sandbox.ConfigHome() + "/Pellarin/registry.json");
    // Store follows the variable as it stands at the call, so the next store writes under the new
    // folder. It is a second change to this name, and leaving the block must still bring back the
    // value from before the sandbox.
    sandbox.SetEnv("XDG_CONFIG_HOME", sandbox.Root() + "/other");
    EXPECT_TRUE(sandbox.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", olvo::RegValue::Number(1)));
    EXPECT_TRUE(fs::exists(sandbox.Root() + "/other/Pellarin/registry.json"));
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(Env("HOME"), home);
  EXPECT_EQ(Env("XDG_CONFIG_HOME"), config);
  EXPECT_EQ(Env("LANG"), "de_DE.UTF-8");
}

TEST(PrintersTest, CStringsShowTheirTextWithControlsEscaped) {
  // The text is shown as a source literal, with the L prefix for wide strings; letters beyond
  // ASCII stay readable.
  EXPECT_EQ(::testing::PrintToString(CString(L"Grüße")), "L\"Grüße\"");
  EXPECT_EQ(::testing::PrintToString(CString(L"a\"b\\c\r\n\x01")), "L\"a\\\"b\\\\c\\r\\n\\x01\"");
  EXPECT_EQ(::testing::PrintToString(CStringA("x\ty")), "\"x\\ty\"");
}

TEST(PrintersTest, NameParts) {
  struct Case {
    const char* text;
    const char* name;
  };
  // A run of characters that cannot stand in a name becomes one underscore, and none is left at
  // either end. The hyphen in "curve -4" marks a negative number and is spelled out, while the one
  // in "3-2" stands between digits and only separates, giving 3_2. Text with nothing usable in it
  // becomes "empty", so that a name is never blank.
  const Case cases[] = {
      {"scale 2.0, room around", "scale_2_0_room_around"},
      {"  leading and trailing  ", "leading_and_trailing"},
      {"L\"de-DE\" -> \"de-DE\"", "L_de_DE_de_DE"},
      {"curve -4 at -0.5, 3-2", "curve_minus_4_at_minus_0_5_3_2"},  // a minus, not a dash
      {"Grüße", "Gr_e"},  // bytes beyond ASCII are not name characters
      {"", "empty"},
      {"--", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(olvotest::NamePart(c.text), c.name) << c.text;
}

}  // namespace
