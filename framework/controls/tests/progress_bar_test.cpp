/*
 * Draws TarnicProgressBar into a test frame and measures it by counting equal pixels along a row.
 * The fixture writes small one-colour pictures to a temporary folder and makes it the program
 * folder, so a pixel's colour tells which picture set drew it. Other tests move the fake clock to
 * check the stall timer, which brings up a sweeping animation after five seconds without a change.
 * A bar's style is chosen before Create or changed later with SetStyle, and the two roads don't
 * load the same pictures for each style.
 */
#include <climits>
#include <string>

#include "FakeClockFrame.h"
#include "framework/SFrameImageSet.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/TarnicProgressBar.h"
#include "olvo/testing/TempFolder.h"

namespace {

using controlstest::ColorOf;

constexpr int kProgressLeft = 10;
constexpr int kProgressTop = 10;
// With the usual maximum of 100, one step of position is 3 pixels.
constexpr double kProgressWidth = 300;

// One colour per picture set, so that a probe tells which set drew.
struct SetPaint {
  const char* folder;
  const char* stem;
  const char* suffix;
  int height;
  // Blue is in the high byte and red in the low one, so 0x0000FF is red. No two sets share a
  // colour.
  COLORREF colour;
};
constexpr SetPaint kSets[] = {
    {"Common/progress", "progress", "_bg", 6, 0xB0B0B0},
    {"Common/progress", "progress", "_bar", 6, 0x404040},
    {"Common/progress", "progress", "_bar_red", 6, 0x0000FF},
    {"Home/_progress", "home_progress", "_bg_white", 6, 0xE0E0E0},
    {"Home/_progress", "home_progress", "_bar_white", 6, 0xF02020},
    {"Home/_progress", "home_progress", "_bg", 8, 0x808080},
    {"Home/_progress", "home_progress", "_bar", 8, 0x00A000},
    {"Common/graph", "graph", "_bg", 6, 0xC0C0C0},
    {"Common/graph", "graph", "_bar_blue", 6, 0xFF0000},
    {"Common/graph", "graph", "_bar_orange", 6, 0x0080FF},
    {"Common/graph", "graph", "_bar_red", 6, 0x0000C0},
};
// These repeat entries of kSets and must change together with them.
constexpr COLORREF kWhiteBar = 0xF02020;
constexpr COLORREF kWhiteTrack = 0xE0E0E0;
constexpr COLORREF kStyle3Bar = 0x00A000;
constexpr COLORREF kRedBar = 0x0000FF;

// Swaps red and blue and adds full opacity: 0xF02020 becomes 0xFF2020F0.
uint32_t Argb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class ProgressBarTest : public controlstest::ControlTest {
 protected:
  ProgressBarTest() {
    for (const SetPaint& s : kSets) {
      for (const char* slice : {"_left", "_middle", "_right"}) {
        // The slice goes between stem and suffix, as in
        // res/Home/_progress/home_progress_middle_bar_white.png.
        const std::string path =
            m_folder + "/res/" + s.folder + "/" + s.stem + slice + s.suffix + ".png";
        rendertest::WritePng(path, std::string(slice) == "_middle" ? 1 : 4, s.height, Argb(s.colour));
      }
    }
    // Must come before a test creates a bar, since the bar looks for its pictures under this
    // folder.
    SImage::SetProgramFolder(CString::FromUtf8(m_folder.c_str()));
    frame = MakeFrame(root, 400, 60);
  }
  void Create(TarnicProgressBar& bar, int style) {
    // Set before Create, which picks the pictures and the sweep child by style.
    bar.style = style;
    const SMargin m(kProgressLeft, kProgressTop, -1, -1);
    // Ten high is more than the pictures' 6 or 8, so the rows beneath them show the backdrop.
    const SSize s(kProgressWidth, 10);
    ASSERT_TRUE(bar.Create(&root, &m, &s));
  }
  // How many pixels of row y of the bar, from x on, show `colour`.
  int Run(COLORREF colour, int y = 2, int x = 0) {
    // Draws afresh on each call, so changes made just before are seen.
    cairo_surface_t* shown = Show(root, *frame);
    // Counting stops at the first pixel of another colour, so 0 means the colour is absent at x,
    // not in the whole row. The limit of 380 keeps the probe inside the 400 wide frame and is the
    // result for an undrawn row.
    int n = 0;
    while (x + n < 380 && ColorOf(rendertest::Pixel(shown, kProgressLeft + x + n, kProgressTop + y)) == colour) ++n;
    return n;
  }
  BOOL SweepShown(TarnicProgressBar& bar) {
    // Both are needed: a visible child that stands still is not a running sweep.
    return bar.GetLoadingAnimation().GetOwnVisible() && bar.GetLoadingAnimation().IsAnimating() ? TRUE : FALSE;
  }
  BOOL StallTimerArmed() { return WindowOf(*frame)->Timers().count(TarnicProgressBar::kStallTimer) != 0; }

  SColorWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;

 private:
  // Declared before m_folder, which is initialised from it.
  olvotest::TempFolder m_temp;
  const std::string m_folder = m_temp.Path();
};

// ---- the length

struct LengthFunctionCase {
  double width;
  int position;
  int maximum;
  int length;
};

TEST(ProgressBarLength, IsZeroWhereThereIsNothingToFill) {
  // 300 * 50 / 100 gives 150, and 300 * INT_MAX is capped at INT_MAX. Position -5 with maximum -1
  // would divide to a positive 1500, yet has to give 0.
  const LengthFunctionCase cases[] = {
      {300, 1, 100, 3},    {300, 50, 100, 150}, {300, 100, 100, 300}, {300, 0, 0, 0},
      {300, 50, 0, 0},     {300, -5, 0, 0},     {300, 50, -1, 0},     {300, -5, -1, 0},
      {300, -5, 100, 0},   {300, INT_MAX, 1, INT_MAX},                {0, 50, 100, 0},
  };
  for (const LengthFunctionCase& c : cases) {
    EXPECT_EQ(TarnicProgressBar::BarLength(c.width, c.position, c.maximum), c.length)
        << c.width << " x " << c.position << " / " << c.maximum;
  }
}

struct BarCase {
  const char* what;
  // Style 4 gets its bar pictures through SetStyle and not through Create, so its case starts in
  // style 2 and switches.
  int createStyle;
  int setStyle;  // -1: none
  int maximum;
  int position;
  bool direct;  // the members set directly instead of SetPos
  int pixels;
  COLORREF colour;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.what; }

class ProgressBarDrawTest : public ProgressBarTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ProgressBarDrawTest, BarLengthInPixels) {
  const BarCase& c = GetParam();
  TarnicProgressBar bar;
  Create(bar, c.createStyle);
  if (c.setStyle >= 0) bar.SetStyle(c.setStyle);
  // Has to precede SetPos, which clamps against it.
  bar.maximum = c.maximum;
  if (c.direct) {
    // Skips the clamp: with maximum 0, SetPos(50) would store 0 and draw nothing, while a position
    // of 50 left in place draws the smallest bar.
    bar.position = c.position;
  } else {
    bar.SetPos(c.position);
  }
  EXPECT_EQ(Run(c.colour), c.pixels) << c.what;
}

