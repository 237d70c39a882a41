/*
 * Checks how widgets join and leave a tree, and that nothing keeps pointing at one that has gone.
 * Probes are placed under a root attached to a frame, and the tests then read back their own
 * flags, the values worked out through their parents, and the hook calls they logged. The later
 * tests enter a widget in the frame agent's lists, timers and pending repaint, or in the animation
 * scheduler, destroy or delete it, and pump messages to see that nothing reaches it. The root is
 * declared before its frame, so the frame goes first at the end of a test.
 */
#include "WidgetTestSupport.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

class WidgetTreeTest : public widgettest::WidgetTest {};

// The margin, size and visible flag passed in differ from the defaults, so a creation that stored
// one of them before failing on the null parent would show up here.
TEST_F(WidgetTreeTest, CreateWithoutParentChangesNothing) {
  Probe w;
  SMargin m(1, 2, 3, 4);
  SSize s(10, 20);
  EXPECT_FALSE(w.Create(nullptr, L"x", &m, &s, TRUE));
  EXPECT_FALSE(w.IsCreated());
  EXPECT_EQ(w.GetSize(), SSize());
  EXPECT_EQ(w.GetMargin(), SMargin());
  EXPECT_FALSE(w.GetOwnVisible());
}

// The 30 by 40 size is handed over at creation, yet the child's list of size calls stays empty:
// code that reacts to a size must not count on a call for the first one.
TEST_F(WidgetTreeTest, CreateRunsNoSizeHookAndShowsBeforeOnCreate) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe child;
  Place(child, root, SMargin(0, 0, -1, -1), SSize(30, 40));
  EXPECT_TRUE(child.sizes.empty());
  EXPECT_EQ(child.GetParent(), &root);
  EXPECT_EQ(root.GetChildren().size(), 1u);
  EXPECT_TRUE(child.GetVisible());
}

// Both own flags are TRUE here, but no frame agent stands above the parent, so the effective
// values come out FALSE for parent and child alike.
TEST_F(WidgetTreeTest, WidgetOutsideAFrameIsNeverVisibleNorEnabled) {
  Probe parent, child;
  parent.SetVisible(TRUE);
  Place(child, parent, SMargin(), SSize(10, 10));
  EXPECT_TRUE(child.GetOwnVisible());
  EXPECT_FALSE(child.GetVisible());
  EXPECT_FALSE(parent.GetVisible());
  EXPECT_FALSE(parent.GetEnabled());
}

// The first show follows the child's own flag, not what is on screen: the child gets it while its
// parent is still hidden, and the parent gets none.
TEST_F(WidgetTreeTest, ShowingAChildOfAHiddenParentRunsItsFirstShow) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe parent, child;
  Place(parent, root, SMargin(), SSize(50, 50), FALSE);
  Place(child, parent, SMargin(), SSize(10, 10), FALSE);
  child.SetVisible(TRUE);
  EXPECT_TRUE(child.GetOwnVisible());
  EXPECT_FALSE(child.GetVisible());
  EXPECT_EQ(child.firstShows, 1);
  EXPECT_EQ(parent.firstShows, 0);
}

TEST_F(WidgetTreeTest, FirstShowRunsOnceAndDeepestWidgetsHearFirst) {
  Probe root;
  auto frame = MakeFrame(root);
  std::vector<std::string> log;
  Probe parent(&log, "parent"), child(&log, "child");
  Place(parent, root, SMargin(), SSize(50, 50), FALSE);
  Place(child, parent, SMargin(), SSize(10, 10), FALSE);
  // Dropped so that the comparison below covers the parent's SetVisible alone, not whatever
  // placing the two widgets logged.
  log.clear();
  parent.SetVisible(TRUE);
  // The child is told although its own flag is 0, and both of its calls come before the parent's
  // first one.
  EXPECT_EQ(log, (std::vector<std::string>{"child first", "child visible", "parent first", "parent visible"}));
  EXPECT_TRUE(child.GetVisible() == FALSE);  // its own flag is still 0
  parent.SetVisible(FALSE);
  parent.SetVisible(TRUE);
  EXPECT_EQ(parent.firstShows, 1);
  EXPECT_EQ(child.firstShows, 1);
  // These three calls all come from the parent being shown, hidden and shown again. The list was
  // not cleared, so it also proves that placing the child hidden reported no change.
  EXPECT_EQ(child.visibleChanges, (std::vector<BOOL>{TRUE, FALSE, TRUE}));
}

