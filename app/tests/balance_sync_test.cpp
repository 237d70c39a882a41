// The music view's balance question on a simulated pair: a listing that
// leaves music of the main earbud missing on the other asks once; OK runs
// the transfer popup's balance sync, which copies the files over, or shows
// the not-enough-room notice naming the earbud that lacks room; any other
// answer enables the window menu's reload item. One earbud never asks, nor
// does a listing that failed; an earbud without a music folder has listed
// nothing, which is no failure. The music folder is found whatever its case.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "earbudsim/Mp3Writer.h"
#include "DialogTestSupport.h"
#include "MusicSimPair.h"
#include "SimPairKit.h"
#include "app/SFilePopup.h"
#include "app/SMainTitleBar.h"
#include "app/SMainView.h"
#include "app/SMusicManagerView.h"
#include "app/SWindowMainFrame.h"
#include "app/SyncNotifyPopup.h"
#include "core/SyncEngine.h"
#include "core/UpdateServiceGlue.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SItemList.h"
#include "framework/SToolTipWindow.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

namespace fs = std::filesystem;

// What the view ran for its balance question.
struct BalancePopupSeen {
  std::string kind;  // "transfer" or "notice"
  int mode = -1;     // the transfer popup's mode or the notice's kind
  SSize designSize;
  bool hasViewEngine = false;
  CString sideKey;  // the notice's side word key
};

// The view with its question answered and its popups recorded by the test.
class BalanceViewUnderTest : public SMusicManagerView {
 public:
  int answer = 1;
  std::vector<CString> questions;  // "title: text"
  std::vector<UINT> buttons;
  std::vector<BalancePopupSeen> popups;
  std::function<void()> onQuestion;
  // Stands for the popup's modal run in its balance mode.
  std::function<void(SFilePopup&)> runBalanceSync;
  std::atomic<int> listingsEnded{0};
  std::atomic<int> transfersEnded{0};
  std::atomic<int> deletesEnded{0};

  void OnDeviceTaskEnd(int taskKind) override {
    SMusicManagerView::OnDeviceTaskEnd(taskKind);
    if (taskKind == kListingTask) ++listingsEnded;
    if (taskKind == kTransferTask) ++transfersEnded;
    if (taskKind == kDeleteTask) ++deletesEnded;
  }

 protected:
  int AskMessage(const CString& text, const CString& title, UINT set) override {
    questions.push_back(title + L": " + text);
    buttons.push_back(set);
    if (onQuestion) onQuestion();
    return realQuestion ? SMusicManagerView::AskMessage(text, title, set) : answer;
  }

 public:
  bool realQuestion = false;  // the program's own question, answered on the fake host

 protected:
  void RunBalancePopup(SDialogFrame& popup) override {
    BalancePopupSeen seen;
    seen.designSize = popup.GetDesignSize();
    if (auto* transfer = dynamic_cast<SFilePopup*>(&popup)) {
      seen.kind = "transfer";
      seen.mode = transfer->GetMode();
      seen.hasViewEngine = transfer->GetSyncEngine() == GetSyncEngine();
      popups.push_back(seen);
      if (runBalanceSync) runBalanceSync(*transfer);
    } else if (auto* notice = dynamic_cast<SyncNotifyPopup*>(&popup)) {
      seen.kind = "notice";
      seen.mode = notice->GetKind();
      seen.hasViewEngine = notice->GetSyncEngine() == GetSyncEngine();
      seen.sideKey = SyncNotifyPanel::SideWordKey(notice->GetSyncEngine());
      popups.push_back(seen);
    }
  }
};

const std::vector<std::string> kBalanceTracks = {"one.mp3", "two.mp3", "three.mp3"};

class BalanceSyncTest : public ::testing::Test {
 protected:
  // First, so that it goes last: the web requests the test started end before
  // the next test.
  tarnic_test::WebRequestsEnd requestsEnd;