// Position 1 of 100 comes to 3 pixels, which is raised to the smallest bar, 12 in style 2 and 16
// in style 3. Position 150 is clamped to 100 and fills all 300. The tests are named by index
// because the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ProgressBarDrawTest,
    ::testing::Values(BarCase{"1 of 100 shows the smallest bar", 2, -1, 100, 1, false, 12, kWhiteBar},
                      BarCase{"50 of 100 in style 2", 2, -1, 100, 50, false, 150, kWhiteBar},
                      BarCase{"50 of 100 in style 4 is 2 longer", 2, 4, 100, 50, false, 152, 0xFF0000},
                      BarCase{"150 clamps to the maximum: full", 2, -1, 100, 150, false, 300, kWhiteBar},
                      BarCase{"0 shows no bar", 2, -1, 100, 0, false, 0, kWhiteBar},
                      BarCase{"a negative position shows no bar", 2, -1, 100, -5, false, 0, kWhiteBar},
                      BarCase{"maximum 0 stores 0", 2, -1, 0, 50, false, 0, kWhiteBar},
                      BarCase{"maximum 0 set directly: the smallest bar only", 2, -1, 0, 50, true, 12, kWhiteBar},
                      BarCase{"negative maximum and position: no bar", 2, -1, -1, -5, false, 0, kWhiteBar},
                      BarCase{"style 3 bar is 8 high and 16 at least", 3, -1, 100, 1, false, 16, kStyle3Bar}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ProgressBarTest, SetPosClampsAndReturnsThePreviousPosition) {
  TarnicProgressBar bar;
  Create(bar, 2);
  EXPECT_EQ(bar.SetPos(30), 0);
  EXPECT_EQ(bar.SetPos(150), 30);
  EXPECT_EQ(bar.position, 100);
  EXPECT_EQ(bar.SetPos(-7), 100);
  // Just the upper end is clamped. A negative position is stored as given and shows no bar.
  EXPECT_EQ(bar.position, -7);
}