TEST_F(WidgetTreeTest, SettingTheSameVisibilityDoesNothing) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  // Counted rather than taken as 0, since placing a visible widget may already have reported a
  // change.
  const size_t before = w.visibleChanges.size();
  w.SetVisible(TRUE);
  EXPECT_EQ(w.visibleChanges.size(), before);
}

TEST_F(WidgetTreeTest, EnablingRules) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe parent, child;
  Place(parent, root, SMargin(), SSize(50, 50));
  Place(child, parent, SMargin(), SSize(10, 10));
  Pump();  // the marks of the creation are painted
  // The checks below read the dirty state as the effect of SetEnabled, which needs a start with
  // nothing marked.
  ASSERT_FALSE(dispatcher().HasDirtyFrames());

  // The unchanged value still reaches the whole subtree, but repaints nothing.
  parent.SetEnabled(TRUE);
  EXPECT_EQ(child.enabledChanges, (std::vector<BOOL>{TRUE}));
  EXPECT_EQ(parent.enabledChanges, (std::vector<BOOL>{TRUE}));
  EXPECT_FALSE(dispatcher().HasDirtyFrames());

  parent.SetEnabled(FALSE);
  EXPECT_TRUE(dispatcher().HasDirtyFrames());
  EXPECT_FALSE(parent.GetEnabled());
  EXPECT_FALSE(child.GetEnabled());  // its own flag is still 1
  parent.SetEnabled(TRUE);
  EXPECT_TRUE(child.GetEnabled());
  // Disabling works downwards: the child's own flag turns it off and leaves the parent enabled.
  child.SetEnabled(FALSE);
  EXPECT_FALSE(child.GetEnabled());
  EXPECT_TRUE(parent.GetEnabled());
}

// The search compares case, so "alpha" misses "Alpha", and it stops at direct children, so "Deep"
// under a is not found from the root.
TEST_F(WidgetTreeTest, FindChildIsExactAndShallow) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe a, b, grandchild;
  Place(a, root, SMargin(), SSize(1, 1), TRUE, L"Alpha");
  Place(b, root, SMargin(), SSize(1, 1), TRUE, L"Beta");
  Place(grandchild, a, SMargin(), SSize(1, 1), TRUE, L"Deep");
  EXPECT_EQ(root.FindChild(L"Beta"), &b);
  EXPECT_EQ(root.FindChild(L"alpha"), nullptr);
  EXPECT_EQ(root.FindChild(L"Deep"), nullptr);
  EXPECT_EQ(a.GetName(), CString(L"Alpha"));
}

// The list goes from a, b, a to b, a and then to b. The order left after the first removal shows
// that the front entry was taken, and a third removal finds nothing and returns FALSE.
TEST_F(WidgetTreeTest, AddChildTwiceListsTwiceAndRemoveTakesTheFirst) {
  Probe parent, a, b;
  parent.AddChild(&a);
  parent.AddChild(&b);
  parent.AddChild(&a);
  EXPECT_TRUE(parent.RemoveChild(&a));
  EXPECT_EQ(parent.GetChildren(), (std::vector<SWindowBase*>{&b, &a}));
  EXPECT_TRUE(parent.RemoveChild(&a));
  EXPECT_FALSE(parent.RemoveChild(&a));
  // a and b are destroyed before parent, in reverse order of declaration, so the list is emptied
  // while they still exist.
  parent.RemoveChild(&b);
}

