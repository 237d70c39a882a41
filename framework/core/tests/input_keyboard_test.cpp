/*
 * Sends keyboard, activation, timer and command messages to a frame and checks which widgets hear
 * of them and in what order. Messages arrive in two ways: posted and then delivered by Pump, or
 * handed straight to the agent's PreTranslateMessage, whose result tells whether one was consumed.
 * The agent holds the frame's focus, capture, hover, tab stops and timers, so some tests remove a
 * widget that has these roles and check that nothing reaches it any more. Probes record their
 * calls in a log or in counters, and the log is cleared after set-up steps such as SetFocus, which
 * write to it too.
 */
#include "InputTestSupport.h"
#include "framework/SHeldKeys.h"

namespace {

using inputtest::InputProbe;
using widgettest::Place;

class KeyboardTest : public inputtest::InputTest {
 protected:
  void KeyDown(SWindowFrame& frame, UINT vk, bool alt = false) {
    // F10 travels as a system key even without Alt, as it does on Windows. This posts the press
    // alone, without a release.
    host.PostKey(Handle(frame), alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt);
  }
};

// ---------------------------------------------------------------- keys

TEST_F(KeyboardTest, KeysGoToTheFocusedWidgetAndBubbleUp) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  InputProbe panel(&log, "panel"), edit(&log, "edit");
  Place(panel, root, SMargin(0, 0, -1, -1), SSize(200, 200));
  Place(edit, panel, SMargin(0, 0, -1, -1), SSize(100, 20));
  edit.MakeFocusable();
  edit.SetFocus();
  log.clear();
  // Posts a press and a release, which is why each widget on the way from edit to root appears
  // twice.
  host.Key(Handle(*frame), 'A');
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"edit keydown", "panel keydown", "root keydown", "edit keyup",
                                           "panel keyup", "root keyup"}));

  log.clear();
  panel.handleKeys = TRUE;
  SMSG msg;
  msg.hwnd = Handle(*frame);
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_RETURN;
  // The panel takes the key, so bubbling stops there: root is not asked, and TRUE tells the caller
  // that the message is used up.
  EXPECT_TRUE(frame->GetAgent()->PreTranslateMessage(&msg));
  EXPECT_EQ(log, (std::vector<std::string>{"edit keydown", "panel keydown"}));
  panel.handleKeys = FALSE;
  EXPECT_FALSE(frame->GetAgent()->PreTranslateMessage(&msg));  // nobody took it: the frame sees it
}

TEST_F(KeyboardTest, OnlyKeysAndOnlyWithAFocusedWidgetAreRouted) {
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe edit;
  Place(edit, root, SMargin(0, 0, -1, -1), SSize(100, 20));
  edit.MakeFocusable();
  edit.handleKeys = TRUE;
  SMSG msg;
  msg.hwnd = Handle(*frame);
  msg.message = WM_KEYDOWN;
  msg.wParam = 'A';
  // The probe would take any key, so FALSE can only come from the missing focus.
  EXPECT_FALSE(frame->GetAgent()->PreTranslateMessage(&msg));  // no focus yet
  edit.SetFocus();
  struct Case {
    UINT message;
    UINT key;
    BOOL routed;
    BOOL offered;
  };
  const Case cases[] = {
      {WM_KEYDOWN, 'A', TRUE, TRUE},        {WM_KEYUP, 'A', TRUE, TRUE},
      {WM_CHAR, 'a', FALSE, TRUE},          {WM_SYSKEYDOWN, VK_F10, TRUE, TRUE},
      {WM_SYSKEYUP, VK_F10, TRUE, TRUE},    {WM_SYSKEYDOWN, VK_F4, FALSE, TRUE},
      {WM_SYSKEYUP, 'X', FALSE, TRUE},      {WM_SYSCHAR, 'x', FALSE, TRUE},
      {WM_IME_COMPOSITION, 0, FALSE, TRUE}, {WM_MOUSEMOVE, 0, FALSE, FALSE},
      {WM_TIMER, 1, FALSE, FALSE},
  };
  // Two stages are told apart. A message that is offered reaches the widget's own pre-translation;
  // one that is routed goes on to its key handler as well. Characters, input method messages and
  // system keys other than F10 stop after the first stage, which leaves Alt+F4 to the frame. Mouse
  // and timer messages reach neither.
  for (const Case& c : cases) {
    edit.preTranslated.clear();
    edit.keys.clear();
    msg.message = c.message;
    msg.wParam = c.key;
    EXPECT_EQ(frame->GetAgent()->PreTranslateMessage(&msg), c.routed) << std::hex << c.message;
    EXPECT_EQ(edit.preTranslated.size(), c.offered ? 1u : 0u) << std::hex << c.message;
    EXPECT_EQ(edit.keys.size(), c.routed ? 1u : 0u) << std::hex << c.message;
  }
  // A widget that takes the message in its own pre-translation eats it.
  edit.eatInPreTranslate = TRUE;
  edit.keys.clear();
  // The table showed that WM_CHAR is not routed as a key, so TRUE here must come from the
  // pre-translation.
  msg.message = WM_CHAR;
  EXPECT_TRUE(frame->GetAgent()->PreTranslateMessage(&msg));
  EXPECT_TRUE(edit.keys.empty());
}

