#include <cmath>

#include "WidgetTestSupport.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

// ---- easing curves

struct EaseCase {
  int type;
  double p;
  double expected;
};

void PrintTo(const EaseCase& c, std::ostream* os) {
  *os << "curve " << c.type << " at " << c.p << " gives " << c.expected;
}

class EasingTest : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EasingTest, ValueAtSamplePoint) {
  const EaseCase& c = GetParam();
  EXPECT_NEAR(EaseValue(c.type, c.p), c.expected, 1e-9) << "type " << c.type << " at " << c.p;
}

const double kQ = 1.570796325;  // the curves' quarter turn

INSTANTIATE_TEST_SUITE_P(
    Table, EasingTest,
    ::testing::Values(EaseCase{0, 0.3, 0.3}, EaseCase{21, 0.3, 0.3}, EaseCase{-4, 0.7, 0.7},
                      EaseCase{1, 0.5, 0.25}, EaseCase{2, 0.5, 0.75}, EaseCase{3, 0.25, 0.125},
                      EaseCase{3, 0.75, 0.875}, EaseCase{4, 0.5, 0.125}, EaseCase{5, 0.5, 0.875},
                      EaseCase{6, 0.25, 0.0625}, EaseCase{6, 0.75, 0.9375}, EaseCase{7, 0.5, 0.0625},
                      EaseCase{8, 0.5, 0.9375}, EaseCase{9, 0.25, 0.03125}, EaseCase{9, 0.75, 0.96875},
                      EaseCase{10, 0.5, 0.03125}, EaseCase{11, 0.5, 0.96875}, EaseCase{12, 0.25, 0.015625},
                      EaseCase{12, 0.75, 0.984375}, EaseCase{13, 0.5, 1 - std::cos(kQ * 0.5)},
                      EaseCase{14, 0.5, std::sin(kQ * 0.5)}, EaseCase{15, 0.0, 0.0009765625},
                      EaseCase{15, 0.5, 0.03125}, EaseCase{16, 0.5, 0.96875}, EaseCase{17, 0.25, 0.015625},
                      EaseCase{17, 0.75, 0.984375}, EaseCase{18, 0.25, 0.0625}, EaseCase{18, 0.75, 0.9375},
                      EaseCase{19, 0.5, 1 - std::sqrt(0.75)}, EaseCase{20, 0.5, std::sqrt(0.75)},
                      EaseCase{1, 0.0, 0.0}, EaseCase{20, 0.0, 0.0}),
    olvotest::ParamName());

TEST(EasingCurves, TypeEighteenIsTheCubicInOutCurve) {
  for (double p = 0; p < 1; p += 0.05) EXPECT_EQ(EaseValue(18, p), EaseValue(6, p));
}

// ---- one widget's animations on the fake clock

class AnimationTest : public widgettest::WidgetTest {
 protected:
  AnimationTest() { host.SetTick(5000); }
};

TEST_F(AnimationTest, ThreeHundredMillisecondsCubicOut) {
  Probe w;
  w.StartAnimation(7, 300, 1, 5);
  host.AdvanceClock(150);
  w.StepAnimations();
  ASSERT_EQ(w.animateValues.size(), 1u);
  EXPECT_DOUBLE_EQ(w.animateValues[0], 0.875);
  EXPECT_DOUBLE_EQ(w.FindAnimation(7)->progress, 0.5);
  host.AdvanceClock(149);
  w.StepAnimations();
  EXPECT_TRUE(w.IsAnimationRunning(7));
  host.AdvanceClock(1);
  w.StepAnimations();
  EXPECT_EQ(w.animateValues.back(), 1.0);
  EXPECT_FALSE(w.IsAnimating());
  EXPECT_EQ(w.animationEvents, (std::vector<std::string>{"start 7", "stop 7"}));
  EXPECT_FALSE(SAnimationScheduler::IsRegistered(&w));
}

TEST_F(AnimationTest, EndlessAnimationCountsCycles) {
  Probe w;
  w.StartAnimation(130490, 2000, -1, 0);
  host.AdvanceClock(4500);
  w.StepAnimations();
  const AnimationInfo* info = w.FindAnimation(130490);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->cycle, 2);
  EXPECT_DOUBLE_EQ(info->value, 0.25);
  host.AdvanceClock(100000);
  w.StepAnimations();
  EXPECT_TRUE(w.IsAnimationRunning(130490));
  EXPECT_EQ(w.FindAnimation(130490)->cycle, 52);
  w.StopAnimation(130490);
  EXPECT_FALSE(SAnimationScheduler::IsRegistered(&w));
}