TEST_F(WidgetTreeTest, AncestryAndInheritedFontStopAtTheFrameRoot) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel, label;
  Place(panel, root, SMargin(), SSize(50, 50));
  Place(label, panel, SMargin(), SSize(10, 10));
  EXPECT_TRUE(root.IsAncestorOf(&label));
  // A widget counts as its own ancestor, so a caller that needs a strict ancestor has to rule out
  // equality itself.
  EXPECT_TRUE(label.IsAncestorOf(&label));
  EXPECT_FALSE(label.IsAncestorOf(&panel));
  EXPECT_EQ(label.GetFrameAgent(), frame->GetAgent());
  EXPECT_EQ(label.GetInheritedFont(), nullptr);
  std::unique_ptr<SFontRecord> font(CreateFontRecord(-12, 400, FALSE));
  panel.SetOwnFont(font.get());
  EXPECT_EQ(label.GetInheritedFont(), font.get());
  // The font is looked up towards the root, so one set on the panel reaches the label below it but
  // not the root above.
  EXPECT_EQ(root.GetInheritedFont(), nullptr);
}

TEST_F(WidgetTreeTest, DestroyingTheFocusedWidgetLeavesNoFocusAndCallsNoSetFocused) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe button;
  button.MakeFocusable();
  Place(button, root, SMargin(), SSize(10, 10));
  frame->GetAgent()->SetFocusedWidget(&button);
  EXPECT_TRUE(button.Destroy());
  EXPECT_EQ(frame->GetAgent()->GetFocusedWidget(), nullptr);
  // The count covers the whole test, so neither giving the focus through the agent nor losing it
  // by Destroy called the widget.
  EXPECT_EQ(button.focusCalls, 0);
  EXPECT_FALSE(button.IsCreated());
  EXPECT_EQ(button.GetParent(), &root);  // kept
  EXPECT_TRUE(root.GetChildren().empty());
  EXPECT_TRUE(button.Destroy());  // it still has its parent pointer
}

// Destroying the root takes its descendants along. A second Destroy returns FALSE here, unlike for
// a child, which keeps its parent pointer and gets TRUE again.
TEST_F(WidgetTreeTest, DestroyingTheRootDetachesItFromTheAgent) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe child;
  Place(child, root, SMargin(), SSize(10, 10));
  EXPECT_TRUE(root.Destroy());
  EXPECT_EQ(frame->GetAgent()->GetRoot(), nullptr);
  EXPECT_EQ(root.GetFrameAgent(), nullptr);
  EXPECT_FALSE(child.IsCreated());
  EXPECT_FALSE(root.Destroy());  // neither parent nor agent any more
}

TEST_F(WidgetTreeTest, ADestroyedWidgetCanBeCreatedAgain) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  w.Destroy();
  Place(w, root, SMargin(1, 1, -1, -1), SSize(20, 20));
  EXPECT_TRUE(w.IsCreated());
  // One entry, not two: Destroy took the old one out of the root's list before the second creation
  // added its own.
  EXPECT_EQ(root.GetChildren().size(), 1u);
}

// Placing a live widget again must first remove its old entry, under the same parent as well as
// under another one. Otherwise a would list w twice, or a and b would both list it.
TEST_F(WidgetTreeTest, CreatingACreatedWidgetAgainReplacesIt) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe a, b, w;
  Place(a, root, SMargin(), SSize(50, 50));
  Place(b, root, SMargin(), SSize(50, 50));
  Place(w, a, SMargin(), SSize(10, 10));
  Place(w, a, SMargin(5, 5, -1, -1), SSize(10, 10));
  EXPECT_EQ(a.GetChildren().size(), 1u);
  Place(w, b, SMargin(), SSize(10, 10));
  EXPECT_TRUE(a.GetChildren().empty());
  EXPECT_EQ(b.GetChildren(), (std::vector<SWindowBase*>{&w}));
}

// ---- a widget that goes away is forgotten by everything that may call it