TEST_F(KeyboardTest, F10ReachesTheWidgetsAndAltF4ClosesTheFrame) {
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe edit;
  Place(edit, root, SMargin(0, 0, -1, -1), SSize(100, 20));
  edit.MakeFocusable();
  edit.SetFocus();
  edit.handleKeys = TRUE;
  host.Key(Handle(*frame), VK_F10);
  Pump();
  // One entry for the press and one for the release.
  EXPECT_EQ(edit.keys, (std::vector<UINT>{VK_F10, VK_F10}));
  ASSERT_NE(frame->GetSafeHwnd(), nullptr);

  edit.keys.clear();
  KeyDown(*frame, VK_F4, true);
  Pump();
  // The probe takes every key it is given, so an empty list shows that Alt+F4 was not given to it
  // as a key and could not be swallowed.
  EXPECT_TRUE(edit.keys.empty());
  // The frame object outlives its window, so it can still be asked for the handle.
  EXPECT_EQ(frame->GetSafeHwnd(), nullptr);
  EXPECT_EQ(root.GetFrameAgent(), nullptr);  // the tree was taken down with the window
}

TEST_F(KeyboardTest, F4WithoutAltDoesNotClose) {
  InputProbe root;
  auto frame = MakeFrame(root);
  // Without Alt this goes out as WM_KEYDOWN, and the window must still be there afterwards.
  KeyDown(*frame, VK_F4);
  Pump();
  EXPECT_NE(frame->GetSafeHwnd(), nullptr);
}

// ---------------------------------------------------------------- tab order

struct TabCase {
  const char* name;
  std::vector<bool> visible;  // one entry per tab stop
  int focusBefore;            // index of the focused stop, -1: none; 3: a widget outside the order
  std::vector<int> tabsBefore;  // focus expected after each of these Tabs (setting up the position)
  int mouseFocus;             // after those Tabs the mouse focuses this (-1: no change)
  std::vector<int> expected;  // focus after each further Tab
};

