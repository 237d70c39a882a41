// The music view in the main window, over a device host whose earbuds a
// fake link answers: its keys and commands (also while another view is
// shown), the context menu, the edit mode, the task results, the listing's
// refreshes and the job results, and task threads reporting while the
// user-interface thread works.
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "DialogTestSupport.h"
#include "HomeTestSupport.h"
#include "MusicSceneSupport.h"
#include "app/SFilePopup.h"
#include "app/SMainTitleBar.h"
#include "app/SMenuHost.h"
#include "app/SMusicManagerView.h"
#include "app/SWindowMainFrame.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SDataObject.h"
#include "framework/SItemList.h"
#include "framework/SNotificationCenter.h"
#include "framework/host/IHostDropTarget.h"
#include "olvo/debug_output.h"
#include "olvo/file_safety.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "app/MusicRoads.h"
#include "devicecontroller/DriveSpace.h"
#include "tarnic/testing/LogSandbox.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "virelle/StrRes.h"

namespace {

using musictest::kMainId;
using musictest::kSubId;

std::unique_ptr<DeviceFileInfo> MusicViewRecord(const CString& folder, const CString& name) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->relativeFolder = folder;
  record->name = name;
  record->fullPath = L"/media/user/NUVIK" + folder + L"/" + name;
  record->size = 1000;
  return record;
}

CString MusicViewName(int i) { return CString::FromUtf8("track" + std::to_string(i) + ".mp3"); }

// How many files the device jobs of `type` asked of earbud `id` (a delete
// takes its files in batches).
int FilesAsked(const std::vector<DeviceJobRequest>& requests, int type, const CString& id) {
  int n = 0;
  for (const DeviceJobRequest& r : requests) {
    if (r.type == type && r.deviceID == id) n += r.targets.empty() ? 1 : static_cast<int>(r.targets.size());
  }
  return n;
}

// A delete job's report of one file, as the device link relays it.
DeviceJobEvent MusicViewDeleteEvent(const CString& id, const CString& path, int error = 0,
                                    int type = kDeviceJobEnded) {
  DeviceJobEvent e;
  e.DeviceID = id;
  e.DeviceJobType = kDeviceJobDelete;
  e.DeviceJobEventType = type;
  e.DeviceJobError = error;
  e.Subject = path;
  return e;
}

// The lines of the record of what confirmed deletes still owe, as the
// next start finds it; none when there is no record.
std::vector<std::string> RecordLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool RecordOwes(const std::string& path, const std::string& name) {
  const std::vector<std::string> lines = RecordLines(path);
  return std::find(lines.begin(), lines.end(), name) != lines.end();
}

// The record as a run cut short leaves it: the pair's ids, then the names.
void WriteRecord(const std::string& path, const std::vector<std::string>& pair, const std::vector<std::string>& names) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  for (const std::string& id : pair) out << id << "\n";
  out << "\n";
  for (const std::string& name : names) out << name << "\n";
}

std::vector<std::string> PairIds() { return {kMainId.ToUtf8(), kSubId.ToUtf8()}; }

// Where the program keeps what confirmed deletes still owe.
std::string PendingDeleteRecord() { return olvo::filesafety::UserFolder() + "/PendingDelete.txt"; }

class MusicViewCommandSpy : public ICommandDelegate {
 public:
  void Command_Executed(WPARAM wParam, LPARAM) override { commands.push_back(wParam); }
  std::vector<WPARAM> commands;
};

// The view with its outward steps answered by the test: the open-files
// dialog, the message boxes and the transfer popup of an add.
class MusicViewUnderTest : public SMusicManagerView {
 public:
  int pickResult = 2;
  std::vector<CString> pickPaths;
  std::vector<CString> pickStartFolders;
  int answer = 1;
  std::vector<CString> messages;  // "title: text"
  int addPopups = 0;

 protected:
  int PickFiles(std::vector<CString>* paths, const CString&, const CString& startFolder) override {
    pickStartFolders.push_back(startFolder);
    paths->insert(paths->end(), pickPaths.begin(), pickPaths.end());
    return pickResult;
  }
  int AskMessage(const CString& text, const CString& title, UINT buttons) override {
    messages.push_back(title + L": " + text);
    if (realQuestion) return SMusicManagerView::AskMessage(text, title, buttons);
    if (whileAsked) whileAsked();
    return answer;
  }

 public:
  std::function<void()> whileAsked;  // what happens while a question is open
  bool realQuestion = false;  // the program's own question, answered on the fake host
  void RunAddPopup() override { ++addPopups; }
};

class MusicViewTest : public hometest::HomeTest, protected musictest::MusicScene<MusicViewUnderTest> {
 protected:
  MusicViewTest() : MusicScene("music-view-volumes", 1) {
    OpenScene(app, [this] { main.AddCommandDelegate(&commands); });
    Pump();
  }
  ~MusicViewTest() override {
    main.RemoveCommandDelegate(&commands);
    CloseScene(app);
  }
  SDeviceHost& Host() { return *SDeviceHost::GetInstance(); }
  void BothReady() {
    Host().OnDeviceEvent(kMainId, kDeviceReady);
    Host().OnDeviceEvent(kSubId, kDeviceReady);
    Pump();
  }
  // Files listed on the main earbud, taken into the shown list.
  void ShowTracks(const std::vector<CString>& names) {
    BothReady();
    FileStore* music = store.GetFileStore(kMainId, StoreType_FileMusic);
    for (const CString& name : names) {
      music->OnFileAdded(MusicViewRecord(L"/Music", name), 1);
      view->OnListingEvent(L"/media/user/MAIN/Music/" + name, kMainId);
    }
    view->UpdateDataStore(3);
    view->UpdateMusicTableList();
  }
  // Runs `work` on a thread of its own while this thread serves the loop.
  void OnTaskThread(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      work();
      done = true;
    });
    EXPECT_TRUE(coretest::WaitUntil([&] {
      Pump();
      return done.load();
    }));
    t.join();
    Pump();
  }
  int Logged(const char* text) {
    int n = 0;
    for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  UINT ReloadItemFlags() {
    for (const _SMenuItemInfo& item : main.GetTitleBar().GetWindowMenu()->items) {
      if (item.id == SMusicManagerView::kReloadCommand) return item.flags;
    }
    return ~0u;
  }
  int Width(const wchar_t* key) { return view->GetTable().GetHeader().GetColumnMap().GetInfo(key).width; }
  void CtrlKey(UINT vk) {
    host.SetKeyDown(VK_CONTROL, true);
    host.Key(main.GetSafeHwnd(), vk);
    Pump();  // the key is read with Ctrl still down
    host.SetKeyDown(VK_CONTROL, false);
  }

  olvo::DebugOutputCapture log;
  MusicViewCommandSpy commands;
};