class WidgetLifetimeTest : public widgettest::WidgetTest {
 protected:
  // Puts `w` everywhere a frame keeps widgets between messages.
  void Entangle(SWindowAgent& agent, Probe& w) {
    w.SetMouseOver(TRUE);
    agent.SetHoverWidget(&w);
    agent.SetFocusedWidget(&w);
    agent.SetCapture(&w);
    agent.AddTabStop(&w);
    agent.AddDropTarget(&w);
    agent.PushEnteredDropWidget(&w);
    // Two timers, so that a clean-up which stops after the first is noticed. A failed ASSERT
    // leaves this helper only, not the test that called it, and the Invalidate below is then
    // skipped.
    ASSERT_NE(agent.StartTimer(&w, 50), 0u);
    ASSERT_NE(agent.StartTimer(&w, 70), 0u);
    w.Invalidate();
  }
  void ExpectForgotten(SWindowAgent& agent, SWindowBase* w) {
    // The pointer is compared and not called through, because a caller may pass the address of a
    // widget already deleted.
    EXPECT_NE(agent.GetHoverWidget(), w);
    EXPECT_NE(agent.GetFocusedWidget(), w);
    EXPECT_NE(agent.GetCapture(), w);
    // Counts the timers of the whole agent, so a test using this helper must not leave timers
    // running for other widgets.
    EXPECT_EQ(agent.GetTimerCount(), 0u);
    for (SWindowBase* t : agent.GetTabOrder()) EXPECT_NE(t, w);
    for (SWindowBase* t : agent.GetDropTargets()) EXPECT_NE(t, w);
    for (SWindowBase* t : agent.GetEnteredDropWidgets()) EXPECT_NE(t, w);
    EXPECT_NE(agent.GetPendingRepaint(), static_cast<IWindowBase*>(w));
  }
};

TEST_F(WidgetLifetimeTest, DestroyForgetsTheWidgetAndItsDescendants) {
  Probe root;
  auto frame = MakeFrame(root);
  SWindowAgent& agent = *frame->GetAgent();
  // Paints the marks left by attaching the root, so the pending repaint seen later stems from the
  // widgets placed below.
  Pump();
  Probe panel, button;
  panel.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(), SSize(100, 100));
  Place(button, panel, SMargin(), SSize(10, 10));
  Entangle(agent, button);
  auto* window = WindowOf(*frame);
  EXPECT_EQ(window->Timers().size(), 2u);
  panel.Destroy();
  ExpectForgotten(agent, &button);
  // The button's mark went with the panel, but the area they covered still has to be painted over,
  // and that falls to the root.
  EXPECT_EQ(agent.GetPendingRepaint(), static_cast<IWindowBase*>(&root));
  EXPECT_TRUE(window->Timers().empty());  // the host's timers are killed too
  Pump();
  // The button was placed after the last Pump and destroyed before this one, so a single redraw
  // would mean that a stale pointer was followed.
  EXPECT_EQ(button.redraws, 0);
}

TEST_F(WidgetLifetimeTest, DeletingAWidgetWithoutDestroyLeavesNothingBehind) {
  Probe root;
  auto frame = MakeFrame(root);
  SWindowAgent& agent = *frame->GetAgent();
  Pump();
  auto panel = std::make_unique<Probe>();
  auto button = std::make_unique<Probe>();
  panel->SetRenderRoot(TRUE);
  Place(*panel, root, SMargin(), SSize(100, 100));
  Place(*button, *panel, SMargin(), SSize(10, 10));
  Entangle(agent, *button);
  button->StartAnimation(1, 300, -1, 0);
  // The address is kept for comparing after the reset; nothing may be called through it from there
  // on.
  SWindowBase* gone = button.get();
  button.reset();
  ExpectForgotten(agent, gone);
  EXPECT_TRUE(panel->GetChildren().empty());
  EXPECT_FALSE(SAnimationScheduler::IsRegistered(gone));
  // The messages and passes that would have reached it now find nothing.
  frame->WindowProc(WM_TIMER, 1, 0);
  // A new agent numbers its timers from 1, so ids 1 and 2 are those the button's two timers had.
  frame->WindowProc(WM_TIMER, 2, 0);
  Pump();
  panel.reset();
  // Marks the root so that the last Pump walks its child list once more, now that the panel has
  // been deleted as well.
  root.Invalidate();
  Pump();
}

