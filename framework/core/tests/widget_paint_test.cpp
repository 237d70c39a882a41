#include "RenderTestSupport.h"
#include "WidgetTestSupport.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

// Fills its own area with one colour.
void FillOwnArea(SWindowBase& w, SDC* dc, COLORREF colour) {
  SRect r;
  w.GetRect(r, kSpaceLocal, TRUE);
  dc->ToDevice(r);
  dc->GetSurface()->FillRoundRect(r.left, r.top, r.Width(), r.Height(), colour, 0, 0);
}

class WidgetPaintTest : public widgettest::WidgetTest {};

TEST_F(WidgetPaintTest, TwoInvalidationsInOneTurnGiveOneRepaint) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel;
  panel.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(10, 10, -1, -1), SSize(100, 50));
  Pump();
  root.redraws = panel.redraws = 0;
  auto* window = WindowOf(*frame);
  const int presents = window->PresentCount();
  panel.Invalidate();
  panel.Invalidate();
  EXPECT_EQ(frame->GetAgent()->GetPendingRepaint(), static_cast<IWindowBase*>(&panel));
  Pump();
  EXPECT_EQ(panel.redraws, 1);
  EXPECT_EQ(root.redraws, 0);
  EXPECT_EQ(window->PresentCount(), presents + 1);
  Pump();  // nothing left
  EXPECT_EQ(panel.redraws, 1);
}

TEST_F(WidgetPaintTest, TwoDifferentRenderRootsRepaintTheWholeTreeOnce) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe a, b, plain;
  a.SetRenderRoot(TRUE);
  b.SetRenderRoot(TRUE);
  Place(a, root, SMargin(0, 0, -1, -1), SSize(50, 50));
  Place(b, root, SMargin(60, 0, -1, -1), SSize(50, 50));
  Place(plain, a, SMargin(0, 0, -1, -1), SSize(10, 10));
  Pump();
  root.redraws = a.redraws = b.redraws = plain.redraws = 0;
  const int rootDraws = root.draws;
  plain.Invalidate();  // repaints through a
  b.Invalidate();
  Pump();
  EXPECT_EQ(root.redraws, 1);
  EXPECT_EQ(a.redraws + b.redraws + plain.redraws, 0);
  EXPECT_EQ(root.draws, rootDraws + 1);
}

TEST_F(WidgetPaintTest, WhileTheFrameAnimatesEveryChangeRepaintsTheTree) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel, button;
  panel.SetRenderRoot(TRUE);
  Place(panel, root, SMargin(), SSize(50, 50));
  Place(button, panel, SMargin(), SSize(10, 10));
  Pump();
  root.redraws = panel.redraws = 0;
  frame->GetAgent()->SetFrameAnimating(TRUE);
  button.Invalidate();
  Pump();
  EXPECT_EQ(root.redraws, 1);
  EXPECT_EQ(panel.redraws, 0);
  EXPECT_EQ(frame->filterCalls, 1);  // presented through the draw filter
}

// A frame whose draw filter darkens the picture inside a border band, by
// a level the test sets, as a dim layer over a window under a popup.
class DimmingFrame : public fwtest::TestFrame {
 public:
  explicit DimmingFrame(BOOL plain) : TestFrame(1, plain) {}
  int level = 0;
  void OnDrawFilter(SDC* picture) override {
    ++filterCalls;
    const SRect inside(5, 5, picture->GetWidth() - 10, picture->GetHeight() - 10);
    picture->FillRoundRect(&inside, (static_cast<COLORREF>(255 - level) << 24) | 0x323232, 0);
  }
};

// The pixels of a presented picture, to compare pictures shown at
// different times.
std::vector<uint32_t> PixelsOf(cairo_surface_t* picture) {
  std::vector<uint32_t> pixels;
  if (picture == nullptr) return pixels;
  cairo_surface_flush(picture);
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels.push_back(rendertest::Pixel(picture, x, y));
  }
  return pixels;
}