TEST_F(MusicViewTest, LayoutAndColumns) {
  EXPECT_EQ(view->GetDeviceInfoView().GetName(), CString(L"Olvo Nuvik info View"));
  EXPECT_EQ(view->GetDeviceInfoView().GetSize().height, 113);
  EXPECT_EQ(view->GetTable().GetMargin(), SMargin(0, 153, 0, 51));
  EXPECT_EQ(view->GetTable().headerTop, 113);
  EXPECT_EQ(view->GetTable().headerHeight, 40);
  EXPECT_EQ(view->GetDock().GetSize().height, 51);
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());
  EXPECT_EQ(view->GetLoading().GetKind(), 1);
  const std::vector<CString> keys = {L"Checkbox", L"Image", L"FileName", L"Artist", L"Album", L"PlayLength", L"FileSize"};
  EXPECT_EQ(view->GetTable().GetHeader().GetColumnMap().GetOrder(), keys);
  EXPECT_TRUE(view->GetTable().GetHeader().GetColumnMap().GetInfo(L"Image").title.IsEmpty());
  EXPECT_EQ(view->GetTable().GetHeader().GetColumnMap().GetInfo(L"FileName").title, AfxGetStrRes(L"MNU_Tovanta_Title"));
  // The seven keys, Ctrl with and without Shift.
  std::vector<std::pair<int, int>> table;
  for (const ACCEL& a : main.GetAcceleratorTable()) table.emplace_back(a.cmd, a.fVirt);
  for (const auto& entry : std::vector<std::pair<int, int>>{{242, 0x0B}, {243, 0x0F}, {240, 0x0B}, {241, 0x0B},
                                                            {261, 0x0B}, {262, 0x0F}, {233, 0x0B}}) {
    EXPECT_NE(std::find(table.begin(), table.end(), entry), table.end()) << entry.first;
  }
}

TEST_F(MusicViewTest, CtrlAAndCtrlOActWhileAnotherViewIsShown) {
  ShowTracks({L"a.mp3", L"b.mp3", L"c.mp3"});
  view->SetVisible(FALSE);
  Pump();
  CtrlKey('A');
  EXPECT_EQ(view->GetTable().GetSelectedCount(), 3);
  EXPECT_TRUE(view->GetDock().GetDeleteButton().GetEnabled());
  CtrlKey('O');
  EXPECT_EQ(Logged("ShowAddFileDialog"), 1);
}

TEST_F(MusicViewTest, TheDeleteKeyPostsTheDeleteCommand) {
  ShowTracks({L"a.mp3"});
  EXPECT_TRUE(view->OnKeyDown(VK_DELETE, 0));
  Pump();
  ASSERT_EQ(commands.commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands.commands[0]), SMusicManagerView::kDeleteCommand);
  EXPECT_EQ(HIWORD(commands.commands[0]), 1);
  EXPECT_EQ(Logged("ConfirmDeleteFiles"), 0);  // nothing selected: nothing happens
  view->GetTable().SelectAll();
  view->OnKeyDown(VK_DELETE, 0);
  Pump();
  EXPECT_EQ(Logged("ConfirmDeleteFiles"), 1);
  EXPECT_FALSE(view->OnKeyDown('X', 0));  // other keys go up the tree
}

TEST_F(MusicViewTest, TheContextMenuHasOneItemAndIsReplaced) {
  SPoint at(300, 300);
  view->PopupMenu_Requested(&view->GetTable(), &at);
  SMenu* first = view->GetContextMenu();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, CString(L"AppName"));
  ASSERT_EQ(first->items.size(), 1u);
  EXPECT_EQ(first->items[0].id, SMusicManagerView::kMenuDeleteCommand);
  EXPECT_EQ(first->items[0].text, AfxGetStrRes(L"MNU_Tovanta_Delete"));
  EXPECT_EQ(main.GetMenuHost().model, first);
  EXPECT_NE(main.GetMenuHost().GetMenuFrame(), nullptr);
  Pump();
  view->PopupMenu_Requested(&view->GetTable(), &at);
  EXPECT_NE(view->GetContextMenu(), first);
  EXPECT_EQ(main.GetMenuHost().model, view->GetContextMenu());
  ASSERT_EQ(view->GetContextMenu()->items.size(), 1u);
  Pump();
}

TEST_F(MusicViewTest, TheImageHeaderEntersEditModeOnlyWithRows) {
  view->TableColumnView_Clicked(&view->GetTable().GetHeader(), L"Image", 0);
  EXPECT_FALSE(view->GetTable().GetEditMode());
  EXPECT_TRUE(view->GetDock().GetAddButton().GetOwnVisible());
  ShowTracks({L"a.mp3"});
  view->TableColumnView_Clicked(&view->GetTable().GetHeader(), L"Image", 0);
  EXPECT_TRUE(view->GetTable().GetEditMode());
  EXPECT_FALSE(view->GetDock().GetAddButton().GetOwnVisible());
  EXPECT_FALSE(view->GetDock().GetDeleteButton().GetEnabled());  // nothing selected
}

TEST_F(MusicViewTest, EditModeTwiceOver) {
  ShowTracks({L"a.mp3", L"b.mp3"});
  view->GetTable().SelectAll();
  struct Step {
    BOOL edit, selection;
    int checkbox, title;
  };
  for (const Step& s : {Step{TRUE, TRUE, 50, 247}, Step{FALSE, FALSE, -1, 297}, Step{TRUE, FALSE, 50, 247},
                        Step{FALSE, FALSE, -1, 297}}) {
    view->SetEditMode(s.edit, s.selection);
    EXPECT_EQ(Width(L"Checkbox"), s.checkbox);
    EXPECT_EQ(Width(L"FileName"), s.title);
    EXPECT_EQ(view->GetDock().GetAddButton().GetOwnVisible(), !s.edit);
    EXPECT_EQ(view->GetDock().GetDeleteButton().GetEnabled(), s.selection);
    if (!s.edit) {
      EXPECT_EQ(view->GetTable().GetSelectedCount(), 0);  // leaving deselects
    }
  }
}

TEST_F(MusicViewTest, TaskResults) {
  ShowTracks({L"a.mp3", L"b.mp3"});
  struct Case {
    int code;
    bool emptyTable;       // the rows are gone before the result
    bool leavesEditMode;
    bool hidesLoading;
    bool enablesReload;
  };
  const Case cases[] = {
      {SMusicManagerView::kTracksAdded, false, false, false, false},
      {SMusicManagerView::kTracksDeleted, false, false, true, false},
      {SMusicManagerView::kTracksDeleted, true, true, true, false},
      {SMusicManagerView::kListingDone, false, true, true, true},
      {9, false, false, false, false},
  };
  for (const Case& c : cases) {
    SItemList none;
    if (c.emptyTable) view->GetTable().SetItemList(&none, L"FilePath");
    view->SetEditMode(TRUE, TRUE);
    view->GetLoading().SetVisible(TRUE);
    main.GetTitleBar().GetWindowMenu()->SetItemState(SMusicManagerView::kReloadCommand, 2);
    view->GetDeviceInfoView().SetTrackCount(-5);
    view->OnTaskResult(c.code);
    EXPECT_EQ(view->GetTable().GetEditMode(), c.leavesEditMode ? FALSE : TRUE) << c.code;
    EXPECT_EQ(view->GetLoading().GetOwnVisible(), c.hidesLoading ? FALSE : TRUE) << c.code;
    EXPECT_EQ(ReloadItemFlags(), c.enablesReload ? 0u : 2u) << c.code;
    // Every code ends with the header's refresh.
    EXPECT_EQ(view->GetDeviceInfoView().GetTrackCount(), 2) << c.code;
    if (c.code == SMusicManagerView::kTracksDeleted) {
      EXPECT_FALSE(view->GetDock().GetDeleteButton().GetEnabled());
    }
    view->GetTable().SetItemList(Host().GetDataSourceMusicManager(L"music"), L"FilePath");
  }
  view->GetDeviceInfoView().JoinStorageWorkers();
}