TEST_F(AnimationTest, RestartingAnIdStopsItFirst) {
  Probe w;
  w.StartAnimation(7010, 300, 1, 5);
  host.AdvanceClock(100);
  w.StartAnimation(7010, 300, 1, 5);
  EXPECT_EQ(w.animationEvents, (std::vector<std::string>{"start 7010", "stop 7010", "start 7010"}));
  EXPECT_EQ(w.FindAnimation(7010)->startTick, host.GetTickCount());
  EXPECT_EQ(w.FindAnimation(7010)->cycle, 0);
}

TEST_F(AnimationTest, StopRules) {
  Probe w;
  w.StopAnimation(3);  // nothing runs: not even a stop hook
  EXPECT_TRUE(w.animationEvents.empty());
  w.StartAnimation(1, 100, 1, 0);
  w.StopAnimation(3);  // another one runs: the hook is told
  EXPECT_EQ(w.animationEvents.back(), "stop 3");
  EXPECT_TRUE(w.IsAnimationRunning(1));
}

TEST_F(AnimationTest, RepeatCountZeroAndDurationZeroEndAtTheFirstStep) {
  Probe w;
  w.StartAnimation(1, 300, 0, 5);
  w.StartAnimation(2, 0, 1, 5);
  w.StepAnimations();
  EXPECT_EQ(w.animateValues, (std::vector<double>{1.0, 1.0}));
  EXPECT_FALSE(w.IsAnimating());
}

TEST_F(AnimationTest, SeveralCyclesThenTheEnd) {
  Probe w;
  w.StartAnimation(1, 100, 3, 0);
  host.AdvanceClock(250);
  w.StepAnimations();
  EXPECT_DOUBLE_EQ(w.animateValues.back(), 0.5);
  host.AdvanceClock(50);
  w.StepAnimations();
  EXPECT_EQ(w.animateValues.back(), 1.0);
  EXPECT_FALSE(w.IsAnimating());
}

TEST_F(AnimationTest, TheClockWrapsHarmlessly) {
  host.SetTick(0xFFFFFF00u);
  Probe w;
  w.StartAnimation(1, 300, 1, 0);
  host.AdvanceClock(0x100 + 44);  // past the wrap: 300 ms in, 0x100 + 44 = 300
  w.StepAnimations();
  EXPECT_EQ(w.animateValues.back(), 1.0);
}

TEST_F(AnimationTest, FrameCountWrapsAfterOneHundredThousandSteps) {
  Probe w;
  w.StartAnimation(1, 1000, -1, 0);
  for (int i = 0; i < 99999; ++i) w.StepAnimations();
  EXPECT_EQ(w.GetFrameCount(), 99999);
  w.StepAnimations();
  EXPECT_EQ(w.GetFrameCount(), 0);
}

TEST_F(AnimationTest, DrawAnimationsSkipsRecordsWithTransitions) {
  struct Drawn : Probe {
    std::vector<int> ids;
    void OnDrawAnimation(SDC*, int id, double, double) override { ids.push_back(id); }
  } w;
  w.StartAnimation(1, 100, 1, 0);
  w.StartAnimation(2, 100, 1, 0, new STransition, TRUE);
  w.StartAnimation(3, 100, 1, 0);
  EXPECT_TRUE(w.GetInputDuringTransition());
  w.DrawAnimations(nullptr);
  EXPECT_EQ(w.ids, (std::vector<int>{1, 3}));
}

// ---- the scheduler and the loop

class SchedulerTest : public widgettest::WidgetTest {
 protected:
  SchedulerTest() {
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
};

TEST_F(SchedulerTest, AtMostOneFramePerThirtyMilliseconds) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  w.StartAnimation(1, 1000, -1, 0);
  EXPECT_FALSE(SAnimationScheduler::Tick(FALSE));  // 0 ms since the last frame
  host.AdvanceClock(30);
  EXPECT_FALSE(SAnimationScheduler::Tick(FALSE));  // 30 is not more than 30
  host.AdvanceClock(1);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_FALSE(SAnimationScheduler::Tick(FALSE));
  EXPECT_EQ(w.animateValues.size(), 1u);
  EXPECT_EQ(SAnimationScheduler::GetNextFrameDelay(), 31u);
  w.StopAnimation(1);
}