// A window of several colours under a dim layer whose level steps, as
// while a popup opens over it and closes; with an alpha channel and without.
class FilterStepTest : public WidgetPaintTest, public ::testing::WithParamInterface<BOOL> {
 protected:
  FilterStepTest() : frame(GetParam()) {
    EXPECT_TRUE(frame.Create(nullptr, SSize(120, 90), L"dimmed"));
    root.AttachToFrame(frame.GetAgent(), L"root");
    root.onDraw = [this](SDC* dc) { FillOwnArea(root, dc, 0x2040C0u); };
    panel.SetRenderRoot(TRUE);
    Place(panel, root, SMargin(10, 20, -1, -1), SSize(60, 40));
    panel.onDraw = [this](SDC* dc) { FillOwnArea(panel, dc, panelColour); };
    Place(row, panel, SMargin(0, 30, -1, -1), SSize(60, 10), FALSE);
    row.onDraw = [this](SDC* dc) { FillOwnArea(row, dc, 0xE0E020u); };
    Pump();
    undimmed = Shown();
  }
  std::vector<uint32_t> Shown() { return PixelsOf(WindowOf(frame)->LastPicture()); }
  // What a repaint of the whole tree shows at the current level.
  std::vector<uint32_t> Repainted() {
    frame.MarkDirty();
    Pump();
    return Shown();
  }
  // The window shows what a repaint of the whole tree would. Read before
  // the repaint: the window's picture is a surface the repaint draws again.
  void ExpectShownAsRepainted(const std::string& what) {
    const std::vector<uint32_t> shown = Shown();
    EXPECT_EQ(shown, Repainted()) << what;
  }
  // One step of the layer: the tree is not painted again, the window gets
  // one more picture.
  void Step(int level) {
    const int redraws = root.redraws + panel.redraws;
    const int presents = WindowOf(frame)->PresentCount();
    frame.level = level;
    frame.MarkFilterDirty();
    Pump();
    EXPECT_EQ(root.redraws + panel.redraws, redraws) << "level " << level;
    EXPECT_EQ(WindowOf(frame)->PresentCount(), presents + 1) << "level " << level;
  }

  DimmingFrame frame;
  Probe root, panel, row;
  COLORREF panelColour = 0x30A050u;
  std::vector<uint32_t> undimmed;
};

TEST_P(FilterStepTest, EachStepShowsTheLastPictureThroughTheFilterPixelForPixel) {
  frame.GetAgent()->SetFrameAnimating(TRUE);
  Step(0);
  EXPECT_EQ(Shown(), undimmed) << "level 0 draws nothing";
  for (int level : {4, 8, 12, 120}) {
    Step(level);
    const std::vector<uint32_t> stepped = Shown();
    EXPECT_NE(stepped, undimmed) << "level " << level << " darkens";
    EXPECT_EQ(stepped, Repainted()) << "level " << level;
  }
  // The fade-out ends on the picture as it was before the layer.
  for (int level : {8, 4, 0}) {
    Step(level);
    ExpectShownAsRepainted("level " + std::to_string(level));
  }
  frame.GetAgent()->SetFrameAnimating(FALSE);
  const int filters = frame.filterCalls;
  Step(0);
  EXPECT_EQ(frame.filterCalls, filters) << "switched off, the filter no longer runs";
  EXPECT_EQ(Shown(), undimmed);
}

TEST_P(FilterStepTest, AChangeOfTheTreeAmongTheStepsIsPaintedAndShown) {
  // Whatever order the change and the step come in, and whichever part of
  // the tree changed, the window shows the changed tree through the
  // current layer: the same picture as a repaint of everything.
  struct Case {
    const char* name;
    bool changeFirst;  // the change comes before the step in the turn
    bool ownPart;      // the change is in a render root of its own
  };
  for (const Case c : {Case{"row shown, then step", true, false}, Case{"step, then row shown", false, false},
                       Case{"part recoloured, then step", true, true},
                       Case{"step, then part recoloured", false, true}}) {
    SCOPED_TRACE(c.name);
    row.SetVisible(FALSE);
    panelColour = 0x30A050u;
    frame.level = 0;
    frame.GetAgent()->SetFrameAnimating(TRUE);
    Pump();
    Step(4);
    auto change = [&] {
      if (c.ownPart) {
        panelColour = 0xC02020u;
        panel.Invalidate();
      } else {
        row.SetVisible(TRUE);  // a row added to a table under the popup
      }
    };
    if (c.changeFirst) change();
    frame.level = 8;
    frame.MarkFilterDirty();
    if (!c.changeFirst) change();
    const int rootDraws = root.draws;
    Pump();
    EXPECT_EQ(root.draws, rootDraws + 1) << "the whole tree is painted";
    const uint32_t rowPixel = rendertest::Pixel(WindowOf(frame)->LastPicture(), 40, 55);
    const uint32_t panelPixel = rendertest::Pixel(WindowOf(frame)->LastPicture(), 40, 25);
    EXPECT_EQ(rowPixel != panelPixel, !c.ownPart) << "the row shows";
    EXPECT_EQ(rendertest::Blue(panelPixel) > rendertest::Green(panelPixel), c.ownPart) << "the part's new colour";
    ExpectShownAsRepainted("");
    Step(12);
    ExpectShownAsRepainted("the next step keeps the change");
    // Switched off with a part of the tree pending: the whole window is
    // shown again, not the part alone over the dimmed rest.
    panelColour = 0x30A050u;
    panel.Invalidate();
    frame.GetAgent()->SetFrameAnimating(FALSE);
    frame.MarkFilterDirty();
    const int redraws = root.redraws;
    Pump();
    EXPECT_EQ(root.redraws, redraws + 1);
    ExpectShownAsRepainted("");
  }
}