// GoogleTest calls this to describe a parameter, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class TabOrderTest : public KeyboardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrderTest, TabMovesTheFocusAlongTheOrder) {
  const TabCase& c = GetParam();
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe stops[4];
  for (int i = 0; i < 4; ++i) {
    // The fourth probe can take the focus and is visible in each case, but it is not added to the
    // tab order. It stands for a widget the user clicks.
    Place(stops[i], root, SMargin(0, i * 30.0, -1, -1), SSize(100, 20), i < 3 ? (c.visible[i] ? TRUE : FALSE) : TRUE);
    stops[i].MakeFocusable();
  }
  for (int i = 0; i < 3; ++i) frame->GetAgent()->AddTabStop(&stops[i]);
  if (c.focusBefore >= 0) stops[c.focusBefore].SetFocus();
  // Gives the index of the focused probe: 3 for the one outside the order, -1 when none of them
  // has the focus.
  auto focusIndex = [&]() {
    SWindowBase* f = frame->GetAgent()->GetFocusedWidget();
    for (int i = 0; i < 4; ++i) {
      if (f == &stops[i]) return i;
    }
    return -1;
  };
  auto tab = [&]() {
    SMSG msg;
    msg.hwnd = Handle(*frame);
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    return frame->GetAgent()->PreTranslateMessage(&msg);
  };
  for (int expected : c.tabsBefore) {
    tab();
    // An assertion, because the later expectations depend on the position these Tabs leave behind.
    ASSERT_EQ(focusIndex(), expected) << c.name;
  }
  // This moves the focus without moving the tab position, so the two can differ from here on.
  if (c.mouseFocus >= 0) stops[c.mouseFocus].SetFocus();
  for (int expected : c.expected) {
    // Tab is used up even when the focus stays where it is. With all stops hidden it remains on
    // widget 3, and the key still goes no further.
    EXPECT_TRUE(tab()) << c.name;
    EXPECT_EQ(focusIndex(), expected) << c.name;
  }
  // Tab is never handed to the widgets while there is a tab order.
  for (auto& s : stops) EXPECT_TRUE(s.keys.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabOrderTest,
    ::testing::Values(
        // Just built, focus on the first: the first Tab goes to the second.
        TabCase{"cycle", {true, true, true}, 0, {}, -1, {1, 2, 0, 1}},
        TabCase{"hidden middle", {true, false, true}, 0, {}, -1, {2, 0, 2}},
        TabCase{"one visible", {true, false, false}, 3, {}, -1, {0, 0}},
        // The position stays where Tab left it, whatever the mouse did;
        // the entry at the position is examined again only when first.
        TabCase{"mouse moved the focus", {false, true, false}, 3, {1}, 3, {3, 1}},
        TabCase{"all hidden", {false, false, false}, 3, {}, -1, {3, 3}},
        TabCase{"no focus yet", {true, true, true}, -1, {}, -1, {}}),
    [](const ::testing::TestParamInfo<TabCase>& info) {
      // GoogleTest does not accept spaces in a test name, so "hidden middle" becomes
      // "hidden_middle".
      std::string n = info.param.name;
      for (char& ch : n) {
        if (ch == ' ') ch = '_';
      }
      return n;
    });

TEST_F(KeyboardTest, TabWithoutATabOrderGoesToTheFocusedWidget) {
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe edit;
  Place(edit, root, SMargin(0, 0, -1, -1), SSize(100, 20));
  edit.MakeFocusable();
  edit.SetFocus();
  host.Key(Handle(*frame), VK_TAB);
  Pump();
  // With no tab stops registered Tab is an ordinary key, and the widget gets both its press and
  // its release.
  EXPECT_EQ(edit.keys, (std::vector<UINT>{VK_TAB, VK_TAB}));
}

TEST_F(KeyboardTest, TabToTheFocusedWidgetTellsItNothing) {
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe only;
  Place(only, root, SMargin(0, 0, -1, -1), SSize(100, 20));
  only.MakeFocusable();
  frame->GetAgent()->AddTabStop(&only);
  frame->GetAgent()->MoveFocusToNextTabStop();
  EXPECT_EQ(only.focusCalls, 1);
  // The search comes round to the widget that already has the focus. It must not be told again, so
  // the count stays at 1.
  frame->GetAgent()->MoveFocusToNextTabStop();
  EXPECT_EQ(only.focusCalls, 1);
  frame->GetAgent()->ClearTabStops();
  // Clearing the list puts the position back to 0 but leaves the focus alone, as the last check
  // shows.
  EXPECT_EQ(frame->GetAgent()->GetTabPosition(), 0u);
  frame->GetAgent()->MoveFocusToNextTabStop();  // empty: nothing
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), &only);
}

// ---------------------------------------------------------------- focus

