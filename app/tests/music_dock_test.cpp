// The music view's dock: which buttons show in each mode, the panel fitted
// and centred around them, and the clicks handed to the owner.
#include <string>
#include <vector>

#include "HomeTestSupport.h"
#include "LanguageScaleParams.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SToolTipContent.h"
#include "app/SMusicManagerDockView.h"
#include "framework/SWindowAgent.h"
#include "virelle/StrRes.h"

namespace {

// Writes each call down as a short string in the order it comes, so comparing one vector checks
// both which calls were made and their order.
class MusicDockOwnerSpy : public IMusicDockOwner {
 public:
  void ShowAddFileDialog() override { calls.push_back("add"); }
  void ConfirmDeleteFiles() override { calls.push_back("delete"); }
  void SetEditMode(BOOL edit, BOOL hasSelection) override {
    // The BOOLs are written as numbers: SetEditMode(FALSE, FALSE) is recorded as "edit 0 0".
    calls.push_back("edit " + std::to_string(edit) + " " + std::to_string(hasSelection));
  }
  std::vector<std::string> calls;
};

class MusicDockTest : public hometest::HomeTest {
 protected:
  MusicDockTest() {
    frame = MakeFrame(root, 918, 200);
    dock.SetOwner(&owner);
    const SMargin m(0, -1, 0, 0);
    const SSize s(0, 51);
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(dock.Create(&root, L"Music Dock View", &m, &s, TRUE));
    Pump();
  }
  SRect WindowRect(SWindowBase& w) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    return r;
  }
  // Clicks the middle of the widget through the frame's window instead of calling the widget, so a
  // disabled button or a gap is met as a user would meet it. The pump then lets the click take
  // effect before the test goes on.
  void Click(SWindowBase& w) {
    const SRect r = WindowRect(w);
    host.Click(w.GetFrameAgent()->GetFrameHandle(), static_cast<int>((r.left + r.right) / 2),
               static_cast<int>((r.top + r.bottom) / 2));
    Pump();
  }
  // The panel's centre lies on the dock's.
  void ExpectCentred() {
    // Both rectangles are in window coordinates and can be compared directly. The tolerance covers
    // an odd remainder: a panel of 253 in a width of 918 leaves 665, which whole numbers cannot
    // halve, so the centre may be 0.5 off.
    const SRect panel = WindowRect(dock.GetButtonPanel()), area = WindowRect(dock);
    EXPECT_NEAR((panel.left + panel.right) / 2, (area.left + area.right) / 2, 0.5);
    EXPECT_NEAR((panel.top + panel.bottom) / 2, (area.top + area.bottom) / 2, 0.5);
  }

  // Members are destroyed in reverse order, so the dock goes first, while the owner, frame and
  // root it was given still exist.
  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  MusicDockOwnerSpy owner;
  SMusicManagerDockView dock;
};

TEST_F(MusicDockTest, StartsWithTheAddButtonAloneAndDeleteDisabled) {
  EXPECT_EQ(dock.GetButtonPanel().GetSize(), SSize(124, 31));
  EXPECT_TRUE(dock.GetAddButton().GetOwnVisible());
  EXPECT_FALSE(dock.GetCancelButton().GetOwnVisible());
  EXPECT_FALSE(dock.GetDeleteButton().GetOwnVisible());
  EXPECT_FALSE(dock.GetDeleteButton().GetEnabled());
  EXPECT_EQ(dock.GetAddButton().GetText(), AfxGetStrRes(L"MNU_AddNewTracks"));
  EXPECT_EQ(dock.GetDeleteButton().GetText(), AfxGetStrRes(L"MNU_DeleteSelectedTracks"));
  EXPECT_EQ(dock.GetCancelButton().GetText(), AfxGetStrRes(L"MNU_Tovanta_Cancel"));
  // The widget names run the other way from the texts.
  EXPECT_EQ(dock.GetDeleteButton().GetName(), CString(L"Button Cancel"));
  EXPECT_EQ(dock.GetCancelButton().GetName(), CString(L"Button Delete"));
  ExpectCentred();
}