// A widget hidden just before the layer starts (the loading animation
// over the music table, hidden as the transfer popup opens): the steps
// show the window's last picture again, which must no longer hold it.
TEST_P(FilterStepTest, AWidgetHiddenJustBeforeTheLayerIsGoneFromEveryStep) {
  row.SetVisible(TRUE);
  Pump();
  ASSERT_NE(Shown(), undimmed) << "the row shows";
  row.SetVisible(FALSE);
  frame.level = 0;
  frame.GetAgent()->SetFrameAnimating(TRUE);
  Pump();
  for (int level : {4, 8, 12}) {
    Step(level);
    ExpectShownAsRepainted("level " + std::to_string(level));
  }
  for (int level : {8, 4, 0}) Step(level);
  frame.GetAgent()->SetFrameAnimating(FALSE);
  Step(0);
  EXPECT_EQ(Shown(), undimmed) << "the fade-out ends on the window without the row";
}

TEST_P(FilterStepTest, ABackBufferMadeAgainIsPaintedBeforeItIsShown) {
  frame.GetAgent()->SetFrameAnimating(TRUE);
  Step(4);
  // The window is resized: its back buffer is new and empty.
  frame.WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(130, 100));
  frame.level = 8;
  frame.MarkFilterDirty();
  const int redraws = root.redraws;
  Pump();
  EXPECT_EQ(root.redraws, redraws + 1);
  ExpectShownAsRepainted("");
  EXPECT_EQ(rendertest::Pixel(WindowOf(frame)->LastPicture(), 125, 95),
            rendertest::Pixel(WindowOf(frame)->LastPicture(), 2, 2))
      << "the grown edge holds the tree's picture";
  Step(12);
}

INSTANTIATE_TEST_SUITE_P(AlphaAndPlain, FilterStepTest, ::testing::Values(FALSE, TRUE),
                         [](const ::testing::TestParamInfo<BOOL>& info) { return info.param ? "Plain" : "Alpha"; });

TEST_F(WidgetPaintTest, InvalidatingInsideAHiddenParentMarksNothing) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe parent, child;
  Place(parent, root, SMargin(), SSize(50, 50), FALSE);
  Place(child, parent, SMargin(), SSize(10, 10));
  Pump();
  child.Invalidate();
  EXPECT_FALSE(dispatcher().HasDirtyFrames());
  EXPECT_EQ(frame->GetAgent()->GetPendingRepaint(), nullptr);
}