TEST_F(ProgressBarTest, TrackFillsTheWidthAtTheTrackHeight) {
  TarnicProgressBar bar;
  Create(bar, 2);
  // Row 5 is the last row of the 6 high track.
  EXPECT_EQ(Run(kWhiteTrack, 5), 300);
  EXPECT_EQ(Run(0xFFFFFF, 6), 380);  // 6 high: the row below is the backdrop
}

// ---- the stall timer and the sweep

TEST_F(ProgressBarTest, SweepShowsFiveSecondsAfterTheLastChangeInStyle3) {
  TarnicProgressBar bar;
  Create(bar, 3);
  ASSERT_TRUE(bar.HasLoadingAnimation());
  EXPECT_FALSE(SweepShown(bar));
  bar.SetPos(10);
  // One millisecond short of the five seconds, so the next step lands exactly on the limit.
  RunFor(4999);
  EXPECT_FALSE(SweepShown(bar));
  RunFor(1);
  EXPECT_TRUE(SweepShown(bar));
  EXPECT_FALSE(StallTimerArmed());  // stopped once the sweep shows
  bar.SetPos(11);
  // A new position hides the sweep and arms the timer again.
  EXPECT_FALSE(SweepShown(bar));
  EXPECT_TRUE(StallTimerArmed());
}

TEST_F(ProgressBarTest, SamePositionRepaintsWithoutRestartingTheStallTimer) {
  TarnicProgressBar bar;
  Create(bar, 3);
  bar.SetPos(10);
  RunFor(3000);
  const int presents = WindowOf(*frame)->PresentCount();
  bar.SetPos(10);
  Pump();
  EXPECT_GT(WindowOf(*frame)->PresentCount(), presents);
  // 3000 and 2000 add up to the five seconds since the first SetPos. Had the repeated one
  // restarted the timer, the sweep would be due 3000 later.
  RunFor(2000);
  EXPECT_TRUE(SweepShown(bar));
}

TEST_F(ProgressBarTest, Style2NeverShowsTheSweepAndKeepsItsTimer) {
  TarnicProgressBar bar;
  Create(bar, 2);
  bar.SetPos(10);
  // Several periods in a row show that the timer goes on firing in style 2, where no sweep comes
  // up to stop it.
  for (int i = 0; i < 4; ++i) {
    RunFor(5000);
    EXPECT_FALSE(SweepShown(bar));
    EXPECT_TRUE(StallTimerArmed());
  }
}

TEST_F(ProgressBarTest, GraphStylesHaveASweepOnlyWhenSwitchedTo) {
  TarnicProgressBar created;
  Create(created, 4);
  // Create makes no sweep child for style 4, so the stall below has nothing to show.
  EXPECT_FALSE(created.HasLoadingAnimation());
  EXPECT_EQ(created.GetChildren().size(), 0u);
  created.SetPos(10);
  RunFor(5000);
  EXPECT_FALSE(SweepShown(created));

  TarnicProgressBar switched;
  Create(switched, 2);
  // The child made by Create in style 2 survives the switch, so the sweep can appear in style 4.
  switched.SetStyle(4);
  switched.SetPos(10);
  RunFor(5000);
  EXPECT_TRUE(SweepShown(switched));
}

