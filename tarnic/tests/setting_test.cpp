/*
 * Exercises SSetting, a store of named SettingChild sections that hold text values by key,
 * together with its XML file: loading, filling in defaults, setting damaged files aside and
 * saving. Load hands the store its path and merges file and defaults into whatever it already
 * holds, so Save depends on an earlier Load. AfxGetSetting gives one process-wide store, which the
 * convenience calls use whatever object they are called on. The other tests mostly build their own
 * SSetting, and the fixture drops the shared one after each test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "deep_xml.h"
#include "olvo/file_safety.h"
#include "olvo/debug_output.h"
#include "olvo/resources.h"
#include "olvo/settings_store.h"
#include "olvo/testing/Files.h"
#include "tarnic/Log.h"
#include "tarnic/SSetting.h"
#include "tarnic/testing/LogSandbox.h"

namespace fs = std::filesystem;

namespace {

using olvotest::ReadFile;
using olvotest::WriteFile;

// Matches by prefix only, because the rest of the name is chosen when the file is set aside.
// Callers take the full name from the result.
std::vector<fs::path> AsideFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("setting.xml.corrupt-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

// A fresh user folder per test, failure lines admitted to the captured log.
class SettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_root / "Pellarin" / "Olvo Nuvik";
    m_file = m_dir / "setting.xml";
    // Only the folder is made. A test that writes no file therefore starts in the first-run state.
    fs::create_directories(m_dir);
  }
  // Load keeps values the store already holds, so sections left in the shared store would hide
  // what the next test puts in its file.
  void TearDown() override { AfxGetSetting()->ExitSetting(); }
  CString FilePath() const { return CString::FromUtf8(m_file.string()); }

  // Must be declared before m_root, whose initializer calls it; members are initialized in the
  // order of declaration.
  tarnic_test::LogSandbox m_sandbox;
  const fs::path m_root = m_sandbox.ConfigHome();
  fs::path m_dir, m_file;
  olvo::DebugOutputCapture m_log;
};

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// " a0='' a1='' ..." with `count` distinct names.
std::string AttributeFlood(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=''";
  return out;
}

// The body goes in unescaped, so cases can pass broken markup on purpose as well as valid
// sections.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Setting>\r\n" + body + "</Setting>\r\n";
}

TEST_F(SettingTest, MissingFileIsCreatedFromTheBuiltInDocument) {
  SSetting* store = AfxGetSetting();
  ASSERT_EQ(store->Load(FilePath(), 0), 1);
  const auto* builtIn = olvo::FindEmbeddedResource("tarnic/setting_default.xml");
  ASSERT_NE(builtIn, nullptr);
  // The new file is a byte-for-byte copy of the built-in text and not a document written out again
  // by the store.
  EXPECT_EQ(ReadFile(m_file), std::string(builtIn->Text()));
  EXPECT_NE(std::string(builtIn->Text()).find("\r\n"), std::string::npos) << "built-in documents keep CR LF";

  int sections = 0;
  // The store itself keeps the position of the walk, so only one walk can be under way at a time.
  for (SettingChild* s = store->GetFirstPosition(); s; s = store->GetNext()) ++sections;
  EXPECT_EQ(sections, 15);
  ASSERT_NE(store->GetSettingChild(L"Update"), nullptr);
  EXPECT_EQ(store->GetSettingChild(L"Update")->GetValue(L"LastVersion"), L"0");
  EXPECT_EQ(store->GetSettingChild(L"PCPhotoPlugin")->GetValue(L"SliderValue"), L"50");
  // GetValue also answers with an empty text for a missing key, so IsFind is needed to show that
  // this key exists and is empty.
  EXPECT_TRUE(store->GetSettingChild(L"RestoreView")->IsFind(L"RecentlyOpenFolder"));
  EXPECT_EQ(store->GetSettingChild(L"RestoreView")->GetValue(L"RecentlyOpenFolder"), L"");
}

TEST_F(SettingTest, SecondDocumentIsChosenByTheFlag) {
  SSetting* store = AfxGetSetting();
  ASSERT_EQ(store->Load(FilePath(), 1), 1);
  // Update belongs to the first document only, so its absence shows that the two sets of defaults
  // are not mixed.
  EXPECT_EQ(store->GetSettingChild(L"Update"), nullptr);
  ASSERT_NE(store->GetSettingChild(L"SYNC"), nullptr);
  EXPECT_EQ(store->GetSettingChild(L"SYNC")->Values().size(), 16u);
  EXPECT_EQ(store->GetSettingChild(L"BnR")->GetValue(L"BackupSettingTable"), L"-1");
}

struct Expect {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* value;  // null: the key (or, with a null key, the section) is absent
};

// The list names only the entries that matter to a case; further defaults may be present without
// failing it.
struct LoadCase {
  const char* why;
  std::string file;
  std::vector<Expect> expect;
};

TEST_F(SettingTest, LoadReadsTheFileAndAddsMissingDefaults) {
  // Defaults are merged key by key: in the first case MusicPlayer keeps its 80 for VolumeValue and
  // still gains ShuffleType. Repeats inside the file are not merged: the second Custom section is
  // dropped whole, so its key B is absent although the first section has no B.
  const LoadCase cases[] = {
      {"section Update missing: added with its four defaults",
       Doc("\t<MusicPlayer>\r\n\t\t<VolumeValue>80</VolumeValue>\r\n\t</MusicPlayer>\r\n"),
       {{L"Update", L"ReCheck", L"0"}, {L"Update", L"LastVersion", L"0"}, {L"Update", L"NoticeTimestamp", L"0"},
        {L"Update", L"NoticeReCheck", L"0"}, {L"MusicPlayer", L"VolumeValue", L"80"},
        {L"MusicPlayer", L"ShuffleType", L"1"}}},
      {"Update holding only LastVersion: the other keys are added, LastVersion kept",
       Doc("<Update><LastVersion>4.2.1</LastVersion></Update>"),
       {{L"Update", L"LastVersion", L"4.2.1"}, {L"Update", L"ReCheck", L"0"}, {L"Update", L"NoticeTimestamp", L"0"},
        {L"Update", L"NoticeReCheck", L"0"}}},
      {"a section and a key the defaults lack stay",
       Doc("<Custom><Colour>blue</Colour></Custom><Update><Extra>x</Extra></Update>"),
       {{L"Custom", L"Colour", L"blue"}, {L"Update", L"Extra", L"x"}, {L"Update", L"ReCheck", L"0"}}},
      {"repeated section and repeated key keep the first",
       Doc("<Custom><A>1</A><A>2</A></Custom><Custom><A>3</A><B>4</B></Custom>"),
       {{L"Custom", L"A", L"1"}, {L"Custom", L"B", nullptr}}},
      {"a section element without child elements is ignored",
       Doc("<Lonely>just text</Lonely><Empty/>"), {{L"Lonely", nullptr, nullptr}, {L"Empty", nullptr, nullptr}}},
      {"white space in texts is condensed, empty elements give empty values",
       Doc("<Custom><A>  two   words \r\n here </A><B/><C></C><D><E>inner</E></D></Custom>"),
       {{L"Custom", L"A", L"two words here"}, {L"Custom", L"B", L""}, {L"Custom", L"C", L""},
        {L"Custom", L"D", L""}}},
      {"names and values are UTF-8", Doc("<Custom><Künstler>Sigur Rós · 東京</Künstler></Custom>"),
       {{L"Custom", L"Künstler", L"Sigur Rós · 東京"}}},
      {"escaped characters are read back",
       Doc("<Custom><A>a &lt;b&gt; &amp; &quot;c&quot;</A></Custom>"), {{L"Custom", L"A", L"a <b> & \"c\""}}},
      {"a root of another name is read the same way", "<Other><Custom><A>1</A></Custom></Other>",
       {{L"Custom", L"A", L"1"}, {L"Update", L"ReCheck", L"0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new store for each case, because Load would keep the values of the case before.
    SSetting store;
    WriteFile(m_file, c.file);
    ASSERT_EQ(store.Load(FilePath(), 0), 1);
    for (const auto& e : c.expect) {
      SettingChild* section = store.GetSettingChild(e.section);
      if (!e.key) {
        EXPECT_EQ(section, nullptr) << CString(e.section);
        continue;
      }
      ASSERT_NE(section, nullptr) << CString(e.section);
      // Checks presence apart from the value, since an absent key and an empty one read the same.
      EXPECT_EQ(section->IsFind(e.key), e.value ? TRUE : FALSE) << CString(e.key);
      if (e.value) {
        EXPECT_EQ(section->GetValue(e.key), e.value) << CString(e.key);
      }
    }
    // Load itself never writes the file back.
    EXPECT_EQ(ReadFile(m_file), c.file);
    EXPECT_TRUE(AsideFiles(m_dir).empty());
  }
}

// Fixes the order of precedence: what the store holds wins over the file, and the file wins over
// the defaults. Loading again therefore does not refresh values that are already there.
TEST_F(SettingTest, SecondLoadAddsBesideWhatTheStoreHolds) {
  SSetting store;
  SettingChild mine;
  mine.Add(L"Key", L"mine");
  store.Add(L"Custom", mine);
  WriteFile(m_file, Doc("<Custom><Key>file</Key></Custom><Other><K>v</K></Other>"));
  ASSERT_EQ(store.Load(FilePath(), 0), 1);
  EXPECT_EQ(store.GetSettingChild(L"Custom")->GetValue(L"Key"), L"mine");
  EXPECT_EQ(store.GetSettingChild(L"Other")->GetValue(L"K"), L"v");
}

TEST_F(SettingTest, DamagedFileIsSetAsideAndDefaultsAreUsed) {
  struct Damaged {
    std::string why;
    std::string bytes;
  };
  // The cut at 60 bytes falls right after the "<" of LastVersion: the declaration and root line
  // take 51 bytes and the Update tag 8 more. The garbage case passes its length of 5, because its
  // leading zero byte would otherwise end the string at once.
  std::vector<Damaged> cases = {
      {"not well-formed", Doc("<Update><LastVersion>9</Update>")},
      {"cut short by a crash", Doc("<Update><LastVersion>9</LastVersion></Update>").substr(0, 60)},
      {"empty", ""},
      {"binary garbage", std::string("\x00\xff\xfe<\x01", 5)},
      // Deep enough to overflow the reader's stack were it parsed.
      {"nested 100,000 levels", Doc(Repeat("<a>", 100000))},
      // Each attribute is compared with every earlier one: minutes of work.
      {"100,000 attributes on one element", Doc("<Update" + AttributeFlood(100000) + "/>")},
  };
  // Repeats the deep nesting behind other kinds of node, so a depth check cannot be misled by what
  // comes before the nested elements.
  for (const auto& deep : tarnic_test::DeepBehindEachNode()) {
    cases.push_back({std::string("nested a million levels behind a ") + deep.node,
                     Doc("<Update>" + deep.opening + tarnic_test::OpenElements(1000000))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Files set aside by the previous case would spoil the count of one below.
    for (const auto& p : AsideFiles(m_dir)) fs::remove(p);
    WriteFile(m_file, c.bytes);
    m_log.Clear();
    SSetting store;
    // A result of 0 reports the damaged file, but the store is still usable: it has its defaults
    // and its path.
    EXPECT_EQ(store.Load(FilePath(), 0), 0);

    // The user's bytes survive under another name, and the log says where.
    auto aside = AsideFiles(m_dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), c.bytes);
    EXPECT_NE(m_log.Text().find("set aside as"), std::string::npos) << m_log.Text();
    EXPECT_NE(m_log.Text().find(aside[0].filename().string()), std::string::npos);

    // The store holds the defaults, so the program behaves as on a first run.
    ASSERT_NE(store.GetSettingChild(L"Update"), nullptr);
    EXPECT_EQ(store.GetSettingChild(L"Update")->GetValue(L"ReCheck"), L"0");
    EXPECT_EQ(store.GetSettingChild(L"MusicPlayer")->GetValue(L"VolumeValue"), L"50");

    // Saving writes a fresh file and leaves the damaged one alone.
    EXPECT_EQ(store.Save(), 1);
    EXPECT_EQ(ReadFile(aside[0]), c.bytes);
    SSetting reread;
    EXPECT_EQ(reread.Load(FilePath(), 0), 1);
    EXPECT_EQ(reread.GetSettingChild(L"Update")->GetValue(L"ReCheck"), L"0");
  }
}

TEST_F(SettingTest, SaveWritesSortedSectionsAndKeysAndReadsBack) {
  SSetting store;
  // Sections and keys are given out of order, Update before Custom and b before a, so a writer
  // that kept the order of the file would fail.
  WriteFile(m_file, Doc("<Update><LastVersion>1.0</LastVersion></Update><Zeta><b>2</b><a>1</a></Zeta>"
                         "<Custom><Text>a &lt;b&gt; &amp; \"c\"</Text><Name>Ünïcødé</Name><Empty/></Custom>"));
  ASSERT_EQ(store.Load(FilePath(), 0), 1);
  ASSERT_EQ(store.Save(), 1);
  const std::string saved = ReadFile(m_file);
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"", 0), 0u) << saved;
  // These positions are compared in alphabetical order of the section names. The first two
  // sections come from the defaults, so added defaults must be sorted in with the file's own.
  const size_t contact = saved.find("<ContactPlugin>");
  const size_t devMusic = saved.find("<DEVMusicPlugin>");
  const size_t update = saved.find("<Update>");
  const size_t zeta = saved.find("<Zeta>");
  ASSERT_NE(contact, std::string::npos);
  EXPECT_LT(contact, devMusic);
  EXPECT_LT(devMusic, update);
  EXPECT_LT(update, zeta);
  EXPECT_LT(saved.find("<a>"), saved.find("<b>"));
  EXPECT_LT(saved.find("<LastVersion>"), saved.find("<NoticeReCheck>"));

  SSetting reread;
  ASSERT_EQ(reread.Load(FilePath(), 0), 1);
  int sections = 0;
  for (SettingChild* s = reread.GetFirstPosition(); s; s = reread.GetNext()) ++sections;
  // The 15 default sections plus Zeta and Custom; Update is already one of the 15.
  EXPECT_EQ(sections, 17);
  EXPECT_EQ(reread.GetSettingChild(L"Update")->GetValue(L"LastVersion"), L"1.0");
  EXPECT_EQ(reread.GetSettingChild(L"Custom")->GetValue(L"Text"), L"a <b> & \"c\"");
  EXPECT_EQ(reread.GetSettingChild(L"Custom")->GetValue(L"Name"), L"Ünïcødé");
  // An empty value has to be written as an element too, or the key would be lost on the next load.
  EXPECT_TRUE(reread.GetSettingChild(L"Custom")->IsFind(L"Empty"));
  EXPECT_EQ(reread.GetSettingChild(L"Zeta")->GetValue(L"a"), L"1");
}

TEST_F(SettingTest, SaveWithoutLoadOrIntoAnUnwritablePlaceFails) {
  // Without a Load this store has no path to write to.
  SSetting never;
  EXPECT_EQ(never.Save(), 0);

  SSetting store;
  // A plain file stands where the parent folder should be, so the default file cannot be created
  // and both calls fail.
  const fs::path blocker = m_root / "not-a-folder";
  WriteFile(blocker, "x");
  EXPECT_EQ(store.Load(CString::FromUtf8((blocker / "setting.xml").string()), 0), 0);
  EXPECT_EQ(store.Save(), 0);
  EXPECT_EQ(ReadFile(blocker), "x");
}

// A save killed before its rename leaves the previous file complete.
TEST_F(SettingTest, SaveKilledMidwayLeavesTheOldFileValid) {
  // Loads and saves first so that the file holds a known complete version, 1.1, for the killed
  // save to threaten.
  ASSERT_EQ(AfxGetSetting()->Load(FilePath(), 0), 1);
  ASSERT_TRUE(AfxGetSetting()->GetSettingChild(L"Update")->Update(L"LastVersion", L"1.1"));
  ASSERT_EQ(AfxGetSetting()->Save(), 1);
  const std::string before = ReadFile(m_file);

  // The child inherits the loaded store. It leaves only through _exit, so the rest of the test and
  // any exit handlers run in the parent alone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The code 42 marks a stop inside the write. If the hook were not reached, the child would end
    // with 0 and the status check below would fail.
    olvo::filesafety::SetWriteInterruptionForTesting([] { _exit(42); });
    // UpdateSettingValue saves by itself after changing the value, and that save is the one
    // interrupted.
    AfxGetSetting()->UpdateSettingValue(L"Update", L"LastVersion", CString(L"2.2"));
    _exit(0);  // not reached when the interruption fires
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  // With WNOHANG the call returns 0 while the child still runs, so the loop can give up after 20
  // seconds. A blocking wait would hang the whole run along with a stuck child.
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    // The killed child still has to be waited for, or it would remain as a zombie.
    waitpid(child, &status, 0);
    FAIL() << "the saving process did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42) << "the save must have been stopped midway";

  // The bytes must be unchanged, and the reload then shows that they still form a valid document
  // holding 1.1 and not 2.2.
  EXPECT_EQ(ReadFile(m_file), before);
  SSetting reread;
  ASSERT_EQ(reread.Load(FilePath(), 0), 1);
  EXPECT_EQ(reread.GetSettingChild(L"Update")->GetValue(L"LastVersion"), L"1.1");
}

TEST(SettingChildTest, EditingKeys) {
  SettingChild child;
  child.Add(L"b", L"first");
  child.Add(L"b", L"second");
  child.Add(L"a", L"");
  EXPECT_EQ(child.GetValue(L"b"), L"first") << "an existing key keeps its value";
  EXPECT_EQ(child.IsFind(L"a"), TRUE);
  EXPECT_EQ(child.IsFind(L"B"), FALSE) << "keys are case-sensitive";
  // A missing key reads as an empty text, so only IsFind can tell it from the key a, which is
  // stored empty.
  EXPECT_EQ(child.GetValue(L"missing"), L"");

  EXPECT_EQ(child.Update(L"missing", L"x"), FALSE);
  EXPECT_EQ(child.IsFind(L"missing"), FALSE) << "Update never adds";
  EXPECT_EQ(child.Update(L"b", L"new"), TRUE);
  EXPECT_EQ(child.GetValue(L"b"), L"new");

  EXPECT_EQ(child.Remove(L"b"), TRUE);
  EXPECT_EQ(child.Remove(L"b"), FALSE);

  SettingChild other;
  other.Add(L"z", L"26");
  // Copy replaces the contents and does not merge: the earlier key a is gone afterwards.
  child.Copy(other);
  EXPECT_EQ(child.IsFind(L"a"), FALSE);
  EXPECT_EQ(child.GetValue(L"z"), L"26");
}

TEST(SSettingSectionsTest, AddRemoveAndIterateInNameOrder) {
  SSetting store;
  SettingChild one;
  one.Add(L"k", L"1");
  SettingChild two;
  two.Add(L"k", L"2");
  // Added as b, a, c, but walked by name. The second b further down is ignored and not used to
  // overwrite the first.
  store.Add(L"b", one);
  store.Add(L"a", one);
  store.Add(L"c", one);
  store.Add(L"b", two);
  EXPECT_EQ(store.GetSettingChild(L"b")->GetValue(L"k"), L"1") << "an existing section stays";

  std::vector<CString> seen;
  for (SettingChild* s = store.GetFirstPosition(); s; s = store.GetNext()) {
    seen.push_back(s->GetValue(L"k"));
    // The cursor is on a at this point and b comes next. After the removal the walk has to go on
    // to c, which makes two sections seen in all.
    if (seen.size() == 1) store.Remove(L"b");  // removing ahead of the cursor is safe
  }
  EXPECT_EQ(seen.size(), 2u);
  // Asking again after the end keeps giving null and does not start over.
  EXPECT_EQ(store.GetNext(), nullptr);
  EXPECT_NE(store.GetFirstPosition(), nullptr) << "GetFirstPosition restarts";

  EXPECT_EQ(store.Remove(L"a"), TRUE);
  EXPECT_EQ(store.Remove(L"a"), FALSE);
  store.ClearList();
  EXPECT_EQ(store.GetFirstPosition(), nullptr);
}

TEST_F(SettingTest, ConvenienceOperationsUseTheProcessWideStore) {
  // The texts are chosen for number conversion: digits followed by letters, letters only, an empty
  // text and a negative number.
  WriteFile(m_file, Doc("<Update><LastVersion>42abc</LastVersion><ReCheck>abc</ReCheck>"
                         "<NoticeTimestamp></NoticeTimestamp><NoticeReCheck>-7</NoticeReCheck></Update>"));
  ASSERT_EQ(AfxGetSetting()->Load(FilePath(), 0), 1);
  SSetting other;  // the operations ignore the object they are called on

  // The result only says whether the section exists, so a missing key still gives TRUE. Leading
  // digits count, so "42abc" gives 42, and "abc" gives 0. An empty or missing value leaves the
  // output at its starting 99, which lets callers preset a default.
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    BOOL found;
    int out;
  } ints[] = {
      {L"Update", L"LastVersion", TRUE, 42},     {L"Update", L"ReCheck", TRUE, 0},
      {L"Update", L"NoticeTimestamp", TRUE, 99}, {L"Update", L"Missing", TRUE, 99},
      {L"Update", L"NoticeReCheck", TRUE, -7},   {L"Nowhere", L"ReCheck", FALSE, 99},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(CString(c.key).ToUtf8());
    int out = 99;
    EXPECT_EQ(other.GetSettingValue(c.section, c.key, &out), c.found);
    EXPECT_EQ(out, c.out);
  }

  CString text = L"untouched";
  EXPECT_EQ(other.GetSettingValue(L"Nowhere", L"x", &text), FALSE);
  EXPECT_EQ(text, L"untouched");
  // The text form differs from the number form here: a missing key overwrites the output with an
  // empty text, and only a missing section leaves it alone.
  EXPECT_EQ(other.GetSettingValue(L"Update", L"Missing", &text), TRUE);
  EXPECT_EQ(text, L"");
  // The same address proves that the call returns the shared store's own section and not a copy.
  EXPECT_EQ(other.GetSettingChildNode(L"Update"), AfxGetSetting()->GetSettingChild(L"Update"));

  const std::string before = ReadFile(m_file);
  EXPECT_EQ(other.UpdateSettingValue(L"Update", L"Missing", CString(L"x")), FALSE);
  EXPECT_EQ(other.UpdateSettingValue(L"Nowhere", L"ReCheck", 1), FALSE);
  EXPECT_EQ(ReadFile(m_file), before) << "a refused update saves nothing";
  EXPECT_EQ(AfxGetSetting()->GetSettingChild(L"Update")->IsFind(L"Missing"), FALSE);

  // The number is stored as decimal text, and the change reaches the file at once. The reload
  // below finds it without any call to Save.
  EXPECT_EQ(other.UpdateSettingValue(L"Update", L"ReCheck", 1), TRUE);
  EXPECT_EQ(other.UpdateSettingValue(L"Update", L"LastVersion", CString(L"5.0")), TRUE);
  SSetting reread;
  ASSERT_EQ(reread.Load(FilePath(), 0), 1);
  EXPECT_EQ(reread.GetSettingChild(L"Update")->GetValue(L"ReCheck"), L"1");
  EXPECT_EQ(reread.GetSettingChild(L"Update")->GetValue(L"LastVersion"), L"5.0");
}

TEST_F(SettingTest, ExitSettingDeletesTheProcessWideStore) {
  ASSERT_EQ(AfxGetSetting()->Load(FilePath(), 0), 1);
  SSetting unrelated;
  // Called on a local object, yet it is the shared store that gets deleted. Pointers obtained
  // earlier from AfxGetSetting must not be used afterwards, so the checks fetch it again.
  unrelated.ExitSetting();
  EXPECT_EQ(AfxGetSetting()->GetSettingChild(L"Update"), nullptr) << "a fresh, empty store";
  // The new store has no path either, so it needs a Load before it can be saved.
  EXPECT_TRUE(AfxGetSetting()->GetPath().IsEmpty());
}

}  // namespace
