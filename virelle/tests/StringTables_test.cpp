// The string tables built into the library.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "KeyVocabulary.h"
#include "SyntheticTables.h"
#include "olvo/resources.h"
#include "olvo/tinyxml_parse.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

// Names a language in test output.
void PrintTo(const LCIDITEM& row, std::ostream* os) { *os << row.code.ToUtf8(); }

namespace {

using virelle_test::InspectableLocale;

// Key and text in the document's own spelling, without the trimming and lower-casing that the
// store applies to keys.
struct Entry {
  std::string key;
  std::string text;
};

// Reads a table straight from its document, duplicates and order kept.
std::vector<Entry> ReadEntries(const std::string& code, std::string* error) {
  // A caller must find the error text empty before it relies on the result: some problems return
  // no entries, others are noted while reading goes on, and a later message replaces an earlier
  // one.
  const olvo::EmbeddedResource* resource = olvo::FindEmbeddedResource("virelle/" + code + ".resx");
  if (!resource) {
    *error = "no table";
    return {};
  }
  const std::string bytes(resource->Text());
  // Searching backwards from position 0 makes this a test of the first bytes alone.
  if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) *error = "no byte-order mark";
  TiXmlDocument doc;
  olvo::ParseTinyXml(doc, bytes.c_str(), false);
  if (doc.Error()) {
    *error = doc.ErrorDesc();
    return {};
  }
  std::vector<Entry> entries;
  for (const TiXmlElement* data = doc.RootElement()->FirstChildElement("data"); data;
       data = data->NextSiblingElement("data")) {
    if (!data->Attribute("xml:space") || std::string(data->Attribute("xml:space")) != "preserve") {
      *error = "data without xml:space=\"preserve\"";
    }
    const TiXmlElement* value = data->FirstChildElement("value");
    const char* text = value ? value->GetText() : nullptr;
    entries.push_back({data->Attribute("name") ? data->Attribute("name") : "", text ? text : ""});
  }
  return entries;
}

// Collects placeholders with their suffix, so {1} and {1:d} count as different. "{0} of {1:d} at
// {2:F2}" gives three strings.
std::multiset<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{\d+(:d|:F2)?\})");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// Drops the counts, so a translation may name a placeholder more or fewer times than English does,
// as long as it uses the same ones.
std::set<std::string> Distinct(const std::multiset<std::string>& all) { return {all.begin(), all.end()}; }

// True for "a\nb" and false for "a\r\nb". A line feed at the very start counts as bare, and
// testing i == 0 first keeps i - 1 from wrapping round.
bool HasBareLineFeed(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  }
  return false;
}

class StringTableTest : public testing::TestWithParam<LCIDITEM> {};

// Works on the document rather than on a store, because a store would hide repeated keys, the
// order of the entries and any gap that English fills.
TEST_P(StringTableTest, HoldsTheKeysWithEnglishPlaceholders) {
  const std::string code = GetParam().code.ToUtf8();
  std::string error;
  const std::vector<Entry> entries = ReadEntries(code, &error);
  ASSERT_EQ(error, "");

  std::vector<std::string> keys;
  for (const Entry& e : entries) keys.push_back(e.key);
  // Comparing vectors also fixes the order of the keys and how often each one occurs.
  EXPECT_EQ(keys, virelle_test::ExpectedKeys(code));

  std::string englishError;
  std::map<std::string, std::string> english;
  // emplace leaves an existing key alone, so the first text of a repeated key is the one compared,
  // as in the store.
  for (const Entry& e : ReadEntries("en-US", &englishError)) english.emplace(e.key, e.text);
  ASSERT_EQ(englishError, "");

  for (const Entry& e : entries) {
    SCOPED_TRACE(code + " " + e.key);
    // A key that US English lacks gives an empty text here, and the comparisons below then allow
    // no placeholder and no line break.
    const std::string& en = english[e.key];
    EXPECT_FALSE(e.text.empty());
    EXPECT_EQ(e.text.find_first_not_of(" \t\r\n"), 0u) << "leading blank";
    EXPECT_EQ(Distinct(Placeholders(e.text)), Distinct(Placeholders(en)));
    EXPECT_FALSE(HasBareLineFeed(e.text));
    EXPECT_EQ(e.text.find("\r\n") != std::string::npos, en.find("\r\n") != std::string::npos);
    // Texts that the caller cuts apart at a literal backslash-n keep it.
    EXPECT_EQ(e.text.find("\\n") != std::string::npos, en.find("\\n") != std::string::npos);
    // The caller puts the tool's name in place of this marker.
    if (e.key == "MSG_NotAvailableRAZ") {
      EXPECT_NE(e.text.find("ZVQ"), std::string::npos);
    }
  }

  // A translated table may share a few texts with English (product names,
  // "OK", "Album"), never more: a table left in English fails here.
  if (code.rfind("en-", 0) != 0) {
    std::vector<std::string> asEnglish;
    for (const Entry& e : entries) {
      if (e.text == english[e.key]) asEnglish.push_back(e.key);
    }
    // The division rounds down: a table of 158 entries may share at most 15 texts with English.
    EXPECT_LE(asEnglish.size(), entries.size() / 10) << testing::PrintToString(asEnglish);
  }
}

