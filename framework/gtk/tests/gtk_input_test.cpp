#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "GuiTestSupport.h"
#include "framework/SDataObject.h"
#include "framework/SEvent.h"

namespace guitest {
namespace {

const std::vector<UINT> kButtons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP};

// A band at the top of a frame by which it is dragged.
class CaptionBand : public SWindowBase {
 public:
  LRESULT OnNcHitTest(SEvent*) override { return HTCAPTION; }
};

class InputTest : public GuiTest {
 protected:
  void TearDown() override {
    frame.DestroyWindow();  // before the host goes
    GuiTest::TearDown();
  }
  // A shown frame at (x, y) with a caption band across its top 30 pixels.
  void Open(int x, int y, int width = 300, int height = 200) {
    ASSERT_TRUE(frame.Open(x, y, width, height));
    const SMargin margin(0, 0, -1, -1);
    const SSize size(width, 30);
    ASSERT_TRUE(caption.Create(&frame.root, L"caption", &margin, &size, TRUE));
    ASSERT_TRUE(ShowAndWait(frame));
    window = WindowOf(frame);
    ASSERT_TRUE(input.IsOpen());
  }
  bool WaitFor(UINT message, int count = 1) {
    return RunUntil(dispatcher(), [&] { return frame.Count(message) >= count; });
  }
  const LoggedMessage* Last(UINT message) const {
    for (auto it = frame.log.rbegin(); it != frame.log.rend(); ++it) {
      if (it->message == message) return &*it;
    }
    return nullptr;
  }

  RecordingFrame frame;
  CaptionBand caption;
  SGtkHostWindow* window = nullptr;
  XInput input;
};

TEST_F(InputTest, AClickGivesOneDownAndOneUpAtTheClientPoint) {
  Open(100, 100);
  input.Click(100 + 40, 100 + 70);
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP));
  RunFor(dispatcher(), 30);
  EXPECT_EQ(frame.Sequence(kButtons), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  const LoggedMessage* down = Last(WM_LBUTTONDOWN);
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 40);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 70);
  EXPECT_EQ(down->wParam & MK_LBUTTON, MK_LBUTTON);       // the pressed button is held
  EXPECT_EQ(Last(WM_LBUTTONUP)->wParam & MK_LBUTTON, 0);  // and no longer on release
  EXPECT_GE(frame.Count(WM_SETCURSOR), 1);                // the frame chose the pointer shape first
}

TEST_F(InputTest, ADoubleClickGivesDownUpDoubleClickUpAndAThirdClickStartsAgain) {
  Open(100, 100);
  input.Click(200, 200);
  input.Click(201, 200);
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP, 2));
  EXPECT_EQ(frame.Sequence(kButtons),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  input.Click(201, 200);
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP, 3));
  EXPECT_EQ(frame.Sequence(kButtons).size(), 6u);
  EXPECT_EQ(frame.Sequence(kButtons)[4], WM_LBUTTONDOWN);
}

TEST_F(InputTest, TwoClicksFarApartAreTwoSingleClicks) {
  Open(100, 100);
  input.Click(150, 200);
  input.Click(250, 200);
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP, 2));
  EXPECT_EQ(frame.Sequence(kButtons),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(InputTest, TheRightButtonGivesItsOwnMessages) {
  Open(100, 100);
  input.Click(150, 150, 3);
  ASSERT_TRUE(WaitFor(WM_RBUTTONUP));
  EXPECT_EQ(frame.Sequence(kButtons), (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  EXPECT_EQ(Last(WM_RBUTTONDOWN)->wParam & MK_RBUTTON, MK_RBUTTON);
}

// Dragging the caption moves the window by the pointer's way.
TEST_F(InputTest, ACaptionDragMovesTheWindowByThePointersWay) {
  Open(200, 150);
  input.MoveTo(260, 160);
  input.Button(1, true);
  ASSERT_TRUE(WaitFor(WM_LBUTTONDOWN));
  for (int dx = 10; dx <= 40; dx += 10) {
    input.MoveTo(260 + dx, 160);
    const int want = 200 + dx;
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return window->GetWindowRect().left == want; })) << dx;
  }
  input.Button(1, false);
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP));
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return std::abs(ServerRect(window).left - 240) <= 1; }));
  const SRect moved = ServerRect(window);
  EXPECT_NEAR(moved.left, 240, 1);
  EXPECT_NEAR(moved.top, 150, 1);
  EXPECT_EQ(moved.Size(), SSize(300, 200));
  EXPECT_FALSE(window->HasCapture());
}

