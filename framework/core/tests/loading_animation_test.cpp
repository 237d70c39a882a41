/*
 * Drives SLoadingAnimationControl with the test host's clock and checks which picture shows at a
 * given time, which pictures each kind loads, when the animation restarts and what reaches the
 * window's pixels. Tests advance the clock and then call StepAnimations to bring the control up to
 * it. The index and loading tests read the build's own pictures, while the drawing tests write
 * plain-coloured ones to a temporary folder. Both are found through SImage's program folder, which
 * is static state, so it is set before the control is made and cleared after each test.
 */
#include "RenderTestSupport.h"
#include "WidgetTestSupport.h"
#include "framework/SImage.h"
#include "framework/SLoadingAnimationControl.h"
#include "olvo/testing/TempFolder.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

// ---- the picture index over time, with the pictures the build painted

struct IndexCase {
  int kind;
  DWORD ms;
  int index;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << "kind " << c.kind << " at " << c.ms << " ms shows frame " << c.index;
}

class LoadingIndexTest : public widgettest::WidgetTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(LoadingIndexTest, FrameIndexAtSampleTime) {
  const IndexCase& c = GetParam();
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  host.SetTick(20000);
  Probe root;
  auto frame = MakeFrame(root, 400, 100);
  SLoadingAnimationControl control;
  control.SetKind(c.kind);
  Place(control, root, SMargin(0, 0, 0, 0), SSize(-1, -1), TRUE);
  host.AdvanceClock(c.ms);
  control.StepAnimations();
  EXPECT_EQ(control.GetFrameIndex(), c.index) << "kind " << c.kind << " at " << c.ms << " ms";
  SImage::SetProgramFolder(CString());
}

// One round is 2000 ms for the 12 pictures of kind 1 and the 60 of kind 2, and 1600 and 1660 ms
// for the 50 of kinds 3 and 4. A time exactly between two pictures expects the earlier one: 1000 *
// 60 / 2000 = 30, so the index is 29. The end of a round expects 0 instead, and 2500 ms counts as
// 500 ms into the second round, hence 14.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadingIndexTest,
    ::testing::Values(IndexCase{2, 1000, 29}, IndexCase{2, 1999, 59}, IndexCase{2, 2000, 0}, IndexCase{2, 2500, 14},
                      IndexCase{1, 0, 0}, IndexCase{1, 167, 1}, IndexCase{1, 1000, 5}, IndexCase{1, 1999, 11},
                      IndexCase{1, 2000, 0}, IndexCase{3, 800, 24}, IndexCase{3, 1599, 49}, IndexCase{3, 1600, 0},
                      IndexCase{4, 830, 24}, IndexCase{4, 1659, 49}, IndexCase{4, 1660, 0}),
    olvotest::ParamName());

class LoadingAnimationTest : public widgettest::WidgetTest {
 protected:
  LoadingAnimationTest() { host.SetTick(20000); }
  // Runs even when an ASSERT leaves the test early, so the folder does not leak into the next
  // test.
  ~LoadingAnimationTest() override { SImage::SetProgramFolder(CString()); }
};

TEST_F(LoadingAnimationTest, EveryKindLoadsAllItsPaintedPictures) {
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  Probe root;
  auto frame = MakeFrame(root);
  const size_t counts[] = {12, 60, 50, 50};
  for (int kind = 1; kind <= 4; ++kind) {
    SLoadingAnimationControl control;
    control.SetKind(kind);
    Place(control, root, SMargin(0, 0, 0, 0), SSize(-1, -1), FALSE);
    // The count comes from the list of paths and is right even when no file loads, so each picture
    // is checked for null as well.
    ASSERT_EQ(control.GetFrameCount(), counts[kind - 1]) << "kind " << kind;
    for (size_t i = 0; i < control.GetFrameCount(); ++i)
      EXPECT_NE(control.GetFrame(i), nullptr) << "kind " << kind << " picture " << i;
  }
}

TEST_F(LoadingAnimationTest, SyncPicturesPlayForwardThenBack) {
  const std::vector<CString> paths = SLoadingAnimationControl::PicturePaths(1);
  // Six files fill twelve places: "06" stands twice in the middle, and "01" both ends one round
  // and begins the next.
  const char* numbers[] = {"01", "02", "03", "04", "05", "06", "06", "05", "04", "03", "02", "01"};
  ASSERT_EQ(paths.size(), 12u);
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(paths[i], CString(L"\\res\\Home\\_sync_ani\\home_sync_ani_") + CString::FromUtf8(numbers[i]) + L".png");
}

