/*
 * These tests open a combo box's drop-down against a fake host with its own clock and monitor, and
 * check where it appears, how it closes and what it reports. Pressing the box runs a nested
 * message loop that returns only once the drop-down has closed. Whatever must happen or be
 * observed while it is open is therefore queued beforehand as timed steps, which copy values out
 * for checking afterwards. The selection and the recorder that acts as the box's owner are
 * examined once the press has returned. Placement and drawing are tested without opening anything.
 */
#include <memory>
#include <vector>

#include "DialogTestSupport.h"
#include "SelectRecorder.h"
#include "framework/SScrollBarBase.h"
#include "framework/SFrameImageSet.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/SComboBox.h"

namespace {

using Owner = controlstest::SelectRecorder;

// The frame lies at the screen's origin, so these box coordinates serve as screen coordinates in
// the expected drop-down rectangles too.
constexpr double kBoxLeft = 40;
constexpr double kBoxWidth = 150;
constexpr double kBoxHeight = 30;

// A frame at the screen's origin on a monitor 800 pixels high, with a box
// whose bottom edge is at `bottom`.
class ComboBoxTest : public controlstest::ControlTest {
 protected:
  ComboBoxTest() {
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    // The scheduler's state is static and outlives a test, so the destructor switches this off
    // again. The last frame time is taken from the fake clock, which the test's animations run on.
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    host.SetMonitors({SRect(0, 0, 1280, 800)});
    frame = MakeFrame(root, 1000, 790);
    PlaceBox(500);
    // EXPECT is used because the ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(box.Create(&root, Margin(500), SSize(kBoxWidth, kBoxHeight)));
    box.owner = &owner;
  }
  ~ComboBoxTest() override { SAnimationScheduler::SetLoopRunning(false); }
  // Turns a bottom edge into a margin: 500 gives a top of 500 - 30 = 470.
  static SMargin Margin(double bottom) { return SMargin(kBoxLeft, bottom - kBoxHeight, -1, -1); }
  void PlaceBox(double bottom) {
    const SMargin m = Margin(bottom);
    box.SetMargin(&m);
  }
  // Replaces all items; the vector owns them. Item i gets i as its number and the prefix followed
  // by i as its text, so Fill(3) ends with "item 2".
  void Fill(int count, const CString& prefix = L"item ") {
    box.items.clear();
    for (int i = 0; i < count; ++i) {
      box.items.push_back(std::make_unique<comboItem>(
          comboItem{static_cast<DWORD>(i), prefix + CString::FromUtf8(std::to_string(i).c_str())}));
    }
  }
  // Tests also call this while the drop-down is closed, so its window must exist then and merely
  // be hidden.
  fwtest::FakeHostWindow* DropWindow() { return host.WindowOf(box.GetDropDown().GetSafeHwnd()); }
  // Presses the box (client pixels of the frame) as the desktop would; a
  // press that opens the drop-down returns once it has closed. The steps
  // run meanwhile; a drop-down still open after them is closed.
  // Returns false when the drop-down had to be closed after the steps.
  bool PressBoxWhile(dialogtest::StepScript& steps) {
    bool leftOpen = false;
    // Each posted message takes a turn of the loop, as does each 10 ms of
    // a step's wait: this one comes well after the messages of the steps.
    steps.Then(500, [this, &leftOpen] {
      leftOpen = box.IsOpen() != FALSE;
      if (box.IsOpen()) box.GetDropDown().WindowProc(WM_CLOSE, 0, 0);
    });
    // The steps must be started before the press, because OnLButtonDown does not return while the
    // drop-down is open. For the same reason the button-up below reaches the box only after the
    // drop-down has closed.
    steps.Start();
    SEvent e;
    e.point = SPoint(20, 10);
    box.OnLButtonDown(&e);
    box.OnLButtonUp(&e);
    return !leftOpen;
  }
  // The result is in window coordinates, which suit both clicks posted to the frame and pixels
  // read from its picture.
  SPoint BoxCentre() {
    SRect r;
    box.GetRect(r, kSpaceWindow, TRUE);
    return SPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  SWindowBase root;
  SComboBox box;
  Owner owner;
  // Declared last and so destroyed first, before the root and the box.
  std::unique_ptr<controlstest::Frame> frame;
};

TEST_F(ComboBoxTest, DropDownIsPlacedBelowOrAboveTheBox) {
  struct Case {
    const char* what;
    int items;
    double boxBottom;
    bool up;
    double top;
    double height;
  };
  // The height is 24 per row for at most 8 rows, plus 5: 3 rows give 77, 8 give 197. Only the rows
  // decide the direction: from 608, 192 pixels of rows end exactly at 800 and still open downward
  // although the window reaches 805. From 700 they would end at 892, so the window goes above the
  // box, at 700 - 30 - 197 = 473.
  const Case cases[] = {
      {"3 items, room below", 3, 500, false, 500, 77},
      {"12 items show 8 rows", 12, 500, false, 500, 197},
      {"8 rows end exactly at the screen's bottom", 8, 800 - 192, false, 800 - 192, 197},
      {"no room below: above the box", 8, 700, true, 700 - 30 - 197, 197},
      {"1 item near the bottom", 1, 790, true, 790 - 30 - 29, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(c.items);
    PlaceBox(c.boxBottom);
    box.OnMouseEnter();  // updates the direction
    EXPECT_EQ(box.IsDropUp(), c.up ? TRUE : FALSE);
    EXPECT_EQ(box.GetList().dropDown, c.up ? FALSE : TRUE);
    const SRect r = box.DropDownRect();
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.Height(), c.height);
    // The window is one pixel wider than the box on each side: left 39, width 152.
    EXPECT_EQ(r.left, kBoxLeft - 1);
    EXPECT_EQ(r.Width(), kBoxWidth + 2);
  }
}

TEST_F(ComboBoxTest, OpensAtItsPlaceAndAPickIsReported) {
  Fill(3);
  // Starts on another row, so that picking row 2 is a real change of selection.
  box.selectedIndex = 0;
  SRect shown;
  BOOL grabbed = FALSE;
  BOOL loopRan = FALSE;
  dialogtest::StepScript steps(host);
  steps.Then(100, [&] {
    // The loop, the grab and the window's place exist only while the drop-down is open, so they
    // are copied here and compared after the press returns.
    loopRan = box.GetDropDown().IsLoopRunning();
    shown = DropWindow()->GetWindowRect();
    grabbed = DropWindow()->HasPopupGrab();
    EXPECT_TRUE(box.IsOpen());
    EXPECT_TRUE(box.GetList().animationFinished);
    // Row 2 of the list, which sits 2 right of and 1 below the window's corner.
    host.Click(box.GetDropDown().GetSafeHwnd(), 50, 1 + 2 * 24 + 12);
  });
  // True shows that the click itself closed the drop-down, not the closing step added by the
  // helper.
  EXPECT_TRUE(PressBoxWhile(steps));
  EXPECT_TRUE(loopRan);
  EXPECT_TRUE(grabbed);
  EXPECT_EQ(shown, SRect::FromEdges(kBoxLeft - 1, 500, kBoxLeft + kBoxWidth + 1, 577));
  EXPECT_FALSE(box.IsOpen());
  EXPECT_FALSE(DropWindow()->IsVisible());
  EXPECT_FALSE(DropWindow()->HasPopupGrab());
  EXPECT_EQ(box.selectedIndex, 2);
  ASSERT_EQ(owner.indices.size(), 1u);
  EXPECT_EQ(owner.indices[0], 2);
  EXPECT_EQ(owner.senders[0], &box);
  ASSERT_NE(box.GetToolTipContent(), nullptr);
  EXPECT_EQ(box.GetToolTipContent()->GetText(), CString(L"item 2"));
}

TEST_F(ComboBoxTest, UpwardDropDownOpensAboveTheBox) {
  Fill(12);
  PlaceBox(700);
  SRect shown;
  dialogtest::StepScript steps(host);
  // This step only looks and closes nothing, so the helper has to close the drop-down and returns
  // false. The box's top is 700 - 30 = 670, which is where the window must end.
  steps.Then(100, [&] { shown = DropWindow()->GetWindowRect(); });
  EXPECT_FALSE(PressBoxWhile(steps));  // still open after the steps
  EXPECT_TRUE(box.IsDropUp());
  EXPECT_EQ(shown, SRect::FromEdges(kBoxLeft - 1, 670 - 197, kBoxLeft + kBoxWidth + 1, 670));
  EXPECT_TRUE(owner.indices.empty());
}

TEST_F(ComboBoxTest, TwelveItemsScrollInEightRows) {
  Fill(12);
  box.selectedIndex = 11;
  // Stays at -1 if the step never runs, so the final check fails instead of passing by accident.
  double scrolled = -1;
  double contentHeight = 0;
  dialogtest::StepScript steps(host);
  steps.Then(100, [&] {
    scrolled = box.GetList().GetPosition(FALSE).y;
    contentHeight = box.GetList().GetContentSize().height;
  });
  EXPECT_FALSE(PressBoxWhile(steps));
  // The 288 pixels of content exceed the 192 visible ones. Row 11 spans 264 to 288, so it can only
  // be seen after scrolling.
  EXPECT_EQ(contentHeight, 12 * 24);
  // The selected row was brought into view when the reveal ended.
  EXPECT_GT(scrolled, 0);
}

TEST_F(ComboBoxTest, ClosingWithoutAPickReportsNothing) {
  struct Case {
    const char* what;
    std::function<void()> close;
  };
  // The cases share one box, so each must leave it closed and usable for the next. The first one
  // also shows that a press on the box while it is open closes it and does not open it again.
  const Case cases[] = {
      {"a second press on the box",
       [this] {
         const SPoint p = BoxCentre();
         host.Click(frame->GetSafeHwnd(), static_cast<int>(p.x), static_cast<int>(p.y));
       }},
      {"a press outside the drop-down", [this] { EXPECT_TRUE(DropWindow()->PressOutsidePopup()); }},
      {"the list losing the focus",
       [this] {
         if (SDispatcher* d = SDispatcher::GetInstance()) {
           d->PostMessage(box.GetDropDown().GetSafeHwnd(), WM_KILLFOCUS, 0, 0);
         }
       }},
      {"the drop-down window asked to close", [this] { box.GetDropDown().WindowProc(WM_CLOSE, 0, 0); }},
  };
  Fill(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.selectedIndex = 1;
    dialogtest::StepScript steps(host);
    // Capturing the case by reference works because the steps run inside PressBoxWhile, before
    // this iteration ends.
    steps.Then(100, [&] { c.close(); });
    EXPECT_TRUE(PressBoxWhile(steps));
    EXPECT_FALSE(box.IsOpen());
    EXPECT_FALSE(DropWindow()->IsVisible());
    EXPECT_EQ(box.selectedIndex, 1);
    EXPECT_TRUE(owner.indices.empty());
  }
}

TEST_F(ComboBoxTest, KeysReachTheListWhileItIsOpen) {
  Fill(5);
  box.selectedIndex = 1;
  dialogtest::StepScript steps(host);
  steps.Then(100, [&] {
    // The keys go to the drop-down's own window, not the frame. Two Downs move from row 1 to row
    // 3, and Return picks it.
    const HWND w = box.GetDropDown().GetSafeHwnd();
    host.Key(w, VK_DOWN);
    host.Key(w, VK_DOWN);
    host.Key(w, VK_RETURN);
  });
  EXPECT_TRUE(PressBoxWhile(steps));
  EXPECT_EQ(box.selectedIndex, 3);
  ASSERT_EQ(owner.indices.size(), 1u);
  EXPECT_EQ(owner.indices[0], 3);
}

TEST_F(ComboBoxTest, EmptyListOpensNothing) {
  SEvent e;
  e.point = SPoint(20, 10);
  // With no items no nested loop starts, so this returns at once and the capture can be checked
  // between press and release. That is why the test does without PressBoxWhile.
  box.OnLButtonDown(&e);
  EXPECT_TRUE(box.IsCaptured());
  EXPECT_FALSE(box.IsOpen());
  EXPECT_FALSE(DropWindow()->IsVisible());
  box.OnLButtonUp(&e);
  EXPECT_FALSE(box.IsCaptured());
}

TEST_F(ComboBoxTest, ShowsTheFirstPartOfTwoColumnItems) {
  struct Case {
    const wchar_t* text;
    const wchar_t* shown;
  };
  // Only the full sequence |$| separates parts, so a lone $ or | stays in the text. When the first
  // part is empty, the next one is shown.
  const Case cases[] = {
      {L"Plain text", L"Plain text"},
      {L"Artist|$|Title", L"Artist"},
      {L"Artist|$|Title|$|More", L"Artist"},
      {L"|$|Title", L"Title"},
      {L"Price $5 | tax", L"Price $5 | tax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.text).ToUtf8());
    EXPECT_EQ(SComboBox::DisplayText(c.text), CString(c.shown));
  }
}

TEST_F(ComboBoxTest, BoxDrawsItsBorderOpenColourAndSelection) {
  Fill(2, L"Name|$|");
  box.selectedIndex = 5;  // outside the list: no text
  cairo_surface_t* shown = Show(root, *frame);
  const SPoint c = BoxCentre();
  EXPECT_EQ(controlstest::ColorOf(rendertest::Pixel(shown, static_cast<int>(kBoxLeft), static_cast<int>(c.y))),
            0xB2B2B2u);
  // White as the farthest colour from white means that no pixel in the area differs, so no text
  // was drawn. The area starts inside the border and ends well before the box's right side.
  EXPECT_EQ(controlstest::FarthestFrom(shown, static_cast<int>(kBoxLeft + 2), static_cast<int>(c.y - 8),
                                       static_cast<int>(kBoxLeft + 100), static_cast<int>(c.y + 8), 0xFFFFFF),
            0xFFFFFFu);
  box.selectedIndex = 1;
  shown = Show(root, *frame);
  EXPECT_NE(controlstest::FarthestFrom(shown, static_cast<int>(kBoxLeft + 2), static_cast<int>(c.y - 8),
                                       static_cast<int>(kBoxLeft + 100), static_cast<int>(c.y + 8), 0xFFFFFF),
            0xFFFFFFu);
}

}  // namespace

namespace {

TEST_F(ComboBoxTest, DropDownLoadsItsEightShadowPictures) {
  const SFrameImageSet* shadow = box.GetDropDown().GetRoot().GetShadow();
  ASSERT_NE(shadow, nullptr);
  for (int i = 0; i < SFrameImageSet::kCount; ++i) {
    SCOPED_TRACE(i);
    // Asserted before the pointer is used. The width check then shows that a picture with content
    // was loaded from the program folder set in the fixture.
    ASSERT_NE(shadow->images[i], nullptr);
    EXPECT_GT(shadow->images[i]->GetWidth(), 0);
  }
}

}  // namespace
