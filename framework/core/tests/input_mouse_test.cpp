/*
 * Mouse messages are sent to a frame window, and the tests check which widget hears of them, in
 * what order and at which point. A test builds a tree of probes under a root, posts presses,
 * moves, releases or wheel turns, then calls Pump() so that the queued messages are handled before
 * anything is checked. Hit tests, SendMessage and direct calls on the agent answer at once and
 * need no pump. Probes that share a log write "name event" strings into it, so one comparison
 * proves both the order of events and that nothing else arrived. Mouse positions are client pixels
 * unless a message is defined to carry screen points, and a widget receives them relative to its
 * own corner.
 */
#include "InputTestSupport.h"

namespace {

using inputtest::InputProbe;
using widgettest::Place;

// Adds nothing to the fixture; it gives these tests their own suite name, while the host, the
// dispatcher and the posting helpers are inherited.
class MouseInputTest : public inputtest::InputTest {};

// ---------------------------------------------------------------- finding

TEST_F(MouseInputTest, ChildFromPointFindsTheDeepestQualifyingWidget) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300);
  InputProbe below, above, disabled, hidden, parent, leaf;
  Place(below, root, SMargin(10, 10, -1, -1), SSize(100, 100));
  Place(above, root, SMargin(50, 50, -1, -1), SSize(100, 100));  // later: on top of `below`
  Place(disabled, root, SMargin(200, 10, -1, -1), SSize(50, 50));
  disabled.SetEnabled(FALSE);
  Place(hidden, root, SMargin(200, 100, -1, -1), SSize(50, 50), FALSE);
  Place(parent, root, SMargin(300, 10, -1, -1), SSize(80, 80));
  // The leaf's margin counts from its parent, so in root units it covers 310 to 330 across and 20
  // to 40 down. That is why (315, 25) finds the leaf and (305, 15) stops at the parent.
  Place(leaf, parent, SMargin(10, 10, -1, -1), SSize(20, 20));

  struct Case {
    double x, y;
    BOOL includeDisabled;
    SWindowBase* expected;
  };
  // (60, 60) lies in both `below` (10 to 110) and `above` (50 to 150), and the widget placed later
  // wins. A disabled widget lets the point fall through to the root unless the caller asks for
  // disabled ones.
  const Case cases[] = {
      {20, 20, FALSE, &below},     {60, 60, FALSE, &above},      {149.5, 149.5, FALSE, &above},
      {150, 150, FALSE, &above},   // right and bottom edges belong to the child
      {150.5, 150, FALSE, &root},  {220, 20, FALSE, &root},      {220, 20, TRUE, &disabled},
      {220, 120, FALSE, &root},    {220, 120, TRUE, &root},      // hidden: never
      {315, 25, FALSE, &leaf},     {305, 15, FALSE, &parent},    {5, 5, FALSE, &root},
  };
  for (const Case& c : cases) {
    SEvent e;
    e.point = SPoint(c.x, c.y);
    EXPECT_EQ(root.ChildFromPoint(e, c.includeDisabled), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(MouseInputTest, HandlersGetThePointInTheirOwnDesignUnits) {
  SetUIScale(2.0);
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300);  // 800 x 600 pixels
  InputProbe child;
  Place(child, root, SMargin(100, 50, -1, -1), SSize(100, 100));
  // At scale 2 the pixel (260, 140) is design point (130, 70); less the child's corner (100, 50)
  // that leaves (30, 20).
  Press(*frame, 260, 140);
  Pump();
  // An assertion that stops the test, because reading points[0] from an empty list would be
  // undefined.
  ASSERT_EQ(child.points.size(), 1u);
  EXPECT_EQ(child.points[0], SPoint(30, 20));
}

// Drawn at 3/4 to fit its work area (at 7/8 it would be 350 x 262): a
// press reaches the widget drawn under it, in the widget's design units.
TEST_F(MouseInputTest, AFrameShrunkToItsWorkAreaTakesPressesAtItsScale) {
  // Set before the frame is made, since the reduced size is checked right after creation. 320 /
  // 400 allows 0.8 at most: 7/8 is too wide, and 3/4 gives 300 x 225.
  host.SetWorkArea(SRect(0, 0, 320, 240));
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300);
  ASSERT_EQ(frame->GetFrameSize(), SSize(300, 225));
  InputProbe child;
  Place(child, root, SMargin(100, 50, -1, -1), SSize(100, 100));
  // 96 / 0.75 = 128 and 54 / 0.75 = 72; taking off the child's corner (100, 50) gives the expected
  // (28, 22).
  Press(*frame, 96, 54);  // design (128, 72)
  Pump();
  ASSERT_EQ(child.points.size(), 1u);
  EXPECT_EQ(child.points[0], SPoint(28, 22));
}

