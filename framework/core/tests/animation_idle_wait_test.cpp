// How long the idle loop may sleep while animations are registered but
// nothing can be drawn: the loop must not spin through turns at full speed.
#include "WidgetTestSupport.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

class AnimationIdleWaitTest : public widgettest::WidgetTest {
 protected:
  AnimationIdleWaitTest() {
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
};

TEST_F(AnimationIdleWaitTest, OnlyHiddenAnimationsLetTheLoopSleepOneFrame) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10), FALSE);
  Pump();
  w.StartAnimation(1, 1000, -1, 0);
  host.AdvanceClock(40);
  ASSERT_FALSE(SAnimationScheduler::Tick(FALSE));
  // Nothing was drawn, so the frame is still "due"; a delay of 0 here made
  // the idle loop wait 0 ms over and over.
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

TEST_F(AnimationIdleWaitTest, ALoopNestedInATickDoesNotSpin) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  // A callback that runs a nested loop (a modal frame) sees the tick
  // refused; that loop must still sleep until a frame could be due.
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

}  // namespace