// A hidden widget can no longer mark itself: the window must still stop
// showing it, whether it sat in the root's picture, inside a render root
// of its own, or was such a render root.
TEST_F(WidgetPaintTest, HidingAWidgetTakesItOffTheWindow) {
  enum class Hidden { kPlainChild, kInsideAPart, kThePart };
  for (const Hidden hidden : {Hidden::kPlainChild, Hidden::kInsideAPart, Hidden::kThePart}) {
    SCOPED_TRACE(static_cast<int>(hidden));
    Probe root;
    auto frame = MakeFrame(root);
    root.onDraw = [&](SDC* dc) { FillOwnArea(root, dc, 0x2040C0u); };
    Probe part, plain, inner;
    part.SetRenderRoot(TRUE);
    Place(part, root, SMargin(10, 10, -1, -1), SSize(60, 40));
    part.onDraw = [&](SDC* dc) { FillOwnArea(part, dc, 0x30A050u); };
    Place(inner, part, SMargin(0, 0, -1, -1), SSize(20, 20));
    inner.onDraw = [&](SDC* dc) { FillOwnArea(inner, dc, 0xE0E020u); };
    Place(plain, root, SMargin(80, 10, -1, -1), SSize(20, 20));
    plain.onDraw = [&](SDC* dc) { FillOwnArea(plain, dc, 0xE0E020u); };
    Pump();
    Probe& gone = hidden == Hidden::kPlainChild ? plain : hidden == Hidden::kInsideAPart ? inner : part;
    SRect r;
    gone.GetRect(r, kSpaceWindow, TRUE);
    const int x = static_cast<int>(r.left + 5);
    const int y = static_cast<int>(r.top + 5);
    const uint32_t before = rendertest::Pixel(WindowOf(*frame)->LastPicture(), x, y);
    gone.SetVisible(FALSE);
    Pump();
    const std::vector<uint32_t> shown = PixelsOf(WindowOf(*frame)->LastPicture());
    EXPECT_NE(rendertest::Pixel(WindowOf(*frame)->LastPicture(), x, y), before);
    frame->MarkDirty();
    Pump();
    EXPECT_EQ(shown, PixelsOf(WindowOf(*frame)->LastPicture())) << "the same as a repaint of everything";
  }
}

TEST_F(WidgetPaintTest, ChildrenOutsideTheirParentAreNotPainted) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe parent, inside, touching, outside;
  Place(parent, root, SMargin(100, 100, -1, -1), SSize(50, 50));
  Place(inside, parent, SMargin(10, 10, -1, -1), SSize(10, 10));
  Place(touching, parent, SMargin(50, 0, -1, -1), SSize(10, 10));
  Place(outside, parent, SMargin(51, 60, -1, -1), SSize(10, 10));
  Pump();
  frame->MarkDirty();
  Pump();
  EXPECT_GT(inside.draws, 0);
  EXPECT_GT(touching.draws, 0);
  EXPECT_EQ(outside.draws, 0);
}

TEST_F(WidgetPaintTest, HiddenWidgetsAreNotPainted) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe hidden, child;
  Place(hidden, root, SMargin(), SSize(50, 50), FALSE);
  Place(child, hidden, SMargin(), SSize(10, 10));
  frame->MarkDirty();
  Pump();
  EXPECT_GT(root.draws, 0);
  EXPECT_EQ(hidden.draws, 0);
  EXPECT_EQ(child.draws, 0);
}

TEST_F(WidgetPaintTest, RenderOfADetachedWidgetPaintsNothing) {
  Probe w;
  EXPECT_EQ(w.Render(), nullptr);
  EXPECT_EQ(w.draws, 0);
}

TEST_F(WidgetPaintTest, PaintSnapshotPaintsAHiddenWidgetAndLeavesItHidden) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root);
  Probe hidden, child;
  hidden.onDraw = [&](SDC* dc) { FillOwnArea(hidden, dc, 0x0000FF); };  // red
  Place(hidden, root, SMargin(10, 10, -1, -1), SSize(20, 10), FALSE);
  Place(child, hidden, SMargin(), SSize(5, 5));
  std::unique_ptr<SDC> snapshot(hidden.PaintSnapshot());
  EXPECT_FALSE(hidden.GetOwnVisible());
  EXPECT_EQ(hidden.draws, 1);
  EXPECT_EQ(child.draws, 1);
  ASSERT_EQ(snapshot->GetWidth(), 40);
  EXPECT_EQ(snapshot->GetHeight(), 20);
  EXPECT_EQ(rendertest::Pixel(cairo_get_target(snapshot->GetSurface()->GetDC()), 39, 19), 0xFFFF0000u);
}

