// The buttons, labels and column titles whose texts the languages with the
// longest words (German, Russian, Finnish) once showed cut with an ellipsis,
// at both display scales: each shows its text whole, drawn with the text
// checks on, and keeps its place (centred where it was centred, its edge
// where it hung from an edge).
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "HomeTestSupport.h"
#include "app/SDeviceInfoView.h"
#include "app/SFilePopup.h"
#include "app/SFilePopupPanel.h"
#include "app/SFirmwareUpgradeNoticePopup.h"
#include "app/SMusicManagerDockView.h"
#include "app/SMusicManagerTableView.h"
#include "crashreport/SFaultpost.h"
#include "framework/STextAudit.h"
#include "framework/controls/TarnicButton.h"
#include "virelle/StrRes.h"

namespace {

using Param = std::tuple<const wchar_t*, double>;

SRect InWindow(SWindowBase& w) {
  SRect r;
  w.GetRect(r, kSpaceWindow, TRUE);
  const double s = GetUIScale();
  return SRect::FromEdges(r.left / s, r.top / s, r.right / s, r.bottom / s);
}
double Centre(const SRect& r) { return (r.left + r.right) / 2; }

// The widget whose text is checked, and where it must stand (design units
// of the window); the place check gets the widget.
struct Built {
  SWindowBase* widget = nullptr;
  CString text;
  std::function<void()> expectPlace;
  std::shared_ptr<void> keep = nullptr;  // what the widget needs while it lives
};

struct Control {
  const char* name;
  double width, height;  // of the window it is built in
  std::function<Built(SWindowBase& root)> build;
};

class WholeCaptions : public hometest::HomeTest, public ::testing::WithParamInterface<Param> {
 protected:
  WholeCaptions() {
    hometest::UseLanguageAndScale(std::get<0>(GetParam()), std::get<1>(GetParam()));
    // A screen every control's frame fits at scale 2 (the firmware warning's
    // is 1400 pixels high there): on a smaller one it would be drawn at 1.
    host.SetWorkArea(SRect(0, 0, 2560, 1600));
  }
  ~WholeCaptions() override {
    STextAudit::SetEnabled(false);
    STextAudit::Clear();
    hometest::UseLanguageAndScale(L"en-US", 1.0);
  }
};

// Two buttons side by side as a footer places them: their row keeps the
// centre it was designed with, the gap between them stays.
void ExpectRowCentred(TarnicButton& first, TarnicButton& second, double centre, double gap) {
  const SRect a = InWindow(first), b = InWindow(second);
  EXPECT_NEAR((a.left + b.right) / 2, centre, 1.0);
  EXPECT_NEAR(b.left - a.right, gap, 1.0);
}

const Control kControls[] = {
    {"transfer popup: Cancel", SFilePopup::kWidth, SFilePopup::kHeight,
     [](SWindowBase& root) {
       auto* panel = new SFilePopupPanel();
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       panel->SetMode(SFilePopupPanel::kAddTracks);
       panel->Create(&root, L"Transfer", &fill, &none, TRUE);
       TarnicButton& cancel = panel->GetCancelButton();
       // It hangs from the right edge of the popup's content.
       return Built{panel, cancel.GetText(), [&cancel] {
                      EXPECT_NEAR(InWindow(cancel).right, InWindow(*cancel.GetParent()).right, 0.5);
                    }};
     }},
    {"firmware install: Cancel", SFilePopup::kWidth, SFilePopup::kHeight,
     [](SWindowBase& root) {
       auto* panel = new SFilePopupPanel();
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       panel->SetMode(SFilePopupPanel::kFirmware);
       panel->Create(&root, L"Transfer", &fill, &none, TRUE);
       panel->ShowFirmwareLayout();
       TarnicButton& cancel = panel->GetCancelButton();
       return Built{panel, cancel.GetText(), [&cancel] {
                      EXPECT_NEAR(Centre(InWindow(cancel)), Centre(InWindow(*cancel.GetParent())), 0.5);
                    }};
     }},
    {"firmware warning: Cancel", SFirmwareUpgradeNoticePopup::kWidth, 700,
     [](SWindowBase& root) {
       // The popup the panel reports its height to, never shown.
       auto popup = std::make_shared<SFirmwareUpgradeNoticePopup>(nullptr, nullptr, L"1.0.3", L"2.1.7", L"4.2 MB",
                                                                  L"- Fixes", 400);
       auto* panel = new SFirmwareUpgradeWarningPanel(popup.get(), nullptr, firmwarenotice::MeasureWrapped);
       const SMargin top(0, 0, 0, -1);
       const SSize size(0, panel->GetHeight());
       panel->Create(&root, L"Warning", &top, &size, TRUE);
       TarnicButton& ok = panel->GetConfirmButton();
       TarnicButton& cancel = panel->GetCancelButton();
       // Designed at 98 and 227, 124 wide each.
       return Built{panel, cancel.GetText(), [&ok, &cancel] { ExpectRowCentred(ok, cancel, 98 + 253 / 2.0, 5); },
                    popup};
     }},
    {"music dock: Add tracks", 918, 51,
     [](SWindowBase& root) {
       auto* dock = new SMusicManagerDockView();
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       dock->Create(&root, L"Music Dock View", &fill, &none, TRUE);
       TarnicButton& add = dock->GetAddButton();
       return Built{dock, add.GetText(), [&add] { EXPECT_NEAR(Centre(InWindow(add)), 918 / 2.0, 0.5); }};
     }},
    {"music dock: Delete", 918, 51,
     [](SWindowBase& root) {
       auto* dock = new SMusicManagerDockView();
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       dock->Create(&root, L"Music Dock View", &fill, &none, TRUE);
       dock->SetButtonMode(FALSE);
       TarnicButton& cancel = dock->GetCancelButton();
       TarnicButton& remove = dock->GetDeleteButton();
       return Built{dock, remove.GetText(),
                    [&cancel, &remove] { ExpectRowCentred(cancel, remove, 918 / 2.0, SMusicManagerDockView::kGap); }};
     }},
    {"Faultpost: Send report", SFaultpostFrame::kWidth, SFaultpostFrame::kHeight,
     [](SWindowBase& root) {
       auto* panel = new ErrorPanel(nullptr);
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       panel->Create(&root, L"update Panel", &fill, &none, TRUE);
       TarnicButton& send = panel->GetSendButton();
       TarnicButton& cancel = panel->GetCancelButton();
       // Designed at 71 and 205, 124 wide each, in a window of 400.
       return Built{panel, send.GetText(),
                    [&send, &cancel] { ExpectRowCentred(send, cancel, SFaultpostFrame::kWidth / 2, 10); }};
     }},
    {"track table: the title of the play length", 918, 400,
     [](SWindowBase& root) {
       auto* table = new SMusicManagerTableView();
       // As the music view adds them.
       table->AddColumn(L"Checkbox", L"Checkbox", -1);
       table->AddColumn(L"Image", CString(), 44);
       table->AddColumn(L"FileName", AfxGetStrRes(L"MNU_Tovanta_Title"), 297);
       table->AddColumn(L"Artist", AfxGetStrRes(L"MNU_Tovanta_Artist"), 160);
       table->AddColumn(L"Album", AfxGetStrRes(L"MNU_Tovanta_Album"), 160);
       table->AddColumn(L"PlayLength", AfxGetStrRes(L"MNU_Tovanta_Time"), 93);
       table->AddColumn(L"FileSize", AfxGetStrRes(L"MNU_Size"), 102);
       table->headerHeight = 40;
       const SMargin m(0, 40, 0, 0);
       const SSize none(0, 0);
       table->Create(L"Music Table View", &root, &m, &none, 2);
       // The row keeps its width (the hidden check-box column counts -1):
       // the title column gives up what the others' titles took, in both
       // modes.
       return Built{table, AfxGetStrRes(L"MNU_Tovanta_Time"), [table] {
                      EXPECT_EQ(table->GetHeader().GetTotalWidth(), -1 + 44 + 297 + 160 + 160 + 93 + 102);
                      table->SetEditMode(TRUE);
                      EXPECT_EQ(table->GetHeader().GetTotalWidth(), 50 + 44 + 247 + 160 + 160 + 93 + 102);
                      table->SetEditMode(FALSE);
                    }};
     }},
    {"device information: 10000 tracks", 918, 113,
     [](SWindowBase& root) {
       auto* view = new SDeviceInfoView();
       const SMargin fill(0, 0, 0, 0);
       const SSize none(0, 0);
       view->Create(&root, L"Olvo Nuvik info View", &fill, &none, TRUE);
       view->GetTracksLabel().SetText(deviceinfo::TrackText(10000));
       view->GetFreeLabel().SetText(L"12.3 GB");
       view->GetTotalLabel().SetText(L"/ 31.9 GB");
       SLabel& tracks = view->GetTracksLabel();
       SLabel& model = view->GetModelTitle();
       // It keeps its left edge, which the model's title below shares.
       return Built{view, tracks.GetText(),
                    [&tracks, &model] { EXPECT_NEAR(InWindow(tracks).left, InWindow(model).left, 0.5); }};
     }},
};

TEST_P(WholeCaptions, ShowTheirTextsWholeInTheirPlaces) {
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.name);
    SWindowBase root;
    auto frame = MakeFrame(root, static_cast<int>(c.width), static_cast<int>(c.height));
    Built built = c.build(root);
    std::unique_ptr<SWindowBase> owned(built.widget);
    Pump();
    // Drawn twice: views that arrange their texts as they draw settle on
    // the first.
    delete root.PaintSnapshot();
    STextAudit::SetEnabled(true);
    STextAudit::Clear();
    delete root.PaintSnapshot();
    STextAudit::SetEnabled(false);
    for (const STextReport& r : STextAudit::Reports()) {
      EXPECT_NE(r.text, built.text) << STextAudit::Describe(r).ToUtf8();
    }
    STextAudit::Clear();
    if (built.expectPlace) built.expectPlace();
    built.widget->Destroy();
  }
}

INSTANTIATE_TEST_SUITE_P(LongWords, WholeCaptions,
                         ::testing::Combine(::testing::Values(L"de-DE", L"ru-RU", L"fi-FI"), ::testing::Values(1.0, 2.0)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           std::string name = CString(std::get<0>(info.param)).ToUtf8();
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name + "_scale" + std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