TEST_F(WidgetLifetimeTest, ASiblingDeletedWhilePaintingIsNotPainted) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe first;
  auto second = std::make_unique<Probe>();
  Place(first, root, SMargin(), SSize(10, 10));
  Place(*second, root, SMargin(), SSize(10, 10));
  // Painted once before the hook is set, so the deletion happens in the pass below, while the root
  // is going through its children and second is still to come.
  Pump();
  first.onDraw = [&](SDC*) { second.reset(); };
  frame->MarkDirty();
  Pump();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(root.GetChildren().size(), 1u);
}

TEST_F(WidgetLifetimeTest, ChildrenOutlivingTheirParentDoNotReachIt) {
  Probe root;
  auto frame = MakeFrame(root);
  auto parent = std::make_unique<Probe>();
  Probe child;
  Place(*parent, root, SMargin(), SSize(50, 50));
  Place(child, *parent, SMargin(), SSize(10, 10));
  parent.reset();
  // Deleting a parent clears the child's pointer to it, whereas destroying a child keeps that
  // pointer. With neither parent nor agent left, Destroy returns FALSE.
  EXPECT_EQ(child.GetParent(), nullptr);
  EXPECT_FALSE(child.GetVisible());
  child.Invalidate();  // no frame to mark, no freed parent to walk through
  EXPECT_FALSE(child.Destroy());
}

TEST_F(WidgetLifetimeTest, DeletingTheRootLeavesTheAgentWithoutOne) {
  auto root = std::make_unique<Probe>();
  auto frame = MakeFrame(*root);
  // Leaves a repaint of the root pending, so that deleting it has to clear that pointer too and
  // not just the agent's root.
  root->Invalidate();
  root.reset();
  EXPECT_EQ(frame->GetAgent()->GetRoot(), nullptr);
  EXPECT_EQ(frame->GetAgent()->GetPendingRepaint(), nullptr);
  Pump();
}

TEST_F(WidgetLifetimeTest, TheTabPositionStaysOnItsEntry) {
  Probe root;
  auto frame = MakeFrame(root);
  SWindowAgent& agent = *frame->GetAgent();
  Probe a, b, c;
  for (Probe* p : {&a, &b, &c}) {
    Place(*p, root, SMargin(), SSize(1, 1));
    agent.AddTabStop(p);
  }
  EXPECT_EQ(agent.GetTabPosition(), 0u);
  a.Destroy();
  EXPECT_EQ(agent.GetTabOrder(), (std::vector<SWindowBase*>{&b, &c}));
  // The position was on a, the entry removed; it stays at 0, which is now b. Removing c behind it
  // and then b, the last one, leaves 0 for the empty list.
  EXPECT_EQ(agent.GetTabPosition(), 0u);
  c.Destroy();
  b.Destroy();
  EXPECT_TRUE(agent.GetTabOrder().empty());
  EXPECT_EQ(agent.GetTabPosition(), 0u);
}

// New ids take the lowest free number: after 1 and 2, killing 1 gives 1 again, and with 4 set by
// hand the next is 3, not 5.
TEST_F(WidgetLifetimeTest, TimersGoToTheirWidgetAndIdsAreReused) {
  Probe root;
  auto frame = MakeFrame(root);
  SWindowAgent& agent = *frame->GetAgent();
  Probe w;
  Place(w, root, SMargin(), SSize(1, 1));
  EXPECT_EQ(agent.StartTimer(&w, 10), 1u);
  EXPECT_EQ(agent.StartTimer(&w, 10), 2u);
  agent.KillTimer(1);
  EXPECT_EQ(agent.StartTimer(&w, 10), 1u);
  agent.SetTimer(&w, 4, 10);
  EXPECT_EQ(agent.StartTimer(&w, 10), 3u);
  frame->WindowProc(WM_TIMER, 4, 0);
  frame->WindowProc(WM_TIMER, 99, 0);  // not mapped: dropped
  EXPECT_EQ(w.timers, 1);
  // Timers 1 to 4 are still running here, so the first call has something to kill and returns
  // TRUE; the second finds none and returns FALSE.
  EXPECT_TRUE(agent.KillTimersOf(&w));
  EXPECT_FALSE(agent.KillTimersOf(&w));
}