// ---------------------------------------------------------------- hit test

TEST_F(MouseInputTest, ResizableFrameOffersBordersAndAGrip) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  WindowOf(*frame)->Move(100, 50);  // screen points differ from client points
  // This flag on the root is what brings the resize borders: the next test leaves it out and gets
  // HTCLIENT at (200, 1), where this one gets HTTOP.
  root.SetAgentFlag(TRUE);
  struct Case {
    int x, y;
    LRESULT expected;
  };
  // The grip takes the last 15 pixels both ways: on the right border y = 284 is still HTRIGHT and
  // 285 is HTBOTTOMRIGHT, and along the bottom x changes over between 384 and 385. The borders are
  // much thinner, as (3, 3) and (396, 150) are already client area. The client area ends at 399,
  // so x = 400 is outside.
  const Case cases[] = {
      {200, 1, HTTOP},          {1, 1, HTTOPLEFT},      {398, 1, HTTOPRIGHT},     {1, 150, HTLEFT},
      {398, 150, HTRIGHT},      {398, 284, HTRIGHT},    {398, 285, HTBOTTOMRIGHT}, {200, 298, HTBOTTOM},
      {384, 298, HTBOTTOM},     {385, 298, HTBOTTOMRIGHT}, {390, 295, HTBOTTOMRIGHT}, {390, 298, HTBOTTOMRIGHT},
      {1, 298, HTBOTTOMLEFT},   {3, 3, HTCLIENT},       {200, 150, HTCLIENT},     {396, 150, HTCLIENT},
      {-1, 150, HTNOWHERE},     {400, 150, HTNOWHERE},
  };
  for (const Case& c : cases) EXPECT_EQ(HitTestAt(*frame, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(MouseInputTest, FrameThatCannotBeResizedAsksTheWidgets) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe corner;
  Place(corner, root, SMargin(0, 0, -1, -1), SSize(20, 20));
  // The widget's own code is passed through unchanged at (1, 1), a point where a resizable frame
  // would answer HTTOPLEFT itself. At (200, 1) the corner probe is not hit and the root's HTCLIENT
  // comes back.
  corner.hitCode = HTSYSMENU;
  EXPECT_EQ(HitTestAt(*frame, 1, 1), HTSYSMENU);
  EXPECT_EQ(HitTestAt(*frame, 200, 1), HTCLIENT);
}

TEST_F(MouseInputTest, CaptionAnswerKeepsTheWindowInClientMode) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe title;
  Place(title, root, SMargin(0, 0, 0, -1), SSize(0, 30));
  title.hitCode = HTCAPTION;
  // The window reports HTCLIENT for a caption too, so the return value cannot tell the two cases
  // apart. The widget's HTCAPTION answer is kept as its IsCaption() state, and the next hit test
  // overwrites it, which is why the second half must hit the same point again.
  EXPECT_EQ(HitTestAt(*frame, 50, 10), HTCLIENT);
  EXPECT_TRUE(title.IsCaption());
  title.hitCode = HTCLIENT;
  EXPECT_EQ(HitTestAt(*frame, 50, 10), HTCLIENT);
  EXPECT_FALSE(title.IsCaption());
}