TEST_F(KeyboardTest, SetFocusOnlyMovesTheFocusToFocusableAttachedWidgets) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  InputProbe a(&log, "a"), b(&log, "b"), plain(&log, "plain");
  Place(a, root, SMargin(), SSize(10, 10));
  Place(b, root, SMargin(), SSize(10, 10));
  Place(plain, root, SMargin(), SSize(10, 10));
  a.MakeFocusable();
  b.MakeFocusable();
  // Of these four calls two leave no trace: the second one on a, which has the focus already, and
  // the one on plain, which cannot take it. The old widget hears of its loss before the new one
  // hears of its gain.
  a.SetFocus();
  a.SetFocus();
  plain.SetFocus();
  b.SetFocus();
  EXPECT_EQ(log, (std::vector<std::string>{"a gotfocus", "a lostfocus", "b gotfocus"}));
  InputProbe detached;
  detached.MakeFocusable();
  // The widget belongs to no frame, so there is no agent to give it the focus, and b keeps it.
  detached.SetFocus();
  EXPECT_FALSE(detached.IsFocused());
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), &b);
}

TEST_F(KeyboardTest, ActivationTellsTheTreeAndGivesTheFocusBack) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  InputProbe parent(&log, "parent"), child(&log, "child"), sibling(&log, "sibling");
  Place(parent, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Place(child, parent, SMargin(), SSize(10, 10));
  Place(sibling, root, SMargin(200, 0, -1, -1), SSize(100, 100));
  child.MakeFocusable();
  child.SetFocus();
  log.clear();
  const HWND h = Handle(*frame);

  dispatcher().PostMessage(h, WM_ACTIVATEAPP, FALSE, 0);
  Pump();
  // The tree is told from the top down, a parent before its children and a child's subtree before
  // the next sibling. The focused widget hears that it lost the focus after that.
  EXPECT_EQ(log, (std::vector<std::string>{"root deactivateapp", "parent deactivateapp", "child deactivateapp",
                                           "sibling deactivateapp", "child lostfocus"}));
  // The agent still remembers the widget while the program is inactive. That is how it can give
  // the focus back below.
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), &child);  // kept
  EXPECT_FALSE(frame->GetAgent()->IsFrameActive());

  log.clear();
  dispatcher().PostMessage(h, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  dispatcher().PostMessage(h, WM_ACTIVATEAPP, TRUE, 0);
  Pump();
  // The focus comes back with WM_ACTIVATE, right after the tree was told. WM_ACTIVATEAPP then adds
  // its own round but no second "gotfocus".
  EXPECT_EQ(log, (std::vector<std::string>{"root activate", "parent activate", "child activate",
                                           "sibling activate", "child gotfocus", "root activateapp",
                                           "parent activateapp", "child activateapp", "sibling activateapp"}));
  EXPECT_TRUE(frame->GetAgent()->IsFrameActive());

  log.clear();
  dispatcher().PostMessage(h, WM_ACTIVATE, WA_INACTIVE, 0);
  dispatcher().PostMessage(h, WM_KILLFOCUS, 0, 0);
  // The first parameter of WM_KILLFOCUS names the window that gets the focus. When that is the
  // frame itself, nothing was lost and the widgets are not told, so the log holds a single
  // killfocus round.
  dispatcher().PostMessage(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);  // to itself: nothing
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"root deactivate", "parent deactivate", "child deactivate",
                                           "sibling deactivate", "root killfocus", "parent killfocus",
                                           "child killfocus", "sibling killfocus"}));
}

TEST_F(KeyboardTest, ActivationChangesWaitWhileAWidgetHoldsTheCapture) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  root.SetCapture();
  dispatcher().PostMessage(Handle(*frame), WM_ACTIVATE, WA_ACTIVE, 0);
  dispatcher().PostMessage(Handle(*frame), WM_ACTIVATE, WA_INACTIVE, 0);
  dispatcher().PostMessage(Handle(*frame), WM_ACTIVATEAPP, TRUE, 0);
  dispatcher().PostMessage(Handle(*frame), WM_ACTIVATEAPP, FALSE, 0);
  Pump();
  // Root has the capture while the four messages are processed, and none of them is passed on to
  // it.
  EXPECT_TRUE(log.empty());
  root.ReleaseCapture();
}