// The panel takes the width of the buttons shown: 124 for the add button alone, 124 + 5 + 124 =
// 253 for cancel and delete. Each mode is entered twice, so anything left over from an earlier
// switch would show as a wrong size or visibility.
TEST_F(MusicDockTest, ModesTwiceOver) {
  struct Step {
    BOOL showAdd;
    double panelWidth;
  };
  for (const Step& step : {Step{FALSE, 253}, Step{TRUE, 124}, Step{FALSE, 253}, Step{TRUE, 124}}) {
    dock.SetButtonMode(step.showAdd);
    EXPECT_EQ(dock.GetButtonPanel().GetSize(), SSize(step.panelWidth, 31)) << step.showAdd;
    EXPECT_EQ(dock.GetAddButton().GetOwnVisible(), step.showAdd);
    EXPECT_EQ(dock.GetCancelButton().GetOwnVisible(), !step.showAdd);
    EXPECT_EQ(dock.GetDeleteButton().GetOwnVisible(), !step.showAdd);
    ExpectCentred();
    if (!step.showAdd) {
      const SRect cancel = WindowRect(dock.GetCancelButton()), del = WindowRect(dock.GetDeleteButton());
      EXPECT_EQ(cancel.left, WindowRect(dock.GetButtonPanel()).left);
      EXPECT_EQ(del.left - cancel.right, 5);
    }
  }
  // Setting the mode from code makes no call to the owner, so an owner can do it in answer to
  // SetEditMode without being called again.
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(MusicDockTest, ClicksGoToTheOwner) {
  Click(dock.GetAddButton());
  dock.SetButtonMode(FALSE);
  Pump();
  Click(dock.GetDeleteButton());  // disabled: nothing
  dock.GetDeleteButton().SetEnabled(TRUE);
  Click(dock.GetDeleteButton());
  Click(dock.GetCancelButton());
  // Cancel covers 0 to 124 of the 253 wide panel and delete 129 to 253, so the centre at 126.5
  // hits neither.
  Click(dock.GetButtonPanel());  // between the buttons? the panel's centre is the gap
  // Five clicks leave three calls: the disabled delete button and the gap add nothing, and cancel
  // asks to leave edit mode.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"add", "delete", "edit 0 0"}));
}

// The dock's buttons keep their designed width in every language, wider
// where a caption needs more: no caption is cut, so none shows a tool tip,
// and the panel stays centred around the buttons shown.
class MusicDockLanguageTest : public hometest::HomeTest,
                              public ::testing::WithParamInterface<screentest::LanguageAndScale> {
 protected:
  // Language and scale are set before the frame is made, and the test body creates the dock after
  // that, so captions and widths follow the parameters.
  MusicDockLanguageTest() {
    const auto [language, scale] = GetParam();
    hometest::UseLanguageAndScale(language, scale);
    frame = MakeFrame(root, 918, 200);
  }
  // Puts the language back so that later tests do not run in the one chosen here.
  ~MusicDockLanguageTest() override { hometest::UseLanguage(L"en-US"); }
  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_P(MusicDockLanguageTest, EveryCaptionShowsWhole) {
  SMusicManagerDockView dock;
  const SMargin m(0, -1, 0, 0);
  const SSize s(0, 51);
  ASSERT_TRUE(dock.Create(&root, L"Music Dock View", &m, &s, TRUE));
  for (TarnicButton* button : {&dock.GetAddButton(), &dock.GetCancelButton(), &dock.GetDeleteButton()}) {
    SCOPED_TRACE(button->GetText().ToUtf8());
    const SRect wide(0, 0, 1000, 100);
    // The 1000 wide rectangle leaves the caption room to be measured in full, and the inset counts
    // once for each side: a text of 110 with an inset of 10 needs 130.
    const double needed = SDC::MeasureText(button->GetFontId(), button->GetText(), &wide, 0, FALSE).Width() +
                          2 * TarnicButton::TextInset(button->style);
    EXPECT_GE(button->GetSize().width, SMusicManagerDockView::kButtonWidth);
    EXPECT_GE(button->GetSize().width, needed);
    SToolTipContent* tip = button->GetToolTipContent();
    ASSERT_NE(tip, nullptr);
    // The tip is brought up to date first, so the answer reflects the button's present caption and
    // width.
    tip->Update();
    EXPECT_FALSE(button->HasToolTip());
  }
  // Edit mode: the cancel and delete buttons side by side, 5 apart, the
  // panel as wide as both.
  dock.SetButtonMode(FALSE);
  Pump();
  const double both = dock.GetCancelButton().GetSize().width + SMusicManagerDockView::kGap +
                      dock.GetDeleteButton().GetSize().width;
  // The sum is truncated to a whole number as the panel's width is: 130.5 + 5 + 124 = 259.5 gives
  // 259.
  EXPECT_EQ(dock.GetButtonPanel().GetSize().width, static_cast<int>(both));
  // The delete button's place depends on the cancel button's real width, not the designed one: a
  // cancel button grown to 140 puts delete at 145.
  EXPECT_EQ(dock.GetDeleteButton().GetMargin().left,
            dock.GetCancelButton().GetSize().width + SMusicManagerDockView::kGap);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, MusicDockLanguageTest, screentest::LanguagesAndScales(),
                         screentest::NameOf);

}  // namespace