TEST_F(MouseInputTest, ResizeBorderPressStartsAResizeByThatEdge) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  root.SetAgentFlag(TRUE);
  struct Case {
    LRESULT code;
    int edge;
  };
  const Case cases[] = {{HTLEFT, WMSZ_LEFT},       {HTRIGHT, WMSZ_RIGHT},         {HTTOP, WMSZ_TOP},
                        {HTTOPLEFT, WMSZ_TOPLEFT}, {HTTOPRIGHT, WMSZ_TOPRIGHT},   {HTBOTTOM, WMSZ_BOTTOM},
                        {HTBOTTOMLEFT, WMSZ_BOTTOMLEFT}, {HTBOTTOMRIGHT, WMSZ_BOTTOMRIGHT}};
  for (const Case& c : cases) {
    // Called directly on the agent, so the recorded edge can be read without pumping. TRUE means
    // the press was taken as the start of a resize.
    EXPECT_TRUE(frame->GetAgent()->OnNcLButtonDown(c.code, SPoint(0, 0)));
    EXPECT_EQ(WindowOf(*frame)->ResizeEdges().back(), c.edge);
  }
  // Comparing the count shows that a refused code adds no entry; looking at the last edge alone
  // would miss a repeated one.
  const size_t before = WindowOf(*frame)->ResizeEdges().size();
  EXPECT_FALSE(frame->GetAgent()->OnNcLButtonDown(HTSYSMENU, SPoint(0, 0)));
  EXPECT_FALSE(frame->GetAgent()->OnNcLButtonDown(HTCAPTION, SPoint(0, 0)));
  EXPECT_EQ(WindowOf(*frame)->ResizeEdges().size(), before);
}

TEST_F(MouseInputTest, CursorComesFromTheWidgetOrTheFrame) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  root.SetAgentFlag(TRUE);
  InputProbe link;
  Place(link, root, SMargin(100, 100, -1, -1), SSize(50, 20));
  link.setCursor = TRUE;
  struct Case {
    int x, y;
    int cursor;
  };
  // The link covers (100, 100) to (150, 120) and picks the hand itself; elsewhere inside, the
  // arrow applies. On the borders and the grip the cursor follows the hit code: (395, 295) is in
  // the grip and gets the NWSE arrow, while (398, 1) is the top right corner and gets NESW.
  const Case cases[] = {{110, 110, IDC_HAND}, {10, 10, IDC_ARROW}, {1, 150, IDC_SIZEWE},
                        {200, 1, IDC_SIZENS}, {395, 295, IDC_SIZENWSE}, {398, 1, IDC_SIZENESW}};
  for (const Case& c : cases) {
    // WM_SETCURSOR carries a hit code but no point, so the pointer must already stand at the
    // case's position, in screen coordinates, when the message is handled.
    host.SetCursorPos(WindowOf(*frame)->ClientToScreen(SPoint(c.x, c.y)));
    const LRESULT code = HitTestAt(*frame, c.x, c.y);
    dispatcher().PostMessage(Handle(*frame), WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle(*frame)),
                             MAKELPARAM(static_cast<int>(code), WM_MOUSEMOVE));
    Pump();
    EXPECT_EQ(WindowOf(*frame)->Cursor(), c.cursor) << c.x << "," << c.y;
  }
}

// ---------------------------------------------------------------- caption drag

