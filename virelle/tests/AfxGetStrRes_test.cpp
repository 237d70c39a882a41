// Lookups through the process-wide store.
#include "virelle/StrRes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SyntheticTables.h"

namespace {

using virelle_test::Entries;
using virelle_test::SyntheticTables;

// Each test runs against a process-wide store that holds just the four texts set here.
class AfxGetStrResTest : public testing::Test {
 protected:
  void SetUp() override {
    auto tables = std::make_shared<SyntheticTables>();
    tables->Set("en-US", Entries{{"MSG_Welcome", "Welcome to {0}."},
                                 {"MSG_AddingNewTrackTitle", "Adding {0} tracks to {1}..."},
                                 {"MSG_Size", "{0:F2} GB of {1:d} GB"},
                                 {"MSG_Empty", ""}});
    // AfxGetLocale creates its store over the library's own tables, so a second store is filled
    // from the synthetic ones and assigned to it, which replaces both its texts and its provider.
    SLocale store(tables);
    store.SetLocale(L"en-US");
    *AfxGetLocale() = store;
  }
  // SetLocale keeps keys already present, so a store left behind would hide the texts a later test
  // loads.
  void TearDown() override { AfxGetLocale()->ExitLocale(); }
};

TEST_F(AfxGetStrResTest, LooksUpIgnoringCaseAndBlanks) {
  EXPECT_EQ(AfxGetStrRes(L"MSG_Welcome"), L"Welcome to {0}.");
  EXPECT_EQ(AfxGetStrRes(L"  msg_welcome  "), L"Welcome to {0}.");
  EXPECT_EQ(AfxGetStrRes(L"MSG_NoSuchKey"), L"");
}

TEST_F(AfxGetStrResTest, FormatsWithWideStringArguments) {
  const CString product(L"Olvo Nuvik");
  const std::wstring count = L"12";
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Welcome", 1, product), L"Welcome to Olvo Nuvik.");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Welcome", 1, L"Olvo Nuvik"), L"Welcome to Olvo Nuvik.");
  EXPECT_EQ(AfxGetStrResFormat(L"msg_addingnewtracktitle ", 2, count, product), L"Adding 12 tracks to Olvo Nuvik...");
  // The ":F2" suffix formats nothing: "3" stays "3" rather than becoming "3.00".
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Size", 2, L"3", L"16"), L"3 GB of 16 GB");
}

TEST_F(AfxGetStrResTest, CountLimitsWhichPlaceholdersAreFilled) {
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 1, L"5"), L"Adding 5 tracks to {1}...");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 1, L"5", L"Olvo Nuvik"), L"Adding 5 tracks to {1}...");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 0, L"5"), L"Adding {0} tracks to {1}...");
  // A negative count is turned into 0 before the cast to size_t; cast directly it would be huge,
  // be cut to the one argument given, and fill {0}.
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", -1, L"5"), L"Adding {0} tracks to {1}...");
  // A count above the arguments given fills only what there is.
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 5, L"5"), L"Adding 5 tracks to {1}...");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Welcome", 0), L"Welcome to {0}.");
}

TEST_F(AfxGetStrResTest, MissingOrEmptyTextGivesEmpty) {
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_NoSuchKey", 1, L"x"), L"");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Empty", 1, L"x"), L"");
  const wchar_t* none = nullptr;
  // The typed null pointer selects the ArgText overload that makes an empty view of it, so {0}
  // disappears and the blank before the full stop remains.
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Welcome", 1, none), L"Welcome to .");
}

// Uses the built-in tables, without the fixture, and so has to delete the store itself.
TEST(AfxGetStrResBuiltInTest, FillsTheUsEnglishTexts) {
  AfxGetLocale()->SetLocale(L"en-US");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_Welcome", 1, L"Olvo Nuvik"), L"Welcome to Olvo Nuvik.");
  EXPECT_EQ(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 1, L"3"), L"Adding 3 tracks to {1}...");
  AfxGetLocale()->ExitLocale();
}

}  // namespace