// A press is placed against the window's origin as the program holds it
// (the frame's hit test, the driver's widget rectangles): a program holding
// another origin than the X server's would take a click beside the widget
// clicked, and a popup would never take the clicks meant for it. Whatever
// order the window's moves, its showing and the desktop's notices of them
// come in, the program ends with the server's place and a real click lands
// on the client point under it. "Starved": the loop is held past the
// host's one-second wait for the notices of its own moves, as on a loaded
// machine.
TEST_F(GuiTest, AClickLandsOnItsClientPointWhateverOrderTheMovesCameIn) {
  const auto starve = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); };
  const struct {
    const char* name;
    std::function<void(RecordingFrame&, SGtkHostWindow*)> steps;
    SPoint place;  // where the window ends
  } cases[] = {
      {"moved, then shown", [](RecordingFrame& f, SGtkHostWindow* w) { w->Move(300, 200); f.ShowWindow(SW_SHOW); },
       SPoint(300, 200)},
      {"moved, starved, then shown and moved again before its map notice",
       [&](RecordingFrame& f, SGtkHostWindow* w) {
         w->Move(300, 200);
         starve();
         f.ShowWindow(SW_SHOW);
         w->Move(320, 220);
       },
       SPoint(320, 220)},
      {"moved while hidden",
       [](RecordingFrame& f, SGtkHostWindow* w) {
         f.ShowWindow(SW_SHOW);
         f.ShowWindow(SW_HIDE);
         w->Move(400, 300);
         f.ShowWindow(SW_SHOW);
       },
       SPoint(400, 300)},
      {"shown, then moved and resized in one turn",
       [](RecordingFrame& f, SGtkHostWindow* w) {
         f.ShowWindow(SW_SHOW);
         w->Move(500, 320);
         w->SetBounds(520, 330, 260, 150);
       },
       SPoint(520, 330)},
      {"shown, moved away and back in one turn",
       [](RecordingFrame& f, SGtkHostWindow* w) {
         f.ShowWindow(SW_SHOW);
         w->Move(650, 300);
         w->Move(600, 300);
       },
       SPoint(600, 300)},
      {"shown, resized, starved, then moved",
       [&](RecordingFrame& f, SGtkHostWindow* w) {
         f.ShowWindow(SW_SHOW);
         w->SetBounds(0, 0, 250, 150);
         starve();
         w->Move(340, 240);
       },
       SPoint(340, 240)},
  };
  XInput input;
  ASSERT_TRUE(input.IsOpen());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFrame frame;
    ASSERT_TRUE(frame.Open(0, 0, 200, 150));
    SGtkHostWindow* w = WindowOf(frame);
    c.steps(frame, w);
    const auto placed = [&] {
      const SRect server = ServerRect(w);
      return w->IsMapped() && server.left == c.place.x && server.top == c.place.y;
    };
    ASSERT_TRUE(RunUntil(dispatcher(), placed, 20000))
        << "the server has the window at " << ServerRect(w).left << "," << ServerRect(w).top;
    // The notices still on their way are taken.
    RunFor(dispatcher(), 50);
    const SRect held = w->GetWindowRect();
    EXPECT_EQ(SPoint(held.left, held.top), c.place);
    frame.log.clear();
    input.Click(static_cast<int>(held.left) + 40, static_cast<int>(held.top) + 30);
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(WM_LBUTTONUP) > 0; }, 20000));
    const auto down = std::find_if(frame.log.begin(), frame.log.end(),
                                   [](const LoggedMessage& m) { return m.message == WM_LBUTTONDOWN; });
    ASSERT_NE(down, frame.log.end()) << "the press was not taken as a client click";
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 40);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 30);
  }
}