// A frame's root snapshotted (a dialog's zoom-out starts from it): the
// picture a paint of the tree would make now, whether the window's back
// buffer already holds it or not.
TEST_F(WidgetPaintTest, ASnapshotOfTheRootShowsTheTreeAsItIsNow) {
  struct Case {
    const char* name;
    std::function<void(fwtest::TestFrame&, Probe& child, COLORREF& colour)> change;
    bool painted;  // the tree is painted for the snapshot
  };
  const Case cases[] = {
      {"shown and unchanged", [](fwtest::TestFrame&, Probe&, COLORREF&) {}, false},
      {"a child recoloured, not yet repainted",
       [](fwtest::TestFrame&, Probe& child, COLORREF& colour) {
         colour = 0x00FF00;
         child.Invalidate();
       },
       true},
      {"the window resized, its back buffer made again",
       [](fwtest::TestFrame& frame, Probe&, COLORREF&) {
         frame.WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(110, 70));
       },
       true},
      {"the frame drawn as one animated picture",
       [](fwtest::TestFrame& frame, Probe&, COLORREF&) { frame.GetAgent()->SetFrameAnimating(TRUE); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(scale);
      SetUIScale(scale);
      Probe root, child;
      COLORREF colour = 0x0000FF;  // red
      auto frame = MakeFrame(root, 100, 60);
      root.onDraw = [&](SDC* dc) { FillOwnArea(root, dc, 0x804020); };
      child.onDraw = [&](SDC* dc) { FillOwnArea(child, dc, colour); };
      Place(child, root, SMargin(10, 10, -1, -1), SSize(30, 20));
      Pump();
      ASSERT_TRUE(frame->GetAgent()->HoldsCurrentPicture());
      c.change(*frame, child, colour);
      const int draws = root.draws;
      std::unique_ptr<SDC> snapshot(root.Snapshot());
      EXPECT_EQ(root.draws, draws + (c.painted ? 1 : 0));
      EXPECT_EQ(root.GetOwnVisible(), TRUE);
      // The same pixels as a paint of the tree into a picture of its own.
      std::unique_ptr<SDC> painted(root.CreateSnapshotDC());
      root.Paint(painted.get(), 0);
      ASSERT_EQ(snapshot->GetWidth(), painted->GetWidth());
      ASSERT_EQ(snapshot->GetHeight(), painted->GetHeight());
      EXPECT_EQ(PixelsOf(rendertest::Cairo(*snapshot)), PixelsOf(rendertest::Cairo(*painted)));
      EXPECT_EQ(rendertest::At(*snapshot, static_cast<int>(20 * scale), static_cast<int>(20 * scale)),
                colour == 0x0000FF ? 0xFFFF0000u : 0xFF00FF00u)
          << "the child's colour now";
    }
  }
}

TEST_F(WidgetPaintTest, ARunningTransitionPaintsOnlyTheTransition) {
  struct CountingTransition : STransition {
    int* draws;
    explicit CountingTransition(int* d) : draws(d) {}
    void Draw(SDC*, double, double) override { ++*draws; }
  };
  Probe root;
  auto frame = MakeFrame(root);
  Probe panel, child;
  Place(panel, root, SMargin(), SSize(50, 50));
  Place(child, panel, SMargin(), SSize(10, 10));
  int first = 0, second = 0;
  panel.StartAnimation(1, 300, 1, 0, new CountingTransition(&first));
  panel.StartAnimation(2, 300, 1, 0, new CountingTransition(&second));
  EXPECT_EQ(panel.GetInputDuringTransition(), FALSE);
  frame->MarkDirty();
  Pump();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(panel.draws, 0);
  EXPECT_EQ(child.draws, 0);
}

TEST_F(WidgetPaintTest, PaintPixelsLandWhereTheLayoutSaysAtScaleTwo) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe panel, button;
  panel.SetRenderRoot(TRUE);
  panel.SetClearBackground(TRUE);
  button.onDraw = [&](SDC* dc) { FillOwnArea(button, dc, 0xFF0000); };  // blue
  Place(panel, root, SMargin(100, 50, -1, -1), SSize(100, 100));
  Place(button, panel, SMargin(10, 20, -1, -1), SSize(30, 10));
  Pump();
  cairo_surface_t* shown = WindowOf(*frame)->LastPicture();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(shown), 800);
  // button: design (110, 70) .. (140, 80) -> pixels (220, 140) .. (280, 160)
  EXPECT_EQ(rendertest::Pixel(shown, 220, 140), 0xFF0000FFu);
  EXPECT_EQ(rendertest::Pixel(shown, 279, 159), 0xFF0000FFu);
  EXPECT_EQ(rendertest::Alpha(rendertest::Pixel(shown, 219, 140)), 0u);
  EXPECT_EQ(rendertest::Alpha(rendertest::Pixel(shown, 280, 159)), 0u);
}