TEST_F(MouseInputTest, CaptionPressAndMoveMoveTheWindowAndNoWidgetSeesIt) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  WindowOf(*frame)->Move(100, 50);
  InputProbe title(&log, "title");
  Place(title, root, SMargin(0, 0, 0, -1), SSize(0, 30));
  title.hitCode = HTCAPTION;
  Pump();
  // Whatever the probes logged while the tree was built must not count, because the drag is later
  // checked against an empty log.
  log.clear();

  // The desktop asks for the hit test before it reports the press.
  ASSERT_EQ(HitTestAt(*frame, 50, 10), HTCLIENT);
  Press(*frame, 50, 10);
  Pump();
  // The widget holds the capture within the frame and the window holds it towards the desktop; the
  // release has to end both.
  EXPECT_TRUE(title.HasCapture());
  EXPECT_TRUE(WindowOf(*frame)->HasCapture());
  EXPECT_EQ(frame->GetAgent()->GetCaptionDragOrigin(), SPoint(50, 10));

  // The pointer moves 40 px right on the screen; the window follows, so
  // the point in client pixels stays where it was.
  host.SetCursorPos(SPoint(190, 60));
  dispatcher().PostMessage(Handle(*frame), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 10));
  Pump();
  // The press was 50 px right of and 10 px below the window's corner, so a pointer at (190, 60)
  // puts that corner at (140, 50).
  EXPECT_EQ(WindowOf(*frame)->GetWindowRect().left, 140);
  EXPECT_EQ(WindowOf(*frame)->GetWindowRect().top, 50);

  host.SetCursorPos(SPoint(190, 60));
  // With the window now at (140, 50), the screen point (190, 60) is client point (50, 10) again,
  // hence the same numbers as in the press.
  dispatcher().PostMessage(Handle(*frame), WM_LBUTTONUP, 0, MAKELPARAM(50, 10));
  Pump();
  // Both coordinates hold kNoCaptionDrag while no drag is under way.
  EXPECT_EQ(frame->GetAgent()->GetCaptionDragOrigin(), SPoint(kNoCaptionDrag, kNoCaptionDrag));
  EXPECT_FALSE(WindowOf(*frame)->HasCapture());
  EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);
  EXPECT_TRUE(log.empty()) << log.front();

  // After the release, moves reach the widgets again.
  Move(*frame, 50, 10);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"title enter", "title move"}));

  // A title bar taken away while it drags ends the drag.
  ASSERT_EQ(HitTestAt(*frame, 50, 10), HTCLIENT);
  Press(*frame, 50, 10);
  Pump();
  title.Destroy();
  host.SetCursorPos(SPoint(300, 60));
  dispatcher().PostMessage(Handle(*frame), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(160, 10));
  Pump();
  // A drag still running would have put the left edge at 300 - 50 = 250; it stays at 140, where
  // the first drag left it.
  EXPECT_EQ(WindowOf(*frame)->GetWindowRect().left, 140);
  EXPECT_FALSE(WindowOf(*frame)->HasCapture());
}

// ---------------------------------------------------------------- capture

TEST_F(MouseInputTest, CapturingWidgetGetsMovesAndReleasesWhilePressesGoToTheTree) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe a(&log, "a"), b(&log, "b");
  Place(a, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Place(b, root, SMargin(200, 0, -1, -1), SSize(100, 100));
  a.captureOnPress = TRUE;
  Press(*frame, 10, 10);
  Pump();
  ASSERT_TRUE(a.HasCapture());
  log.clear();

  Move(*frame, 250, 50);   // over b
  Move(*frame, -20, 500);  // outside the window
  Press(*frame, 250, 50);  // a press still goes to the widget under it
  Release(*frame, 250, 50);
  Pump();
  // Hover follows the capture as well: `a` is entered while the pointer is over `b`, and `b` gets
  // no enter. The press is the one event here that goes by position, and its release still returns
  // to `a`.
  EXPECT_EQ(log, (std::vector<std::string>{"a enter", "a move", "a move", "b ldown", "a lup"}));
  // Direct: the capturing widget converts the point, wherever it is.
  EXPECT_EQ(a.points.back(), SPoint(250, 50));
  // `a` sits at the root's corner, so its points equal the client points, negative or beyond its
  // size included. The press on `b` leaves no entry here, so the outside move is second to last.
  EXPECT_EQ(a.points[a.points.size() - 2], SPoint(-20, 500));
}

TEST_F(MouseInputTest, ReleasingTheCaptureEndsTheGrab) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe a;
  Place(a, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  a.captureOnPress = TRUE;
  a.releaseOnUp = TRUE;
  Press(*frame, 10, 10);
  Pump();
  EXPECT_TRUE(WindowOf(*frame)->HasCapture());
  // The point is outside `a` (0 to 100 both ways), so the release reaches it through the capture,
  // and the probe then gives the capture up.
  Release(*frame, 300, 200);
  Pump();
  EXPECT_FALSE(WindowOf(*frame)->HasCapture());
  EXPECT_EQ(frame->GetAgent()->GetCapture(), nullptr);

  // A widget that belongs to no frame cannot take the capture: the request leaves it without one,
  // and ReleaseCapture() reports FALSE.
  InputProbe detached;
  detached.SetCapture();
  EXPECT_FALSE(detached.ReleaseCapture());
  EXPECT_FALSE(detached.HasCapture());
}

