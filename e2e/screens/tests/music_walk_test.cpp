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
#include "MusicSceneSupport.h"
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
#include "virelle/SLocale.h"

namespace {

using screenswalk::Finding;

using musictest::kMainId;
using musictest::kSubId;
constexpr int kTracks = 10000;

using screenswalk::WalkParam;

// The view with the steps that would leave it (dialogs, popups) kept in.
class WalkedMusicView : public SMusicManagerView {
 protected:
  int PickFiles(std::vector<CString>*, const CString&, const CString&) override { return 2; }
  int AskMessage(const CString&, const CString&, UINT) override { return 2; }
  void RunAddPopup() override {}
};

class MusicWalk : public hometest::HomeTest,
                  public ::testing::WithParamInterface<WalkParam>,
                  protected musictest::MusicScene<WalkedMusicView> {
 protected:
  MusicWalk()
      : MusicScene("screens-walk-volumes", 3), language(std::get<0>(GetParam())), scale(std::get<1>(GetParam())) {
    // The store of texts emptied first: the language walked before would
    // otherwise keep its texts wherever both have a key.
    hometest::UseLanguageAndScale(CString::FromUtf8(language), scale);
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    OpenScene(app);
    Pump();
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
  }
  ~MusicWalk() override {
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
    CloseScene(app);
    hometest::UseLanguage(L"en-US");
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

  screenswalk::Report(screenswalk::OutputStem(language, scale) + "-music", sheet, findings);
}

INSTANTIATE_TEST_SUITE_P(Languages, MusicWalk, ::testing::ValuesIn(screenswalk::AllLanguagesAtBothScales()),
                         screenswalk::ParamName);

}  // namespace