TEST_P(StringTableTest, StoreHoldsTheLanguageAndEnglishForTheRest) {
  const std::string code = GetParam().code.ToUtf8();
  ASSERT_NE(olvo::FindEmbeddedResource("virelle/" + code + ".resx"), nullptr) << "no table for " << code;
  InspectableLocale store;
  store.SetLocale(static_cast<SLocale::tagLCID>(GetParam().lcid));
  // Every language ends with every distinct key of US English.
  EXPECT_EQ(store.Map().size(), 179u);
  const auto own = store.Load(static_cast<LCID>(GetParam().lcid));
  // A translated table brings 158 of the 179 keys, which leaves 21 to US English; en-GB brings 159
  // and leaves 20. A key added to the tables changes these numbers and the 179 in the tests below.
  EXPECT_EQ(own.size(), code == "en-US" ? 179u : code == "en-GB" ? 159u : 158u);
  // Every text of the language's own table must win over the English one.
  for (const auto& [key, text] : own) EXPECT_EQ(store.GetData(key), text) << key;
}

INSTANTIATE_TEST_SUITE_P(Languages, StringTableTest, testing::ValuesIn(VirelleLanguageTable().begin(),
                                                                      VirelleLanguageTable().end()),
                         [](const testing::TestParamInfo<LCIDITEM>& info) {
                           std::string name = info.param.code.ToUtf8();
                           // GoogleTest does not accept a hyphen in a test name, so de-DE becomes
                           // de_DE.
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// The other direction of the suite above: that one asks for a table for every row, this one for a
// row for every table. The whole name must match, so a file with a misspelt code is reported here.
TEST(EmbeddedTablesTest, EveryTableBelongsToALanguage) {
  for (const olvo::EmbeddedResource* r : olvo::EmbeddedResourcesWithPrefix("virelle/")) {
    const std::string name = r->name;
    bool known = false;
    for (const LCIDITEM& row : VirelleLanguageTable()) known = known || name == "virelle/" + row.code.ToUtf8() + ".resx";
    EXPECT_TRUE(known) << name;
  }
}

TEST(EmbeddedTablesTest, UsEnglishTexts) {
  InspectableLocale store;
  store.SetLocale(L"en-US");
  EXPECT_EQ(store.Map().size(), 179u);
  EXPECT_EQ(store.GetData(L"MSG_Welcome"), L"Welcome to {0}.");
  EXPECT_EQ(store.GetData(L"MSG_AddingNewTrackTitle"), L"Adding {0} tracks to {1}...");
  EXPECT_EQ(store.GetData(L"MSG_ConnectingFail"), L"Failed to connect your device.\r\nReconnect USB cable and try again.");
  EXPECT_EQ(store.GetData(L"MSG_FUS_BatteryCheckDescription"),
            L"Unable to update {0} software. Insert both of the earbuds into the charging dock and recharge the "
            L"battery to at least {1}% to update software.");
  // This text uses {1} without {0}. Placeholders are filled by index, so a caller has to pass two
  // arguments for the second to appear.
  EXPECT_EQ(store.GetData(L"MSG_SyncInitial1"),
            L"To play tracks using your {1}, track data from the main earbud needs to be synced with the other "
            L"earbud. Non-music files will not be affected.");
  // The repeated key never wins over the first.
  EXPECT_EQ(store.GetData(L"MNU_Devicesetting"), L"Device settings");
}

TEST(EmbeddedTablesTest, MessageBoxAndDialogKeys) {
  InspectableLocale store;
  store.SetLocale(L"en-US");
  const std::pair<const wchar_t*, const wchar_t*> rows[] = {
      {L"MNU_Abort", L"Abort"},       {L"MNU_Ignore", L"Ignore"},
      {L"MNU_Yes", L"Yes"},           {L"MNU_No", L"No"},
      {L"MNU_Continue", L"Continue"}, {L"MNU_MusicStoreRetry", L"Retry"},
      {L"MNU_SKIPCONVERSION", L"Skip conversion"}, {L"MNU_Help", L"Help"},
      {L"MSG_UpgradeNotice", L"Upgrade notice"},
      // Lookups ignore case: the message box's key finds the table's.
      {L"MNU_Retry", L"Retry"},
  };
  for (const auto& [key, text] : rows) EXPECT_EQ(store.GetData(key), CString(text)) << CString(key).ToUtf8();
}

TEST(EmbeddedTablesTest, GermanGetsEnglishOnlyKeysFromEnglish) {
  InspectableLocale store;
  store.SetLocale(L"de-DE");
  EXPECT_EQ(store.Map().size(), 179u);
  InspectableLocale english;
  english.SetLocale(L"en-US");
  for (const char* key : virelle_test::kUsEnglishOnlyKeys) {
    const CString k = CString::FromUtf8(key);
    EXPECT_EQ(store.GetData(k), english.GetData(k)) << key;
  }
  // A store that had loaded nothing but English would pass everything above; a key with a German
  // text of its own rules that out.
  EXPECT_NE(store.GetData(L"MNU_Tovanta_Cancel"), english.GetData(L"MNU_Tovanta_Cancel"));
}

// Korean texts call the earbuds and the case 기기 throughout, and a filled-in
// name reads as Korean only with a particle after it ("{0}에서", "{0}의") or
// as the first word of a compound ("{0} 이어버드"): a name followed by a verb
// ("{0} 연결할") reads as broken.
TEST(EmbeddedTablesTest, KoreanSaysDeviceOneWayAndJoinsNamesAsKorean) {
  std::string error;
  // Reads the document itself, so that English texts filled in by a store are not held to Korean
  // rules.
  const std::vector<Entry> entries = ReadEntries("ko-KR", &error);
  ASSERT_EQ(error, "");
  // The nouns a bare name may stand before.
  static const std::regex kBareName(R"(\{\d\} (?!이어버드|소프트웨어|데이터|웹 페이지|페이지|이상))");
  // The pattern wants a placeholder, a blank and then none of the listed nouns. "{0}에서" has no
  // blank and passes, "{0} 이어버드" passes by its noun, and "{0} 연결할" is reported.
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.key + " " + e.text);
    EXPECT_EQ(e.text.find("디바이스"), std::string::npos);
    EXPECT_FALSE(std::regex_search(e.text, kBareName));
  }
}

TEST(EmbeddedTablesTest, EnSelectsUkEnglish) {
  InspectableLocale uk;
  uk.SetLocale(L"en");
  InspectableLocale byCode;
  byCode.SetLocale(L"en-GB");
  EXPECT_EQ(uk.Map(), byCode.Map());
  InspectableLocale us;
  us.SetLocale(L"en-US");
  // Without this check the test would also pass if both codes had fallen back to US English.
  EXPECT_NE(uk.Map(), us.Map());
}

TEST(EmbeddedTablesTest, UnknownCodeLoadsUsEnglishOnly) {
  InspectableLocale unknown;
  unknown.SetLocale(L"xx-XX");
  InspectableLocale us;
  us.SetLocale(L"en-US");
  EXPECT_EQ(unknown.Map(), us.Map());
  // Two empty maps would be equal as well, so the size shows that the texts were really loaded.
  EXPECT_EQ(unknown.Map().size(), 179u);
}

}  // namespace
