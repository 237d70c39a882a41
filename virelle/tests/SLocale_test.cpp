/*
 * Checks which string table a store picks for a language code or LCID, how it merges that table
 * with US English, and how it looks texts up. Most tests fill a SyntheticTables with made-up
 * documents, hand it to an InspectableLocale, call SetLocale and then compare GetData and the size
 * of the map. The two LanguageLookupTest cases need no texts, since they ask the language table
 * alone. The last test works on the process-wide store and deletes it again, so it leaves no store
 * behind.
 */
#include "virelle/SLocale.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SyntheticTables.h"

using virelle_test::Entries;
using virelle_test::InspectableLocale;
using virelle_test::SyntheticTables;

namespace {

// Every language's table holds one key naming the language, so a test can
// see which table a code chose.
std::shared_ptr<SyntheticTables> TablesNamingTheirLanguage() {
  auto tables = std::make_shared<SyntheticTables>();
  for (const LCIDITEM& row : VirelleLanguageTable()) {
    const std::string code = row.code.ToUtf8();
    // "Language" is in every table, so its text shows which table won. "Only_" plus the code is in
    // a single table, so finding it shows that this table was loaded at all.
    tables->Set(code, Entries{{"Language", code}, {"Only_" + code, "x"}});
  }
  return tables;
}

struct ChoiceCase {
  const wchar_t* code;
  const char* chosen;  // the table whose text wins
};

class LanguageChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoiceTest, FirstRowContainingTheCodeWins) {
  InspectableLocale store(TablesNamingTheirLanguage());
  store.SetLocale(GetParam().code);
  EXPECT_EQ(store.GetData(L"Language"), CString::FromUtf8(GetParam().chosen));
  // English fills in behind every language, and nothing else does.
  const std::string chosen = GetParam().chosen;
  EXPECT_EQ(store.GetData(CString::FromUtf8("Only_" + chosen)), L"x");
  EXPECT_EQ(store.GetData(L"Only_en-US"), L"x");
  // For "de-DE" the map holds Language, Only_de-DE and Only_en-US, which makes 3. For "en-US" the
  // chosen and the fallback table are the same, which leaves 2. Loading one more table would add
  // its own Only_ key and break the count.
  EXPECT_EQ(store.Map().size(), chosen == "en-US" ? 2u : 3u);
}

// A row matches when its code contains the requested text, not the other way round. That is why
// "de-DE.UTF-8", longer than the code it starts with, matches no row and ends at US English.
// Several expectations rest on the order of the rows, so moving a row can change them.
INSTANTIATE_TEST_SUITE_P(
    Codes, LanguageChoiceTest,
    testing::Values(ChoiceCase{L"de-DE", "de-DE"}, ChoiceCase{L"en-US", "en-US"},
                    ChoiceCase{L"en", "en-GB"},           // row 10 comes before row 11
                    ChoiceCase{L"-D", "da-DK"},           // containment, first row
                    ChoiceCase{L"zh", "zh-HK"}, ChoiceCase{L"pt-PT", "pt-PT"},
                    ChoiceCase{L"", "ar-AE"},             // every code contains the empty text
                    ChoiceCase{L"xx-XX", "en-US"},        // no row: US English
                    ChoiceCase{L"DE-de", "en-US"},        // the test is case-sensitive
                    ChoiceCase{L"de-DE.UTF-8", "en-US"}));

TEST(SLocaleTest, ChosenLanguageWinsAndEnglishFillsTheGaps) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"MNU_Add", "Add"}, {"MNU_Size", "Size"}, {"MSG_Track", "Track"}});
  tables->Set("de-DE", Entries{{"MNU_Add", "Hinzufügen"}, {"MNU_Memory", "Speicher"}});
  InspectableLocale store(tables);
  store.SetLocale(L"de-DE");

  EXPECT_EQ(store.GetData(L"MNU_Add"), L"Hinzufügen");
  EXPECT_EQ(store.GetData(L"MNU_Memory"), L"Speicher");
  EXPECT_EQ(store.GetData(L"MNU_Size"), L"Size");
  EXPECT_EQ(store.GetData(L"MSG_Track"), L"Track");
  // Three English keys and two German ones share MNU_Add, so the merged map holds 3 + 2 - 1 = 4.
  EXPECT_EQ(store.Map().size(), 4u);
}

