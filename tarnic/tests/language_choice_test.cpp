/*
 * Checks how a language is chosen from a fixed table of 42 rows, and how that choice and the
 * region are kept in the user's registry store. One test reads the table directly; the others
 * change locale variables or stored values in the sandbox, call EnvironVar and compare the result.
 * Environment and store are shared by the calls within a test, so their order matters: once a
 * language or non-empty region is stored, a later change of LANG no longer affects what
 * GetLanguage or GetRegion returns.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "olvo/testing/UserSandbox.h"
#include "olvo/utf.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/LanguageTable.h"

namespace {

using olvo::RegHive;
using olvo::RegValue;

constexpr const wchar_t* kKey = L"Software\\Pellarin\\Olvo Nuvik";

class LanguageChoiceTest : public olvotest::EnvSandbox {
 protected:
  // Reads the store without going through EnvironVar, so a test can tell a value that was written
  // from one merely derived again. A missing value gives nullopt, which differs from stored empty
  // text.
  std::optional<std::wstring> StoredText(const wchar_t* name) {
    auto v = Store().GetValue(RegHive::CurrentUser, kKey, name);
    if (!v) return std::nullopt;
    return v->text;
  }
};

TEST(LanguageTable, HoldsTheFortyTwoRowsInOrder) {
  auto table = tarnic::LanguageTable();
  // Fatal on a mismatch, because the fixed indexes below reach up to 41.
  ASSERT_EQ(table.size(), 42u);
  EXPECT_EQ(table[0].lcid, 14337u);
  EXPECT_STREQ(table[0].code, L"ar-AE");
  EXPECT_EQ(table[10].lcid, 1033u);
  EXPECT_STREQ(table[10].code, L"en-US");
  EXPECT_EQ(table[41].lcid, 1061u);
  EXPECT_STREQ(table[41].code, L"et-EE");
  std::set<std::wstring> codes;
  std::set<LCID> ids;
  for (const auto& row : table) {
    std::wstring code = row.code;
    SCOPED_TRACE(::testing::PrintToString(code));
    // The length must hold before positions 0 to 4 are read.
    ASSERT_EQ(code.size(), 5u);
    EXPECT_TRUE(std::iswlower(code[0]) && std::iswlower(code[1]) && code[2] == L'-' && std::iswupper(code[3]) &&
                std::iswupper(code[4]));
    // No bit above the low 16 may be set: 1033 (0x0409) passes, 0x10409 would fail.
    EXPECT_EQ(row.lcid & ~0xFFFFu, 0u) << "a plain language identifier";
    codes.insert(code);
    ids.insert(row.lcid);
  }
  // Sets drop duplicates, so 42 entries in each prove that no code and no identifier occurs twice.
  EXPECT_EQ(codes.size(), 42u);
  EXPECT_EQ(ids.size(), 42u);
}

TEST_F(LanguageChoiceTest, InterfaceLanguageComesFromTheLocaleEnvironment) {
  // A null pointer means the variable is unset, "" that it is set but empty; the cases expect both
  // to be passed over.
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, L"en-US"},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", L"de-DE"},
      {nullptr, nullptr, nullptr, "es_ES", L"es-ES"},
      {nullptr, nullptr, nullptr, "de_CH.UTF-8", L"en-US"},  // no match by language alone
      {nullptr, nullptr, nullptr, "de", L"en-US"},
      {nullptr, nullptr, nullptr, "C", L"en-US"},
      {nullptr, nullptr, nullptr, "C.UTF-8", L"en-US"},
      {nullptr, nullptr, nullptr, "POSIX", L"en-US"},
      {nullptr, nullptr, nullptr, "uk_UA.UTF-8@euro", L"uk-UA"},
      {nullptr, nullptr, nullptr, "zh_TW.Big5", L"zh-TW"},
      {nullptr, nullptr, nullptr, "sr_RS@latin", L"en-US"},
      {nullptr, nullptr, nullptr, "no_NO.UTF-8", L"nb-NO"},
      {nullptr, nullptr, nullptr, "iw_IL", L"he-IL"},
      {nullptr, nullptr, nullptr, "in_ID", L"id-ID"},
      {nullptr, nullptr, nullptr, "en_us", L"en-US"},
      {nullptr, nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", L"ja-JP"},
      {nullptr, "ko_KR.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", L"ko-KR"},
      {"pt_BR:pt", "ko_KR.UTF-8", nullptr, "de_DE.UTF-8", L"pt-BR"},
      {"", nullptr, nullptr, "sv_SE.UTF-8", L"sv-SE"},
      {":fr_FR", nullptr, nullptr, "sv_SE.UTF-8", L"fr-FR"},  // an empty entry is skipped
      // Entries naming no row are passed over, in order, then the locale.
      {"de_CH:es_ES:de_DE", nullptr, nullptr, "sv_SE.UTF-8", L"es-ES"},
      {"de:en", nullptr, nullptr, "de_DE.UTF-8", L"de-DE"},
      {"de", nullptr, nullptr, "C.UTF-8", L"en-US"},
      {"xx_YY", nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", L"ja-JP"},
      {nullptr, "", "", "fi_FI.UTF-8", L"fi-FI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "-") + " LC_ALL=" + (c.lcAll ? c.lcAll : "-") +
                 " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
    const std::pair<const char*, const char*> vars[] = {
        {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
    // Null cells must be unset explicitly, or a value from the previous case would still take
    // part.
    for (const auto& [name, value] : vars) {
      if (value) {
        SetEnv(name, value);
      } else {
        UnsetEnv(name);
      }
    }
    EXPECT_EQ(EnvironVar::GetLanguageString(), c.expected);
  }
}

TEST_F(LanguageChoiceTest, EveryRowIsReachableFromItsLocaleName) {
  for (const auto& row : tarnic::LanguageTable()) {
    std::string locale = olvo::WideToUtf8(row.code);
    // Index 2 is the hyphen of the five-character code: ar-AE becomes ar_AE.UTF-8.
    locale[2] = '_';
    SetEnv("LANG", locale + ".UTF-8");
    EXPECT_EQ(EnvironVar::GetLanguageString(), row.code);
  }
}

TEST_F(LanguageChoiceTest, WithoutTheProductKeyTheDerivedLanguageIsStored) {
  SetEnv("LANG", "ja_JP.UTF-8");
  // Has to come before the first GetLanguage, which writes the value and with it the key.
  EXPECT_FALSE(Store().KeyExists(RegHive::CurrentUser, kKey));
  EXPECT_EQ(EnvironVar::GetLanguage(), L"ja-JP");
  EXPECT_EQ(StoredText(L"Language"), L"ja-JP");

  // Kept from then on, whatever the environment says later.
  SetEnv("LANG", "de_DE.UTF-8");
  EXPECT_EQ(EnvironVar::GetLanguage(), L"ja-JP");
  EXPECT_EQ(EnvironVar::GetLanguagLCID(), 1041u);
}

TEST_F(LanguageChoiceTest, StoredLanguageIsUsedAsStoredAndMatchedExactly) {
  struct Case {
    const wchar_t* stored;
    LCID lcid;
  };
  const Case cases[] = {
      {L"en-US", 1033}, {L"en-us", 1033}, {L"ko-KR", 1042}, {L"es-MX", 2058}, {L"xx-YY", 1033}, {L"en", 1033},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.stored)));
    // Overwrites the previous case's value, so both getters must read the store anew on each call.
    Store().SetValue(kKey, L"Language", RegValue::Text(c.stored));
    // Text without a row still comes back unchanged: xx-YY stays xx-YY, while its identifier falls
    // back to 1033, that of en-US.
    EXPECT_EQ(EnvironVar::GetLanguage(), c.stored);
    EXPECT_EQ(EnvironVar::GetLanguagLCID(), c.lcid);
  }
}

TEST_F(LanguageChoiceTest, RegionIsTheCountryOfTheInterfaceLanguage) {
  SetEnv("LANG", "en_GB.UTF-8");
  Store().SetValue(kKey, L"Language", RegValue::Text(L"ja-JP"));
  EXPECT_EQ(EnvironVar::GetRegion(), L"GB") << "from the interface language, not the stored one";
  EXPECT_EQ(StoredText(L"Region"), L"GB");
  SetEnv("LANG", "fr_CA.UTF-8");
  // Deriving again would give CA; GB shows that the stored region wins.
  EXPECT_EQ(EnvironVar::GetRegion(), L"GB");

  // Empty stored text counts as no region, so it is derived again: C gives en-US, hence US.
  Store().SetValue(kKey, L"Region", RegValue::Text(L""));
  SetEnv("LANG", "C");
  EXPECT_EQ(EnvironVar::GetRegion(), L"US");
  EnvironVar::SetRegion(L"KR");
  EXPECT_EQ(EnvironVar::GetRegion(), L"KR");
}

}  // namespace