// ---------------------------------------------------------------- timers

TEST_F(KeyboardTest, TimerIdsAreTheLowestFreeOnesOfTheFrame) {
  InputProbe root;
  auto frame = MakeFrame(root);
  InputProbe a, b;
  Place(a, root, SMargin(), SSize(10, 10));
  Place(b, root, SMargin(), SSize(10, 10));
  EXPECT_EQ(a.StartTimer(100), 1u);
  EXPECT_EQ(b.StartTimer(100), 2u);
  EXPECT_TRUE(a.KillTimer(1));
  EXPECT_FALSE(a.KillTimer(1));
  EXPECT_EQ(b.StartTimer(50), 1u);
  EXPECT_EQ(b.SetTimer(4, 10), 4u);
  // The lowest free number wins. Here b holds 1, 2 and 4, so a gets 3. Number 1 had been given
  // back by a and was handed to b in between.
  EXPECT_EQ(a.StartTimer(10), 3u);  // 1, 2 and 4 taken
  EXPECT_EQ(WindowOf(*frame)->Timers().size(), 4u);

  // WM_TIMER reaches the widget that owns the id; an id taken over by
  // another widget goes to the new owner; unknown ids are dropped.
  EXPECT_EQ(a.SetTimer(2, 10), 2u);
  for (UINT id : {1u, 2u, 3u, 4u}) ASSERT_TRUE(WindowOf(*frame)->FireTimer(id));
  // No widget owns id 77, so this message must change neither count.
  dispatcher().PostMessage(Handle(*frame), WM_TIMER, 77, 0);
  Pump();
  EXPECT_EQ(a.timerCount, 2);  // 2 and 3
  EXPECT_EQ(b.timerCount, 2);  // 1 and 4

  // Removes all timers of one widget and tells whether there were any, so a second call gives
  // FALSE. The two left over belong to a.
  EXPECT_TRUE(frame->GetAgent()->KillTimersOf(&b));
  EXPECT_FALSE(frame->GetAgent()->KillTimersOf(&b));
  EXPECT_EQ(WindowOf(*frame)->Timers().size(), 2u);

  InputProbe detached;
  // A timer needs a frame. Without one, both calls return 0, which no timer can have because
  // numbering starts at 1.
  EXPECT_EQ(detached.StartTimer(10), 0u);
  EXPECT_EQ(detached.SetTimer(5, 10), 0u);
  EXPECT_FALSE(detached.KillTimer(5));
}

TEST_F(KeyboardTest, ClosingTheFrameKillsEveryTimer) {
  InputProbe root;
  auto frame = MakeFrame(root);
  root.StartTimer(10);
  root.StartTimer(20);
  auto* window = WindowOf(*frame);
  ASSERT_EQ(window->Timers().size(), 2u);
  frame->DestroyWindow();
  EXPECT_EQ(root.timerCount, 0);
  // The window pointer taken above must not be used once the window is destroyed, so this check
  // asks the host.
  EXPECT_EQ(host.Windows().size(), 0u);
}

// ---------------------------------------------------------------- going away

