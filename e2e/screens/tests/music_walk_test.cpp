// The music view with 10,000 tracks on the earbuds, normal and in edit
// mode, in every language at both display scales, over a device host whose
// earbuds a fake link answers; drawn whole with the text checks on, as the
// rest of the walk.
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "CoreTestKit.h"
#include "HomeTestSupport.h"
#include "ScreensWalk.h"
#include "app/SMusicManagerView.h"
#include "app/SWindowMainFrame.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SNotificationCenter.h"
#include "framework/SSlideView.h"
#include "framework/SWindowAgent.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/SLocale.h"

namespace {

using screenswalk::Finding;

const CString kMainId = L"USB\\VID_1A2B&PID_3C4D\\MAIN";
const CString kSubId = L"USB\\VID_1A2B&PID_3C4D\\SUB";
constexpr int kTracks = 10000;

using screenswalk::WalkParam;

// The view with the steps that would leave it (dialogs, popups) kept in.
class WalkedMusicView : public SMusicManagerView {
 protected:
  int PickFiles(std::vector<CString>*, const CString&, const CString&) override { return 2; }
  int AskMessage(const CString&, const CString&, UINT) override { return 2; }
  void RunAddPopup() override {}
};

class MusicWalk : public hometest::HomeTest, public ::testing::WithParamInterface<WalkParam> {
 protected:
  MusicWalk() : language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {
    const CString code = CString::FromUtf8(language);
    SetUIScale(scale);
    SetRightToLeftForLocale(code);
    AfxGetLocale()->SetLocale(code.GetString());
    ReleaseFonts();
    InitFonts(code);
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    DeviceInfo mainInfo;
    mainInfo.mainFlag = 1;
    std::filesystem::create_directories(volumes / "MAIN/Music");
    std::filesystem::create_directories(volumes / "SUB");
    link.AddDevice(kMainId, mainInfo, CString::FromUtf8(volumes / "MAIN"));
    link.AddDevice(kSubId, DeviceInfo{}, CString::FromUtf8(volumes / "SUB"));
    services.link = &link;
    services.centre = &centre;
    services.tasks = tasks.get();
    services.dataStore = &store;
    SDeviceHost::CreateInstance(services);
    main.Create(nullptr, SSize(918, 718), L"OlvoNuvik");
    main.GetMainView().DetachFromDeviceHost();
    app.SetMainWnd(&main);
    const SMargin m(0, 0, 0, 0);
    const SSize s(0, 0);
    EXPECT_TRUE(view->Create(&main.GetContentArea(), L"Music View", &m, &s, TRUE));
    Pump();
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
  }
  ~MusicWalk() override {
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
    if (SFileServiceManager* files = SDeviceHost::GetInstance()->GetFileServiceManager();
        files != nullptr && files->GetListener() == view.get()) {
      files->SetListener(nullptr);
    }
    view.reset();
    tasks.reset();
    main.DestroyWindow();
    app.SetMainWnd(nullptr);
    SDeviceHost::DestroyInstance();
    AfxGetLocale()->SetLocale(L"en-US");
    SetUIScale(1.0);
  }
  void Pump() { host.PumpUntilIdle(app.GetDispatcher()); }
  void Settle() {
    screenswalk::Settle(host, WindowOf(main), [this] { Pump(); });
  }
  void Take(const std::string& screen) {
    ASSERT_NE(main.GetAgent()->GetRoot(), nullptr);
    screenswalk::Take(screen, language, scale, *main.GetAgent()->GetRoot(), findings, sheet);
  }
  // Tracks listed on the main earbud. The view takes the store's tracks on
  // every tenth one listed; here they are all in the store first, with one
  // more that is never listed, so that the view takes them once at the end.
  void ShowTracks(int count) {
    SDeviceHost::GetInstance()->OnDeviceEvent(kMainId, kDeviceReady);
    SDeviceHost::GetInstance()->OnDeviceEvent(kSubId, kDeviceReady);
    Pump();
    FileStore* music = store.GetFileStore(kMainId, StoreType_FileMusic);
    std::vector<CString> listed;
    for (int i = 0; i <= count; ++i) {
      auto record = std::make_unique<DeviceFileInfo>();
      record->relativeFolder = L"/Music";
      record->name = i < count ? CString::FromUtf8("Track number " + std::to_string(i + 1) + " of the long playlist.mp3")
                               : CString(L"unlisted.mp3");
      record->fullPath = L"/media/user/NUVIK/Music/" + record->name;
      record->size = 4200000 + i;
      if (i < count) listed.push_back(L"/media/user/MAIN/Music/" + record->name);
      music->OnFileAdded(std::move(record), 1);
    }
    for (const CString& path : listed) view->OnListingEvent(path, kMainId);
    view->UpdateDataStore(3);
    // As the listing's progress does: the table, then the header's count.
    view->UpdateMusicTableList();
    view->UpdateDeviceInfo(0, 1);
    Pump();
  }

  const std::string language;
  const int scale;
  tarnic_test::LogSandbox sandbox{3};
  olvotest::TempFolder volumes{"screens-walk-volumes"};
  coretest::FakeDeviceLink link;
  SNotificationCenter centre;
  std::unique_ptr<STaskManager> tasks = std::make_unique<STaskManager>(&centre, coretest::FastTimings());
  DataStore store;
  DeviceHostServices services;
  SWindowMainFrame main;
  std::unique_ptr<WalkedMusicView> view = std::make_unique<WalkedMusicView>();
  std::vector<Finding> findings;
  screenswalk::ContactSheet sheet;
};

TEST_P(MusicWalk, NoTextIsCutMisplacedOrDrawnOverAnother) {
  ShowTracks(kTracks);
  ASSERT_GE(view->GetTable().GetItemCount(), kTracks);
  Settle();
  Take("music view");
  view->SetEditMode(TRUE, FALSE);
  Settle();
  Take("music view in edit mode");
  view->SetEditMode(FALSE, FALSE);

  const std::string stem = screenswalk::OutputStem(language, scale) + "-music";
  EXPECT_TRUE(sheet.Write(stem + ".png")) << stem;
  screenswalk::WriteFindings(stem + ".txt", findings);
  const std::string faults = screenswalk::Untolerated(findings);
  EXPECT_TRUE(faults.empty()) << "texts cut, misplaced or drawn over another (also in " << stem << ".txt):\n"
                              << faults;
}

INSTANTIATE_TEST_SUITE_P(Languages, MusicWalk, ::testing::ValuesIn(screenswalk::AllLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