TEST_F(MusicViewTest, TheListingRefreshesEveryTenthMainEarbudFileAndAtTheEnd) {
  BothReady();
  FileStore* mainMusic = store.GetFileStore(kMainId, StoreType_FileMusic);
  FileStore* subMusic = store.GetFileStore(kSubId, StoreType_FileMusic);
  OnTaskThread([&] {
    view->OnDeviceTaskStarted(SMusicManagerView::kListingTask);
    for (int i = 0; i < 28; ++i) {
      // The other earbud holds the same 25 files and three of its own.
      subMusic->OnFileAdded(MusicViewRecord(L"/Music", MusicViewName(i)), 1);
      view->OnListingEvent(L"/media/user/SUB/Music/" + MusicViewName(i), kSubId);
      if (i >= 25) continue;
      // The listing reports a file before its store holds it.
      view->OnListingEvent(L"/media/user/MAIN/Music/" + MusicViewName(i), kMainId);
      mainMusic->OnFileAdded(MusicViewRecord(L"/Music", MusicViewName(i)), 1);
    }
  });
  EXPECT_TRUE(view->GetLoading().GetOwnVisible());
  EXPECT_EQ(Logged("listing progress"), 3);  // at 0, 10 and 20 files in the store
  EXPECT_EQ(view->GetMainEarbudNames().size(), 25u);

  OnTaskThread([&] { view->OnDeviceTaskEnd(SMusicManagerView::kListingTask); });
  EXPECT_EQ(Logged("listing progress"), 3);
  EXPECT_EQ(view->GetCurrentFolder(), CString(L"music"));
  EXPECT_EQ(view->GetTable().GetItemCount(), 25);  // none of the other earbud's own three
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());
  EXPECT_EQ(view->GetDeviceInfoView().GetTrackCount(), 25);
  SItemList* shown = Host().GetDataSourceMusicManager(L"music");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->IndexOf(L"FileName", MusicViewName(26)), -1);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

TEST_F(MusicViewTest, AReloadDisablesTheReloadItemUntilTheListingEnds) {
  BothReady();
  Host().SetDeviceStatus(12);
  main.GetTitleBar().GetWindowMenu()->SetItemState(SMusicManagerView::kReloadCommand, 0);
  view->ReloadDeviceTracks();
  EXPECT_EQ(ReloadItemFlags(), 2u);
  EXPECT_EQ(Host().GetFileServiceManager()->GetListener(), view.get());
  // The listing task runs on the fake link's earbuds and ends.
  EXPECT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return ReloadItemFlags() == 0u;
  }));
  view->GetDeviceInfoView().JoinStorageWorkers();
}

TEST_F(MusicViewTest, JobResultsOfOneNameInTwoFolders) {
  BothReady();
  view->SetDeleteList({L"/Music/A/song.mp3", L"/Music/B/song.mp3"});
  OnTaskThread([&] {
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kMainId, L"/Music/A/song.mp3", 0, kDeviceJobStarted));  // not an end: ignored
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kMainId, L"/Music/A/song.mp3"));
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kMainId, L"/Music/B/song.mp3"));
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kSubId, L"/Music/A/song.mp3"));
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kMainId, L"/Music/A/song.mp3"));  // again: replaced in its place
    view->OnDeviceTaskEnd(SMusicManagerView::kDeleteTask);
  });
  EXPECT_EQ(view->GetJobResultKeys(),
            (std::vector<CString>{kMainId + L"|/Music/A/song.mp3", kMainId + L"|/Music/B/song.mp3",
                                  kSubId + L"|/Music/A/song.mp3"}));
  EXPECT_EQ(Logged("ExecuteDeleteFileComplete"), 0);  // three of four
  OnTaskThread([&] {
    view->OnDeviceJobEvent(MusicViewDeleteEvent(kSubId, L"/Music/B/song.mp3"));
    view->OnDeviceTaskEnd(SMusicManagerView::kDeleteTask);
  });
  EXPECT_EQ(Logged("ExecuteDeleteFileComplete"), 1);
}

TEST_F(MusicViewTest, TaskThreadsReportWhileTheUserInterfaceWorks) {
  BothReady();
  FileStore* mainMusic = store.GetFileStore(kMainId, StoreType_FileMusic);
  std::atomic<bool> done{false};
  std::thread listing([&] {
    for (int i = 0; i < 200; ++i) {
      view->OnListingEvent(L"/media/user/MAIN/Music/" + MusicViewName(i), kMainId);
      mainMusic->OnFileAdded(MusicViewRecord(L"/Music", MusicViewName(i)), 1);
      DeviceJobEvent e;
      e.DeviceID = i % 2 ? kMainId : kSubId;
      e.DeviceJobEventType = kDeviceJobEnded;
      e.Subject = L"/Music/" + MusicViewName(i);
      view->OnDeviceJobEvent(e);
    }
    view->OnDeviceTaskEnd(SMusicManagerView::kListingTask);
    done = true;
  });
  while (!done) {
    Pump();
    view->UpdateMusicTableList();
    view->GetTable().SelectAll();
    view->ListView_Selected(&view->GetTable(), -1);
    view->UpdateSelectionInfo();
    view->UpdateDataStore(1);
    (void)view->GetJobResultKeys();
  }
  listing.join();
  Pump();
  EXPECT_EQ(view->GetTable().GetItemCount(), 200);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// ---------------------------------------------------------------- the add and delete roads

// A file of `bytes` bytes without tags, under the test's volumes folder.
CString MusicViewFile(const olvotest::TempFolder& folder, const std::string& relative, size_t bytes) {
  const std::string path = folder / relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'a');
  return CString::FromUtf8(path);
}