TEST_F(WidgetPaintTest, RightToLeftPaintsMirrored) {
  SetRightToLeftForLocale(L"ar-AE");
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  Probe button;
  button.onDraw = [&](SDC* dc) { FillOwnArea(button, dc, 0x00FF00); };  // green
  Place(button, root, SMargin(10, 10, -1, -1), SSize(30, 10));
  Pump();
  cairo_surface_t* shown = WindowOf(*frame)->LastPicture();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rendertest::Pixel(shown, 389, 10), 0xFF00FF00u);
  EXPECT_EQ(rendertest::Alpha(rendertest::Pixel(shown, 15, 15)), 0u);
}

// ---- the frame and its back buffer

TEST_F(WidgetPaintTest, ScaledFrameGetsADoubleSizeBackBuffer) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300);
  auto* window = WindowOf(*frame);
  EXPECT_EQ(window->Params().width, 800);
  EXPECT_EQ(window->Params().height, 600);
  EXPECT_TRUE(window->Params().layered);
  EXPECT_EQ(frame->GetFrameSize(), SSize(800, 600));
  EXPECT_EQ(frame->GetDesignSize(), SSize(400, 300));
  EXPECT_EQ(frame->GetScaleFactor(), 2.0);
  SDC* buffer = frame->GetAgent()->GetBackBuffer();
  EXPECT_EQ(buffer->GetWidth(), 800);
  EXPECT_EQ(buffer->GetHeight(), 600);
  EXPECT_EQ(buffer->GetScale(), 2.0);
  EXPECT_FALSE(buffer->IsOpaque());
  // A WM_SIZE of the window places the root in design units.
  root.sizes.clear();
  frame->WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
  SRect r;
  root.GetRect(r, kSpaceTarget, TRUE);
  EXPECT_EQ(r, SRect(0, 0, 400, 300));
  EXPECT_EQ(root.sizes, (std::vector<std::pair<int, int>>{{400, 300}}));
}

TEST_F(WidgetPaintTest, UnscaledFrameKeepsItsPixelSize) {
  SetUIScale(2.0);
  Probe root;
  auto frame = MakeFrame(root, 400, 300, /*scaleMode=*/0, /*plain=*/TRUE);
  auto* window = WindowOf(*frame);
  EXPECT_EQ(window->Params().width, 400);
  EXPECT_FALSE(window->Params().layered);
  EXPECT_EQ(frame->GetScaleFactor(), 1.0);
  EXPECT_TRUE(frame->GetAgent()->GetBackBuffer()->IsOpaque());
  Pump();
  EXPECT_TRUE(window->LastOpaque());
}

TEST_F(WidgetPaintTest, PaintMessageRepaintsAtOnce) {
  Probe root;
  auto frame = MakeFrame(root);
  Pump();
  const int redraws = root.redraws;
  frame->WindowProc(WM_PAINT, 0, 0);
  EXPECT_EQ(root.redraws, redraws + 1);
}

TEST_F(WidgetPaintTest, ShowingTheWindowRepaintsTheTree) {
  Probe root;
  auto frame = MakeFrame(root);
  Pump();
  const int redraws = root.redraws;
  frame->ShowWindow(SW_SHOW);
  Pump();
  EXPECT_TRUE(WindowOf(*frame)->IsVisible());
  EXPECT_EQ(root.redraws, redraws + 1);
}

TEST_F(WidgetPaintTest, AWindowTheDesktopRefusesFailsTheCreation) {
  host.FailNextWindow();
  widgettest::TestFrame frame;
  EXPECT_FALSE(frame.Create(nullptr, SSize(100, 100), L"x"));
  EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
  EXPECT_EQ(frame.GetAgent()->GetBackBuffer(), nullptr);
}

TEST_F(WidgetPaintTest, AMarkMadeWhileRepaintingIsPaintedOnTheNextTurn) {
  Probe root;
  auto frame = MakeFrame(root);
  Probe w;
  Place(w, root, SMargin(), SSize(10, 10));
  Pump();
  int draws = 0;
  w.onDraw = [&](SDC*) {
    if (++draws == 1) w.Invalidate();
  };
  frame->MarkDirty();
  Pump();
  EXPECT_EQ(draws, 2);
}

}  // namespace
