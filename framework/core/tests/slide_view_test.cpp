/*
 * Checks the show and hide cycle of SSlideView with a fake clock and a fake host window. A show
 * arms a delay timer, firing that timer starts the fade-in, and a hide runs a fade-out that leaves
 * the view hidden. The fixture holds one hidden view in a 400 by 300 frame, and the tests move
 * time by hand: FireDelay ends the wait, and only then does Advance have a fade-in to step.
 */
#include "RenderTestSupport.h"
#include "WidgetTestSupport.h"
#include "framework/SSlideView.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

// A view that paints itself green.
class GreenView : public SSlideView {
 protected:
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    dc->FillRoundRect(&r, 0x00FF00, 0);
  }
};

class SlideViewTest : public widgettest::WidgetTest {
 protected:
  SlideViewTest() {
    host.SetTick(10000);
    frame = MakeFrame(root, 400, 300, 1, TRUE);
    Place(view, root, SMargin(0, 0, 0, 0), SSize(-1, -1), FALSE, L"view");
  }
  fwtest::FakeHostWindow& Window() { return *WindowOf(*frame); }
  // Looks the timer up in the frame's window by its id alone, so a delay armed by another view in
  // the same frame counts too, as the doomed view's does.
  bool DelayArmed() { return Window().Timers().count(SSlideView::kDelayTimerId) != 0; }
  // A failed ASSERT leaves only this helper, not the calling test, and skips the Pump.
  void FireDelay() {
    ASSERT_TRUE(Window().FireTimer(SSlideView::kDelayTimerId));
    Pump();
  }
  // The clock moves first, so that the step works from the new time.
  void Advance(DWORD ms) {
    host.AdvanceClock(ms);
    view.StepAnimations();
  }

  // Declared before view and frame, so it is destroyed last, after the view placed in it and the
  // frame made for it.
  Probe root;
  GreenView view;
  std::unique_ptr<widgettest::TestFrame> frame;
};

TEST_F(SlideViewTest, ShowWaitsThenSlidesUpForThreeHundredMilliseconds) {
  view.SetVisible(TRUE);
  EXPECT_TRUE(view.IsWaiting());
  EXPECT_FALSE(view.GetOwnVisible());
  ASSERT_TRUE(DelayArmed());
  EXPECT_EQ(Window().Timers().at(SSlideView::kDelayTimerId), 300u);

  FireDelay();
  EXPECT_FALSE(view.IsWaiting());
  EXPECT_FALSE(DelayArmed());
  EXPECT_TRUE(view.GetOwnVisible());
  EXPECT_TRUE(view.IsFadingIn());
  const AnimationInfo* in = view.FindAnimation(SSlideView::kFadeInAnimation);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->duration, 300u);
  EXPECT_EQ(in->easingType, 5);
  EXPECT_TRUE(view.HasTransition());

  Advance(150);
  EXPECT_TRUE(view.IsFadingIn());
  Advance(150);
  EXPECT_FALSE(view.IsFadingIn());
  EXPECT_FALSE(view.IsAnimating());
  EXPECT_TRUE(view.GetVisible());
}