TEST_F(KeyboardTest, DeletedWidgetIsNeverCalledAgain) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  ASSERT_TRUE(frame->GetAgent()->RegisterDropTarget());
  // On the heap, because the test deletes it while the frame is alive. The lines that follow give
  // it each role in which the frame could keep a pointer to it: timer, hover, focus, capture, drop
  // target, tab stop, running drag and pending repaint.
  auto* doomed = new InputProbe(&log, "doomed");
  Place(*doomed, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  doomed->MakeFocusable();
  const UINT id = doomed->StartTimer(10);
  ASSERT_NE(id, 0u);
  Move(*frame, 10, 10);  // hovered
  Pump();
  doomed->SetFocus();
  doomed->SetCapture();
  doomed->RegisterDropTarget();
  frame->GetAgent()->AddTabStop(doomed);
  SDataObject files;
  files.SetFileList({L"/tmp/a.mp3"});
  ASSERT_EQ(frame->GetAgent()->DragEnter(&files, 0, SPoint(10, 10)), DROPEFFECT_COPY);
  doomed->SetRenderRoot(TRUE);
  // Earlier repaints are worked off first, so the one requested next is pending for this widget
  // alone.
  Pump();
  doomed->Invalidate();  // a repaint of the widget alone is pending
  ASSERT_EQ(frame->GetAgent()->GetPendingRepaint(), doomed);
  log.clear();

  // Deleting the widget has to undo all of these roles, since each would otherwise leave a pointer
  // to freed memory behind.
  delete doomed;

  EXPECT_FALSE(WindowOf(*frame)->HasCapture());
  EXPECT_EQ(WindowOf(*frame)->Timers().count(id), 0u);
  // The desktop may still deliver what it had queued.
  dispatcher().PostMessage(Handle(*frame), WM_TIMER, id, 0);
  // The widget covered this point before. Now the move finds root, which is entered first and then
  // moved over.
  Move(*frame, 20, 20);
  Release(*frame, 20, 20);
  // The tab list is empty and no widget has the focus, so neither key leaves an entry in the log.
  host.Key(Handle(*frame), VK_TAB);
  host.Key(Handle(*frame), 'A');
  Pump();
  // The drag began over the deleted widget. It goes on over root, which is no drop target, so the
  // effect changes from copy to none.
  EXPECT_EQ(frame->GetAgent()->DragOver(&files, 0, SPoint(30, 30)), DROPEFFECT_NONE);
  frame->GetAgent()->DragLeave();
  // The drag finds the widget under it as a mouse move does.
  EXPECT_EQ(log, (std::vector<std::string>{"root enter", "root move", "root lup", "root move"}));
}

TEST_F(KeyboardTest, DestroyedWidgetLeavesTheFrameButMayLiveOn) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root);
  InputProbe w(&log, "w");
  Place(w, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  w.MakeFocusable();
  w.SetFocus();
  w.StartTimer(10);
  w.SetCapture();
  Move(*frame, 10, 10);
  Pump();
  log.clear();
  // The probe is a local variable and lives until the test ends. Destroy just takes it out of the
  // frame, and the checks below confirm that the agent has let go of its focus, capture, hover and
  // timer.
  EXPECT_TRUE(w.Destroy());
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), nullptr);
  EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);
  EXPECT_EQ(frame->GetAgent()->GetHoverWidget(), nullptr);
  EXPECT_EQ(frame->GetAgent()->GetTimerCount(), 0u);
  // The result is not checked: the timer should be gone already, and what counts is that nothing
  // from w appears in the log.
  WindowOf(*frame)->FireTimer(1);
  Move(*frame, 10, 10);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"root enter", "root move"}));
}

// ---------------------------------------------------------------- commands

class CommandRecorder : public ICommandDelegate {
 public:
  explicit CommandRecorder(std::vector<std::string>* log, fwtest::FakeHostWindow* window, std::string tag)
      : m_log(log), m_window(window), m_tag(std::move(tag)) {}
  void Command_Executed(WPARAM wParam, LPARAM) override {
    // Records the two halves of the first parameter, the command id and then its origin, with the
    // number of times the window had been given the focus at that moment. The order of focus and
    // command can be read from that.
    m_log->push_back(m_tag + " " + std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)) +
                     " focus " + std::to_string(m_window->FocusCount()));
  }

 private:
  std::vector<std::string>* m_log;
  fwtest::FakeHostWindow* m_window;
  std::string m_tag;
};