class MusicViewRoadsTest : public MusicViewTest {
 protected:
  // This test's view in place of the window's own main view, shown at once.
  void ShowViewInMainWindow() {
    main.GetMainView().SWindowBase::SetVisible(FALSE);
    view->SWindowBase::SetVisible(TRUE);
    main.ShowWindow(SW_SHOW);
    Pump();
  }
  // `paths` dragged onto the middle of the table and dropped there, as the
  // desktop hands a drop to the frame's drop target: the drag's answer and
  // whether the drop was taken.
  struct DropAnswer {
    DWORD effect = DROPEFFECT_NONE;
    bool taken = false;
  };
  DropAnswer DropOnTable(const std::vector<CString>& paths) {
    DropAnswer answer;
    IHostDropTarget* target = main.GetDropTarget();
    EXPECT_NE(target, nullptr) << "the main window takes drops";
    if (target == nullptr) return answer;
    SDataObject data;
    data.SetFileList(paths);
    SRect r;
    view->GetTable().GetRect(r, kSpaceWindow, TRUE);
    const SPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    answer.effect = target->DragEnter(&data, 0, centre);
    target->DragOver(&data, 0, centre);
    answer.taken = target->Drop(&data, answer.effect, centre) == TRUE;
    return answer;
  }
  // Drops `paths` and runs the add road to its end on this thread.
  void DropAndSettle(const std::vector<CString>& paths) {
    view->AddDroppedFiles(paths);
    view->JoinAddWorker();
    Pump();
  }
  // The device jobs of the earbuds `ids` hold until released or cancelled.
  void HoldJobsOn(const std::vector<CString>& ids) {
    coretest::DeviceJobScript held;
    held.hold = true;
    for (const CString& id : ids) link.SetScript(id, held);
  }
  // Every shown row asked to be deleted, the question answered OK.
  void DeleteEveryShownRow() {
    view->GetTable().SelectAll();
    view->answer = 1;
    view->ConfirmDeleteFiles();
  }
  int PcRows() {
    SItemList* list = Host().GetPcItemList(L"music");
    return list != nullptr ? list->GetCount() : 0;
  }
  void SetRoom(std::optional<UINT64> mainFree, std::optional<UINT64> subFree) {
    SetDriveSpaceFigures(MainRoot(), {mainFree, UINT64{1} << 40});
    SetDriveSpaceFigures(SubRoot(), {subFree, UINT64{1} << 40});
  }
  ~MusicViewRoadsTest() override {
    ClearDriveSpaceFigures(MainRoot());
    ClearDriveSpaceFigures(SubRoot());
  }
  CString Refusal() const { return AfxGetStrRes(L"MNU_Notify") + L": " + musicroads::NotAvailableText(); }
  CString NoRoom() const { return AfxGetStrRes(L"MNU_Notify") + L": " + AfxGetStrRes(L"MSG_StopFileTransport"); }

  olvotest::TempFolder pc{"music-view-pc"};
};

TEST_F(MusicViewRoadsTest, FilesOnAnEarbudAreRefusedAtAnyDepth) {
  ShowTracks({L"a.mp3"});
  SetRoom(UINT64{1} << 30, UINT64{1} << 30);
  const CString pcFile = MusicViewFile(pc, "Music/mine.mp3", 100);
  MusicViewFile(volumes, "MAIN/root.mp3", 100);
  MusicViewFile(volumes, "SUB/Music/Album/deep.mp3", 100);
  std::filesystem::create_directory_symlink(volumes / "SUB/Music", pc / "link-to-earbud");
  struct Case {
    const char* what;
    std::vector<CString> paths;
    bool refused;
  };
  const Case cases[] = {
      {"a file in the main earbud's root", {CString::FromUtf8(volumes / "MAIN/root.mp3")}, true},
      {"a file in a subfolder of the other earbud", {pcFile, CString::FromUtf8(volumes / "SUB/Music/Album/deep.mp3")}, true},
      {"a file reached through a link into a volume", {CString::FromUtf8(pc / "link-to-earbud/Album/deep.mp3")}, true},
      {"a file of the PC", {pcFile}, false},
  };
  for (const Case& c : cases) {
    view->messages.clear();
    view->addPopups = 0;
    Host().ClearPcItemLists();
    DropAndSettle(c.paths);
    EXPECT_EQ(view->GetPickedPaths(), c.paths) << c.what;  // kept until the next pick
    if (c.refused) {
      EXPECT_EQ(view->messages, std::vector<CString>{Refusal()}) << c.what;
      EXPECT_EQ(PcRows(), 0) << c.what;
      EXPECT_EQ(view->addPopups, 0) << c.what;
    } else {
      EXPECT_TRUE(view->messages.empty()) << c.what;
      EXPECT_EQ(PcRows(), 1) << c.what;
      EXPECT_EQ(view->addPopups, 1) << c.what;
    }
  }
  // A drop of nothing does nothing.
  view->messages.clear();
  DropAndSettle({});
  EXPECT_TRUE(view->messages.empty());
}

