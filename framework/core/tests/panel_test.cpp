/*
 * Paints panels, title bars and framed main panels into a small test frame and reads back single
 * pixels, hit-test results and window positions. A root probe fills the frame with red, so a pixel
 * tells whether a panel covered, blended with or left alone what lies below. The drag tests post
 * mouse messages and move the host's cursor to see whether the frame follows. The main panel tests
 * point the shared picture folder at real pictures or at an empty folder, and the fixture resets
 * it afterwards.
 */
#include "InputTestSupport.h"
#include "RenderTestSupport.h"
#include "WidgetTestSupport.h"
#include "framework/SImage.h"
#include "framework/SMainPanel.h"
#include "framework/SPanel.h"
#include "olvo/testing/TempFolder.h"

namespace {

using rendertest::Alpha;
using rendertest::Blue;
using rendertest::Pixel;
using rendertest::Red;
using widgettest::Place;
using widgettest::Probe;

class PanelTest : public widgettest::WidgetTest {
 protected:
  PanelTest() {
    root.onDraw = [this](SDC* dc) {
      SRect r;
      root.GetRect(r, kSpaceLocal, TRUE);
      dc->FillRoundRect(&r, 0x0000FF, 0);  // red
    };
  }
  // The folder is static and outlives the fixture, so it is reset here to keep one test's pictures
  // out of the next.
  ~PanelTest() override { SImage::SetProgramFolder(CString()); }
  // Redraws before fetching the picture, so changes made since the last call are in it.
  cairo_surface_t* Show() {
    root.Redraw();
    return WindowOf(*frame)->LastPicture();
  }

  Probe root;
  // Declared after the root it is built on, so the frame is destroyed first.
  std::unique_ptr<widgettest::TestFrame> frame = MakeFrame(root, 100, 100);
};

TEST_F(PanelTest, HalfTransparentBlueOverWhatLiesBelow) {
  SPanel panel;
  // The top byte is transparency: 0x80 lets 128/255 of the red through and leaves 127/255 for the
  // blue. Both channels end near half, within the tolerance of 2, and the opaque root keeps alpha
  // at 255.
  panel.SetBackgroundColor(0x80FF0000);
  Place(panel, root, SMargin(10, 10, -1, -1), SSize(50, 50));
  cairo_surface_t* shown = Show();
  ASSERT_NE(shown, nullptr);
  const uint32_t inside = Pixel(shown, 30, 30);
  EXPECT_EQ(Alpha(inside), 255u);
  EXPECT_NEAR(static_cast<int>(Red(inside)), 127, 2);
  EXPECT_NEAR(static_cast<int>(Blue(inside)), 128, 2);
  EXPECT_EQ(Pixel(shown, 80, 80), 0xFFFF0000u);  // outside the panel: red
}

TEST_F(PanelTest, DefaultPanelColourIsLightGrey) {
  SPanel panel;
  Place(panel, root, SMargin(0, 0, 0, 0), SSize(-1, -1));
  EXPECT_EQ(Pixel(Show(), 50, 50), 0xFFEBEBEBu);
}

// The green that is set must not show at y = 10, inside the 28-pixel bar, while y = 50 lies below
// it and keeps the root's red.
TEST_F(PanelTest, TitleBarPaintsWhiteWhateverItsColour) {
  STitleBar bar;
  bar.SetBackgroundColor(0x00FF00);
  Place(bar, root, SMargin(0, 0, 0, -1), SSize(-1, 28));
  cairo_surface_t* shown = Show();
  EXPECT_EQ(Pixel(shown, 50, 10), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(shown, 50, 50), 0xFFFF0000u);
}

TEST_F(PanelTest, TitleBarIsACaptionWhereNoChildLies) {
  STitleBar bar;
  Place(bar, root, SMargin(0, 0, 0, -1), SSize(-1, 28));
  Probe button;
  Place(button, bar, SMargin(70, 4, -1, -1), SSize(20, 20));
  // The button covers x 70 to 89 and y 4 to 23, so (80, 14) hits it. The other points lie on bare
  // bar, with (99, 27) its very last pixel.
  struct Case {
    SPoint point;  // frame client pixels
    bool caption;
  };
  // The child first: a hit marks only the widget it lands on.
  for (const Case& c : {Case{SPoint(80, 14), false}, Case{SPoint(0, 0), true}, Case{SPoint(50, 14), true},
                        Case{SPoint(99, 27), true}}) {
    SEvent event;
    event.point = c.point;
    // The window is told "client" either way; the bar remembers it is a caption.
    EXPECT_EQ(root.HitTest(event, FALSE), HTCLIENT);
    EXPECT_EQ(bar.IsCaption(), c.caption ? TRUE : FALSE) << c.point.x << "," << c.point.y;
    EXPECT_FALSE(button.IsCaption());
  }
  EXPECT_EQ(bar.GetBaseClassName(), CString(L"STitleBar"));
  SPanel panel;
  EXPECT_EQ(panel.GetClassName(), CString(L"SPanel"));
}

// A press on an empty spot of the bar drags the frame; a press on a child
// of the bar is the child's.
struct DragCase {
  const char* what;
  int x;
  // Expected shift of the window's left edge, in pixels.
  int movedBy;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the text instead of the
// raw bytes.
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.what; }

class TitleBarDragTest : public inputtest::InputTest, public ::testing::WithParamInterface<DragCase> {};

// The window starts at (100, 50), and the cursor moves 40 pixels right after the press. Pressed at
// x = 50 on the bare bar, the left edge goes from 100 to 140. Pressed at x = 365, inside the
// button's 360 to 379, it stays at 100.
TEST_P(TitleBarDragTest, PressAndMove) {
  const DragCase& c = GetParam();
  Probe root;
  auto frame = MakeFrame(root, 400, 300, 0);
  WindowOf(*frame)->Move(100, 50);
  STitleBar bar;
  Place(bar, root, SMargin(0, 0, 0, -1), SSize(-1, 28));
  Probe button;
  Place(button, bar, SMargin(360, 4, -1, -1), SSize(20, 20));
  Pump();
  EXPECT_EQ(HitTestAt(*frame, c.x, 10), HTCLIENT) << c.what;
  Press(*frame, c.x, 10);
  Pump();
  // The cursor is given in screen pixels and the message in client pixels, and both must name the
  // same point: client (90, 10) is screen (190, 60). The height is unchanged from the press, so
  // the window's top must stay at 50.
  host.SetCursorPos(SPoint(100 + c.x + 40, 60));
  dispatcher().PostMessage(Handle(*frame), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x + 40, 10));
  Pump();
  EXPECT_EQ(WindowOf(*frame)->GetWindowRect().left, 100 + c.movedBy) << c.what;
  EXPECT_EQ(WindowOf(*frame)->GetWindowRect().top, 50) << c.what;
  Release(*frame, c.x + 40, 10);
  Pump();
}