// SetLocale does not clear what the store already holds. After German, the French call can add C
// alone, because A and B are taken. A store that has loaded one language therefore keeps its texts
// for those keys when another is set.
TEST(SLocaleTest, SecondSetLocaleOnlyAddsMissingKeys) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"A", "english"}});
  tables->Set("de-DE", Entries{{"A", "deutsch"}, {"B", "deutsch"}});
  tables->Set("fr-FR", Entries{{"A", "français"}, {"B", "français"}, {"C", "français"}});
  InspectableLocale store(tables);
  store.SetLocale(L"de-DE");
  store.SetLocale(L"fr-FR");

  EXPECT_EQ(store.GetData(L"A"), L"deutsch");
  EXPECT_EQ(store.GetData(L"B"), L"deutsch");
  EXPECT_EQ(store.GetData(L"C"), L"français");
}

struct BrokenCase {
  const char* name;
  // Empty bytes mean that no table is registered for the language, see the test body.
  std::string bytes;  // the chosen language's table
};

class BrokenTableTest : public testing::TestWithParam<BrokenCase> {};

// A table that cannot be parsed adds nothing, not even the entries that stand complete before the
// error. The truncated case shows it: its first entry, A, is whole, yet A must keep the English
// text and C must not appear in the map.
TEST_P(BrokenTableTest, LeavesTheEnglishTexts) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"A", "english"}, {"B", "english b"}});
  // Skipping Set makes FindTable return a default string_view, which is the answer for a language
  // without a table.
  if (!GetParam().bytes.empty()) tables->Set("it-IT", GetParam().bytes);
  InspectableLocale store(tables);
  store.SetLocale(L"it-IT");

  EXPECT_EQ(store.GetData(L"A"), L"english");
  EXPECT_EQ(store.GetData(L"B"), L"english b");
  EXPECT_EQ(store.Map().size(), 2u);
}

std::string Truncated() {
  std::string full = virelle_test::MakeResx(Entries{{"A", "italiano"}, {"C", "italiano"}});
  // The last 20 bytes that MakeResx writes are the closing data line (11 with its indent and line
  // end) and the closing root line (9). The cut leaves both value elements complete, but the
  // second data element and the root stay open. A change to the layout in MakeResx moves this cut.
  return full.substr(0, full.size() - 20);
}

// The function at the end turns the name field into the last part of the test's name. GoogleTest
// needs these to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, BrokenTableTest,
    testing::Values(BrokenCase{"Missing", ""}, BrokenCase{"Truncated", Truncated()},
                    BrokenCase{"NotXml", "this is not a string table"},
                    BrokenCase{"MismatchedTags", "<root><data name=\"A\"><value>x</valeu></data></root>"},
                    BrokenCase{"BadEntity", "<root><data name=\"A\"><value>&bogus;</value></data>"},
                    // Ends in a cut-off UTF-8 sequence: the XML reader must
                    // not step past the end of the table.
                    BrokenCase{"CutOffSequence", "<root><data name=\"A\"><value>x\xf0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two tables are independent: with no English document the Japanese text stays, nothing fills
// in behind it, and the map holds that one key.
TEST(SLocaleTest, MissingEnglishTableLeavesTheChosenLanguageAlone) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("ja-JP", Entries{{"A", "日本語"}});
  InspectableLocale store(tables);
  store.SetLocale(L"ja-JP");
  EXPECT_EQ(store.GetData(L"A"), L"日本語");
  EXPECT_EQ(store.Map().size(), 1u);
}

TEST(SLocaleTest, LcidOutsideTheTableLoadsEnglishOnly) {
  auto tables = TablesNamingTheirLanguage();
  InspectableLocale store(tables);
  store.SetLocale(static_cast<SLocale::tagLCID>(3082));
  EXPECT_EQ(store.GetData(L"Language"), L"en-US");
  // Every row of the language table has a document here, so an empty result means that 3082 has no
  // row. The loader itself does not fall back; the English text above comes from SetLocale.
  EXPECT_TRUE(store.Load(3082).empty());

  InspectableLocale byLcid(tables);
  byLcid.SetLocale(static_cast<SLocale::tagLCID>(1031));
  EXPECT_EQ(byLcid.GetData(L"Language"), L"de-DE");
  EXPECT_EQ(byLcid.GetData(L"Only_en-US"), L"x");
}

// Keys that differ only in case are one key, and the first in document order keeps its text. Three
// entries thus make a map of two, and either spelling finds "first".
TEST(SLocaleTest, DuplicateKeyKeepsItsFirstText) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"MNU_DeviceSetting", "first"}, {"MNU_Other", "o"}, {"MNU_Devicesetting", "second"}});
  InspectableLocale store(tables);
  store.SetLocale(L"en-US");
  EXPECT_EQ(store.GetData(L"MNU_DeviceSetting"), L"first");
  EXPECT_EQ(store.GetData(L"MNU_Devicesetting"), L"first");
  EXPECT_EQ(store.Map().size(), 2u);
}

