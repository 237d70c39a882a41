/*
 * Tests the parsing of file filters, the case folding of globs and the modal open-files call, with
 * a fake chooser in place of the desktop's. Show blocks until the chooser calls its Done callback,
 * so a test queues the answer in the script and starts the script before it calls Show. The result
 * is 1 for an accepted choice and 2 for a cancel, and accepted paths are appended to the caller's
 * vector. The host services, the popup registry and the dispatcher are shared by the whole
 * process, so the tests must leave them as they found them.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DialogTestSupport.h"
#include "framework/SDispatcher.h"
#include "framework/SHost.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SOpenFilesDialog.h"
#include "olvo/testing/TempFolder.h"

namespace {

// ---------------------------------------------------------------- pure functions

struct FilterCase {
  // Also used as the test's name suffix, so it may hold just letters, digits and underscores.
  const char* name;
  const wchar_t* filter;
  // Each name with its patterns, already folded; an empty list means the name had no pattern after
  // it.
  std::vector<std::pair<CString, std::vector<CString>>> expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterParseTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterParseTest, PairsInOrder) {
  const std::vector<SFileChooserFilter> got = ParseFileFilter(GetParam().filter);
  // Sizes must agree before the loop, which indexes expected by the positions of got.
  ASSERT_EQ(got.size(), GetParam().expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, GetParam().expected[i].first) << i;
    EXPECT_EQ(got[i].patterns, GetParam().expected[i].second) << i;
  }
}

// Folding turns each letter into a bracket with both cases, while the digit 3 stays as it is.
const std::vector<CString> kMp3Wma{L"*.[mM][pP]3", L"*.[wW][mM][aA]"};
const std::vector<CString> kAll{L"*.*"};

// The text is cut at the bars, empty pieces are dropped, and the rest are paired in order. So
// "|*.mp3|All files|*.*|" leaves three pieces: "*.mp3" becomes a name with "All files" as its
// folded pattern, and "*.*" is a name without one.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterParseTest,
    ::testing::Values(
        FilterCase{"TwoPairsWithFinalBar", L"Audio|*.mp3;*.wma|All files|*.*|", {{L"Audio", kMp3Wma}, {L"All files", kAll}}},
        FilterCase{"TwoPairsWithoutFinalBar", L"Audio|*.mp3;*.wma|All files|*.*", {{L"Audio", kMp3Wma}, {L"All files", kAll}}},
        FilterCase{"DoubledSeparatorIsSkipped", L"Audio||*.mp3;*.wma||All files|*.*|", {{L"Audio", kMp3Wma}, {L"All files", kAll}}},
        FilterCase{"EmptyNameShiftsThePairing", L"|*.mp3|All files|*.*|", {{L"*.mp3", {L"[aA][lL][lL] [fF][iI][lL][eE][sS]"}}, {L"*.*", {}}}},
        FilterCase{"NameWithoutPattern", L"Music", {{L"Music", {}}}},
        FilterCase{"NameWithoutPatternAfterAPair", L"Audio|*.mp3;*.wma|Other|", {{L"Audio", kMp3Wma}, {L"Other", {}}}},
        FilterCase{"EmptyPatternsAndBlanksDropped", L"Audio| *.mp3 ;;*.wma|", {{L"Audio", kMp3Wma}}},
        FilterCase{"Empty", L"", {}}, FilterCase{"OnlyBars", L"|||", {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(CaseFoldGlobTest, GlobsMatchInAnyCase) {
  struct Row {
    const wchar_t* pattern;
    const wchar_t* folded;
    std::vector<const char*> matches;
    std::vector<const char*> misses;
  };
  // A bracket already in the pattern is copied unchanged, so "[ab]*.wav" still misses "A1.wav". An
  // escaped star stays a literal star.
  const Row rows[] = {
      {L"*.mp3", L"*.[mM][pP]3", {"song.mp3", "SONG.MP3", "Song.Mp3"}, {"song.mp4", "song.mp3.txt"}},
      {L"*.*", L"*.*", {"a.b"}, {"noext"}},
      {L"track?.FLAC", L"[tT][rR][aA][cC][kK]?.[fF][lL][aA][cC]", {"TRACK1.flac", "track2.FLAC"}, {"track10.flac"}},
      {L"[ab]*.wav", L"[ab]*.[wW][aA][vV]", {"a1.WAV", "b.wav"}, {"A1.wav", "c.wav"}},
      {L"x\\*.ogg", L"[xX]\\*.[oO][gG][gG]", {"X*.OGG"}, {"Xa.ogg"}},
      // Beyond ASCII too (matched by the chooser's UTF-8 globs, not by
      // fnmatch in this process's C locale).
      {L"*.ÄÖ", L"*.[äÄ][öÖ]", {}, {}},
  };
  for (const Row& row : rows) {
    const CString folded = CaseFoldGlob(row.pattern);
    EXPECT_EQ(folded, CString(row.folded));
    const std::string glob = folded.ToUtf8();
    // fnmatch returns 0 for a match and a nonzero value otherwise.
    for (const char* name : row.matches) EXPECT_EQ(fnmatch(glob.c_str(), name, 0), 0) << glob << " " << name;
    for (const char* name : row.misses) EXPECT_NE(fnmatch(glob.c_str(), name, 0), 0) << glob << " " << name;
  }
}

// ---------------------------------------------------------------- with the fake chooser

class FakeChooserHost;

// Reports its answer once through Done. It doesn't delete itself after answering.
class FakeChooser : public IFileChooser {
 public:
  FakeChooser(FakeChooserHost* host, IFileChooserHost::Done done) : m_host(host), m_done(std::move(done)) {}
  ~FakeChooser() override;
  void Cancel() override;
  void Answer(BOOL accepted, std::vector<CString> paths) {
    // A second answer, such as a Cancel after an accept, is ignored.
    if (!m_done) return;
    // The callback runs from a local, so it stays alive even if the call deletes this chooser.
    auto done = std::move(m_done);
    // A moved-from callable need not be empty, so it is cleared by hand for the check above.
    m_done = nullptr;
    done(accepted, std::move(paths));
  }

 private:
  // Not owned. The host must outlive the chooser, whose destructor reads and writes it.
  FakeChooserHost* m_host;
  IFileChooserHost::Done m_done;
};

class FakeChooserHost : public IFileChooserHost {
 public:
  IFileChooser* ShowOpenFiles(const SFileChooserRequest& request, Done done) override {
    // Recorded before the refusal check, so a refused request counts as well.
    requests.push_back(request);
    // A refusal drops done uncalled; the null result is the sole sign of it.
    if (refuse) return nullptr;
    current = new FakeChooser(this, std::move(done));
    return current;
  }
  std::vector<SFileChooserRequest> requests;
  FakeChooser* current = nullptr;  // the chooser on the screen
  bool refuse = false;
  int cancels = 0;
};

FakeChooser::~FakeChooser() {
  // A newer chooser may already be the current one, and its pointer must stay.
  if (m_host->current == this) m_host->current = nullptr;
}

void FakeChooser::Cancel() {
  // Counts each call, even one whose answer is then ignored.
  ++m_host->cancels;
  Answer(FALSE, {});
}

class OpenFilesTest : public dialogtest::DialogTest {
 protected:
  OpenFilesTest() {
    // Works on a copy and changes one field, so the other installed services stay in place.
    SHostServices services = SHost::Get();
    services.files = &chooser;
    SHost::Install(services);
    MakeOwner();
  }
  ~OpenFilesTest() override {
    SHostServices services = SHost::Get();
    // The chooser is a member and dies right after this body, so the host must not keep its
    // address.
    services.files = nullptr;
    SHost::Install(services);
  }
  // Returns once the chooser has answered, or at once if none could be shown.
  int Show(std::vector<CString>& paths, const CString& folder = CString(), BOOL registerPopup = TRUE) {
    return ShowOpenFilesDialog(owner.get(), &paths, L"Audio|*.mp3;*.wma|All files|*.*|", folder, L"Open", TRUE,
                               registerPopup);
  }
  // The chooser answers on a later turn of the loop, as a desktop's does.
  void AnswerLater(BOOL accepted, std::vector<CString> paths) {
    // The arguments are captured by value because this runs after AnswerLater has returned.
    script.Then(0, [this, accepted, paths] {
      ASSERT_NE(chooser.current, nullptr);
      chooser.current->Answer(accepted, paths);
    });
  }

  FakeChooserHost chooser;
};

TEST_F(OpenFilesTest, ThreePathsInTheChoosersOrderAfterWhatWasThere) {
  // A path that is already there shows that the new ones are appended. They arrive as b, a, c and
  // must not be sorted.
  std::vector<CString> paths{L"/earlier.mp3"};
  AnswerLater(TRUE, {L"/music/b.mp3", L"/music/a.mp3", L"/music/Ü c.wma"});
  script.Start();
  EXPECT_EQ(Show(paths), 1);
  EXPECT_EQ(paths, (std::vector<CString>{L"/earlier.mp3", L"/music/b.mp3", L"/music/a.mp3", L"/music/Ü c.wma"}));
  ASSERT_EQ(chooser.requests.size(), 1u);
  const SFileChooserRequest& r = chooser.requests[0];
  EXPECT_EQ(r.owner, owner->GetSafeHwnd());
  EXPECT_EQ(r.title, CString(L"Open"));
  EXPECT_TRUE(r.multiple);
  ASSERT_EQ(r.filters.size(), 2u);
  // The chooser receives the folded globs, so "*.mp3" also finds "SONG.MP3".
  EXPECT_EQ(r.filters[0].patterns, kMp3Wma);
}

TEST_F(OpenFilesTest, CancelLeavesTheVectorAsItWas) {
  std::vector<CString> paths{L"/kept.mp3"};
  AnswerLater(FALSE, {});
  script.Start();
  EXPECT_EQ(Show(paths), 2);
  EXPECT_EQ(paths, (std::vector<CString>{L"/kept.mp3"}));
}

TEST_F(OpenFilesTest, AcceptWithNothingChosenIsStillAccepted) {
  std::vector<CString> paths;
  AnswerLater(TRUE, {});
  script.Start();
  // The empty list alone doesn't decide the result: an accept without paths still gives 1.
  EXPECT_EQ(Show(paths), 1);
  EXPECT_TRUE(paths.empty());
}

TEST_F(OpenFilesTest, InitialFolderOnlyWhenItIsAFolder) {
  olvotest::TempFolder dir("open-files");
  const CString folder = CString::FromUtf8(dir.Path());
  const CString file = CString::FromUtf8(dir / "file.mp3");
  // The file has to exist, so that it is turned down for not being a folder rather than for being
  // missing.
  std::FILE* f = std::fopen((dir / "file.mp3").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const CString missing = CString::FromUtf8(dir / "gone");
  for (const CString& asked : {folder, missing, file, CString()}) {
    std::vector<CString> paths;
    // Each pass blocks in its own Show and needs its own scripted answer.
    AnswerLater(FALSE, {});
    script.Start();
    EXPECT_EQ(Show(paths, asked), 2);
  }
  ASSERT_EQ(chooser.requests.size(), 4u);
  EXPECT_EQ(chooser.requests[0].initialFolder, folder);
  EXPECT_TRUE(chooser.requests[1].initialFolder.IsEmpty());
  EXPECT_TRUE(chooser.requests[2].initialFolder.IsEmpty());
  EXPECT_TRUE(chooser.requests[3].initialFolder.IsEmpty());
}

TEST_F(OpenFilesTest, RegistryEntryComesAndGoes) {
  std::vector<CString> paths;
  BOOL seen = FALSE;
  // These checks have to run inside the loop, since the entry is gone again by the time Show
  // returns.
  script.Then(0, [&] {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, SPopupEntry::kNativeWindow);
    // The entry carries the owner's handle, not one of the chooser's.
    EXPECT_EQ(entries[0].handle, owner->GetSafeHwnd());
    // The chooser shows as the owner's enabled popup.
    EXPECT_NE(GetWindow(owner->GetSafeHwnd(), GW_ENABLEDPOPUP), owner->GetSafeHwnd());
    seen = TRUE;
    chooser.current->Answer(FALSE, {});
  });
  script.Start();
  EXPECT_EQ(Show(paths), 2);
  // Shows that the scripted step got past its assertions.
  EXPECT_TRUE(seen);
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
  // With nothing over it, a window is its own enabled popup.
  EXPECT_EQ(GetWindow(owner->GetSafeHwnd(), GW_ENABLEDPOPUP), owner->GetSafeHwnd());
  // Without registering, no entry at all.
  script.Then(0, [&] {
    EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
    chooser.current->Answer(FALSE, {});
  });
  script.Start();
  EXPECT_EQ(Show(paths, CString(), FALSE), 2);
}

TEST_F(OpenFilesTest, CloseAllCancelsTheChooserAndLeavesTheOwnerOpen) {
  std::vector<CString> paths{L"/kept.mp3"};
  // The entry names the owner, yet closing has to reach the chooser above it: one cancel, and the
  // owner stays open.
  script.Then(0, [&] { SPopupRegistry::GetInstance()->CloseAll(TRUE); });
  script.Start();
  EXPECT_EQ(Show(paths), 2);
  EXPECT_EQ(chooser.cancels, 1);
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_TRUE(IsWindow(owner->GetSafeHwnd()));
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
}

TEST_F(OpenFilesTest, NativeEntryWithNothingOverItsOwnerClosesNothing) {
  SPopupEntry entry;
  entry.kind = SPopupEntry::kNativeWindow;
  entry.handle = owner->GetSafeHwnd();
  // Added by hand with no chooser shown, so the owner is its own enabled popup and must not be
  // closed in its place.
  SPopupRegistry::GetInstance()->Add(entry);
  EXPECT_TRUE(SPopupRegistry::GetInstance()->CloseAll(TRUE));
  // Lets a posted close arrive before the window is checked.
  Pump();
  EXPECT_TRUE(IsWindow(owner->GetSafeHwnd()));
  // The registry outlives this test, so the entry must not stay behind for the next one.
  SPopupRegistry::GetInstance()->RemoveByHandle(owner->GetSafeHwnd());
}

TEST_F(OpenFilesTest, NoChooserOrARefusedOneIsACancel) {
  std::vector<CString> paths{L"/kept.mp3"};
  // No script is needed here: without a chooser Show returns at once.
  chooser.refuse = true;
  EXPECT_EQ(Show(paths), 2);
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
  SHostServices services = SHost::Get();
  services.files = nullptr;
  SHost::Install(services);
  EXPECT_EQ(Show(paths), 2);
  EXPECT_EQ(paths.size(), 1u);
}

// A receiver that notes when its records arrive.
class Receiver : public IDispatcherInvokeDelegate {
 public:
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    received.push_back(arg->message);
    // InvokeSync hands this value back to the waiting worker.
    arg->result = 42;
  }
  std::vector<int> received;
};

class TimerWidget : public SWindowBase {
 public:
  std::vector<UINT> fired;

 protected:
  void OnTimer(UINT id) override { fired.push_back(id); }
};

TEST_F(OpenFilesTest, InvokesWaitForTheChooserWhileTimersGoOn) {
  Receiver receiver;
  TimerWidget timed;
  const SMargin m(0, 0, 0, 0);
  const SSize s(10, 10);
  ASSERT_TRUE(timed.Create(&ownerRoot, L"timed", &m, &s, TRUE));
  std::vector<CString> paths;
  std::thread asyncWorker;
  std::thread syncWorker;
  // -1 means no answer yet; it differs from the receiver's 42 and from the -2 passed to
  // InvokeSync.
  std::atomic<intptr_t> syncAnswer{-1};
  // This and the next two start at values that the checks reject, so a step that didn't run can't
  // pass.
  size_t receivedDuring = 99;
  size_t firedDuring = 0;
  intptr_t syncDuring = 0;
  script
      .Then(0, [&] {
        // Invoke doesn't wait for the receiver, so its record lives on the heap and the thread can
        // be joined at once. That join also puts 7 in the queue before 8.
        asyncWorker = std::thread([&] { SDispatcher::GetInstance()->Invoke(new SInvokeArgument(7, 0), &receiver); });
        asyncWorker.join();
        // Not joined here: InvokeSync waits for the loop, and a join on the loop's own thread
        // would block both. The wait also lets the argument live on the stack.
        syncWorker = std::thread([&] {
          SInvokeArgument arg(8, 0);
          syncAnswer = SDispatcher::GetInstance()->InvokeSync(&arg, &receiver, -2);
        });
        ASSERT_NE(timed.SetTimer(555, 100), 0u);
      })
      .Then(20, [&] {
        WindowOf(*owner)->FireTimer(555);
      })
      .Then(20, [&] {
        // Sampled while the chooser is still up, because held records may be delivered once it
        // closes.
        receivedDuring = receiver.received.size();
        firedDuring = timed.fired.size();
        syncDuring = syncAnswer.load();
        chooser.current->Answer(TRUE, {L"/a.mp3"});
      });
  script.Start();
  EXPECT_EQ(Show(paths), 1);
  EXPECT_EQ(receivedDuring, 0u);  // held while the chooser was shown
  EXPECT_EQ(firedDuring, 1u);     // the timer went on
  EXPECT_EQ(syncDuring, -1);     // the waiting worker got no answer meanwhile
  // The waiting worker is answered once the loop turns again.
  for (int i = 0; i < 5000 && syncAnswer.load() == -1; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The join comes before the reads below, so the worker is finished with the receiver.
  syncWorker.join();
  EXPECT_EQ(receiver.received, (std::vector<int>{7, 8}));
  EXPECT_EQ(syncAnswer.load(), 42);
  EXPECT_FALSE(SDispatcher::GetInstance()->AreInvokesHeld());
  timed.KillTimer(555);
}

}  // namespace