// ---------------------------------------------------------------- hover

class Finder : public SWindowFrame {
 public:
  // Gets an entry when the hovered widget changes, not for every move.
  std::vector<SWindowBase*> seen;
  void WindowBase_MouseOver(SWindowBase* widget, SWindowFrame*) override { seen.push_back(widget); }
};

TEST_F(MouseInputTest, HoverEnterAndLeaveFollowThePointer) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe w1(&log, "w1"), w2(&log, "w2");
  Place(w1, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Place(w2, root, SMargin(200, 0, -1, -1), SSize(100, 100));
  Finder finder;
  frame->GetAgent()->SetFinderDelegate(&finder);
  auto* window = WindowOf(*frame);

  Move(*frame, 10, 10);
  Move(*frame, 20, 20);  // same widget: no leave, no second report
  Move(*frame, 250, 50);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"w1 enter", "w1 move", "w1 move", "w1 leave", "w2 enter", "w2 move"}));
  EXPECT_EQ(finder.seen, (std::vector<SWindowBase*>{&w1, &w2}));
  // Three moves across two widgets make one request, because leaving is tracked for the window as
  // a whole and not per widget.
  EXPECT_EQ(window->LeaveRequests(), 1);
  EXPECT_TRUE(w2.IsMouseOver());
  EXPECT_FALSE(w1.IsMouseOver());

  log.clear();
  // The return value says whether a leave notice was due. The widgets hear of it once the queue is
  // pumped.
  EXPECT_TRUE(window->PointerLeft());
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"w2 leave"}));
  EXPECT_EQ(frame->GetAgent()->GetHoverWidget(), nullptr);
  EXPECT_FALSE(window->PointerLeft());  // one notice per request

  Move(*frame, 250, 50);  // re-entering asks for a new notice
  Pump();
  EXPECT_EQ(window->LeaveRequests(), 2);
  EXPECT_EQ(log.back(), "w2 move");
  // `finder` is declared after `frame` and so is destroyed first; without this reset the agent
  // would be left pointing at a dead object.
  frame->GetAgent()->SetFinderDelegate(nullptr);
}

TEST_F(MouseInputTest, ModifierKeysReachTheWholeTreeBeforeEachMessage) {
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe parent, leaf;
  Place(parent, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Place(leaf, parent, SMargin(0, 0, -1, -1), SSize(50, 50));
  Press(*frame, 10, 10, MK_CONTROL);
  Pump();
  EXPECT_TRUE(leaf.IsCtrlKeyDown());
  EXPECT_FALSE(leaf.IsShiftKeyDown());
  // The flags of a message replace the earlier ones rather than adding to them: a release with
  // MK_SHIFT alone clears Ctrl on the leaf that the press had set.
  Release(*frame, 10, 10, MK_SHIFT);
  Pump();
  EXPECT_FALSE(leaf.IsCtrlKeyDown());
  EXPECT_TRUE(leaf.IsShiftKeyDown());
  EXPECT_TRUE(parent.IsShiftKeyDown());
}

// ---------------------------------------------------------------- wheel

TEST_F(MouseInputTest, WheelBubblesToTheFirstWidgetThatScrolls) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  // With the window away from the screen's corner, a wheel point left in screen coordinates would
  // miss the expected values.
  WindowOf(*frame)->Move(100, 50);
  InputProbe view(&log, "view"), inner(&log, "inner"), leaf(&log, "leaf");
  Place(view, root, SMargin(10, 10, -1, -1), SSize(200, 200));
  Place(inner, view, SMargin(10, 10, -1, -1), SSize(100, 100));
  Place(leaf, inner, SMargin(10, 10, -1, -1), SSize(50, 50));
  view.handleWheel = TRUE;

  host.Wheel(Handle(*frame), 40, 40, -WHEEL_DELTA * 2);
  Pump();
  // `view` accepts the wheel, so the event stops there and the root does not see it.
  EXPECT_EQ(log, (std::vector<std::string>{"leaf wheel", "inner wheel", "view wheel"}));
  EXPECT_EQ(view.deltas, std::vector<double>{-240});
  // The same event all the way: the point stays in the leaf's units.
  EXPECT_EQ(view.points.back(), SPoint(10, 10));

  log.clear();
  view.handleWheel = FALSE;
  host.Wheel(Handle(*frame), 40, 40, WHEEL_DELTA);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"leaf wheel", "inner wheel", "view wheel", "root wheel"}));
}