TEST_F(SlideViewTest, MidwayTheNewPictureHasRisenByTheEasedValue) {
  view.SetVisible(TRUE);
  FireDelay();
  Advance(150);  // cubic out at 0.5: 0.875 of the way, the top at 12.5 % of 300
  root.Redraw();
  cairo_surface_t* shown = Window().LastPicture();
  ASSERT_NE(shown, nullptr);
  // 300 * 0.125 = 37.5, so row 30 is still above the risen top, while rows 45 and 295 are below
  // it. The mask drops the top byte of the pixel.
  EXPECT_NE(rendertest::Pixel(shown, 200, 30) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(rendertest::Pixel(shown, 200, 45) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(rendertest::Pixel(shown, 200, 295) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(SlideViewTest, HideDuringTheWaitCancelsTheShowAtOnce) {
  view.SetVisible(TRUE);
  host.AdvanceClock(100);
  view.SetVisible(FALSE);
  EXPECT_FALSE(view.IsWaiting());
  EXPECT_FALSE(DelayArmed());
  EXPECT_FALSE(view.GetOwnVisible());
  EXPECT_FALSE(view.IsAnimating());
  EXPECT_FALSE(Window().FireTimer(SSlideView::kDelayTimerId));  // nothing left to fire
}

TEST_F(SlideViewTest, HideSlidesDownAndHidesOnlyAtTheEnd) {
  view.SetVisible(TRUE);
  FireDelay();
  Advance(300);
  view.SetVisible(FALSE);
  EXPECT_TRUE(view.IsFadingOut());
  const AnimationInfo* out = view.FindAnimation(SSlideView::kFadeOutAnimation);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->duration, 300u);
  EXPECT_EQ(out->easingType, 4);
  Advance(299);
  EXPECT_TRUE(view.GetOwnVisible());
  Advance(1);
  EXPECT_FALSE(view.GetOwnVisible());
  EXPECT_FALSE(view.IsFadingOut());
}

TEST_F(SlideViewTest, ASecondShowWhileWaitingIsIgnored) {
  view.SetVisible(TRUE);
  view.SetVisible(TRUE);
  EXPECT_TRUE(view.IsWaiting());
  FireDelay();
  EXPECT_TRUE(view.IsFadingIn());
  EXPECT_FALSE(DelayArmed());
}

TEST_F(SlideViewTest, ShowOfAShownViewIsIgnored) {
  view.SetVisible(TRUE);
  FireDelay();
  Advance(300);
  view.SetVisible(TRUE);
  EXPECT_FALSE(view.IsWaiting());
  EXPECT_FALSE(DelayArmed());
  EXPECT_FALSE(view.IsAnimating());
}

TEST_F(SlideViewTest, ShowWhileFadingOutShowsAgainAfterTheFadeOut) {
  view.SetVisible(TRUE);
  FireDelay();
  Advance(300);
  view.SetVisible(FALSE);
  Advance(100);
  // The fade-out has run 100 of its 300 ms. From here IsFadingOut is false although the animation
  // goes on: the next 200 ms complete it and hide the view while the new show still waits.
  view.SetVisible(TRUE);
  EXPECT_TRUE(view.IsWaiting());
  EXPECT_FALSE(view.IsFadingOut());
  Advance(200);  // the fade-out runs on and hides the view
  EXPECT_FALSE(view.GetOwnVisible());
  FireDelay();
  EXPECT_TRUE(view.GetOwnVisible());
  EXPECT_TRUE(view.IsFadingIn());
}

TEST_F(SlideViewTest, HideOfAHiddenViewChangesNothing) {
  view.SetVisible(FALSE);
  EXPECT_FALSE(view.IsWaiting());
  EXPECT_FALSE(view.IsAnimating());
  EXPECT_FALSE(view.GetOwnVisible());
}

TEST_F(SlideViewTest, NeitherSlideNorFadeAnimatesWithoutATransition) {
  // With sliding off, the fade-in animation still runs after the delay, but there is no
  // transition.
  view.SetSlide(FALSE);
  view.SetVisible(TRUE);
  FireDelay();
  EXPECT_TRUE(view.IsAnimationRunning(SSlideView::kFadeInAnimation));
  EXPECT_FALSE(view.HasTransition());
}

TEST_F(SlideViewTest, AViewDeletedWhileWaitingGetsNoTimer) {
  auto doomed = std::make_unique<GreenView>();
  Place(*doomed, root, SMargin(0, 0, 0, 0), SSize(-1, -1), FALSE, L"doomed");
  doomed->SetVisible(TRUE);
  ASSERT_TRUE(DelayArmed());
  doomed.reset();
  EXPECT_FALSE(DelayArmed());
  // Runs what is still queued, so that a leftover call into the deleted view would surface in this
  // test.
  Pump();
}

}  // namespace