struct TextCase {
  const char* name;
  std::string stored;   // the text as the table holds it (escaped by the builder)
  std::wstring loaded;  // what the store gives back
};

class StoredTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(StoredTextTest, KeepsTheTextAsStored) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"K", GetParam().stored}});
  InspectableLocale store(tables);
  store.SetLocale(L"en-US");
  // GetData also returns an empty text for an unknown key, so the cases that expect an empty text
  // fix what a caller sees, not whether the key is in the map.
  EXPECT_EQ(store.GetData(L"K"), CString(GetParam().loaded));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredTextTest,
    testing::Values(
        TextCase{"CrLf", "Failed to connect.\r\nTry again.", L"Failed to connect.\r\nTry again."},
        TextCase{"SurroundingBlanks", "  two blanks each side  ", L"  two blanks each side  "},
        TextCase{"InnerRuns", "a    b\t\tc", L"a    b\t\tc"},
        // The XML reader drops a text that is nothing but blanks.
        TextCase{"OnlyBlanks", "   ", L""},
        TextCase{"Markup", "<b> & \"quoted\" </b>", L"<b> & \"quoted\" </b>"},
        TextCase{"NonAscii", "Überprüfen 日本語 العربية", L"Überprüfen 日本語 العربية"},
        TextCase{"Placeholders", "{0} of {1:d} at {2:F2}", L"{0} of {1:d} at {2:F2}"},
        TextCase{"Empty", "", L""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each element tries one rule of the reader. The name attribute is found in any case, while the
// element names data and value must match exactly. Only direct children of the root count, which
// drops Nested. A data element without a value in the right case adds no key, one without a name
// is stored under the empty key, and a value that starts with an element gives an empty text.
TEST(SLocaleTest, ReadsOnlyDataAndValueElements) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
      "  <resheader name=\"version\"><value>2.0</value></resheader>\n"
      "  <data NAME=\"UpperAttribute\"><value>upper</value></data>\n"
      "  <data name=\"  Padded_Key \"><value>padded</value></data>\n"
      "  <Data name=\"WrongCaseElement\"><value>no</value></Data>\n"
      "  <data name=\"WrongCaseValue\"><Value>no</Value></data>\n"
      "  <data name=\"ElementFirst\"><value><b>bold</b></value></data>\n"
      "  <data name=\"Comment\"><comment>c</comment><value>after comment</value></data>\n"
      "  <data><value>no name</value></data>\n"
      "  <group><data name=\"Nested\"><value>no</value></data></group>\n"
      "</root>\n";
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", doc);
  InspectableLocale store(tables);
  store.SetLocale(L"en-US");

  // This compares the raw map, so the keys appear in the form the store keeps them: trimmed and in
  // lower case.
  const SLocale::StringMap expected = {
      {L"upperattribute", L"upper"}, {L"padded_key", L"padded"}, {L"elementfirst", L""},
      {L"comment", L"after comment"}, {L"", L"no name"}};
  EXPECT_EQ(store.Map(), expected);
}

// Blanks at either end, tabs and line breaks included, are ignored, but a blank inside the key
// counts. Keys must match whole, and a null key gives an empty text like an unknown one.
TEST(SLocaleTest, LookupIgnoresCaseAndSurroundingBlanks) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"MSG_Welcome", "Welcome to {0}."}});
  InspectableLocale store(tables);
  store.SetLocale(L"en-US");
  for (const wchar_t* key : {L"MSG_Welcome", L"msg_welcome", L"  MSG_WELCOME\t", L"\r\nmsg_Welcome "}) {
    EXPECT_EQ(store.GetData(key), L"Welcome to {0}.") << key;
  }
  EXPECT_EQ(store.GetData(L"MSG_Welcom"), L"");
  EXPECT_EQ(store.GetData(L"MSG_ Welcome"), L"");
  EXPECT_EQ(store.GetData(nullptr), L"");
}