// ---------------------------------------------------------------- blocked input

TEST_F(MouseInputTest, FrameDrawnAsOnePictureIgnoresTheMouse) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe w(&log, "w");
  Place(w, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  // Unlike the transition in the next test, this state drops moves too, so not even an enter is
  // logged.
  frame->GetAgent()->SetFrameAnimating(TRUE);
  Move(*frame, 10, 10);
  Press(*frame, 10, 10);
  Release(*frame, 10, 10);
  host.PostMouse(Handle(*frame), WM_LBUTTONDBLCLK, 10, 10);
  host.PostMouse(Handle(*frame), WM_RBUTTONDOWN, 10, 10);
  Pump();
  // The wheel is reported as handled although no widget received it.
  EXPECT_EQ(frame->GetAgent()->OnMouseWheel(0, WHEEL_DELTA, SPoint(10, 10)), TRUE);
  EXPECT_TRUE(log.empty());
  frame->GetAgent()->SetFrameAnimating(FALSE);
}

TEST_F(MouseInputTest, TransitionThatKeepsInputOutDropsButtonsButNotMoves) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe panel(&log, "panel"), button(&log, "button");
  Place(panel, root, SMargin(0, 0, -1, -1), SSize(200, 200));
  Place(button, panel, SMargin(0, 0, -1, -1), SSize(100, 100));
  // The transition runs on the panel, yet the press and release are lost to the button inside it:
  // the block covers what lies below the animated widget. The move still arrives, so hover stays
  // current.
  panel.StartAnimation(1, 1000, 1, 0, new STransition(), FALSE);
  Move(*frame, 10, 10);
  Press(*frame, 10, 10);
  Release(*frame, 10, 10);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"button enter", "button move"}));
}

// ---------------------------------------------------------------- buttons and focus

TEST_F(MouseInputTest, PressesMoveTheFocusToFocusableWidgetsOnly) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe edit(&log, "edit"), label(&log, "label"), list(&log, "list");
  Place(edit, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Place(label, root, SMargin(200, 0, -1, -1), SSize(100, 100));
  Place(list, root, SMargin(0, 150, -1, -1), SSize(100, 100));
  edit.MakeFocusable();
  list.MakeFocusable();
  Press(*frame, 10, 10);
  Press(*frame, 210, 10);
  host.PostMouse(Handle(*frame), WM_RBUTTONDOWN, 10, 160);
  Pump();
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), &list);
  // Focus changes before the press is delivered, and the old widget loses it before the new one
  // gains it. A press on the label, which is not focusable, leaves the focus on `edit`. The right
  // button moves the focus just as the left one does.
  EXPECT_EQ(log, (std::vector<std::string>{"edit gotfocus", "edit ldown", "label ldown", "edit lostfocus",
                                           "list gotfocus", "list rdown"}));
}

TEST_F(MouseInputTest, DoubleClickArrivesBetweenItsReleases) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  InputProbe w(&log, "w");
  Place(w, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  Press(*frame, 10, 10);
  Release(*frame, 10, 10);
  // Windows sends the double click in place of the second press, so the widget sees one "ldown"
  // but two "lup". The right release at the end has no press before it and is delivered all the
  // same.
  host.PostMouse(Handle(*frame), WM_LBUTTONDBLCLK, 10, 10, MK_LBUTTON);
  Release(*frame, 10, 10);
  host.PostMouse(Handle(*frame), WM_RBUTTONUP, 10, 10);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"w ldown", "w lup", "w dblclk", "w lup", "w rup"}));
}