TEST_F(InputTest, TheWheelGivesANotchPerStepAtTheScreenPoint) {
  Open(100, 100);
  input.Scroll(180, 190, /*up=*/true);
  ASSERT_TRUE(WaitFor(WM_MOUSEWHEEL));
  input.Scroll(180, 190, /*up=*/false);
  ASSERT_TRUE(WaitFor(WM_MOUSEWHEEL, 2));
  std::vector<int> deltas;
  for (const auto& m : frame.log) {
    if (m.message != WM_MOUSEWHEEL) continue;
    deltas.push_back(static_cast<int16_t>(HIWORD(m.wParam)));
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 180);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 190);
  }
  EXPECT_EQ(deltas, (std::vector<int>{WHEEL_DELTA, -WHEEL_DELTA}));
}

// The frame asks for a notice on its first move after each leave; each
// way out gives exactly one.
TEST_F(InputTest, LeavingTheWindowGivesOneMouseLeaveEachTime) {
  Open(100, 100);
  for (int round = 1; round <= 2; ++round) {
    const int moves = frame.Count(WM_MOUSEMOVE);
    input.MoveTo(150 + round, 150);
    ASSERT_TRUE(WaitFor(WM_MOUSEMOVE, moves + 1));
    input.MoveTo(600, 600);
    ASSERT_TRUE(WaitFor(WM_MOUSELEAVE, round));
    input.MoveTo(700, 700);  // still outside: nothing more
    RunFor(dispatcher(), 40);
    EXPECT_EQ(frame.Count(WM_MOUSELEAVE), round);
  }
}

// Asked for while the pointer is outside already, the notice comes at once.
TEST_F(InputTest, AskingForALeaveNoticeWhenOutsideGivesItAtOnce) {
  Open(100, 100);
  input.MoveTo(800, 800);
  RunFor(dispatcher(), 20);
  const int before = frame.Count(WM_MOUSELEAVE);
  EXPECT_TRUE(window->TrackMouseLeave());
  ASSERT_TRUE(WaitFor(WM_MOUSELEAVE, before + 1));
}

TEST_F(InputTest, ACapturedWindowGetsMovesOutsideItInItsOwnCoordinates) {
  Open(300, 300, 200, 150);
  input.MoveTo(350, 350);
  ASSERT_TRUE(WaitFor(WM_MOUSEMOVE));
  ASSERT_TRUE(window->SetCapture());
  input.MoveTo(250, 280);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] {
    const LoggedMessage* m = Last(WM_MOUSEMOVE);
    return m != nullptr && GET_X_LPARAM(m->lParam) == -50;
  }));
  EXPECT_EQ(GET_Y_LPARAM(Last(WM_MOUSEMOVE)->lParam), -20);
  EXPECT_TRUE(window->ReleaseCapture());
  EXPECT_FALSE(window->ReleaseCapture());
  const int moves = frame.Count(WM_MOUSEMOVE);
  input.MoveTo(100, 100);
  RunFor(dispatcher(), 60);
  EXPECT_EQ(frame.Count(WM_MOUSEMOVE), moves);
}

// ------------------------------------------------------------- keys