INSTANTIATE_TEST_SUITE_P(Spots, TitleBarDragTest,
                         ::testing::Values(DragCase{"empty spot of the bar", 50, 40},
                                           DragCase{"the button on the bar", 365, 0}),
                         olvotest::ParamName());

struct MainPanelCase {
  BOOL popup;
  const char* leftTop;  // the first picture of the style
};

void PrintTo(const MainPanelCase& c, std::ostream* os) {
  *os << (c.popup ? "popup" : "shadowed") << " style";
}

class MainPanelTest : public PanelTest, public ::testing::WithParamInterface<MainPanelCase> {};

TEST_P(MainPanelTest, LoadsItsEightPicturesAndFramesItsArea) {
  // Set before the panel exists, so its pictures are looked up in the right folder.
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
  SMainPanel panel;
  panel.SetPopupStyle(GetParam().popup);
  EXPECT_EQ(CString(SMainPanel::FramePicturePaths(GetParam().popup)[0]), CString::FromUtf8(GetParam().leftTop));
  // The red root would make every pixel opaque, and the alpha checks below could not tell frame
  // from empty middle.
  root.onDraw = nullptr;  // only the panel's frame
  Place(panel, root, SMargin(0, 0, 0, 0), SSize(-1, -1));
  const SFrameImageSet* set = panel.GetFrameImages();
  ASSERT_NE(set, nullptr);
  for (SImage* image : set->images) EXPECT_NE(image, nullptr);
  cairo_surface_t* shown = Show();
  // The frame's shadow darkens the edges; the middle is left to the content.
  EXPECT_GT(Alpha(Pixel(shown, 3, 50)), 0u);
  EXPECT_GT(Alpha(Pixel(shown, 50, 97)), 0u);
  EXPECT_EQ(Alpha(Pixel(shown, 50, 50)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Styles, MainPanelTest,
                         ::testing::Values(MainPanelCase{TRUE, "\\res\\Window\\Popup\\pop_up_window_left_top.png"},
                                           MainPanelCase{FALSE, "\\res\\Window\\bg\\bg_shadow_left_top.png"}),
                         olvotest::ParamName());

// With an empty folder there is nothing to load. Showing the panel must still work, and with the
// root's painting off any ink found would be the panel's.
TEST_F(PanelTest, MainPanelWithoutPicturesDrawsNothing) {
  olvotest::TempFolder empty;
  SImage::SetProgramFolder(CString::FromUtf8(empty.Path()));
  root.onDraw = nullptr;
  SMainPanel panel;
  Place(panel, root, SMargin(0, 0, 0, 0), SSize(-1, -1));
  EXPECT_EQ(rendertest::CountInk(Show(), 0, 0, 100, 100, 0), 0);
}

}  // namespace