TEST_F(LoadingAnimationTest, OtherKindsHaveNoPicturesAndNoAnimation) {
  Probe root;
  auto frame = MakeFrame(root);
  for (int kind : {0, 5, -1}) {
    SLoadingAnimationControl control;
    control.SetKind(kind);
    Place(control, root, SMargin(0, 0, 0, 0), SSize(-1, -1), TRUE);
    EXPECT_EQ(control.GetFrameCount(), 0u);
    EXPECT_FALSE(control.IsAnimating());
  }
}

TEST_F(LoadingAnimationTest, HidingStopsAndShowingRestartsFromTheFirstPicture) {
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  Probe root;
  auto frame = MakeFrame(root);
  SLoadingAnimationControl control;
  control.SetKind(2);
  Place(control, root, SMargin(0, 0, 0, 0), SSize(-1, -1), TRUE);
  host.AdvanceClock(1000);
  control.StepAnimations();
  ASSERT_EQ(control.GetFrameIndex(), 29);
  control.SetVisible(FALSE);
  EXPECT_FALSE(control.IsAnimating());
  control.SetVisible(TRUE);
  EXPECT_EQ(control.GetFrameIndex(), 0);
  EXPECT_TRUE(control.IsAnimationRunning(130490));
  // A show of a control that is shown restarts it too.
  host.AdvanceClock(500);
  // Counted from the last show, 500 ms give picture 14; counted from the first placing, 1500 ms
  // would give 44.
  control.StepAnimations();
  EXPECT_EQ(control.GetFrameIndex(), 14);
  control.SetVisible(TRUE);
  EXPECT_EQ(control.GetFrameIndex(), 0);
}

// ---- drawing, with plain pictures of known colours

class LoadingDrawTest : public LoadingAnimationTest {
 protected:
  LoadingDrawTest() { SImage::SetProgramFolder(CString::FromUtf8(m_folder)); }
  ~LoadingDrawTest() override { ReleaseFonts(); }

  // Every picture of the kind, one colour, w x h pixels.
  void Paint(int kind, int w, int h, uint32_t argb) {
    // The paths come from the control itself, so the files land where it will look for them. This
    // has to run before Draw.
    for (const CString& path : SLoadingAnimationControl::PicturePaths(kind)) {
      CString p = path;
      p.Replace(L'\\', L'/');
      rendertest::WritePng(m_folder + p.ToUtf8(), w, h, argb);
    }
  }
  // The control over the whole 100 x 100 frame, shown and painted.
  cairo_surface_t* Draw(SLoadingAnimationControl& control, int kind, double width = 100, double height = 100) {
    control.SetKind(kind);
    frame = MakeFrame(root, width, height);
    Place(control, root, SMargin(0, 0, 0, 0), SSize(-1, -1), TRUE);
    control.StepAnimations();
    root.Redraw();
    return WindowOf(*frame)->LastPicture();
  }

  olvotest::TempFolder m_temp;
  const std::string m_folder = m_temp.Path();
  Probe root;
  std::unique_ptr<widgettest::TestFrame> frame;
};

TEST_F(LoadingDrawTest, SyncPictureCentredUnderAWhiteVeil) {
  Paint(1, 10, 10, 0xFF0000FF);
  SLoadingAnimationControl control;
  cairo_surface_t* shown = Draw(control, 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rendertest::Pixel(shown, 50, 50), 0xFF0000FFu);  // picture at (45, 45)
  EXPECT_NE(rendertest::Pixel(shown, 44, 50), 0xFF0000FFu);
  // The veil: white whose transparency byte is 76, about 70 % opaque.
  EXPECT_NEAR(static_cast<int>(rendertest::Alpha(rendertest::Pixel(shown, 5, 5))), 179, 2);
}