TEST_F(MusicViewRoadsTest, TheFilesMustFitIntoTheEarbudWithTheLeastRoom) {
  ShowTracks({L"a.mp3"});
  const std::vector<CString> files = {MusicViewFile(pc, "one.mp3", 1000), MusicViewFile(pc, "two.mp3", 500)};
  struct Case {
    const char* what;
    std::optional<UINT64> mainFree, subFree;
    bool opens;
  };
  const Case cases[] = {
      {"room on both", 1501, 100000, true},
      {"a total equal to the room", 1500, 100000, false},
      {"the other earbud has less", 100000, 1499, false},
      {"an earbud whose room cannot be read", 100000, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SetRoom(c.mainFree, c.subFree);
    if (!c.subFree) std::filesystem::rename(volumes / "SUB", volumes / "SUB-away");
    view->messages.clear();
    view->addPopups = 0;
    DropAndSettle(files);
    EXPECT_EQ(view->GetPickedTotalSize(), 1500u) << c.what;
    EXPECT_EQ(view->addPopups, c.opens ? 1 : 0) << c.what;
    EXPECT_EQ(view->messages, c.opens ? std::vector<CString>{} : std::vector<CString>{NoRoom()}) << c.what;
    EXPECT_FALSE(view->GetLoading().GetOwnVisible()) << c.what;  // "Preparing..." came and went
    if (!c.subFree) std::filesystem::rename(volumes / "SUB-away", volumes / "SUB");
  }
  // Each add starts the PC lists over; a file without tags is titled by its name.
  SItemList* list = Host().GetPcItemList(L"music");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  list->WithLocked([&](SItemList::Locked& rows) {
    SItem* row = rows.FindItem(L"FilePath", files[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetText(L"Title"), row->GetText(L"FileName"));
    EXPECT_FALSE(row->GetText(L"Title").IsEmpty());
  });
}

TEST_F(MusicViewRoadsTest, APickWhileTheAddIsPreparedIsIgnored) {
  ShowTracks({L"a.mp3"});
  SetRoom(UINT64{1} << 30, UINT64{1} << 30);
  const std::vector<CString> first = {MusicViewFile(pc, "first.mp3", 10)};
  view->AddDroppedFiles(first);
  view->JoinAddWorker();  // prepared; its confirmation not handled yet
  view->AddDroppedFiles({MusicViewFile(pc, "second.mp3", 10)});
  EXPECT_EQ(view->GetPickedPaths(), first);
  EXPECT_EQ(Logged("still being prepared"), 1);
  Pump();
  EXPECT_EQ(view->addPopups, 1);
  EXPECT_EQ(PcRows(), 1);
  // Once confirmed, the next pick starts.
  DropAndSettle({MusicViewFile(pc, "third.mp3", 10)});
  EXPECT_EQ(view->addPopups, 2);
}

TEST_F(MusicViewRoadsTest, FilesAndAFolderDroppedOnTheTableOfTheMainWindowAreAdded) {
  ShowTracks({L"a.mp3"});
  SetRoom(UINT64{1} << 30, UINT64{1} << 30);
  ShowViewInMainWindow();
  const CString file = MusicViewFile(pc, "dropped/one.mp3", 10);
  const CString inFolder = MusicViewFile(pc, "album/two.mp3", 10);
  const DropAnswer answer = DropOnTable({file, CString::FromUtf8(pc / "album")});
  EXPECT_NE(answer.effect, DROPEFFECT_NONE);
  EXPECT_TRUE(answer.taken);
  view->JoinAddWorker();
  Pump();
  EXPECT_EQ(view->GetPickedPaths(), (std::vector<CString>{file, inFolder}));
  EXPECT_EQ(view->addPopups, 1);
}

// A drop while an add is being prepared (from the first drop to its popup)
// or while a transfer popup is open is refused at the drag, as the window
// dimmed under a running transfer refuses it: the desktop shows it refused.
// Taken and then dropped, its files would be lost without a word. Once the
// add is over, drops are taken again.
TEST_F(MusicViewRoadsTest, ADropWhileAnAddIsUnderWayIsRefusedAtTheDrag) {
  ShowTracks({L"a.mp3"});
  SetRoom(UINT64{1} << 30, UINT64{1} << 30);
  ShowViewInMainWindow();
  const std::vector<CString> first = {MusicViewFile(pc, "first.mp3", 10)};
  const std::vector<CString> second = {MusicViewFile(pc, "second.mp3", 10)};
  struct Case {
    const char* what;
    std::function<void()> before;  // the add under way
    std::function<void()> after;   // its end
  };
  std::unique_ptr<SFilePopup> popup;
  const Case cases[] = {
      {"the first drop's add is being prepared",
       [&] {
         ASSERT_TRUE(DropOnTable(first).taken);
         view->JoinAddWorker();  // prepared; its confirmation not handled yet
       },
       [&] { Pump(); }},
      {"a transfer popup is open", [&] { popup = std::make_unique<SFilePopup>(nullptr); }, [&] { popup.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view->addPopups = 0;
    c.before();
    const std::vector<CString> picked = view->GetPickedPaths();
    const DropAnswer refused = DropOnTable(second);
    EXPECT_EQ(refused.effect, DROPEFFECT_NONE);
    EXPECT_FALSE(refused.taken);
    c.after();
    EXPECT_EQ(view->GetPickedPaths(), picked) << "the refused drop started nothing";
    EXPECT_EQ(view->addPopups, picked == first ? 1 : 0);
    EXPECT_TRUE(DropOnTable(second).taken) << "the window takes drops again";
    view->JoinAddWorker();
    Pump();
    EXPECT_EQ(view->GetPickedPaths(), second);
  }
}

TEST_F(MusicViewRoadsTest, TheDialogStartsInTheDocumentsFolderThenInTheLastAddFolder) {
  // The fixture's own user: a user made here would change the environment
  // while the main window's start-up check may still read it.
  olvotest::UserSandbox& user = sandbox;
  ShowTracks({L"a.mp3"});
  SetRoom(UINT64{1} << 30, UINT64{1} << 30);
  const CString documents = CString::FromUtf8(user.Home() + "/Documents");
  // A cancel changes nothing but the folder's first choice.
  view->ShowAddFileDialog();
  EXPECT_EQ(view->pickStartFolders, std::vector<CString>{documents});
  EXPECT_TRUE(std::filesystem::is_directory(user.Home() + "/Documents"));
  EXPECT_TRUE(view->GetPickedPaths().empty());
  EXPECT_TRUE(view->messages.empty());
  // Confirmed without a file: the refusal.
  view->pickResult = 1;
  view->ShowAddFileDialog();
  EXPECT_EQ(view->messages, std::vector<CString>{Refusal()});
  // An add: the next dialog starts in its first file's folder.
  view->pickPaths = {MusicViewFile(pc, "Albums/x/first.mp3", 10), MusicViewFile(pc, "second.mp3", 10)};
  view->ShowAddFileDialog();
  view->JoinAddWorker();
  Pump();
  EXPECT_EQ(view->addPopups, 1);
  view->pickResult = 2;
  view->pickPaths.clear();
  view->ShowAddFileDialog();
  EXPECT_EQ(view->pickStartFolders.back(), CString::FromUtf8(pc / "Albums/x"));
  EXPECT_EQ(view->GetPickedPaths().size(), 2u);  // the cancel kept the last pick
}

TEST_F(MusicViewRoadsTest, TheDeleteQuestion) {
  ShowTracks({L"a.mp3", L"b.mp3", L"c.mp3"});
  view->GetTable().SelectAll();
  view->answer = 2;  // Cancel
  view->ConfirmDeleteFiles();
  ASSERT_EQ(view->messages.size(), 1u);
  EXPECT_EQ(view->messages[0], AfxGetStrResFormat(L"MSG_DeleteMusicFromDevice", 1, AfxGetStrRes(L"MNU_OlvoNuvik")) +
                                   L": " + AfxGetStrRes(L"MSG_DeleteSelectedFile"));
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());
  EXPECT_EQ(view->GetTable().GetSelectedCount(), 3);
  EXPECT_NE(Host().GetFileServiceManager()->GetListener(), view.get());

  view->answer = 8;  // the close button ends the road as Cancel does
  view->ConfirmDeleteFiles();
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());

  // A result left from an earlier task goes as the delete starts. The
  // delete's own results may already be in when the confirm returns: its
  // task runs on a thread of its own once the pair is ready.
  view->OnDeviceJobEvent(MusicViewDeleteEvent(kSubId, L"/Music/stale.mp3"));
  ASSERT_EQ(view->GetJobResultKeys().size(), 1u);
  view->answer = 1;
  view->ConfirmDeleteFiles();
  EXPECT_TRUE(view->GetLoading().GetOwnVisible());
  EXPECT_EQ(Host().GetFileServiceManager()->GetListener(), view.get());
  for (const CString& key : view->GetJobResultKeys()) {
    EXPECT_EQ(key.Find(L"stale.mp3"), -1) << key.ToUtf8() << ": the results start empty";
  }
  // The queued task reports no further into the view before it goes: the
  // manager's listener is cleared once no relay is inside it.
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The other earbud is pulled out as the delete is confirmed: the device link
// knows of it first, so the task is made for both earbuds and deletes on the
// main one only. Once the pair is back the delete runs on both, and the
// earbuds are listed only after it.
TEST_F(MusicViewRoadsTest, ADeleteThatMissedAnEarbudRunsOnBothOnceThePairIsBack) {
  ShowTracks({L"a.mp3", L"b.mp3"});
  const auto requests = [&](int type, const CString& id) {
    return FilesAsked(link.Requests(), type, id);
  };
  const auto listings = [&](const CString& id) {
    return requests(kDeviceJobListing, id) + requests(kDeviceJobListingTargetPath, id);
  };
  const auto settled = [&](const std::function<bool()>& done) {
    return coretest::WaitUntil([&] {
      Pump();
      return done() && tasks->GetTaskCount() == 0;
    });
  };
  link.RemoveDevice(kSubId);
  DeleteEveryShownRow();
  ASSERT_TRUE(settled([&] { return requests(kDeviceJobDelete, kMainId) == 2; }));
  EXPECT_EQ(requests(kDeviceJobDelete, kSubId), 0);

  // The host hears of the removal; the earbud comes back.
  Host().OnDeviceEvent(kSubId, kDeviceRemoved);
  Host().JoinRemovalWorkers();
  link.AddDevice(kSubId, DeviceInfo{}, SubRoot());
  Host().OnDeviceEvent(kSubId, kDeviceReady);
  Pump();
  const size_t before = link.Requests().size();
  view->ReloadDeviceTracks();
  ASSERT_TRUE(settled([&] {
    return requests(kDeviceJobDelete, kSubId) == 2 && listings(kSubId) > 0;
  })) << "deletes " << requests(kDeviceJobDelete, kSubId) << ", listings " << listings(kSubId);
  // Since the pair came back: the delete on both earbuds, then the listing.
  const std::vector<DeviceJobRequest> all = link.Requests();
  const std::vector<DeviceJobRequest> since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(FilesAsked(since, kDeviceJobDelete, kMainId), 2);
  EXPECT_EQ(FilesAsked(since, kDeviceJobDelete, kSubId), 2);
  bool listed = false;
  for (size_t i = 0; i < since.size(); ++i) {
    if (since[i].type != kDeviceJobDelete) listed = true;
    else EXPECT_FALSE(listed) << "request " << i << ": a delete after the listing";
  }
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The program ends while a delete waits for the other earbud: the files
// still to delete on it are kept in the user folder, so that once the pair
// is back after the next start they are deleted there too (the earbuds
// stay alike), and the record goes once the delete reached both.
TEST_F(MusicViewRoadsTest, ADeleteWaitingForAnEarbudOutlivesAnExit) {
  const auto requests = [&](int type, const CString& id) {
    return FilesAsked(link.Requests(), type, id);
  };
  const auto settled = [&](const std::function<bool()>& done) {
    return coretest::WaitUntil([&] {
      Pump();
      return done() && tasks->GetTaskCount() == 0;
    });
  };
  const auto gone = [&] {
    Host().OnDeviceEvent(kSubId, kDeviceRemoved);
    Host().JoinRemovalWorkers();
  };
  struct Case {
    const char* what;
    bool goesWhileAsked;  // else the device link knows first, and the task misses it
    int mainDeletes;
  };
  const Case cases[] = {
      {"the earbud goes while the question is open", true, 0},
      {"the earbud goes as the delete starts", false, 2},
  };
  const std::string record = PendingDeleteRecord();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int mainBefore = requests(kDeviceJobDelete, kMainId);
    const int subBefore = requests(kDeviceJobDelete, kSubId);
    ShowTracks({L"a.mp3", L"b.mp3"});
    ASSERT_EQ(view->GetTable().GetItemCount(), 2);
    view->GetTable().SelectAll();
    view->answer = 1;
    if (c.goesWhileAsked) {
      view->whileAsked = [&] {
        link.RemoveDevice(kSubId);
        gone();
      };
    } else {
      link.RemoveDevice(kSubId);
    }
    view->ConfirmDeleteFiles();
    view->whileAsked = nullptr;
    ASSERT_TRUE(settled([&] { return requests(kDeviceJobDelete, kMainId) == mainBefore + c.mainDeletes; }));
    if (!c.goesWhileAsked) gone();
    EXPECT_EQ(requests(kDeviceJobDelete, kSubId), subBefore);
    EXPECT_TRUE(std::filesystem::exists(record)) << "the delete waits, kept in the user folder";

    // The program ends before the earbud is back; the next start has a
    // view of its own.
    Host().GetFileServiceManager()->SetListener(nullptr);
    view->GetDeviceInfoView().JoinStorageWorkers();
    view.reset();
    view = std::make_unique<MusicViewUnderTest>();
    const SMargin m(0, 0, 0, 0);
    const SSize s(0, 0);
    ASSERT_TRUE(view->Create(&main.GetContentArea(), L"Music View", &m, &s, TRUE));
    link.AddDevice(kSubId, DeviceInfo{}, SubRoot());
    Host().OnDeviceEvent(kSubId, kDeviceReady);
    Pump();
    view->ReloadDeviceTracks();
    EXPECT_TRUE(settled([&] { return requests(kDeviceJobDelete, kSubId) == subBefore + 2; }))
        << "deletes on the earbud that was out: " << requests(kDeviceJobDelete, kSubId) - subBefore;
    EXPECT_FALSE(std::filesystem::exists(record)) << "applied on both: nothing waits";
    Host().GetFileServiceManager()->SetListener(nullptr);
    view->GetDeviceInfoView().JoinStorageWorkers();
  }
}

// A delete with both earbuds there is kept in the user folder before its
// first file goes (a kill or a crash then leaves it for the next start)
// and while it runs. Cut short as the program ends (the task manager's
// stop, as the exit's), the files it never tried stay owed although the
// pair stayed: the earbuds are not left unlike with nothing kept.
TEST_F(MusicViewRoadsTest, ADeleteIsKeptFromBeforeItsFirstFileUntilItsLast) {
  const std::string record = PendingDeleteRecord();
  // What the record on disk owes the pair, as the next start reads it.
  const auto kept = [&] {
    const std::vector<std::string> lines = RecordLines(record);
    std::vector<CString> names;
    const auto blank = std::find(lines.begin(), lines.end(), std::string());
    for (auto line = blank == lines.end() ? blank : blank + 1; line != lines.end(); ++line) {
      names.push_back(CString::FromUtf8(*line));
    }
    return names;
  };
  const std::vector<CString> keys = {L"/Music/a.mp3", L"/Music/b.mp3"};
  ShowTracks({L"a.mp3", L"b.mp3"});
  HoldJobsOn({kMainId, kSubId});
  DeleteEveryShownRow();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return FilesAsked(link.Requests(), kDeviceJobDelete, kMainId) == 2 &&
           FilesAsked(link.Requests(), kDeviceJobDelete, kSubId) == 2;
  }));
  std::vector<CString> sorted = kept();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, keys) << "the delete runs, and nothing of it is on disk";

  // Until the task's end has been settled.
  tasks->StopTaskManager(false);
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return link.Stopped() >= 2 && Logged("the delete was cut short; 2 files wait") == 1;
  }));
  view->GetDeviceInfoView().JoinStorageWorkers();
  sorted = kept();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, keys) << "cut short, the files never tried are no longer owed";
  Host().GetFileServiceManager()->SetListener(nullptr);
  std::filesystem::remove(record);
}