  BalanceSyncTest() {
    AfxGetLocale()->SetLocale(L"en-US");
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  }
  ~BalanceSyncTest() override {
    Stop();
    SToolTipWindow::DestroyInstance();
    ReleaseFonts();
    SImage::SetProgramFolder(CString());
  }

  // Everything of Start gone, and a fresh view for the next Start.
  void Stop() {
    if (pair) {
      pair->Pump([] { return true; });
      // The task threads may still report the last task's removal: the
      // view stops listening (waiting for a report under way) before it goes.
      pair->Services().SetListener(nullptr);
    }
    view = std::make_unique<BalanceViewUnderTest>();
    if (main) {
      main->DestroyWindow();
      app->SetMainWnd(nullptr);
    }
    main.reset();
    app.reset();
    if (pair) {
      for (const CString& id : pair->Ids()) ClearDriveSpaceFigures(CString::FromUtf8(pair->VolumeOf(id)));
    }
    pair.reset();
    JoinUpdateServiceThreads();  // the pair's ready status started the update service's check
  }

  // The pair (the main earbud on `mainSide`), the main window and the view
  // on the pair's host; the main earbud holds the tracks in `mainFolder`,
  // the other none in `otherFolder`.
  void Start(const char* mainSide, const char* mainFolder = "music", const char* otherFolder = "music") {
    const bool rightMain = std::string(mainSide) == "RIGHT";
    pair = std::make_unique<coretest::SimPair>(
        true, musicsim::Bud("SIMR", rightMain ? "MAIN" : "SUB", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66"),
        musicsim::Bud("SIML", rightMain ? "SUB" : "MAIN", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55"), true);
    mainID = rightMain ? pair->rightID : pair->leftID;
    otherID = rightMain ? pair->leftID : pair->rightID;
    // Made after the pair: its fake host and dispatcher are the process's.
    app = std::make_unique<SGUIApp>();
    main = std::make_unique<SWindowMainFrame>();
    main->Create(nullptr, SSize(918, 718), L"OlvoNuvik");
    main->GetMainView().DetachFromDeviceHost();  // this test's view is the only music view
    app->SetMainWnd(main.get());
    const SMargin m(0, 0, 0, 0);
    const SSize s(0, 0);
    ASSERT_TRUE(view->Create(&main->GetContentArea(), L"Music View", &m, &s, TRUE));
    mainMusic = fs::path(pair->VolumeOf(mainID)) / mainFolder;
    otherMusic = fs::path(pair->VolumeOf(otherID)) / otherFolder;
    fs::create_directories(mainMusic);
    fs::create_directories(otherMusic);
    int seconds = 30;
    for (const std::string& name : kBalanceTracks) {
      ASSERT_TRUE(earbudsim::WriteFile(mainMusic / name, earbudsim::MakeMp3(name.c_str(), "Tarn", seconds += 10)));
    }
    ASSERT_TRUE(pair->PlugBoth());
  }
  // Lists the earbuds as the reload does and serves the loop until the
  // listing has ended and what it posted has been handled.
  void ListAndAnswer() {
    const int before = view->listingsEnded;
    view->ReloadDeviceTracks();
    ASSERT_TRUE(pair->Pump([&] { return view->listingsEnded > before; }));
    pair->Pump([] { return true; });
  }
  UINT ReloadItemFlags() {
    for (const _SMenuItemInfo& item : main->GetTitleBar().GetWindowMenu()->items) {
      if (item.id == SMusicManagerView::kReloadCommand) return item.flags;
    }
    return ~0u;
  }
  std::vector<std::string> OtherTracks() {
    std::vector<std::string> names;
    for (const std::string& name : kBalanceTracks) {
      const fs::path copy = otherMusic / name;
      const fs::path source = mainMusic / name;
      if (fs::exists(copy) && fs::file_size(copy) == fs::file_size(source)) names.push_back(name);
    }
    return names;
  }
  // The popup's balance mode: its worker starts the engine's sync, and the
  // popup closes when the copy has ended.
  void SyncLikeThePopup(SFilePopup& popup) {
    const int before = view->transfersEnded;
    ASSERT_EQ(popup.GetSyncEngine()->ExecuteSync(), 0);
    ASSERT_TRUE(pair->Pump([&] { return view->transfersEnded > before; }));
  }

  std::unique_ptr<coretest::SimPair> pair;
  std::unique_ptr<SGUIApp> app;
  std::unique_ptr<SWindowMainFrame> main;
  std::unique_ptr<BalanceViewUnderTest> view = std::make_unique<BalanceViewUnderTest>();
  CString mainID, otherID;
  fs::path mainMusic, otherMusic;
};

TEST_F(BalanceSyncTest, TheAnswerDecidesWhatFollows) {
  struct Case {
    const char* name;
    const char* mainSide;
    int answer;  // 1 OK, 2 Cancel, 8 the close button
    bool roomOnOther;
    const char* popup;  // null: none
    const wchar_t* sideKey;
    bool reloadEnabled;  // the reload item after the question (disabled while it shows)
    bool copied;
  };
  const Case cases[] = {
      {"OK with room runs the balance sync", "RIGHT", 1, true, "transfer", nullptr, false, true},
      {"OK without room on the left names it", "RIGHT", 1, false, "notice", L"MNU_Left", false, false},
      {"OK without room on the right names it", "LEFT", 1, false, "notice", L"MNU_Right", false, false},
      {"Cancel enables the reload item", "RIGHT", 2, true, nullptr, nullptr, true, false},
      {"the close button enables the reload item", "RIGHT", 8, true, nullptr, nullptr, true, false},
  };
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  const CString question = AfxGetStrRes(L"MNU_Notify") + L": " +
                           AfxGetStrResFormat(L"MSG_SyncInitial1", 2, product, product);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.mainSide);
    if (HasFatalFailure()) return;
    if (!c.roomOnOther) SetDriveSpaceFigures(CString::FromUtf8(pair->VolumeOf(otherID)), {1000, 1ull << 34});
    view->answer = c.answer;
    UINT enabledFlags = 0, disabledFlags = 0;
    view->onQuestion = [&] {
      enabledFlags = ReloadItemFlags();
      main->GetTitleBar().GetWindowMenu()->SetItemState(SMusicManagerView::kReloadCommand, 2);
      disabledFlags = ReloadItemFlags();
    };
    view->runBalanceSync = [&](SFilePopup& popup) { SyncLikeThePopup(popup); };
    ListAndAnswer();
    if (HasFatalFailure()) return;

    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_EQ(view->questions[0], question);
    EXPECT_EQ(view->buttons[0], 1u);  // OK and Cancel
    ASSERT_NE(enabledFlags, disabledFlags);
    EXPECT_EQ(ReloadItemFlags(), c.reloadEnabled ? enabledFlags : disabledFlags);
    if (c.popup == nullptr) {
      EXPECT_TRUE(view->popups.empty());
    } else {
      ASSERT_EQ(view->popups.size(), 1u);
      const BalancePopupSeen& seen = view->popups[0];
      EXPECT_EQ(seen.kind, c.popup);
      EXPECT_TRUE(seen.hasViewEngine);
      if (seen.kind == "transfer") {
        EXPECT_EQ(seen.mode, SFilePopup::kBalanceSync);
        EXPECT_EQ(seen.designSize, SSize(SFilePopup::kWidth, SFilePopup::kHeight));
      } else {
        EXPECT_EQ(seen.mode, SyncNotifyPopup::kNotEnoughRoom);
        EXPECT_EQ(seen.designSize, SSize(SyncNotifyPopup::kWidth, SyncNotifyPopup::kHeight));
        EXPECT_EQ(seen.sideKey, CString(c.sideKey));
      }
    }
    EXPECT_EQ(OtherTracks(), c.copied ? kBalanceTracks : std::vector<std::string>{});

    Stop();
  }
}

// The program's own question, answered with a click: OK opens the transfer
// popup (whose opening starts the copy) at once, while the question still
// zooms out, and once; the question returns after the popup. The other
// earbud may go while the copy runs. Cancel opens nothing.
TEST_F(BalanceSyncTest, TheAnswerIsTakenAtTheClickWhileTheQuestionZoomsOut) {
  struct Case {
    const char* name;
    int item;  // the button clicked: 0 OK, 1 Cancel
    bool unplugDuringCopy;
    bool popup;
  };
  const Case cases[] = {
      {"OK", 0, false, true},
      {"OK, the other earbud pulled out as the copy runs", 0, true, true},
      {"Cancel", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("RIGHT");
    if (HasFatalFailure()) return;
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(pair->host.GetTickCount());
    view->realQuestion = true;
    dialogtest::StepScript script(pair->host);
    SPopupDialog* question = nullptr;
    view->onQuestion = [&] {
      script.Then(SDialogFrame::kZoomMs + 40, [&] {
        const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
        question = entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
        ASSERT_NE(question, nullptr);
        SRect r;
        question->GetButtonPanel().Item(c.item).button.GetRect(r, kSpaceWindow, TRUE);
        pair->host.Click(question->GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2),
                         static_cast<int>((r.top + r.bottom) / 2));
      });
      script.Start();
    };
    bool zoomingOut = false;
    view->runBalanceSync = [&](SFilePopup& popup) {
      zoomingOut = question != nullptr && question->IsClosing() && !question->IsClosed();
      if (!c.unplugDuringCopy) {
        SyncLikeThePopup(popup);
        return;
      }
      const int before = view->transfersEnded;
      ASSERT_EQ(popup.GetSyncEngine()->ExecuteSync(), 0);
      pair->UnplugLeft();
      EXPECT_TRUE(pair->Pump([&] { return view->transfersEnded > before; })) << "the copy ends";
    };
    ListAndAnswer();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(view->questions.size(), 1u);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty()) << "the question went";
    ASSERT_EQ(view->popups.size(), c.popup ? 1u : 0u);
    if (c.popup) {
      EXPECT_EQ(view->popups[0].kind, "transfer");
      EXPECT_TRUE(zoomingOut) << "the popup opened while the question zoomed out";
    }
    if (!c.popup) {
      EXPECT_TRUE(OtherTracks().empty());
    } else if (!c.unplugDuringCopy) {
      EXPECT_EQ(OtherTracks(), kBalanceTracks);
    }
    Stop();
  }
}