TEST_F(KeyboardTest, CommandsReachEachDelegateOnceAndMenusFocusTheFrameFirst) {
  InputProbe root;
  auto frame = MakeFrame(root);
  std::vector<std::string> log;
  CommandRecorder first(&log, WindowOf(*frame), "first"), second(&log, WindowOf(*frame), "second");
  frame->AddCommandDelegate(&first);
  frame->AddCommandDelegate(&second);
  // Adding a delegate twice or adding null has no effect, so each command produces two entries and
  // not three.
  frame->AddCommandDelegate(&first);
  frame->AddCommandDelegate(nullptr);
  dispatcher().PostMessage(Handle(*frame), WM_COMMAND, MAKEWPARAM(100, 0), 0);  // menu
  dispatcher().PostMessage(Handle(*frame), WM_COMMAND, MAKEWPARAM(200, 1), 0);  // accelerator
  Pump();
  // The high word is 0 for a menu and 1 for an accelerator. The menu command focuses the frame
  // before the first delegate runs, so the count is already 1 there. The accelerator command does
  // not add to it.
  EXPECT_EQ(log, (std::vector<std::string>{"first 100/0 focus 1", "second 100/0 focus 1", "first 200/1 focus 1",
                                           "second 200/1 focus 1"}));
}

TEST_F(KeyboardTest, AcceleratorsTurnKeysIntoCommands) {
  InputProbe root;
  auto frame = MakeFrame(root);
  std::vector<std::string> log;
  CommandRecorder recorder(&log, WindowOf(*frame), "cmd");
  frame->AddCommandDelegate(&recorder);
  // Nothing has been added yet, so no table is made.
  frame->SetAccelerators();
  EXPECT_FALSE(frame->HasAcceleratorTable());
  frame->AddAccelerator(ACCEL{FVIRTKEY | FCONTROL, 'S', 10});
  frame->AddAccelerator(ACCEL{FVIRTKEY, VK_F5, 11});
  frame->AddAccelerator(ACCEL{FVIRTKEY | FALT, 'X', 12});
  // This call builds the table from the collected entries and uses them up. That is why the same
  // call at the end of the test, with nothing added since, removes the table.
  frame->SetAccelerators();
  EXPECT_TRUE(frame->HasAcceleratorTable());
  EXPECT_EQ(frame->GetAcceleratorTable().size(), 3u);

  host.Key(Handle(*frame), 'S');  // no Ctrl: no command
  // Each key is worked off before the state of Ctrl changes, so that it is matched against the
  // state it was sent with.
  Pump();
  host.SetKeyDown(VK_CONTROL, true);
  host.Key(Handle(*frame), 'S');
  // Modifiers have to match exactly: the F5 entry names no Ctrl, so this press gives no command.
  host.Key(Handle(*frame), VK_F5);  // Ctrl still down: does not match
  Pump();
  host.SetKeyDown(VK_CONTROL, false);
  host.Key(Handle(*frame), VK_F5);
  host.Key(Handle(*frame), 'X', true);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"cmd 10/1 focus 0", "cmd 11/1 focus 0", "cmd 12/1 focus 0"}));

  // A focused widget that takes the key comes before the table.
  InputProbe edit;
  Place(edit, root, SMargin(), SSize(10, 10));
  edit.MakeFocusable();
  edit.SetFocus();
  edit.handleKeys = TRUE;
  log.clear();
  host.Key(Handle(*frame), VK_F5);
  Pump();
  // The widget took the key in pre-translation, so the table was not consulted.
  EXPECT_TRUE(log.empty());

  // An empty list removes the table.
  frame->SetAccelerators();
  EXPECT_FALSE(frame->HasAcceleratorTable());
}

