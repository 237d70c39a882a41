// Tarnic and Virelle never call each other, yet both parse XML with TinyXML,
// whose white-space switch is one for the whole process: the settings store
// wants texts condensed, the string tables want them as stored. Parsing on
// two threads at once must give each its own reading.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "SyntheticTables.h"
#include "olvo/testing/Files.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/SSetting.h"

namespace {

using virelle_test::Entries;
using virelle_test::InspectableLocale;
using virelle_test::SyntheticTables;

constexpr int kRounds = 300;
constexpr const char* kLoose = "  two \t  words  ";

TEST(WhiteSpaceSwitchTest, SettingsAndStringTablesParsedSideBySideKeepTheirOwnWhiteSpace) {
  olvotest::TempFolder folder;
  const std::string path = folder / "setting.xml";
  ASSERT_TRUE(olvotest::WriteFile(path, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Setting><Race><Text>") +
                                            kLoose + "</Text></Race></Setting>\n"));
  const CString widePath = CString::FromUtf8(path);
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"Text", kLoose}});

  std::atomic<bool> go{false};
  std::atomic<int> condensedWrong{0}, keptWrong{0};
  std::thread settings([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      SSetting store;
      SettingChild* section = store.Load(widePath, 0) == 1 ? store.GetSettingChild(L"Race") : nullptr;
      if (section == nullptr || section->GetValue(L"Text") != L"two words") ++condensedWrong;
    }
  });
  std::thread strings([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      InspectableLocale store(tables);
      store.SetLocale(L"en-US");
      if (store.GetData(L"Text") != CString::FromUtf8(kLoose)) ++keptWrong;
    }
  });
  go = true;
  settings.join();
  strings.join();
  EXPECT_EQ(condensedWrong.load(), 0) << "settings read with their white space kept";
  EXPECT_EQ(keptWrong.load(), 0) << "string tables read with their white space condensed";
}

}  // namespace