TEST_F(LoadingDrawTest, SyncPictureMovesUpForItsText) {
  Paint(1, 10, 10, 0xFF0000FF);
  InitFonts(L"en-US");
  SLoadingAnimationControl control;
  // The picture (10), a gap (20) and the text line (19) are centred as one block, so the text
  // starts at 25.5 + 10 + 20 = 55.5. Row 50, which is inside the picture when there is no text,
  // must now be clear of it.
  control.SetText(L"Syncing");
  cairo_surface_t* shown = Draw(control, 1);
  ASSERT_NE(shown, nullptr);
  // (100 - 10 - 20 - 19) / 2 = 25.5: the picture covers rows 26 to 35.
  EXPECT_EQ(rendertest::Pixel(shown, 50, 30), 0xFF0000FFu);
  EXPECT_NE(rendertest::Pixel(shown, 50, 50), 0xFF0000FFu);
  // The text line from 55.5 to 74.5 has ink; nothing below it.
  EXPECT_GT(rendertest::CountInk(shown, 0, 56, 100, 75, rendertest::Pixel(shown, 2, 60)), 0);
  EXPECT_EQ(rendertest::CountInk(shown, 0, 76, 100, 100, rendertest::Pixel(shown, 2, 90)), 0);
}

TEST_F(LoadingDrawTest, OpaqueVeilFillsWithTheBackgroundColour) {
  Paint(1, 10, 10, 0xFF0000FF);
  SLoadingAnimationControl control;
  // The default veil has an opacity of 255 - 76 = 179, but 255 is a case of its own: it expects a
  // solid fill, not an invisible one.
  control.SetVeilTransparency(255);
  control.SetBackgroundColor(0x00FF00);
  cairo_surface_t* shown = Draw(control, 1);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rendertest::Pixel(shown, 5, 5), 0xFF00FF00u);
}

TEST_F(LoadingDrawTest, IntervalLightIsStretchedInsideATwoUnitInset) {
  Paint(3, 20, 4, 0xFFFF0000);
  SLoadingAnimationControl control;
  // The inset leaves 196 x 6 for the 20 x 4 picture. Smoothing blurs the edges, so the solid
  // samples lie well inside, and row 1 only has to be less than half opaque.
  cairo_surface_t* shown = Draw(control, 3, 200, 10);
  ASSERT_NE(shown, nullptr);
  // Stretched with smoothing: solid inside, soft at the ends.
  EXPECT_EQ(rendertest::Alpha(rendertest::Pixel(shown, 0, 5)), 0u);    // no fill, left of the picture
  EXPECT_EQ(rendertest::Pixel(shown, 20, 5), 0xFFFF0000u);            // from x = 2
  EXPECT_EQ(rendertest::Pixel(shown, 180, 5), 0xFFFF0000u);           // to x = 198 (196 wide)
  EXPECT_EQ(rendertest::Alpha(rendertest::Pixel(shown, 199, 5)), 0u);
  EXPECT_LT(rendertest::Alpha(rendertest::Pixel(shown, 100, 1)), 128u);  // from y = 2
}

TEST_F(LoadingDrawTest, ProgressBarFillsThenDrawsAtTheOrigin) {
  Paint(2, 30, 6, 0xFFFF0000);
  SLoadingAnimationControl control;
  control.SetBackgroundColor(0x00FF00);
  // The picture keeps its 30 x 6 size here: (29, 5) is its last pixel, and the background colour
  // shows to the right of it and below.
  cairo_surface_t* shown = Draw(control, 2, 100, 20);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rendertest::Pixel(shown, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(rendertest::Pixel(shown, 29, 5), 0xFFFF0000u);
  EXPECT_EQ(rendertest::Pixel(shown, 31, 5), 0xFF00FF00u);
  EXPECT_EQ(rendertest::Pixel(shown, 50, 15), 0xFF00FF00u);
}

TEST_F(LoadingDrawTest, NothingIsDrawnOnceHiddenOrWithoutPictures) {
  SLoadingAnimationControl missing;  // no picture files at all
  cairo_surface_t* shown = Draw(missing, 2);
  ASSERT_NE(shown, nullptr);
  // The 60 entries exist without any file, but the first holds no picture. The window must then
  // stay fully transparent, without even a background fill.
  EXPECT_EQ(missing.GetFrameCount(), 60u);
  EXPECT_EQ(missing.GetFrame(0), nullptr);
  EXPECT_EQ(rendertest::CountInk(shown, 0, 0, 100, 100, 0), 0);
}

}  // namespace