struct KeyCase {
  const char* name;
  unsigned long keysym;
  bool shift;
  UINT down;     // WM_KEYDOWN or WM_SYSKEYDOWN
  UINT vk;
  LPARAM extra;  // KEY_EXTENDED or 0
  WPARAM ch;     // the WM_CHAR that follows, 0 for none
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public InputTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, AKeyGivesItsVirtualKeyAndCharacter) {
  const KeyCase& c = GetParam();
  Open(100, 100);
  window->SetFocus();
  input.MoveTo(150, 150);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window->Widget())); }));
  if (c.shift) input.Key(XK_Shift_L, true);
  input.Key(c.keysym, true);
  input.Key(c.keysym, false);
  if (c.shift) input.Key(XK_Shift_L, false);
  const UINT up = c.down == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP;
  ASSERT_TRUE(RunUntil(dispatcher(), [&] {
    for (const auto& m : frame.log) {
      if (m.message == up && m.wParam == static_cast<WPARAM>(c.vk)) return true;
    }
    return false;
  }));
  std::vector<LoggedMessage> keys;
  for (const auto& m : frame.log) {
    if ((m.message == c.down || m.message == up) && m.wParam == static_cast<WPARAM>(c.vk)) keys.push_back(m);
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].message, c.down);
  EXPECT_EQ(keys[0].lParam, 1 | c.extra);
  EXPECT_EQ(keys[1].lParam, 1 | c.extra | KEY_WASDOWN | KEY_RELEASED);
  const LoggedMessage* ch = Last(WM_CHAR);
  if (c.ch == 0) {
    EXPECT_EQ(ch, nullptr);
  } else {
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->wParam, c.ch);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(KeyCase{"letter", XK_a, false, WM_KEYDOWN, 'A', 0, 'a'},
                      KeyCase{"shifted_letter", XK_a, true, WM_KEYDOWN, 'A', 0, 'A'},
                      KeyCase{"digit", XK_7, false, WM_KEYDOWN, '7', 0, '7'},
                      KeyCase{"space", XK_space, false, WM_KEYDOWN, VK_SPACE, 0, ' '},
                      KeyCase{"enter", XK_Return, false, WM_KEYDOWN, VK_RETURN, 0, 0},
                      KeyCase{"escape", XK_Escape, false, WM_KEYDOWN, VK_ESCAPE, 0, 0},
                      KeyCase{"shift_tab", XK_Tab, true, WM_KEYDOWN, VK_TAB, 0, 0},
                      KeyCase{"left", XK_Left, false, WM_KEYDOWN, VK_LEFT, KEY_EXTENDED, 0},
                      KeyCase{"delete", XK_Delete, false, WM_KEYDOWN, VK_DELETE, KEY_EXTENDED, 0},
                      KeyCase{"f5", XK_F5, false, WM_KEYDOWN, VK_F5, 0, 0},
                      KeyCase{"f10", XK_F10, false, WM_SYSKEYDOWN, VK_F10, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A key pressed before the window existed (in another program's window)
// and held: the server passes on its repeats, which arrive flagged as
// repeats although the program never saw the press. Released, the key's
// next press is a press.
TEST_F(InputTest, AKeyHeldSinceBeforeTheWindowArrivesAsARepeat) {
  struct Release {
    XInput& input;
    ~Release() { input.Key(XK_Return, false); }
  } release{input};
  ASSERT_TRUE(input.IsOpen());
  input.Key(XK_Return, true);
  Open(100, 100);
  window->SetFocus();
  input.MoveTo(150, 150);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window->Widget())); }));
  auto downs = [&] {
    std::vector<LPARAM> flags;
    for (const auto& m : frame.log) {
      if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) flags.push_back(m.lParam);
    }
    return flags;
  };
  // A press while the key is down: the server's repeat.
  input.Key(XK_Return, true);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return !downs().empty(); }));
  EXPECT_EQ(downs().front() & KEY_WASDOWN, KEY_WASDOWN) << "the first key-down the window saw";
  input.Key(XK_Return, false);
  ASSERT_TRUE(WaitFor(WM_KEYUP));
  const size_t before = downs().size();
  input.Key(XK_Return, true);
  input.Key(XK_Return, false);
  ASSERT_TRUE(WaitFor(WM_KEYUP, 2));
  ASSERT_GT(downs().size(), before);
  EXPECT_EQ(downs()[before] & KEY_WASDOWN, 0) << "a press after the release";
}

TEST_F(InputTest, ModifiersAreSeenAsOfTheEventHandled) {
  Open(100, 100);
  window->SetFocus();
  input.MoveTo(150, 150);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window->Widget())); }));
  input.Key(XK_Control_L, true);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return host->IsKeyDown(VK_CONTROL) == TRUE; }));
  EXPECT_FALSE(host->IsKeyDown(VK_SHIFT));
  input.Key(XK_Control_L, false);
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return host->IsKeyDown(VK_CONTROL) == FALSE; }));
}