TEST_F(BalanceSyncTest, AfterTheSyncTheNextListingDoesNotAsk) {
  Start("RIGHT");
  if (HasFatalFailure()) return;
  view->runBalanceSync = [&](SFilePopup& popup) { SyncLikeThePopup(popup); };
  ListAndAnswer();
  ASSERT_EQ(view->questions.size(), 1u);
  EXPECT_EQ(OtherTracks(), kBalanceTracks);
  ListAndAnswer();
  EXPECT_EQ(view->questions.size(), 1u) << "nothing is left to balance";
}

TEST_F(BalanceSyncTest, AFailedListingOfTheOtherEarbudNeverAsks) {
  Start("RIGHT");
  if (HasFatalFailure()) return;
  // A file where its music folder should be: the other earbud's listing
  // fails, so what it holds is unknown (it found nothing, and the balance
  // would copy every track over whatever is there).
  const fs::path broken = otherMusic;
  fs::remove_all(broken);
  std::ofstream(broken) << "not a folder";
  ASSERT_TRUE(fs::is_regular_file(broken));
  ListAndAnswer();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(view->questions.empty());
  EXPECT_TRUE(view->popups.empty());
  EXPECT_EQ(view->GetTable().GetItemCount(), static_cast<int>(kBalanceTracks.size()));

  // Both listings succeed again: the question comes.
  fs::remove(broken);
  fs::create_directories(broken);
  ListAndAnswer();
  EXPECT_EQ(view->questions.size(), 1u);
}