TEST_F(SchedulerTest, StepOnlyLeavesTheFrameClockAlone) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  w.StartAnimation(1, 1000, -1, 0);
  const DWORD last = SAnimationScheduler::GetLastFrameTime();
  host.AdvanceClock(40);
  const int presents = WindowOf(*frame)->PresentCount();
  EXPECT_TRUE(SAnimationScheduler::Tick(TRUE));
  EXPECT_EQ(SAnimationScheduler::GetLastFrameTime(), last);
  EXPECT_EQ(WindowOf(*frame)->PresentCount(), presents);
  EXPECT_TRUE(SAnimationScheduler::Tick(TRUE));  // may step again at once
  EXPECT_EQ(w.animateValues.size(), 2u);
  w.StopAnimation(1);
}

TEST_F(SchedulerTest, HiddenAnimatingWidgetsAreNotStepped) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10), FALSE);
  Pump();
  w.StartAnimation(1, 1000, -1, 0);
  host.AdvanceClock(40);
  const int presents = WindowOf(*frame)->PresentCount();
  EXPECT_FALSE(SAnimationScheduler::Tick(FALSE));
  EXPECT_TRUE(w.animateValues.empty());
  EXPECT_EQ(WindowOf(*frame)->PresentCount(), presents);
  EXPECT_TRUE(SAnimationScheduler::IsRegistered(&w));
  // Nothing was drawn, so the frame is still due; the idle loop must not be
  // told to wait 0 ms over and over.
  EXPECT_EQ(SAnimationScheduler::GetNextFrameDelay(), SAnimationScheduler::kFrameInterval + 1);
  host.AdvanceClock(10);
  EXPECT_EQ(SAnimationScheduler::GetNextFrameDelay(), SAnimationScheduler::kFrameInterval + 1 - 10);
  // Shown again, it is stepped at once: the frame clock itself did not move.
  w.SetVisible(TRUE);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_EQ(w.animateValues.size(), 1u);
  EXPECT_EQ(SAnimationScheduler::GetNextFrameDelay(), SAnimationScheduler::kFrameInterval + 1);
  w.StopAnimation(1);
}

TEST_F(SchedulerTest, TwoAnimatingChildrenGiveOneRenderAndOnePresent) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel, a, b, nested;
  panel.SetRenderRoot(TRUE);
  nested.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(), SSize(100, 100));
  Place(a, panel, SMargin(), SSize(10, 10));
  Place(b, panel, SMargin(), SSize(10, 10));
  Place(nested, panel, SMargin(), SSize(10, 10));
  Pump();
  nested.StartAnimation(1, 1000, -1, 0);  // a root inside the panel: merged into it
  a.StartAnimation(1, 1000, -1, 0);
  b.StartAnimation(1, 1000, -1, 0);
  const int presents = WindowOf(*frame)->PresentCount();
  host.AdvanceClock(40);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_EQ(panel.renders, 1);
  EXPECT_EQ(panel.presents, 1);
  EXPECT_EQ(nested.renders, 0);
  EXPECT_EQ(WindowOf(*frame)->PresentCount(), presents + 1);
  EXPECT_EQ(SAnimationScheduler::GetLastFrameTime(), host.GetTickCount());
  for (Probe* p : {&nested, &a, &b}) p->StopAnimation(1);
}

TEST_F(SchedulerTest, AWidgetStoppingItsLastAnimationDoesNotDisturbTheOthers) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe first, second;
  Place(first, root, SMargin(), SSize(10, 10));
  Place(second, root, SMargin(), SSize(10, 10));
  first.onAnimate = [&](int id, double) { first.StopAnimation(id); };
  first.StartAnimation(1, 1000, -1, 0);
  second.StartAnimation(1, 1000, -1, 0);
  host.AdvanceClock(40);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_EQ(second.animateValues.size(), 1u);
  EXPECT_FALSE(SAnimationScheduler::IsRegistered(&first));
  second.StopAnimation(1);
}