// What a confirmed delete still owes belongs to its pair. A kept delete of
// another pair is left alone by this pair's start (it waits for its own
// pair).
TEST_F(MusicViewRoadsTest, AKeptDeleteOfAnotherPairIsLeftAlone) {
  const std::string record = PendingDeleteRecord();
  WriteRecord(record, {"USB\\VID_1A2B&PID_3C4D\\OTHERMAIN", "USB\\VID_1A2B&PID_3C4D\\OTHERSUB"},
              {"/Music/theirs.mp3"});
  ShowTracks({L"ours.mp3", L"theirs.mp3"});
  view->ReloadDeviceTracks();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return FilesAsked(link.Requests(), kDeviceJobListing, kMainId) + FilesAsked(link.Requests(), kDeviceJobListingTargetPath, kMainId) > 0 &&
           tasks->GetTaskCount() == 0;
  })) << "this pair is listed";
  EXPECT_EQ(FilesAsked(link.Requests(), kDeviceJobDelete, kMainId), 0) << "another pair's names deleted here";
  EXPECT_TRUE(RecordOwes(record, "/Music/theirs.mp3")) << "the other pair's delete waits for that pair";
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
  std::filesystem::remove(record);
}

// The program ends while its start finishes a kept delete: the delete is
// cut short as the device link lets the earbuds go while the host still
// lists them. What it did not delete stays owed for the next start.
TEST_F(MusicViewRoadsTest, AnEndWhileAKeptDeleteFinishesKeepsWhatItOwes) {
  const std::string record = PendingDeleteRecord();
  WriteRecord(record, PairIds(), {"/Music/a.mp3", "/Music/b.mp3"});
  ShowTracks({L"a.mp3", L"b.mp3"});
  HoldJobsOn({kMainId, kSubId});
  view->ReloadDeviceTracks();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return FilesAsked(link.Requests(), kDeviceJobDelete, kMainId) == 2 &&
           FilesAsked(link.Requests(), kDeviceJobDelete, kSubId) == 2;
  })) << "the kept delete runs at the start";
  // The exit: the earbuds leave the device link first, then the tasks stop
  // while the user-interface thread answers only what waits for it, as the
  // program's end does; what the task's end posted runs after.
  link.RemoveDevice(kMainId);
  link.RemoveDevice(kSubId);
  olvoapp::JoinWhileServing([&] { tasks->StopTaskManager(false); });
  ASSERT_EQ(Logged("files wait for"), 1);
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_TRUE(RecordOwes(record, "/Music/a.mp3") && RecordOwes(record, "/Music/b.mp3"))
      << "cut short as the program ended, nothing was deleted";
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
  std::filesystem::remove(record);
}