TEST_F(WidgetLifetimeTest, ATimerFiringAfterItsWidgetWentAwayReachesNoOne) {
  Probe root;
  auto frame = MakeFrame(root);
  auto* window = WindowOf(*frame);
  auto w = std::make_unique<Probe>();
  Place(*w, root, SMargin(), SSize(1, 1));
  const UINT id = frame->GetAgent()->StartTimer(w.get(), 50);
  ASSERT_TRUE(window->FireTimer(id));
  Pump();
  EXPECT_EQ(w->timers, 1);
  // Expired at the desktop, queued, and then the widget is deleted.
  ASSERT_TRUE(window->FireTimer(id));
  // Deleted between the firing and the Pump that would deliver it, so the queued message has to be
  // dropped by looking up its id.
  w.reset();
  Pump();
  EXPECT_FALSE(window->FireTimer(id));  // killed with its widget
}

TEST_F(WidgetLifetimeTest, WidgetDeletedByAnotherWidgetsAnimationIsNotStepped) {
  Probe root;
  auto frame = MakeFrame(root);
  auto victim = std::make_unique<Probe>();
  Probe killer;
  Place(killer, root, SMargin(), SSize(10, 10));
  Place(*victim, root, SMargin(), SSize(10, 10));
  // Later steps run this again, which does nothing, since resetting an empty unique_ptr is
  // harmless.
  killer.onAnimate = [&](int, double) { victim.reset(); };
  killer.StartAnimation(1, 300, -1, 0);
  victim->StartAnimation(1, 300, -1, 0);
  victim->Invalidate();
  SAnimationScheduler::SetLoopRunning(true);
  // Tick is called by hand, so the loop is marked as running and the last frame time set to now;
  // moving the clock by 40 then gives the step some elapsed time.
  SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  host.AdvanceClock(40);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_EQ(victim, nullptr);
  host.AdvanceClock(40);
  Pump();
  killer.StopAnimation(1);
}

// Deletes itself when it first animates.
class SelfDeleting : public SWindowBase {
 protected:
  // The object is gone when this returns, so whoever calls it must not touch the widget
  // afterwards, and it has to be created with new.
  void OnAnimate(int, double) override { delete this; }
};

TEST_F(WidgetLifetimeTest, WidgetDeletingItselfInItsAnimationStopsCleanly) {
  Probe root;
  auto frame = MakeFrame(root);
  auto* self = new SelfDeleting;
  Place(*self, root, SMargin(), SSize(10, 10));
  self->StartAnimation(1, 300, -1, 0);
  // A second animation is still registered when the first step deletes the widget. Stepping it too
  // would call into freed memory and delete the object twice.
  self->StartAnimation(2, 300, -1, 0);
  SAnimationScheduler::SetLoopRunning(true);
  SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  host.AdvanceClock(40);
  SAnimationScheduler::Tick(FALSE);
  EXPECT_TRUE(root.GetChildren().empty());
}

TEST_F(WidgetLifetimeTest, DestroyingTheFrameWindowDestroysTheTreeAndItsTimers) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(1, 1));
  frame->GetAgent()->StartTimer(&w, 10);
  // Saved beforehand, because the frame returns a null handle once its window is closed.
  HWND hwnd = frame->GetSafeHwnd();
  frame->WindowProc(WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(frame->GetSafeHwnd(), nullptr);
  // The widgets live on the test's stack: closing the window destroys them as widgets, but the
  // objects remain and can still be asked.
  EXPECT_FALSE(w.IsCreated());
  EXPECT_FALSE(root.IsCreated());
  // A repaint asked for afterwards is dropped.
  frame->MarkDirty();
  Pump();
}

}  // namespace