TEST_F(SchedulerTest, TheLoopDrivesAnAnimationToItsEnd) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  w.StartAnimation(1, 300, 1, 5);
  // Each idle wait of the fake loop moves the clock to the next frame.
  for (int i = 0; i < 40 && w.IsAnimating(); ++i) {
    host.AdvanceClock(31);
    Pump();
  }
  EXPECT_FALSE(w.IsAnimating());
  ASSERT_GE(w.animateValues.size(), 2u);
  EXPECT_EQ(w.animateValues.back(), 1.0);
  for (size_t i = 1; i < w.animateValues.size(); ++i) EXPECT_GT(w.animateValues[i], w.animateValues[i - 1]);
}

// A widget marked during a tick's step (a dialog's zoom ending marks its
// panel) is painted by the tick's own render of its root: the loop does not
// paint and show the same picture again. A mark made while the root paints,
// or one outside the root, is kept for the loop.
TEST_F(SchedulerTest, WhatATickRendersIsNotRepaintedByTheLoop) {
  struct Case {
    const char* name;
    bool markWhilePainting;  // the root's painting marks a widget inside it once
    bool markOutside;        // a render root beside the animating one is marked in the step
    int loopRedraws;         // repaints the loop makes afterwards
  };
  for (const Case c : {Case{"marked in the step", false, false, 0}, Case{"marked while painting", true, false, 1},
                       Case{"marked beside it", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    Probe root;
    auto frame = MakeFrame(root);
    Probe panel, inner, beside;
    panel.SetRenderRoot(TRUE);
    beside.SetRenderRoot(TRUE);
    Place(panel, root, SMargin(0, 0, -1, -1), SSize(100, 100));
    Place(inner, panel, SMargin(), SSize(10, 10));
    Place(beside, root, SMargin(150, 0, -1, -1), SSize(50, 50));
    Pump();
    bool markNow = c.markWhilePainting;
    panel.onDraw = [&](SDC*) {
      if (markNow) inner.Invalidate();
      markNow = false;
    };
    panel.onAnimate = [&](int, double value) {
      if (value < 1.0) return;
      inner.Invalidate();
      if (c.markOutside) beside.Invalidate();
    };
    panel.StartAnimation(1, 20, 1, 0);
    host.AdvanceClock(40);
    const int presents = WindowOf(*frame)->PresentCount();
    root.redraws = panel.redraws = beside.redraws = root.renders = panel.renders = 0;
    ASSERT_TRUE(SAnimationScheduler::Tick(FALSE));
    EXPECT_FALSE(panel.IsAnimating());
    EXPECT_EQ(panel.renders, 1);
    EXPECT_EQ(WindowOf(*frame)->PresentCount(), presents + 1);
    Pump();
    EXPECT_EQ(root.redraws + panel.redraws + beside.redraws, c.loopRedraws);
    EXPECT_EQ(WindowOf(*frame)->PresentCount(), presents + 1 + c.loopRedraws);
  }
}

// The loop only steps the animations when a frame is to be repainted
// anyway. An animation of another frame that ends in such a step (one step
// reaching the end, as on a starved machine) must still have its last
// picture painted and presented: nothing animates afterwards to do it, and
// the window would keep a picture from the middle of the animation (a popup
// whose content never faded in).
TEST_F(SchedulerTest, AnAnimationEndingWhileAnotherFrameRepaintsIsPresented) {
  Probe rootA, rootB;
  auto frameA = MakeFrame(rootA);
  auto frameB = MakeFrame(rootB);
  Probe fading;
  Place(fading, rootA, SMargin(), SSize(10, 10));
  Pump();
  int endRenders = -1;
  fading.onAnimate = [&](int, double value) {
    if (value >= 1.0) endRenders = rootA.renders;
  };
  fading.StartAnimation(1, 300, 1, 5);
  Pump();
  ASSERT_TRUE(fading.IsAnimating());
  // The other frame is to be repainted when the step reaches the end.
  rootB.Invalidate();
  const int presents = WindowOf(*frameA)->PresentCount();
  host.AdvanceClock(400);
  Pump();
  ASSERT_GE(endRenders, 0) << "the animation ended";
  EXPECT_FALSE(fading.IsAnimating());
  EXPECT_GT(rootA.renders, endRenders) << "painted after its last step";
  EXPECT_GT(WindowOf(*frameA)->PresentCount(), presents) << "and presented";
}

// While animations are registered but nothing can be drawn, the idle loop
// must still sleep a frame at a time, not spin through turns at full speed.

TEST_F(SchedulerTest, ALoopNestedInATickDoesNotSpin) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  // A callback that runs a nested loop (a modal frame): its own object is
  // not stepped again inside it, and with nothing else to step that loop
  // must still sleep until a frame could be due.
  BOOL nestedTick = TRUE;
  DWORD nestedDelay = 0;
  w.onAnimate = [&](int, double) {
    host.AdvanceClock(40);
    nestedTick = SAnimationScheduler::Tick(FALSE);
    nestedDelay = SAnimationScheduler::GetNextFrameDelay();
  };
  w.StartAnimation(1, 1000, -1, 0);
  host.AdvanceClock(40);
  EXPECT_TRUE(SAnimationScheduler::Tick(FALSE));
  EXPECT_FALSE(nestedTick);
  EXPECT_EQ(nestedDelay, SAnimationScheduler::kFrameInterval + 1);
  w.StopAnimation(1);
}

// A modal frame run from inside a tick: at an animation's end, or from a
// record answered while a step waits. The nested loop's own ticks must run
// its opening to the end (a frame whose zoom never ends shows nothing and
// takes no click), while the object whose step runs the loop is not
// stepped again until that step returns.
TEST_F(SchedulerTest, AModalLoopRunFromATickAnimatesItsOwnOpening) {
  struct Case {
    const char* name;
    bool endless;  // the opener's animation goes on (a spinner), or ends in this step
  };
  for (const Case c : {Case{"at an animation's end", false}, Case{"in an endless animation's step", true}}) {
    SCOPED_TRACE(c.name);
    Probe root;
    auto frame = MakeFrame(root);
    Probe opener, opening;
    Place(opener, root, SMargin(), SSize(10, 10));
    Place(opening, root, SMargin(20, 0, -1, -1), SSize(10, 10));
    Pump();
    // Ends the nested loop when the opening is over, or gives up after a
    // generous stretch of fake time (ten seconds of turns) so that a
    // refused tick fails the test instead of hanging it.
    SDispatcherFrame level;
    struct Watchdog : IDispatcherInvokeDelegate {
      fwtest::FakeHost* host = nullptr;
      SDispatcherFrame* level = nullptr;
      int turns = 0;
      void Dispatcher_Invoked(SInvokeArgument* arg) override {
        (void)arg;
        if (!level->m_continue) return;
        if (++turns > 1000) {
          level->m_continue = FALSE;
          return;
        }
        host->AdvanceClock(10);
        SDispatcher::GetInstance()->Invoke(new SInvokeArgument(1, 0), this);
      }
    } watchdog;
    watchdog.host = &host;
    watchdog.level = &level;
    int openerSteps = 0, openerStepsInside = 0, nestedRuns = 0;
    bool inside = false;
    opening.onAnimate = [&](int, double value) {
      if (value >= 1.0) level.m_continue = FALSE;
    };
    opener.onAnimate = [&](int, double value) {
      ++openerSteps;
      if (inside) ++openerStepsInside;
      if ((!c.endless && value < 1.0) || nestedRuns != 0) return;
      ++nestedRuns;
      inside = true;
      opening.StartAnimation(1, 160, 1, 14);
      dispatcher().Invoke(new SInvokeArgument(1, 0), &watchdog);
      dispatcher().RunMessageLoop(&level);
      inside = false;
    };
    opener.StartAnimation(1, c.endless ? 1000 : 20, c.endless ? -1 : 1, 0);
    host.AdvanceClock(40);
    Pump();
    ASSERT_EQ(nestedRuns, 1);
    EXPECT_FALSE(opening.IsAnimating()) << "the opening inside the nested loop ended";
    ASSERT_FALSE(opening.animateValues.empty());
    EXPECT_EQ(opening.animateValues.back(), 1.0);
    EXPECT_LT(watchdog.turns, 1000) << "ended by its own end, not by the watchdog";
    EXPECT_EQ(openerStepsInside, 0) << "the step that runs the loop is not stepped again inside it";
    opener.StopAnimation(1);
    Pump();
  }
}

}  // namespace