// The entries of `folder`, by name.
std::set<std::string> BalanceFolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// An earbud with no music folder at all (new, or wiped) holds no tracks:
// its listing succeeded, empty. When it is the other earbud, the question
// comes after the listing and again after the window menu's reload; the
// balance makes the folder and lands the tracks in it. When it is the main
// earbud, there is nothing to balance.
TEST_F(BalanceSyncTest, AnEarbudWithoutAMusicFolder) {
  struct Case {
    const char* name;
    const char* mainSide;
    bool mainHasNone;  // else the other earbud has none
  };
  const Case cases[] = {
      {"the left earbud, the other, has none", "RIGHT", false},
      {"the right earbud, the other, has none", "LEFT", false},
      {"the main earbud has none", "RIGHT", true},
  };
  const std::set<std::string> all(kBalanceTracks.begin(), kBalanceTracks.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.mainSide);
    if (HasFatalFailure()) return;
    const fs::path& none = c.mainHasNone ? mainMusic : otherMusic;
    fs::remove_all(none);
    if (c.mainHasNone) {
      ASSERT_TRUE(earbudsim::WriteFile(otherMusic / "other-only.mp3", earbudsim::MakeMp3("other", "Tarn", 30)));
    }
    view->runBalanceSync = [&](SFilePopup& popup) { SyncLikeThePopup(popup); };

    // Declined after the listing, accepted after the reload.
    view->answer = 2;
    ListAndAnswer();
    if (HasFatalFailure()) return;
    if (c.mainHasNone) {
      EXPECT_TRUE(view->questions.empty());
      EXPECT_EQ(view->GetTable().GetItemCount(), 0);
      EXPECT_FALSE(fs::exists(none)) << "a listing makes no folder";
      Stop();
      continue;
    }
    ASSERT_EQ(view->questions.size(), 1u) << "the question after the listing";
    EXPECT_TRUE(view->popups.empty());
    EXPECT_FALSE(fs::exists(none)) << "a listing makes no folder";
    view->answer = 1;
    ListAndAnswer();
    if (HasFatalFailure()) return;
    ASSERT_EQ(view->questions.size(), 2u) << "the question after the reload";
    ASSERT_EQ(view->popups.size(), 1u);
    EXPECT_EQ(view->popups[0].kind, "transfer");
    EXPECT_TRUE(fs::is_directory(none)) << "the folder made, as \"music\"";
    EXPECT_EQ(BalanceFolderEntries(none), all);
    EXPECT_EQ(OtherTracks(), kBalanceTracks);
    ListAndAnswer();
    EXPECT_EQ(view->questions.size(), 2u) << "nothing is left to balance";
    Stop();
  }
}