// Writes each call down as text, so that the order of the calls can be compared in one step.
class ToolTips : public IToolTipHost {
 public:
  std::vector<std::string> log;
  void ShowToolTipOf(SWindowBase* widget) override { log.push_back("show " + widget->GetName().ToUtf8()); }
  void StartShowTimer() override { log.push_back("timer"); }
  void ForgetWidget(SWindowBase* widget) override { log.push_back("forget " + widget->GetName().ToUtf8()); }
};

TEST_F(MouseInputTest, ToolTipHearsOfEnteringPressingLeavingAndClosing) {
  ToolTips tips;
  // The host is set on the class, not on one widget, and points to a local object, so it has to be
  // taken back before the test ends.
  SWindowBase::SetToolTipHost(&tips);
  InputProbe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  // On the heap, so that it can be closed and deleted before the log is checked.
  auto* tipped = new InputProbe();
  InputProbe plain;
  Place(*tipped, root, SMargin(0, 0, -1, -1), SSize(100, 100), TRUE, L"tipped");
  Place(plain, root, SMargin(200, 0, -1, -1), SSize(100, 100), TRUE, L"plain");
  tipped->SetToolTipFlag(TRUE);
  Move(*frame, 10, 10);
  Move(*frame, 20, 20);
  Press(*frame, 20, 20);
  Move(*frame, 250, 20);  // leaves for a widget without a tip
  Move(*frame, 10, 10);
  Pump();
  tipped->Destroy();
  delete tipped;
  // Entering the tipped widget gives "show" and then "timer", both times. Between the two entries,
  // the second move, the press and the leave add a single "timer" together. The plain widget is
  // not named at all, and closing the tipped one is reported once.
  EXPECT_EQ(tips.log, (std::vector<std::string>{"show tipped", "timer", "timer", "show tipped", "timer",
                                                "forget tipped"}));
  SWindowBase::SetToolTipHost(nullptr);
}

TEST_F(MouseInputTest, ActivationByMouseAndCaptionDoubleClicks) {
  std::vector<std::string> log;
  InputProbe root(&log, "root");
  auto frame = MakeFrame(root, 400, 300, 0);
  WindowOf(*frame)->Move(100, 50);
  InputProbe w(&log, "w");
  Place(w, root, SMargin(0, 0, -1, -1), SSize(100, 100));
  const HWND h = Handle(*frame);
  // The low word is the hit code and the high word the mouse message; a press on the client area
  // and one on a border must both activate the window.
  EXPECT_EQ(SendMessage(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_ACTIVATE);
  EXPECT_EQ(SendMessage(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTLEFT, WM_LBUTTONDOWN)),
            MA_ACTIVATE);
  // A double click off the client area carries screen coordinates.
  dispatcher().PostMessage(h, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(110, 60));
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"w dblclk"}));
  // Screen (110, 60) less the window's corner (100, 50) is (10, 10), which is inside `w`, so the
  // caption double click arrives as an ordinary one.
  EXPECT_EQ(w.points.back(), SPoint(10, 10));
}

TEST_F(MouseInputTest, MessagesWithoutATreeAreDropped) {
  widgettest::TestFrame frame(0);
  // A null root makes a real window with no widgets, so each message below has to be handled
  // without a target.
  ASSERT_TRUE(frame.Create(nullptr, SSize(400, 300), L"empty"));
  host.PostMouse(frame.GetSafeHwnd(), WM_MOUSEMOVE, 10, 10);
  host.PostMouse(frame.GetSafeHwnd(), WM_LBUTTONDOWN, 10, 10);
  host.PostMouse(frame.GetSafeHwnd(), WM_LBUTTONUP, 10, 10);
  host.Wheel(frame.GetSafeHwnd(), 10, 10, WHEEL_DELTA);
  Pump();
  EXPECT_EQ(frame.GetAgent()->GetHoverWidget(), nullptr);
  // WM_NCHITTEST carries screen coordinates, so the client point is converted first. With no
  // widget to ask, the answer is HTCLIENT.
  const SPoint screen = WindowOf(frame)->ClientToScreen(SPoint(10, 10));
  EXPECT_EQ(SendMessage(frame.GetSafeHwnd(), WM_NCHITTEST, 0, MAKELPARAM(int(screen.x), int(screen.y))), HTCLIENT);
}

}  // namespace