// A click, then Control+A typed while the loop is busy elsewhere: the
// host reads every event of both (Control's release too) before the loop
// takes the letter's key message. The accelerator must still see Control
// held, as it was when the letter was pressed; read as the host last saw
// it, Control was up, the letter went to the widgets as a plain key, and
// the command never came (Control+A right after a click selected only the
// clicked row).
TEST_F(InputTest, AnAcceleratorSeesTheModifiersOfItsOwnKeyWhenTheLoopIsBehind) {
  constexpr WORD kSelectAll = 242;
  frame.AddAccelerator(ACCEL{FVIRTKEY | FCONTROL, 'A', kSelectAll});
  frame.SetAccelerators();
  Open(100, 100);
  window->SetFocus();
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window->Widget())); }));
  frame.log.clear();
  // The loop does not run from here until every event is on its way.
  input.Click(100 + 40, 100 + 70);
  input.Key(XK_Control_L, true);
  input.Key(XK_a, true);
  input.Key(XK_a, false);
  input.Key(XK_Control_L, false);
  // Each call was flushed to the server; a moment for it to pass the
  // events on (a late one only makes the fault harder to show).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(WaitFor(WM_KEYUP, 2));
  RunFor(dispatcher(), 30);
  // The order the window was told: the click, then the keys, the command
  // given for the letter's press.
  const std::vector<UINT> order = frame.Sequence({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_COMMAND});
  EXPECT_EQ(order, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_COMMAND}))
      << "the command came " << frame.Count(WM_COMMAND) << " times";
  const LoggedMessage* command = Last(WM_COMMAND);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(LOWORD(command->wParam), kSelectAll);
  // Once every message is handled, the keys are up again.
  EXPECT_FALSE(host->IsKeyDown(VK_CONTROL));
}

// A key held down while the keyboard moves to another of the program's
// windows (Enter that opened a dialog, still held as the dialog takes the
// keyboard): the presses that window gets are repeats of the held key, and
// a press after the release is a new one.
TEST_F(InputTest, AKeyHeldWhileTheKeyboardMovesToAnotherWindowRepeatsThere) {
  Open(100, 100);
  RecordingFrame other;
  ASSERT_TRUE(other.Open(500, 100, 200, 150));
  ASSERT_TRUE(ShowAndWait(other));
  SGtkHostWindow* second = WindowOf(other);
  auto focusOn = [&](SGtkHostWindow* w) {
    w->SetFocus();
    return RunUntil(dispatcher(), [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(w->Widget())) == TRUE; });
  };
  auto downs = [](const RecordingFrame& f) {
    std::vector<LPARAM> flags;
    for (const auto& m : f.log) {
      if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) flags.push_back(m.lParam);
    }
    return flags;
  };
  ASSERT_TRUE(focusOn(window));
  input.Key(XK_Return, true);
  ASSERT_TRUE(WaitFor(WM_KEYDOWN));
  EXPECT_EQ(downs(frame).front() & KEY_WASDOWN, 0) << "the first press is a new one";
  ASSERT_TRUE(focusOn(second));
  // The held key presses again in the other window (as the desktop repeats it).
  input.Key(XK_Return, true);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return !downs(other).empty(); }, 10000)) << "no press reached the window";
  EXPECT_NE(downs(other).front() & KEY_WASDOWN, 0) << "a repeat of the held key taken as a new press";
  input.Key(XK_Return, false);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return other.Count(WM_KEYUP) >= 1; }));
  const size_t before = downs(other).size();
  input.Key(XK_Return, true);
  input.Key(XK_Return, false);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return other.Count(WM_KEYUP) >= 2; }));
  ASSERT_GT(downs(other).size(), before);
  EXPECT_EQ(downs(other).back() & KEY_WASDOWN, 0) << "a press after the release is a new one";
  other.DestroyWindow();
}

}  // namespace
}  // namespace guitest
