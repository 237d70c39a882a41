/*
 * Tests buttons, button groups and the bevelled button face on a fake host with a fake clock.
 * ButtonTest::Run turns a short script into posted mouse messages and clock waits, and the
 * Recorder, set as the button's owner, turns the callbacks into a line of text that is compared
 * with the expected one. The group tests put three named toggles on the same fixture and share one
 * log between them. The face tests set the state fields directly, paint the frame and compare
 * single pixels with the button's colour table.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/SDC.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SColorWindowBase.h"
#include "olvo/debug_output.h"

namespace {

using controlstest::ColorOf;
using rendertest::Pixel;

// Records what a button reports, consecutive repeats collapsed ("down*31").
class Recorder : public IButtonDelegate {
 public:
  void Button_Pressed(SButton* b) override { Note("pressed", b); }
  void Button_Clicked(SButton* b) override { Note("clicked", b); }
  void Button_Down(SButton* b, SEvent*) override { Note("down", b); }
  void Button_Entered(SButton* b) override {
    if (withHover) Note("entered", b);
  }
  void Button_Exited(SButton* b) override {
    if (withHover) Note("exited", b);
  }
  void Button_Up(SButton* b, SEvent*) override { Note("up", b); }
  void Button_Dragged(SButton* b, SEvent*) override { Note("dragged", b); }

  // Only neighbours are merged: down, down, clicked gives "down*2 clicked", while clicked, down,
  // clicked stays three entries.
  std::string Log() const {
    std::ostringstream out;
    for (size_t i = 0; i < entries.size();) {
      size_t j = i;
      while (j < entries.size() && entries[j] == entries[i]) ++j;
      out << (i == 0 ? "" : " ") << entries[i];
      if (j - i > 1) out << '*' << (j - i);
      // The run holds at least the entry at i, so the loop moves on at every pass.
      i = j;
    }
    return out.str();
  }

  // Off by default, so the pointer crossing a button adds nothing to the expected logs.
  bool withHover = false;
  std::vector<std::string> entries;

 private:
  void Note(const char* what, SButton* b) {
    std::string entry = what;
    // "button" is the default name in ButtonTest::Create and is left out; a member named b logs as
    // "clicked:b+".
    if (!b->GetName().IsEmpty() && b->GetName() != L"button") entry += ":" + b->GetName().ToUtf8();
    // Toggles: the selection at the time of the report.
    if (b->type == SButton::kToggle || b->type == SButton::kToggleStrip) entry += b->selected ? "+" : "-";
    entries.push_back(entry);
  }
};

class ButtonTest : public controlstest::ControlTest {
 protected:
  ButtonTest() { frame = MakeFrame(root, 400, 120); }

  // At the default x the button covers (10, 10) to (90, 40), which the coordinates in the scripts
  // rely on.
  void Create(SButton& button, double x = 10, const wchar_t* name = L"button") {
    const SMargin m(x, 10, -1, -1);
    const SSize s(80, 30);
    ASSERT_TRUE(button.Create(&root, name, &m, &s, TRUE));
    // Set after creation, so the log starts empty of anything reported while the button was being
    // made.
    button.owner = &recorder;
  }
  HWND Hwnd() { return frame->GetSafeHwnd(); }
  void Down(int x, int y) {
    // Goes through the frame's window rather than calling the button, so hit testing and capture
    // take part in the test.
    host.PostMouse(Hwnd(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    Pump();
  }
  void Up(int x, int y) {
    host.PostMouse(Hwnd(), WM_LBUTTONUP, x, y);
    Pump();
  }
  void Move(int x, int y, bool held) {
    // The held state travels in the message's key flags, which is how "m" and "h" steps differ.
    host.PostMouse(Hwnd(), WM_MOUSEMOVE, x, y, held ? MK_LBUTTON : 0);
    Pump();
  }
  // Steps: "d x y" press, "u x y" release, "m x y" move (button held
  // since the last press), "h x y" hover move with no button held,
  // "w ms" wait on the fake clock, "c" the press ended from outside (a
  // modal frame opening over the button's frame).
  void Run(const std::string& script) {
    std::istringstream in(script);
    std::string op;
    // Starts false at each call, so a press made by an earlier Run or by Down is not carried over
    // into "m" steps.
    bool held = false;
    while (in >> op) {
      int a = 0;
      int b = 0;
      if (op == "c") {
        // Leaves held as it was: the press is over for the button, but the user's finger is still
        // down until the "u" step.
        frame->GetAgent()->CancelMouseHold();
        Pump();
        continue;
      }
      if (op == "w") {
        in >> a;
        // Moves the fake clock, so "w 3000" takes no real three seconds.
        RunFor(static_cast<DWORD>(a));
        continue;
      }
      in >> a >> b;
      if (op == "d") {
        Down(a, b);
        held = true;
      } else if (op == "u") {
        Up(a, b);
        held = false;
      } else if (op == "m") {
        Move(a, b, held);
      } else if (op == "h") {
        Move(a, b, false);
      } else {
        // Records a failure but does not stop, so the steps after a misspelt one still run.
        ADD_FAILURE() << "bad step " << op;
      }
    }
  }

  SColorWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  // Lives in the fixture and so outlasts the buttons declared in a test body, which point to it as
  // their owner.
  Recorder recorder;
};

// ---------------------------------------------------------------- sequences

struct SequenceCase {
  const char* name;
  int type;
  // Handed to SetStateCount, which ignores 0; the case StateCountZeroIgnored depends on that.
  int stateCount;
  BOOL longPress;
  // With this set the press itself is logged as "down" and so is each tick of the long press
  // timer.
  BOOL reportHolds;
  const char* script;  // the button covers (10, 10) to (90, 40)
  // In the form of Recorder::Log, so toggles carry the sign of their selection, as in "clicked+
  // clicked-".
  const char* log;
  BOOL selected;
  // Expected at the end: with three states, two clicks go 0, 1, 2 and a third returns to 0.
  int stateIndex;
};
// GoogleTest finds this by the argument's type and prints the script with a failure instead of the
// raw bytes of the case.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name << ": " << c.script; }

class ButtonSequenceTest : public ButtonTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ButtonSequenceTest, ReportsAndEndState) {
  const SequenceCase& c = GetParam();
  SButton button;
  // The kind of button and its options are in place before creation and the first message.
  button.type = c.type;
  button.SetStateCount(c.stateCount);
  button.longPress = c.longPress;
  button.reportHolds = c.reportHolds;
  Create(button);
  Run(c.script);
  EXPECT_EQ(recorder.Log(), c.log);
  EXPECT_EQ(button.selected, c.selected);
  EXPECT_EQ(button.stateIndex, c.stateIndex);
  // However the press ended, by a click, a release outside or a cancel, nothing of it may remain:
  // no pressed look, no running timer and no mouse capture.
  EXPECT_FALSE(button.pressed);
  EXPECT_EQ(button.timerId, 0u);
  EXPECT_FALSE(button.HasCapture());
}

// The cases fix the rules at the borders: a release at (90, 40) still clicks and one at (91, 40)
// does not, and a drag reports "up" even when released outside. In the long press cases the count
// includes the press itself, so "down*31" is one press and thirty ticks, and "down*12" one press
// and eleven ticks.
const SequenceCase kSequences[] = {
    {"ClickInside", SButton::kPush, 1, FALSE, FALSE, "d 20 20 u 20 20", "clicked", FALSE, 0},
    {"PressInsideReleaseOutside", SButton::kPush, 1, FALSE, FALSE, "d 20 20 m 150 80 u 150 80", "", FALSE, 0},
    {"EdgePixelCountsAsInside", SButton::kPush, 1, FALSE, FALSE, "d 10 10 u 90 40", "clicked", FALSE, 0},
    {"JustPastTheEdge", SButton::kPush, 1, FALSE, FALSE, "d 10 10 u 91 40", "", FALSE, 0},
    {"StateCountThreeCycles", SButton::kPush, 3, FALSE, FALSE, "d 20 20 u 20 20 d 20 20 u 20 20",
     "clicked*2", FALSE, 2},
    {"StateCountThreeWraps", SButton::kPush, 3, FALSE, FALSE,
     "d 20 20 u 20 20 d 20 20 u 20 20 d 20 20 u 20 20", "clicked*3", FALSE, 0},
    {"StateCountZeroIgnored", SButton::kPush, 0, FALSE, FALSE, "d 20 20 u 20 20", "clicked", FALSE, 0},
    {"ToggleTwiceWithoutGroup", SButton::kToggle, 1, FALSE, FALSE, "d 20 20 u 20 20 d 20 20 u 20 20",
     "clicked+ clicked-", FALSE, 0},
    {"StripToggleOnce", SButton::kToggleStrip, 1, FALSE, FALSE, "d 20 20 u 20 20", "clicked+", TRUE, 0},
    {"ToggleReleasedOutside", SButton::kToggle, 1, FALSE, FALSE, "d 20 20 u 150 80", "", FALSE, 0},
    {"DragUpInside", SButton::kDrag, 1, FALSE, FALSE, "d 20 20 m 30 20 m 40 25 u 40 25",
     "down dragged*2 up", FALSE, 0},
    {"DragUpOutside", SButton::kDrag, 1, FALSE, FALSE, "d 20 20 m 60 20 m 200 90 u 200 90",
     "down dragged*2 up", FALSE, 0},
    {"HoldsReportedWithoutLongPress", SButton::kPush, 1, FALSE, TRUE, "d 20 20 u 20 20", "down clicked", FALSE,
     0},
    // 500 ms to the first tick, then every 50 ms: the 30th tick comes at
    // 1950 ms and the click 50 ms later; the release adds nothing.
    {"LongPressHeldThreeSeconds", SButton::kPush, 1, TRUE, TRUE, "d 20 20 w 3000 u 20 20", "down*31 clicked",
     FALSE, 0},
    {"LongPressHeldToTheClick", SButton::kPush, 1, TRUE, FALSE, "d 20 20 w 2000 u 20 20", "clicked", FALSE, 0},
    // Ticks at 500, 550 ... 1000: eleven, then the click of the release.
    {"LongPressReleasedAfterOneSecond", SButton::kPush, 1, TRUE, TRUE, "d 20 20 w 1000 u 20 20",
     "down*12 clicked", FALSE, 0},
    {"LongPressReleasedBeforeTheFirstTick", SButton::kPush, 1, TRUE, TRUE, "d 20 20 w 400 u 20 20 w 1000",
     "down clicked", FALSE, 0},
    {"LongPressReleasedOutside", SButton::kPush, 1, TRUE, FALSE, "d 20 20 w 700 u 200 90 w 3000", "", FALSE, 0},
    // A press ended from outside clicks nothing, neither then nor at the
    // release that follows; a drag ends where it was.
    {"PressEndedFromOutside", SButton::kPush, 1, FALSE, FALSE, "d 20 20 c u 20 20", "", FALSE, 0},
    {"LongPressEndedFromOutside", SButton::kPush, 1, TRUE, FALSE, "d 20 20 w 700 c w 3000 u 20 20", "", FALSE, 0},
    {"ToggleEndedFromOutside", SButton::kToggle, 1, FALSE, FALSE, "d 20 20 c u 20 20", "", FALSE, 0},
    {"DragEndedFromOutside", SButton::kDrag, 1, FALSE, FALSE, "d 20 20 m 30 20 c u 40 25", "down dragged up",
     FALSE, 0},
    {"ClickAfterAPressEndedFromOutside", SButton::kPush, 1, FALSE, FALSE, "d 20 20 c u 20 20 d 20 20 u 20 20",
     "clicked", FALSE, 0},
};

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, ButtonSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonTest, StateIndexAtOrAboveTheCountIsIgnored) {
  SButton button;
  button.SetStateCount(3);
  button.SetStateIndex(2);
  EXPECT_EQ(button.stateIndex, 2);
  button.SetStateIndex(3);
  EXPECT_EQ(button.stateIndex, 2);
  // A negative index is refused like one that is too high, and the index set before stays.
  button.SetStateIndex(-1);
  EXPECT_EQ(button.stateIndex, 2);
  // A refused count leaves the old one in force instead of resetting it.
  button.SetStateCount(0);
  EXPECT_EQ(button.stateCount, 3);
}

TEST_F(ButtonTest, EveryTimerEventWritesBothDebugLinesAlsoForAStaleId) {
  SButton button;
  button.longPress = TRUE;
  Create(button);
  olvo::DebugOutputCapture capture;
  // No press has happened, so 999 belongs to no timer of this button: the two lines are written,
  // but nothing is reported.
  button.OnTimer(999);
  EXPECT_EQ(capture.Text(), "SButton::OnTimer - IN \nSButton::OnTimer - OUT \n");
  EXPECT_EQ(recorder.Log(), "");
  capture.Clear();
  Down(20, 20);
  // The same two lines must come from a real tick, 500 ms after the press.
  RunFor(500);  // the first tick
  EXPECT_EQ(capture.Text(), "SButton::OnTimer - IN \nSButton::OnTimer - OUT \n");
  Up(20, 20);
}

TEST_F(ButtonTest, ButtonOutsideAnyFrameNeverTicks) {
  SButton button;  // never created, so no frame agent up its chain
  button.longPress = TRUE;
  button.reportHolds = TRUE;
  button.owner = &recorder;
  SEvent e;
  e.point = SPoint(5, 5);
  // Called directly, since a button without a frame gets no messages from the host.
  button.OnLButtonDown(&e);
  EXPECT_EQ(button.timerId, 0u);
  // Long enough for the thirty ticks and the click that a button in a frame would report; here
  // only the "down" of the press may appear.
  RunFor(3000);
  EXPECT_EQ(recorder.Log(), "down");
}

TEST_F(ButtonTest, NullOwnerStillChangesState) {
  SButton button;
  button.type = SButton::kToggle;
  Create(button);
  // Create has set the recorder as owner, so it is taken away again here.
  button.owner = nullptr;
  Run("d 20 20 u 20 20");
  EXPECT_TRUE(button.selected);
}

TEST_F(ButtonTest, DoubleClickActsAsPressOnlyWhenAsked) {
  SButton button;
  button.reportHolds = TRUE;
  Create(button);
  SEvent e;
  e.point = SPoint(5, 5);
  // Without the option the handler returns FALSE and does not press the button.
  EXPECT_FALSE(button.OnLButtonDblClk(&e));
  EXPECT_FALSE(button.pressed);
  button.doubleClickActsAsPress = TRUE;
  EXPECT_TRUE(button.OnLButtonDblClk(&e));
  EXPECT_TRUE(button.pressed);
  // Ends the press begun by the double click, which must then click like an ordinary one.
  button.OnLButtonUp(&e);
  EXPECT_EQ(recorder.Log(), "down clicked");
}

TEST_F(ButtonTest, DestroyedWhileTheLongPressTimerRunsReceivesNothing) {
  auto button = std::make_unique<SButton>();
  button->longPress = TRUE;
  button->reportHolds = TRUE;
  Create(*button);
  Down(20, 20);
  // Past the ticks at 500 and 550 ms, so the timer is known to be running when the button goes
  // away.
  RunFor(600);
  const std::string before = recorder.Log();
  button.reset();
  RunFor(3000);
  // The release arrives where the button used to be and must not reach the destroyed object.
  Up(20, 20);
  EXPECT_EQ(recorder.Log(), before);
}

// ------------------------------------------------------------------- groups

class ButtonGroupTest : public ButtonTest {
 protected:
  ButtonGroupTest() {
    const wchar_t* names[] = {L"a", L"b", L"c"};
    for (int i = 0; i < 3; ++i) {
      // Has to come before AddButton, which refuses buttons that are not toggles.
      members[i].type = SButton::kToggle;
      // Buttons are 80 wide and start 90 apart, so a gap of 10 lies between them; x 110 in the
      // scripts falls on b.
      Create(members[i], 10 + 90 * i, names[i]);
      EXPECT_TRUE(group.AddButton(&members[i]));
    }
  }
  SButton members[3];  // at x 10, 100, 190
  // Declared after the members and so destroyed before them; its destructor clears their group
  // pointers while they still exist.
  SButtonGroup group;
};

TEST_F(ButtonGroupTest, AddButtonRefusesPushDragNullAndDuplicates) {
  SButton push;
  SButton drag;
  drag.type = SButton::kDrag;
  SButton strip;
  strip.type = SButton::kToggleStrip;
  EXPECT_FALSE(group.AddButton(nullptr));
  EXPECT_FALSE(group.AddButton(&push));
  EXPECT_FALSE(group.AddButton(&drag));
  EXPECT_FALSE(group.AddButton(&members[1]));
  // A refused button must be left untouched, or it would act as a member of a group that does not
  // list it.
  EXPECT_EQ(push.group, nullptr);
  EXPECT_EQ(drag.group, nullptr);
  EXPECT_EQ(group.Members().size(), 3u);
  EXPECT_TRUE(group.AddButton(&strip));
  EXPECT_EQ(strip.group, &group);
}

TEST_F(ButtonGroupTest, ModeZeroSelectsOnReleaseAndDeselectsTheOthersSilently) {
  Run("d 20 20 u 20 20");
  // The log is not cleared in this test, so each later expectation repeats what came before.
  EXPECT_EQ(recorder.Log(), "clicked:a+");
  Run("d 110 20 u 110 20");
  // No "clicked:a-" appears although a has just lost its selection: only the clicked member
  // reports.
  EXPECT_EQ(recorder.Log(), "clicked:a+ clicked:b+");
  EXPECT_FALSE(members[0].selected);
  EXPECT_TRUE(members[1].selected);
  // The selected member clicked again stays selected and still reports.
  Run("d 110 20 u 110 20");
  EXPECT_EQ(recorder.Log(), "clicked:a+ clicked:b+*2");
  EXPECT_TRUE(members[1].selected);
  // Clearing is silent as well, so the log below is unchanged.
  group.ClearSelection();
  EXPECT_FALSE(members[1].selected);
  EXPECT_EQ(recorder.Log(), "clicked:a+ clicked:b+*2");
}

TEST_F(ButtonGroupTest, ModeOneSelectsOnPressAndADragSelectsEachMemberEntered) {
  group.mode = SButtonGroup::kSelectOnPress;
  Down(20, 20);
  // The press is reported before the selection changes, hence "a-", and the click after it, hence
  // "a+", all without a release.
  EXPECT_EQ(recorder.Log(), "pressed:a- clicked:a+");
  EXPECT_TRUE(members[0].selected);
  // Capture keeps the moves on the pressed member; the others are entered
  // as the desktop reports the pointer crossing them.
  members[1].OnMouseEnter();
  // Entering c deselects b, so at the end of the drag just the last member entered is selected.
  members[2].OnMouseEnter();
  EXPECT_EQ(recorder.Log(), "pressed:a- clicked:a+ clicked:b+ clicked:c+");
  EXPECT_FALSE(members[0].selected);
  EXPECT_FALSE(members[1].selected);
  EXPECT_TRUE(members[2].selected);
  Up(210, 20);
  // The flag marks a press in progress; if it outlived the release, mere hovering would go on
  // selecting members.
  EXPECT_FALSE(group.pressFlag);
  // No button held: hovering neither selects nor clicks.
  recorder.entries.clear();
  Run("h 120 20 h 30 20");
  EXPECT_EQ(recorder.Log(), "");
  EXPECT_TRUE(members[2].selected);
  EXPECT_FALSE(members[0].selected);
}

TEST_F(ButtonGroupTest, AMemberDestroyedLeavesTheGroup) {
  {
    // The inner scope destroys the button while the group lives on.
    SButton gone;
    gone.type = SButton::kToggle;
    EXPECT_TRUE(group.AddButton(&gone));
  }
  EXPECT_EQ(group.Members().size(), 3u);
  // Selecting deals with the other members too, so a pointer left to the destroyed button would be
  // followed here.
  group.SelectButton(&members[0]);
  EXPECT_TRUE(members[0].selected);
}

TEST_F(ButtonTest, AGroupDestroyedLeavesNoPointerInItsMembers) {
  SButton member;
  member.type = SButton::kToggle;
  Create(member);
  {
    // The opposite order to the test above: here the group goes first and the member stays in use.
    SButtonGroup group;
    EXPECT_TRUE(group.AddButton(&member));
  }
  EXPECT_EQ(member.group, nullptr);
  // With its group gone the button must toggle like one that never had any.
  Run("d 20 20 u 20 20");
  EXPECT_EQ(recorder.Log(), "clicked+");
}

// --------------------------------------------------------------- bevel face

class BoardProbe : public SBoardButton {
 public:
  // Paints the face alone, so that nothing drawn on top can cover the sampled pixels.
  void OnDraw(SDC* dc) override { DrawBackground(dc); }
};

struct FaceCase {
  const char* name;
  // Offset of the set's first colour within the button's colors array, not the number of the set.
  int set;
  BOOL pressed;
  BOOL hover;
  BOOL enabled;
};
void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

class BoardButtonFaceTest : public ButtonTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(BoardButtonFaceTest, DrawsTheSetOfTheState) {
  const FaceCase& c = GetParam();
  BoardProbe button;
  Create(button);
  // Written directly instead of through mouse input, so combinations such as hover on a disabled
  // button can be tested.
  button.pressed = c.pressed;
  button.hover = c.hover;
  button.SetEnabled(c.enabled);
  cairo_surface_t* shown = Show(root, *frame);
  // Five colours in a row: border, upper line, lower line, then the gradient's top and bottom as
  // they appear on screen.
  const COLORREF* set = button.colors + c.set;
  // The button covers (10, 10) to (90, 40): the border on the left edge at
  // mid height, the upper line under the top border, the lower line over
  // the bottom border; the rendering core runs a gradient from its second
  // colour at the top to its first at the bottom.
  EXPECT_EQ(ColorOf(Pixel(shown, 10, 25)), set[0]);
  EXPECT_EQ(ColorOf(Pixel(shown, 50, 11)), set[1]);
  EXPECT_EQ(ColorOf(Pixel(shown, 50, 38)), set[2]);
  // Rows 12 and 37 are the outermost ones of the gradient, just inside the lines at 11 and 38.
  const COLORREF top = ColorOf(Pixel(shown, 50, 12));
  const COLORREF bottom = ColorOf(Pixel(shown, 50, 37));
  // Allows 6 per channel, because a sampled row may already lie a little way into the gradient;
  // the border and the lines are plain and must match exactly.
  auto near = [](COLORREF a, COLORREF b) {
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= 6 &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= 6 &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= 6;
  };
  EXPECT_TRUE(near(top, set[3])) << std::hex << top << " vs " << set[3];
  EXPECT_TRUE(near(bottom, set[4])) << std::hex << bottom << " vs " << set[4];
}

// Fixes the order of precedence: Pressed also has hover set, so pressed beats hover, and the last
// case shows hover beating disabled.
const FaceCase kFaces[] = {
    {"Normal", SBoardButton::kNormalSet, FALSE, FALSE, TRUE},
    {"Hover", SBoardButton::kHoverSet, FALSE, TRUE, TRUE},
    {"Pressed", SBoardButton::kPressedSet, TRUE, TRUE, TRUE},
    {"Disabled", SBoardButton::kDisabledSet, FALSE, FALSE, FALSE},
    {"HoverWinsOverDisabled", SBoardButton::kHoverSet, FALSE, TRUE, FALSE},
};

INSTANTIATE_TEST_SUITE_P(Sets, BoardButtonFaceTest, ::testing::ValuesIn(kFaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