TEST_F(ProgressBarTest, SweepChildCoversTheBar) {
  TarnicProgressBar bar;
  Create(bar, 3);
  SLoadingAnimationControl& sweep = bar.GetLoadingAnimation();
  EXPECT_EQ(sweep.GetName(), CString(L"Loading Progress Bar"));
  EXPECT_EQ(sweep.GetKind(), 3);
  SRect r;
  sweep.GetRect(r, kSpaceLocal, TRUE);
  // The sweep takes the control's full height of 10, not the track's 6 or 8.
  EXPECT_EQ(r, SRect(0, 0, kProgressWidth, 10));
}

// ---- styles and pictures

TEST_F(ProgressBarTest, SetStyle2OnAStyle3BarShowsTheWhitePictures) {
  TarnicProgressBar bar;
  Create(bar, 3);
  bar.SetPos(50);
  // Row 7 exists just in the 8 high pictures of style 3, so it tells the two styles apart.
  ASSERT_EQ(Run(kStyle3Bar, 7), 150);
  bar.SetStyle(2);
  EXPECT_EQ(Run(kWhiteBar, 2), 150);
  EXPECT_EQ(Run(kWhiteTrack, 2, 150), 150);  // the rest is the white track
  EXPECT_EQ(Run(0xFFFFFF, 7), 380);  // the style-2 track is 6 high
}

TEST_F(ProgressBarTest, OpenCombinationsLoadNoPictures) {
  TarnicProgressBar switched;
  Create(switched, 2);
  switched.SetStyle(3);
  // Switching from 2 to 3 also lets go of the style 2 pictures instead of leaving them in use.
  EXPECT_EQ(switched.GetBackgroundPictures(), nullptr);
  EXPECT_EQ(switched.GetBarPictures(), nullptr);
  for (int style : {4, 5, 6}) {
    TarnicProgressBar created;
    Create(created, style);
    EXPECT_EQ(created.GetBarPictures(), nullptr) << "style " << style;
  }
}

TEST_F(ProgressBarTest, NoPictureStylesDrawNothing) {
  for (int style : {1, 7, 9}) {
    TarnicProgressBar bar;
    Create(bar, style);
    bar.SetPos(50);
    // The backdrop runs through the whole probe, so neither track nor bar was drawn.
    EXPECT_EQ(Run(0xFFFFFF, 2), 380) << "style " << style;
  }
}

TEST_F(ProgressBarTest, SwitchingBetweenRedAndWhiteAThousandTimes) {
  TarnicProgressBar bar;
  Create(bar, 2);
  bar.SetPos(50);
  // The loop ends on style 2, so a set left over from style 8 would make the white run 0. The
  // position of 50 outlasts the switches.
  for (int i = 0; i < 1000; ++i) {
    bar.SetStyle(8);
    bar.SetStyle(2);
  }
  EXPECT_EQ(Run(kWhiteBar), 150);
  bar.SetStyle(8);
  EXPECT_EQ(Run(kRedBar), 150);
}

// The build paints every picture the style table names, letter case and all.
TEST_F(ProgressBarTest, EveryStyleFindsItsPaintedPictures) {
  // Replaces the fixture's folder with the built resources before the first bar is created.
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  for (int style : {0, 2, 3, 4, 5, 6, 8}) {
    TarnicProgressBar bar;
    // Styles 4, 5 and 6 load their bar pictures on a switch, so those bars start in style 2.
    const bool atCreate = style != 4 && style != 5 && style != 6;
    Create(bar, atCreate ? style : 2);
    if (!atCreate) bar.SetStyle(style);
    for (const SFrameImageSet* set : {bar.GetBackgroundPictures(), bar.GetBarPictures()}) {
      // Stops the test on a null set, which the next line would dereference.
      ASSERT_NE(set, nullptr) << "style " << style;
      for (int i = 0; i < 3; ++i) EXPECT_NE(set->images[i], nullptr) << "style " << style << " slice " << i;
    }
  }
}

TEST_F(ProgressBarTest, CreateWithoutParentFails) {
  TarnicProgressBar bar;
  const SMargin m(0, 0, -1, -1);
  const SSize s(kProgressWidth, 10);
  EXPECT_FALSE(bar.Create(nullptr, &m, &s));
  // A failed Create leaves no pictures loaded.
  EXPECT_EQ(bar.GetBarPictures(), nullptr);
  EXPECT_EQ(bar.GetClassName(), CString(L"TarnicProgressBar"));
}

}  // namespace