// A held key repeats what its press did, and only there. Each case: what
// happens between the press (on the widget shown from the start) and its
// auto-repeats, and which of the two widgets the repeats reach.
TEST_F(KeyboardTest, AHeldKeysRepeatsReachOnlyWhatWasShownBeforeItsPress) {
  enum class Between { kNothing, kNewWidgetTakesTheFocus, kTheWidgetHiddenAndShownAgain, kTheWindowTakesTheKeyboard,
                       kNoPressSeen, kReleasedAndPressedAnew };
  struct Case {
    const char* name;
    Between between;
    int repeatsOnOld;
    int repeatsOnFresh;
  };
  const Case cases[] = {
      {"nothing: the repeats go on where the press went", Between::kNothing, 2, 0},
      {"a widget shown since takes the focus", Between::kNewWidgetTakesTheFocus, 0, 0},
      {"the focused widget was hidden and shown again", Between::kTheWidgetHiddenAndShownAgain, 0, 0},
      {"the window took the keyboard since", Between::kTheWindowTakesTheKeyboard, 0, 0},
      {"the press began outside the program", Between::kNoPressSeen, 0, 0},
      {"released and pressed again on the new widget", Between::kReleasedAndPressedAnew, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of held keys is shared by the whole process. Without a reset, a case could see
    // the key as held from the one before.
    SHeldKeys::Reset();
    InputProbe root;
    auto frame = MakeFrame(root);
    InputProbe old, fresh;
    Place(old, root, SMargin(0, 0, -1, -1), SSize(100, 20));
    old.MakeFocusable();
    old.handleKeys = TRUE;
    old.SetFocus();
    Pump();
    // Works off each message at once, so the press has been dealt with before the next step
    // changes the focus. In the flags, 1 is the repeat count and KEY_WASDOWN marks a repeat;
    // together with KEY_RELEASED it marks a release.
    auto post = [&](UINT message, LPARAM flags) {
      dispatcher().PostMessage(Handle(*frame), message, VK_RETURN, flags);
      Pump();
    };
    // In the case left out here, the first thing the frame sees is a repeat, as if the key had
    // gone down in another program.
    if (c.between != Between::kNoPressSeen) post(WM_KEYDOWN, 1);
    switch (c.between) {
      // Both cases show a second widget and focus it. The second of them then also releases the
      // key and presses it again, so that the new press belongs to the new widget.
      case Between::kNewWidgetTakesTheFocus:
      case Between::kReleasedAndPressedAnew:
        Place(fresh, root, SMargin(0, 30, -1, -1), SSize(100, 20));
        fresh.MakeFocusable();
        fresh.handleKeys = TRUE;
        fresh.SetFocus();
        if (c.between == Between::kReleasedAndPressedAnew) {
          post(WM_KEYUP, KEY_WASDOWN | KEY_RELEASED | 1);
          post(WM_KEYDOWN, 1);
        }
        break;
      case Between::kTheWidgetHiddenAndShownAgain:
        old.SetVisible(FALSE);
        old.SetVisible(TRUE);
        // Old has the focus again, as it had before, so the hiding in between must be what stops
        // the repeats.
        old.SetFocus();
        break;
      case Between::kTheWindowTakesTheKeyboard:
        post(WM_SETFOCUS, 0);
        break;
      default:
        break;
    }
    // Taken after the step in between, so the presses and releases sent so far do not count and
    // just the two repeats are measured.
    const size_t oldBefore = old.keys.size();
    const size_t freshBefore = fresh.keys.size();
    post(WM_KEYDOWN, KEY_WASDOWN | 1);
    post(WM_KEYDOWN, KEY_WASDOWN | 1);
    EXPECT_EQ(static_cast<int>(old.keys.size() - oldBefore), c.repeatsOnOld);
    EXPECT_EQ(static_cast<int>(fresh.keys.size() - freshBefore), c.repeatsOnFresh);
    // Released, the key's next press reaches the focused widget whatever
    // came before.
    post(WM_KEYUP, KEY_WASDOWN | KEY_RELEASED | 1);
    // Fresh has the focus in the two cases that showed it, old in the other four. The press that
    // follows must reach that widget, even where the repeats reached neither.
    InputProbe& focused = c.between == Between::kNewWidgetTakesTheFocus || c.between == Between::kReleasedAndPressedAnew
                              ? fresh
                              : old;
    const size_t before = focused.keys.size();
    post(WM_KEYDOWN, 1);
    EXPECT_EQ(focused.keys.size(), before + 1);
    post(WM_KEYUP, KEY_WASDOWN | KEY_RELEASED | 1);
  }
}

}  // namespace
