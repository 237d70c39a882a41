#include <X11/keysym.h>

#include <memory>
#include <vector>

#include "GuiPoller.h"
#include "GuiTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SFont.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/controls/SComboBox.h"

namespace {

// A combo box that notes when its press handler (which runs the drop-down's
// nested loop) has returned.
class WatchedComboBox : public SComboBox {
 public:
  BOOL OnLButtonDown(SEvent* event) override {
    ++pressesIn;
    const BOOL r = SComboBox::OnLButtonDown(event);
    ++pressesOut;
    return r;
  }
  int pressesIn = 0;
  int pressesOut = 0;
};

class Picks : public ISelectItemDelegate {
 public:
  void SelectItem_Selected(SWindowBase*, int index) override { indices.push_back(index); }
  std::vector<int> indices;
};

// Generous: a loaded machine may take a while; the checks wait for events.
constexpr int kPatienceMs = 20000;

class ComboBoxGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Start(96);  // scale 1: the places below are in pixels
    InitFonts(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(SHost::GetTickCount());
    ASSERT_TRUE(frame.Open(100, 100, 500, 400));
    const SMargin m(50, 50, -1, -1);
    ASSERT_TRUE(box->Create(&frame.root, m, SSize(150, 30)));
    for (int i = 0; i < 5; ++i) {
      box->items.push_back(
          std::make_unique<comboItem>(comboItem{static_cast<DWORD>(i), CString(L"Choice ") + wchar_t(L'A' + i)}));
    }
    box->owner = &picks;
    ASSERT_TRUE(ShowAndWait(frame));
  }
  void TearDown() override {
    // The drop-down's window goes while the host is still there.
    box.reset();
    frame.DestroyWindow();
    SImage::SetProgramFolder(CString());
    SAnimationScheduler::SetLoopRunning(false);
    ReleaseFonts();
    GuiTest::TearDown();
  }
  SGtkHostWindow* DropWindow() { return host->WindowOf(box->GetDropDown().GetSafeHwnd()); }
  // Open, mapped where it was placed, holding the seat and revealed.
  bool DropDownReady() {
    SGtkHostWindow* w = DropWindow();
    return box->IsOpen() && w != nullptr && w->IsMapped() && w->HasPopupGrab() && box->GetList().animationFinished &&
           ServerRect(w) == expected;
  }
  // Clicks the box and runs `whileOpen` polls until it answers false; true
  // once the opening press has returned.
  bool OpenAnd(std::function<bool()> whileOpen) {
    // The frame at (100, 100), the box 50 in and 30 high; 5 rows.
    expected = SRect(149, 180, 152, 5 * 24 + 5);
    guitest::XInput* in = &input;
    bool clicked = false;
    int polls = 0;
    guitest::Poller poller([&] {
      if (!clicked) {
        in->Click(100 + 50 + 75, 100 + 50 + 15);
        clicked = true;
        return true;
      }
      if (++polls > kPatienceMs / 20) {
        // Never left hanging: the nested loop ends, and the checks tell.
        SGtkHostWindow* w = DropWindow();
        ADD_FAILURE() << "still open: mapped " << (w != nullptr && w->IsMapped()) << ", grab "
                      << (w != nullptr && w->HasPopupGrab()) << ", revealed " << box->GetList().animationFinished
                      << ", at " << (w != nullptr ? ServerRect(w).left : -1) << "," << (w != nullptr ? ServerRect(w).top : -1)
                      << " " << (w != nullptr ? ServerRect(w).Width() : -1) << "x" << (w != nullptr ? ServerRect(w).Height() : -1);
        if (box->IsOpen()) box->GetDropDown().WindowProc(WM_CLOSE, 0, 0);
        return false;
      }
      return whileOpen();
    });
    return guitest::RunUntil(dispatcher(), [&] { return box->pressesOut == 1 && !box->IsOpen(); }, kPatienceMs);
  }

  guitest::RecordingFrame frame;
  std::unique_ptr<WatchedComboBox> box = std::make_unique<WatchedComboBox>();
  Picks picks;
  guitest::XInput input;
  SRect expected;
};

TEST_F(ComboBoxGuiTest, ClickOnRowTwoReportsItAndTheOpeningCallReturns) {
  ASSERT_TRUE(input.IsOpen());
  bool sawReady = false;
  ASSERT_TRUE(OpenAnd([&] {
    if (!DropDownReady()) return true;
    sawReady = true;
    EXPECT_EQ(box->pressesIn, 1);
    EXPECT_EQ(box->pressesOut, 0);  // the press is still in its nested loop
    // Row 2: the list is 2 in from the window's left and 1 below its top.
    input.Click(static_cast<int>(expected.left) + 60, static_cast<int>(expected.top) + 1 + 2 * 24 + 12);
    return false;
  }));
  EXPECT_TRUE(sawReady);
  EXPECT_EQ(picks.indices, (std::vector<int>{2}));
  EXPECT_EQ(box->selectedIndex, 2);
  EXPECT_FALSE(DropWindow()->HasPopupGrab());
  EXPECT_TRUE(guitest::RunUntil(dispatcher(), [&] { return !DropWindow()->IsMapped(); }, kPatienceMs));
}

TEST_F(ComboBoxGuiTest, ClickOutsideClosesWithoutAReport) {
  ASSERT_TRUE(input.IsOpen());
  bool sawReady = false;
  ASSERT_TRUE(OpenAnd([&] {
    if (!DropDownReady()) return true;
    sawReady = true;
    input.Click(100 + 450, 100 + 350);  // inside the main window, far from the list
    return false;
  }));
  EXPECT_TRUE(sawReady);
  EXPECT_TRUE(picks.indices.empty());
  EXPECT_EQ(box->selectedIndex, -1);
}

TEST_F(ComboBoxGuiTest, KeysReachTheListThroughTheGrab) {
  ASSERT_TRUE(input.IsOpen());
  box->selectedIndex = 1;
  ASSERT_TRUE(OpenAnd([&] {
    if (!DropDownReady()) return true;
    for (unsigned long key : {XK_Down, XK_Down, XK_Return}) {
      input.Key(key, true);
      input.Key(key, false);
    }
    return false;
  }));
  EXPECT_EQ(picks.indices, (std::vector<int>{3}));
}

}  // namespace