// Under the veil of a running delete, input acts on nothing: keys that
// reach the table or the window (Down, Delete, Control+A) ask no second
// question and start no second delete; the record keeps the first
// delete's names.
TEST_F(MusicViewRoadsTest, InputUnderTheDeleteVeilStartsNoOtherDelete) {
  const std::string record = PendingDeleteRecord();
  ShowTracks({L"a.mp3", L"b.mp3", L"c.mp3"});
  HoldJobsOn({kMainId, kSubId});
  DeleteEveryShownRow();
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return FilesAsked(link.Requests(), kDeviceJobDelete, kMainId) == 3 &&
           FilesAsked(link.Requests(), kDeviceJobDelete, kSubId) == 3;
  }));
  ASSERT_TRUE(view->GetLoading().GetOwnVisible()) << "the veil";
  const size_t asked = view->messages.size();
  const size_t requests = link.Requests().size();
  view->GetTable().SetFocus();
  host.Key(main.GetSafeHwnd(), VK_DOWN);
  host.Key(main.GetSafeHwnd(), VK_DELETE);
  Pump();
  view->OnKeyDown(VK_DELETE, 0);
  CtrlKey('A');
  view->Command_Executed(MAKEWPARAM(SMusicManagerView::kDeleteCommand, 1), 0);
  view->Command_Executed(MAKEWPARAM(SMusicManagerView::kMenuDeleteCommand, 0), 0);
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_EQ(view->messages.size(), asked) << "a question under the veil";
  EXPECT_EQ(link.Requests().size(), requests) << "a second delete started";
  for (const char* name : {"/Music/a.mp3", "/Music/b.mp3", "/Music/c.mp3"}) {
    EXPECT_TRUE(RecordOwes(record, name)) << name;
  }
  for (int id : link.JobIDs()) link.Release(id);
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return tasks->GetTaskCount() == 0 && !std::filesystem::exists(record);
  }));
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The veil of a delete shows that files go as soon as the first of them
// have gone, not only at the end.
TEST_F(MusicViewRoadsTest, TheDeleteVeilCountsTheFilesGone) {
  ShowTracks({L"a.mp3", L"b.mp3"});
  HoldJobsOn({kSubId});  // the main earbud's batch ends at once
  DeleteEveryShownRow();
  const CString deleting = AfxGetStrResFormat(L"MSG_DeleteMusicFromDevice", 1, AfxGetNameRes(L"MNU_OlvoNuvik"));
  EXPECT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return view->GetLoading().GetText() == deleting + L"  1 / 2";
  })) << view->GetLoading().GetText().ToUtf8();
  EXPECT_TRUE(view->GetLoading().GetOwnVisible());
  for (int id : link.JobIDs()) link.Release(id);
  ASSERT_TRUE(coretest::WaitUntil([&] {
    Pump();
    return tasks->GetTaskCount() == 0 && !view->GetLoading().GetOwnVisible();
  }));
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The program's own question, answered on the fake host: the delete starts
// at the press that answers OK, while the question still zooms out over the
// dimmed window, and only once however the user presses; any other answer
// starts nothing.
class MusicViewQuestionTest : public MusicViewRoadsTest {
 protected:
  MusicViewQuestionTest() {
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    view->realQuestion = true;
  }
  static SPopupDialog* Question() {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    return entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
  }
  void ClickOn(SWindowBase& w, SDialogFrame& d) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    host.Click(d.GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
  }
  int Deletes(const CString& id) {
    return FilesAsked(link.Requests(), kDeviceJobDelete, id);
  }
  bool Settled(const std::function<bool()>& done) {
    return coretest::WaitUntil([&] {
      Pump();
      return done() && tasks->GetTaskCount() == 0;
    });
  }
  // What the view had started when the question had begun to close.
  struct Seen {
    bool zoomingOut = false;  // closing, its window still there
    bool deleteStarted = false;
  };
  // Asks to delete every shown row; `answer` runs once the question is
  // open, `meanwhile` 40 ms later (a quarter of the zoom-out).
  Seen AskToDeleteAll(const std::function<void(SPopupDialog&)>& answer,
                      const std::function<void()>& meanwhile = {}) {
    view->GetTable().SelectAll();
    Host().GetFileServiceManager()->SetListener(nullptr);
    Seen seen;
    SPopupDialog* question = nullptr;
    dialogtest::StepScript s(host);
    s.Then(SDialogFrame::kZoomMs + 40, [&] {
       question = Question();
       if (question != nullptr) answer(*question);
     }).Then(40, [&] {
      seen.zoomingOut = question != nullptr && question->IsClosing() && !question->IsClosed();
      seen.deleteStarted = Host().GetFileServiceManager()->GetListener() == view.get();
      if (meanwhile) meanwhile();
    });
    s.Start();
    view->ConfirmDeleteFiles();
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(question != nullptr ? question->GetSafeHwnd() : nullptr, nullptr) << "the question has gone";
    return seen;
  }
};