// The music folder spelt "Music", "MUSIC" or "music", as an earbud's FAT or
// exFAT volume finds it whatever the case: the listing shows the main
// earbud's tracks, the balance copies them into the other earbud's folder,
// an added track and a deleted one land in and leave the folder that is
// there, and no folder of another spelling appears beside it.
TEST_F(BalanceSyncTest, EverySpellingOfTheMusicFolderServesEveryRoad) {
  struct Case {
    const char* mainFolder;
    const char* otherFolder;
  };
  const Case cases[] = {{"Music", "Music"}, {"MUSIC", "MUSIC"}, {"music", "music"}, {"Music", "mUSIC"}};
  const std::set<std::string> all(kBalanceTracks.begin(), kBalanceTracks.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mainFolder) + " and " + c.otherFolder);
    Start("RIGHT", c.mainFolder, c.otherFolder);
    if (HasFatalFailure()) return;
    const auto rows = [&] {
      std::vector<std::string> names;
      if (SItemList* list = view->GetTable().GetItemList()) {
        for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetAt(i)->GetText(L"FileName").ToUtf8());
      }
      return names;
    };
    const auto awaitEnd = [&](const std::atomic<int>& ended, int before) {
      ASSERT_TRUE(pair->Pump([&] { return ended.load() > before; }));
      pair->Pump([] { return true; });
    };

    view->runBalanceSync = [&](SFilePopup& popup) { SyncLikeThePopup(popup); };
    ListAndAnswer();
    if (HasFatalFailure()) return;
    EXPECT_EQ(rows(), (std::vector<std::string>{"one.mp3", "three.mp3", "two.mp3"}));
    EXPECT_EQ(view->questions.size(), 1u) << "the balance question";
    EXPECT_EQ(BalanceFolderEntries(otherMusic), all);

    // An added track lands in the folder that is there, on both earbuds.
    olvotest::TempFolder pc{"balance-folder-case-pc"};
    const std::string added = pc / "four.mp3";
    ASSERT_TRUE(earbudsim::WriteFile(added, earbudsim::MakeMp3("four", "Tarn", 70)));
    int before = view->transfersEnded;
    pair->Services().SetListener(view.get());
    pair->Services().TransferFileToDevice(0, L"music", 0, nullptr, pair->Ids(), {CString::FromUtf8(added)});
    awaitEnd(view->transfersEnded, before);
    if (HasFatalFailure()) return;
    view->UpdateDataStore(1);  // as the transfer popup does once it is over
    view->OnTaskResult(SMusicManagerView::kTracksAdded);
    EXPECT_EQ(rows(), (std::vector<std::string>{"four.mp3", "one.mp3", "three.mp3", "two.mp3"}));
    std::set<std::string> expected = all;
    expected.insert("four.mp3");
    EXPECT_EQ(BalanceFolderEntries(mainMusic), expected);
    EXPECT_EQ(BalanceFolderEntries(otherMusic), expected);

    // A deleted track leaves both earbuds and the table.
    SItemList* shown = view->GetTable().GetItemList();
    ASSERT_NE(shown, nullptr);
    const int row = shown->IndexOf(L"FileName", L"one.mp3");
    ASSERT_GE(row, 0);
    view->GetTable().SelectItemByKey(shown->GetAt(row)->GetText(L"FilePath"), 1, 1);
    before = view->deletesEnded;
    view->ConfirmDeleteFiles();
    awaitEnd(view->deletesEnded, before);
    if (HasFatalFailure()) return;
    EXPECT_EQ(rows(), (std::vector<std::string>{"four.mp3", "three.mp3", "two.mp3"}));
    expected.erase("one.mp3");
    EXPECT_EQ(BalanceFolderEntries(mainMusic), expected);
    EXPECT_EQ(BalanceFolderEntries(otherMusic), expected);

    // No folder of another spelling was made beside the one there.
    for (const CString& id : pair->Ids()) {
      int musicFolders = 0;
      for (const std::string& name : BalanceFolderEntries(pair->VolumeOf(id))) {
        musicFolders += CString::FromUtf8(name).CompareNoCase(L"music") == 0 ? 1 : 0;
      }
      EXPECT_EQ(musicFolders, 1) << pair->VolumeOf(id);
    }
    Stop();
  }
}

TEST_F(BalanceSyncTest, OneEarbudNeverAsks) {
  Start("RIGHT");
  if (HasFatalFailure()) return;
  pair->UnplugLeft();
  ASSERT_TRUE(pair->Pump([&] { return pair->deviceHost->GetDeviceIDList().size() == 1; }));
  // No listing task runs without the pair: its end is reported as the
  // listing's thread reports it.
  std::atomic<bool> reported{false};
  std::thread listing([&] {
    view->OnDeviceTaskEnd(SMusicManagerView::kListingTask);
    reported = true;
  });
  ASSERT_TRUE(pair->Pump([&] { return reported.load(); }));
  listing.join();
  pair->Pump([] { return true; });
  ASSERT_EQ(view->listingsEnded.load(), 1);
  EXPECT_TRUE(view->questions.empty());
  EXPECT_TRUE(view->popups.empty());
  EXPECT_TRUE(OtherTracks().empty());
}

}  // namespace