TEST(SLocaleTest, CopiesHoldTheirOwnTexts) {
  auto tables = std::make_shared<SyntheticTables>();
  tables->Set("en-US", Entries{{"A", "english"}});
  tables->Set("de-DE", Entries{{"B", "deutsch"}});
  InspectableLocale store(tables);
  store.SetLocale(L"en-US");
  // The copy is a plain SLocale. Slicing loses nothing, because InspectableLocale adds no data of
  // its own.
  SLocale copy(store);
  store.SetLocale(L"de-DE");
  EXPECT_EQ(copy.GetData(L"A"), L"english");
  EXPECT_EQ(copy.GetData(L"B"), L"");
  // Assignment brings over the texts loaded since the copy was made; until then the copy must not
  // see B.
  copy = store;
  EXPECT_EQ(copy.GetData(L"B"), L"deutsch");
}

TEST(LanguageLookupTest, GetLcidByCodeAndIndex) {
  SLocale store;
  ASSERT_NE(store.GetLcid(L"en"), nullptr);
  EXPECT_EQ(store.GetLcid(L"en")->code, L"en-GB");
  EXPECT_EQ(store.GetLcid(L"")->code, L"ar-AE");
  // Unlike SetLocale and StrLCIDToLCID, GetLcid has no US English fallback: a text that no code
  // contains gives null, so callers must check before they dereference.
  EXPECT_EQ(store.GetLcid(L"en-us"), nullptr);
  EXPECT_EQ(store.GetLcid(L"xx"), nullptr);

  // Valid indexes run from 0 to 41, and both neighbours of that range give null. Adding or
  // removing a row changes these numbers.
  EXPECT_EQ(store.GetLcid(0)->code, L"ar-AE");
  EXPECT_EQ(store.GetLcid(41)->code, L"et-EE");
  EXPECT_EQ(store.GetLcid(-1), nullptr);
  EXPECT_EQ(store.GetLcid(42), nullptr);
}

// "es" and "ES" land on different rows because the match is case-sensitive: the first fits the
// language part of a code, the second a region part. "en-us" fits no row and gets 1033 as the
// fallback, just as "xx-XX" does.
TEST(LanguageLookupTest, StrLCIDToLCID) {
  const std::pair<const wchar_t*, LCID> cases[] = {
      {L"en", 2057}, {L"en-US", 1033}, {L"", 14337}, {L"xx-XX", 1033},
      {L"pt-PT", 2070}, {L"es", 2058}, {L"ES", 1034}, {L"en-us", 1033}};
  for (const auto& [code, lcid] : cases) EXPECT_EQ(SLocale::StrLCIDToLCID(code), lcid) << code;
}

TEST(ProcessStoreTest, CreatedOnFirstUseAndDeletedByExitLocale) {
  SLocale* first = AfxGetLocale();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AfxGetLocale(), first);
  first->ExitLocale();

  // Any object's ExitLocale deletes the process-wide store, not itself.
  SLocale* second = AfxGetLocale();
  SLocale other;
  other.ExitLocale();
  // The call above has deleted the store that second points to. The pointers are not compared,
  // since a new store may be given the old address.
  SLocale* third = AfxGetLocale();
  EXPECT_EQ(third->GetData(L"MNU_Add"), L"");  // created empty
  third->ExitLocale();
  (void)second;
}

}  // namespace