TEST_F(MusicViewQuestionTest, TheDeleteStartsAtTheAnswerWhileTheQuestionZoomsOut) {
  struct Case {
    const char* what;
    std::function<void(SPopupDialog&)> answer;
    bool deletes;
  };
  const Case cases[] = {
      {"a click on OK", [&](SPopupDialog& q) { ClickOn(q.GetButtonPanel().Item(0).button, q); }, true},
      {"Enter", [&](SPopupDialog& q) { host.Key(q.GetSafeHwnd(), VK_RETURN); }, true},
      {"Enter and a click on OK in one turn",
       [&](SPopupDialog& q) {
         host.Key(q.GetSafeHwnd(), VK_RETURN);
         ClickOn(q.GetButtonPanel().Item(0).button, q);
       },
       true},
      {"a click on Cancel", [&](SPopupDialog& q) { ClickOn(q.GetButtonPanel().Item(1).button, q); }, false},
      {"the close button", [&](SPopupDialog& q) { ClickOn(q.GetTitleBar().GetCloseButton(), q); }, false},
      {"Escape", [&](SPopupDialog& q) { host.Key(q.GetSafeHwnd(), VK_ESCAPE); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowTracks({L"a.mp3", L"b.mp3"});
    ASSERT_EQ(view->GetTable().GetItemCount(), 2);
    const int before = Deletes(kMainId);
    const Seen seen = AskToDeleteAll(c.answer);
    EXPECT_TRUE(seen.zoomingOut) << "the question still zoomed out";
    EXPECT_EQ(seen.deleteStarted, c.deletes);
    const int expected = c.deletes ? 2 : 0;
    ASSERT_TRUE(Settled([&] { return Deletes(kMainId) - before >= expected; }));
    EXPECT_EQ(Deletes(kMainId) - before, expected) << "each file deleted once";
    Host().GetFileServiceManager()->SetListener(nullptr);
  }
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The other earbud is pulled out after the OK, while the question zooms out:
// the delete already runs, and what it could not do on that earbud is done
// once the pair is back; then nothing waits.
TEST_F(MusicViewQuestionTest, AnEarbudPulledOutAsTheQuestionZoomsOut) {
  ShowTracks({L"a.mp3", L"b.mp3"});
  const Seen seen = AskToDeleteAll([&](SPopupDialog& q) { ClickOn(q.GetButtonPanel().Item(0).button, q); },
                                   [&] { link.RemoveDevice(kSubId); });
  EXPECT_TRUE(seen.zoomingOut);
  EXPECT_TRUE(seen.deleteStarted);
  ASSERT_TRUE(Settled([&] { return Deletes(kMainId) >= 2; }));
  Host().OnDeviceEvent(kSubId, kDeviceRemoved);
  Host().JoinRemovalWorkers();
  link.AddDevice(kSubId, DeviceInfo{}, SubRoot());
  Host().OnDeviceEvent(kSubId, kDeviceReady);
  Pump();
  view->ReloadDeviceTracks();
  // Whatever reached that earbud before it went, the rest goes now.
  const std::string record = PendingDeleteRecord();
  EXPECT_TRUE(Settled([&] { return Deletes(kSubId) >= 2 && !std::filesystem::exists(record); }))
      << "deletes on the earbud that was out: " << Deletes(kSubId);
  Host().GetFileServiceManager()->SetListener(nullptr);
  view->GetDeviceInfoView().JoinStorageWorkers();
}

// The files' ends come one event a file, or in batches (one event for
// several files of one earbud, each file's own end in it).
struct FinishedDeleteCase {
  const char* what;
  bool batched;
};
void PrintTo(const FinishedDeleteCase& c, std::ostream* os) { *os << c.what; }

class FinishedDeleteTest : public MusicViewRoadsTest, public ::testing::WithParamInterface<FinishedDeleteCase> {
 protected:
  // The ends of `files` (path and code) of earbud `id`: one event a file,
  // or one batch.
  static std::vector<DeviceJobEvent> Ends(const CString& id, const std::vector<std::pair<CString, int>>& files,
                                          bool batched) {
    if (!batched) {
      std::vector<DeviceJobEvent> events;
      for (const auto& [path, code] : files) events.push_back(MusicViewDeleteEvent(id, path, code));
      return events;
    }
    auto results = std::make_shared<std::vector<DeviceFileResult>>();
    int worst = kDeviceJobSuccess;
    for (const auto& [path, code] : files) {
      results->push_back({path, code});
      if (code != kDeviceJobSuccess && code != kDeviceJobPathMissing) worst = kDeviceJobFailed;
    }
    DeviceJobEvent e = MusicViewDeleteEvent(id, files.front().first, worst);
    e.Results = std::move(results);
    return {e};
  }
};

TEST_P(FinishedDeleteTest, AFinishedDeleteRemovesTheRowsGoneFromBothEarbuds) {
  const bool batched = GetParam().batched;
  BothReady();
  FileStore* music = store.GetFileStore(kMainId, StoreType_FileMusic);
  for (const auto& [folder, name] : std::vector<std::pair<CString, CString>>{
           {L"/Music", L"a.mp3"}, {L"/Music", L"b.mp3"}, {L"/Music/A", L"song.mp3"}, {L"/Music/B", L"song.mp3"}}) {
    music->OnFileAdded(MusicViewRecord(folder, name), 1);
    view->OnListingEvent(MainRoot() + folder + L"/" + name, kMainId);
  }
  view->UpdateDataStore(3);
  view->UpdateMusicTableList();
  ASSERT_EQ(view->GetTable().GetItemCount(), 4);
  const std::vector<CString> keys = {L"/Music/a.mp3", L"/Music/b.mp3", L"/Music/A/song.mp3", L"/Music/B/song.mp3"};
  view->SetDeleteList(keys);
  view->GetLoading().SetVisible(TRUE);
  // a: gone from both (8: it was not on the other earbud); b: failed on one;
  // of the two songs of one name, only the first is gone from both. The
  // device link reports the files by their full paths on the volume (here
  // the second earbud's).
  // Batched, the failed file of the second earbud sits in the middle of
  // its batch.
  const auto full = [this](const CString& key) { return SubRoot() + key; };
  std::vector<DeviceJobEvent> results =
      Ends(kMainId, {{keys[0], 0}, {keys[1], 0}, {keys[2], 0}, {keys[3], 0}}, batched);
  for (DeviceJobEvent& e : Ends(kSubId, {{full(keys[0]), 8}, {full(keys[1]), 2}, {full(keys[2]), 0}}, batched))
    results.push_back(std::move(e));
  OnTaskThread([&] {
    for (const DeviceJobEvent& e : results) view->OnDeviceJobEvent(e);
    view->OnDeviceTaskEnd(SMusicManagerView::kDeleteTask);  // seven of eight: nothing yet
  });
  EXPECT_EQ(view->GetTable().GetItemCount(), 4);
  EXPECT_TRUE(view->GetLoading().GetOwnVisible());
  OnTaskThread([&] {
    for (const DeviceJobEvent& e : Ends(kSubId, {{full(keys[3]), 14}}, batched)) view->OnDeviceJobEvent(e);
    view->OnDeviceTaskEnd(SMusicManagerView::kDeleteTask);
  });
  SItemList* shown = Host().GetDataSourceMusicManager(L"music");
  ASSERT_NE(shown, nullptr);
  std::vector<CString> left;
  shown->WithLocked([&](SItemList::Locked& rows) {
    for (int i = 0; SItem* row = rows.GetAt(i); ++i) left.push_back(row->GetText(L"FilePath"));
  });
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<CString>{L"/Music/B/song.mp3", L"/Music/b.mp3"}));
  EXPECT_EQ(view->GetTable().GetItemCount(), 2);
  EXPECT_FALSE(view->GetLoading().GetOwnVisible());
  EXPECT_TRUE(view->GetJobResultKeys().empty());
  view->GetDeviceInfoView().JoinStorageWorkers();
}

INSTANTIATE_TEST_SUITE_P(Ends, FinishedDeleteTest,
                         ::testing::Values(FinishedDeleteCase{"a_file_an_event", false},
                                           FinishedDeleteCase{"in_batches", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
