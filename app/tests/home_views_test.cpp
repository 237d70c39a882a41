// The home views in a frame of the main window's size, with the program's
// own pictures (cable 120 x 36, tile 10 x 36, case, earbuds and warning
// 220 x 130): where their formulas put the pieces, the sync animation, the
// failure pages and the mirrored cable.
#include <string>
#include <vector>

#include "HomeTestSupport.h"
#include "app/HomeViews.h"
#include "olvo/testing/TempFolder.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

// Builds the connecting, failure and welcome views under a 918 x 718 root window and compares
// where their pieces land, which text or page they show and which pictures they hold with values
// worked out from the layout formulas. The fixture chooses the locale and puts the animation
// scheduler on the fake clock before a test makes its view. Place then creates the view under the
// fixture's root, and RunFor moves the clock through delays and fades. Views made in a test body
// are destroyed before the fixture's frame and root.
constexpr double kFrameWidth = 918;
constexpr double kFrameHeight = 718;
constexpr double kViewHeight = kFrameHeight - 52;  // the home views start 52 below the main view's top

class HomeViewsTest : public hometest::HomeTest {
 protected:
  // The slide views' fades run on the fake clock, as the program's loop runs them.
  // The texts are the English ones, as the program loads them at its start: a
  // process's locale holds no texts until one is chosen.
  HomeViewsTest() {
    AfxGetLocale()->SetLocale(L"en-US");
    SAnimationScheduler::SetLoopRunning(true);
    // Frame steps are measured from the fake clock's present time, so a later RunFor counts from
    // here.
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
  // The locale is shared by the whole process, so the one chosen by the Arabic test must not reach
  // the next test.
  ~HomeViewsTest() override { AfxGetLocale()->SetLocale(L"en-US"); }
  void MakeRoot(double width = kFrameWidth, double height = kFrameHeight) { frame = MakeFrame(root, width, height); }
  // As the main view places its home views: from 52 below its top.
  template <class V>
  void Place(V& view, const wchar_t* name, BOOL visible = FALSE) {
    // A test that wants another frame size calls MakeRoot first. Further views placed by the same
    // test share the one root.
    if (!frame) MakeRoot();
    const SMargin m(0, 52, 0, 0);
    // With a 0 x 0 size and these margins the view fills the rest of its parent: 918 x 666 in the
    // default frame.
    const SSize s(0, 0);
    ASSERT_TRUE(view.Create(&root, name, &m, &s, visible));
  }
  // A picture of the build's "res" folder as the views load it.
  static std::unique_ptr<SImage> Fresh(const wchar_t* relative) {
    // Loaded apart from the views' own copies, so it stays unmirrored and can serve as the
    // reference. The caller owns it.
    return std::unique_ptr<SImage>(SImage::LoadFromFile(SImage::ResolvePath(CString(relative), 0)));
  }
  // The picture is `fresh` mirrored left to right.
  static void ExpectMirrored(const SImage* picture, const SImage* fresh) {
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(fresh, nullptr);
    const int w = fresh->GetWidth();
    // Samples two rows at both edges, near the left edge and at the middle. For the 120 wide
    // cable, columns 0, 5, 60 and 119 must equal columns 119, 114, 59 and 0 of the fresh picture.
    for (int y : {10, 18}) {
      for (int x : {0, 5, w / 2, w - 1}) {
        EXPECT_EQ(rendertest::Pixel(*picture->GetSurface(), x, y), rendertest::Pixel(*fresh->GetSurface(), w - 1 - x, y))
            << x << "," << y;
      }
    }
  }
  // Reads the place from the margin, which is relative to the parent, so the view's own offset of
  // 52 does not enter into it.
  double Top(SWindowBase& w) { return w.GetMargin().top; }

  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
};

// ---- the connecting view

TEST(ConnectingFrameTest, FrameIndexStaysBelowSix) {
  struct Case {
    double value;
    int frame;
  };
  // Truncating value * 6 would give 3 for 0.5 and 6 for 1.0, one past the last frame. The table
  // holds these to 2 and 5.
  for (const Case& c : {Case{0.0, 0}, Case{0.1, 0}, Case{0.17, 1}, Case{0.5, 2}, Case{0.99, 5}, Case{1.0, 5}}) {
    EXPECT_EQ(SConnectingControl::FrameIndex(c.value), c.frame) << "value " << c.value;
  }
}

TEST_F(HomeViewsTest, ConnectingViewPlacesItsPiecesByTheCableAndCaseHeights) {
  SConnectingView view;
  Place(view, L"Connecting View");
  // The cable's bottom overlaps the case's top by 10: (666 - 130) / 2 = 268 is the case's top, and
  // 268 - 36 + 10 = 242 the cable's.
  EXPECT_EQ(Top(view.GetCable()), (kViewHeight - 130) / 2 - 36 + 10);
  EXPECT_EQ(view.GetCable().length, 435);
  EXPECT_EQ(view.GetCable().GetSize().height, 36);
  EXPECT_EQ(view.GetCase().GetSize().width, 220);
  // The half is cut to a whole number before the 8 is added: 702 / 2 = 351, so the animation
  // starts at 359 and the label at 383.
  const int y = static_cast<int>((kViewHeight + 36) / 2) + 8;
  EXPECT_EQ(Top(view.GetControl()), y);
  EXPECT_EQ(Top(view.GetLabel()), y + 24);
  EXPECT_EQ(view.GetLabel().GetMargin().left, 240);
  EXPECT_EQ(view.GetLabel().GetMargin().right, 240);
}

TEST_F(HomeViewsTest, LabelIsEighteenPixelsALineAtMostFive) {
  // The view's width leaves width - 480 for the text.
  struct Case {
    const char* name;
    double viewWidth;
    BOOL oneSide;
    const wchar_t* key;
    double height;
  };
  // The expected heights are multiples of 18: one line, three lines, then the limit of five, 90.
  // The last two rows leave 480 - 480 = 0 and 300 - 480 = -180 for the text, and both must still
  // end at the limit.
  const Case cases[] = {
      {"connecting, wide", kFrameWidth, FALSE, L"MSG_Tovanta_ConnectingDevice", 18},
      {"one side, three lines", 480 + 250, TRUE, L"MSG_ConnectingOneSide", 54},
      {"one side, width 0 (a word a line, counted as five)", 480, TRUE, L"MSG_ConnectingOneSide", 90},
      {"one side before layout, negative width", 300, TRUE, L"MSG_ConnectingOneSide", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text's width follows from the frame's, so a row needs a root of its own instead of the
    // fixture's.
    SWindowBase top;
    auto f = MakeFrame(top, c.viewWidth, kFrameHeight);
    SConnectingView view;
    const SMargin m(0, 52, 0, 0);
    const SSize s(0, 0);
    ASSERT_TRUE(view.Create(&top, L"Connecting View", &m, &s, FALSE));
    view.SetOneSide(c.oneSide);
    EXPECT_EQ(view.GetLabel().GetSize().height, c.height);
    const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
    // The one-side text is a format that takes a number and the product name twice; the connecting
    // text is used as it stands.
    const CString expected = c.oneSide ? AfxGetStrResFormat(c.key, 2, product, product) : AfxGetStrRes(c.key);
    EXPECT_STREQ(view.GetLabel().GetText().GetString(), expected.GetString());
  }
}

// The longer one-side text comes first, so the height has to shrink back to one line along with
// the text.
TEST_F(HomeViewsTest, StatusTwoThenOneSwitchesTheTextBack) {
  SConnectingView view;
  Place(view, L"Connecting View");
  view.SetOneSide(TRUE);
  EXPECT_NE(view.GetLabel().GetText().Find(AfxGetNameRes(L"MNU_OlvoNuvik")), -1);
  view.SetOneSide(FALSE);
  EXPECT_STREQ(view.GetLabel().GetText().GetString(), AfxGetStrRes(L"MSG_Tovanta_ConnectingDevice").GetString());
  EXPECT_EQ(view.GetLabel().GetSize().height, 18);
}

TEST_F(HomeViewsTest, SyncFramesRunOnlyWhileTheViewIsShown) {
  SConnectingView view;
  Place(view, L"Connecting View");
  SConnectingControl& control = view.GetControl();
  EXPECT_EQ(control.CurrentFrame(), nullptr) << "nothing before the view is shown";
  view.SetVisible(TRUE);
  // Runs past the delay and the whole fade, with 100 ms to spare, so the view is fully shown when
  // the frame is checked.
  RunFor(SSlideView::kDelayMs + SSlideView::kFadeMs + 100);
  ASSERT_NE(control.CurrentFrame(), nullptr) << "the animation runs once the view is visible";
  EXPECT_EQ(control.mode, SConnectingControl::kSyncMode);
  RunFor(700);
  EXPECT_GE(control.GetFrameIndex(), 1);
  view.SetVisible(FALSE);
  RunFor(SSlideView::kFadeMs + 100);
  EXPECT_FALSE(view.GetVisible());
  EXPECT_EQ(control.CurrentFrame(), nullptr) << "no frame drawn while hidden";
  // Drawing again must not bring a frame back while the view is hidden.
  view.Redraw();
  EXPECT_EQ(control.CurrentFrame(), nullptr);
}

// ---- the failure view

TEST_F(HomeViewsTest, FailViewPagesBeginBelowTheCase) {
  SDeviceFailView view;
  Place(view, L"Fail View");
  // The case's top is cut to a whole number first: 268, then 268 + 130 + 6 = 404 for both pages.
  const int y0 = static_cast<int>((kViewHeight - 130) / 2);
  const int y1 = y0 + 130 + 6;
  ASSERT_NE(view.GetPage(1), nullptr);
  ASSERT_NE(view.GetPage(4), nullptr);
  EXPECT_EQ(Top(*view.GetPage(1)), y1);
  EXPECT_EQ(Top(*view.GetPage(4)), y1);
  EXPECT_EQ(Top(view.GetCable()), (kViewHeight - 130) / 2 - 36 + 10);
  // The first search is for a backslash followed by the letter n, as a resource text may spell a
  // break; the second is for the newline character itself.
  EXPECT_EQ(view.GetFailLabel().GetText().Find(L"\\n"), -1) << "the line breaks are real ones";
  EXPECT_NE(view.GetFailLabel().GetText().Find(L"\n"), -1);
}

TEST_F(HomeViewsTest, FailTypeShowsOnePageAndIgnoresUnknownTypes) {
  SDeviceFailView view;
  Place(view, L"Fail View", TRUE);
  struct Step {
    int type;
    int current;
    BOOL page1;
    BOOL page4;
  };
  // The rows run in order on one view, so each starts from the page the row before it left. Types
  // 2 and 0 therefore keep page 1 after type 1.
  const Step steps[] = {
      {4, 4, FALSE, TRUE},   // status 13
      {1, 1, TRUE, FALSE},   // status 6 after 13
      {1, 1, TRUE, FALSE},   // the same type again
      {2, 1, TRUE, FALSE},   // no page: nothing changes
      {0, 1, TRUE, FALSE},
      {4, 4, FALSE, TRUE},
  };
  EXPECT_EQ(view.GetFailType(), 0);
  for (const Step& s : steps) {
    view.SetFailType(s.type);
    EXPECT_EQ(view.GetFailType(), s.current) << "type " << s.type;
    EXPECT_EQ(view.GetPage(1)->GetOwnVisible(), s.page1) << "type " << s.type;
    EXPECT_EQ(view.GetPage(4)->GetOwnVisible(), s.page4) << "type " << s.type;
  }
}

// ---- the welcome view

TEST_F(HomeViewsTest, WelcomeBlockStacksItsRowsByTheirHeights) {
  SDummyView view;
  MakeRoot();
  const SMargin m(0, 0, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(view.Create(&root, L"Dummy View", &m, &s, TRUE));
  SDummyPanel& panel = view.GetPanel();
  // Text heights depend on font and wrapping, so they are read from the labels, and the rows'
  // places are worked out from them.
  const double hTitle = panel.GetTitle().GetSize().height;
  const double hDescription = panel.GetDescription().GetSize().height;
  const double hPrompt = panel.GetPrompt().GetSize().height;
  EXPECT_GT(hTitle, 0);
  EXPECT_GT(hDescription, 20) << "the description takes more than one line at " << kFrameWidth - 406;
  // The gaps are 10 under the title, 21 under the description, 1 under the 36 high cable and 10
  // under the 130 high case. Without the three texts the block is 208 high.
  const double y1 = hTitle + 10;
  const double y2 = y1 + hDescription + 21;
  const double y3 = y2 + 36 + 1;
  const double y4 = y3 + 130 + 10;
  EXPECT_EQ(Top(panel.GetDescription()), y1);
  EXPECT_EQ(Top(panel.GetCable()), y2);
  EXPECT_EQ(Top(panel.GetCase()), y3);
  EXPECT_EQ(Top(panel.GetPrompt()), y4);
  EXPECT_EQ(panel.GetBlock().GetSize().height, y4 + hPrompt);
  SRect block;
  SRect inPanel;
  panel.GetBlock().GetRect(block, kSpaceWindow, TRUE);
  panel.GetRect(inPanel, kSpaceWindow, TRUE);
  EXPECT_NEAR(block.top - inPanel.top, (inPanel.Height() - block.Height()) / 2, 1) << "centred vertically";
  SRect title;
  panel.GetTitle().GetRect(title, kSpaceLocal, TRUE);
  EXPECT_EQ(title.Width(), kFrameWidth - 406);
}

TEST_F(HomeViewsTest, WelcomeBlockTallerThanThePanelKeepsItsTopAtThePanelsTop) {
  SDummyView view;
  // Centring a block taller than 300 would give it a negative top and push the title out of sight;
  // the top has to stop at the panel's.
  MakeRoot(kFrameWidth, 300);
  const SMargin m(0, 0, 0, 0);
  const SSize s(0, 0);
  ASSERT_TRUE(view.Create(&root, L"Dummy View", &m, &s, TRUE));
  SDummyPanel& panel = view.GetPanel();
  SRect block;
  SRect inPanel;
  panel.GetBlock().GetRect(block, kSpaceWindow, TRUE);
  panel.GetRect(inPanel, kSpaceWindow, TRUE);
  // Makes sure the block really is too tall, or the check of its top would prove nothing about
  // this case.
  ASSERT_GT(block.Height(), inPanel.Height());
  EXPECT_EQ(block.top, inPanel.top);
}

// ---- pictures: the mirrored cable, missing files

TEST_F(HomeViewsTest, CableIsMirroredInARightToLeftLanguage) {
  // Direction and locale are both set before the views are created, because the pictures are
  // compared as creation left them.
  SetRightToLeftForLocale(L"ar-AE");
  AfxGetLocale()->SetLocale(L"ar-AE");
  const std::unique_ptr<SImage> fresh = Fresh(L"\\res\\Home\\device_connect_cable.png");
  SConnectingView connecting;
  SDeviceFailView fail;
  SDummyView welcome;
  Place(connecting, L"Connecting View");
  Place(fail, L"Fail View");
  Place(welcome, L"Dummy View");
  ExpectMirrored(connecting.GetPictures().cable.get(), fresh.get());
  ExpectMirrored(fail.GetPictures().cable.get(), fresh.get());
  ExpectMirrored(welcome.GetPanel().GetPictures().cable.get(), fresh.get());
  // The cable control draws the very picture the view holds, not a second, unmirrored copy.
  EXPECT_EQ(connecting.GetCable().endImage, connecting.GetPictures().cable.get());
}

TEST_F(HomeViewsTest, CableIsNotMirroredLeftToRight) {
  const std::unique_ptr<SImage> fresh = Fresh(L"\\res\\Home\\device_connect_cable.png");
  SConnectingView view;
  Place(view, L"Connecting View");
  ASSERT_NE(view.GetPictures().cable, nullptr);
  // Had the cable been mirrored, column 0 would hold the fresh picture's last column.
  EXPECT_EQ(rendertest::Pixel(*view.GetPictures().cable->GetSurface(), 0, 18),
            rendertest::Pixel(*fresh->GetSurface(), 0, 18));
}

TEST_F(HomeViewsTest, MissingPicturesCountAsEmptyAndTheViewsStillBuildAndDraw) {
  olvotest::TempFolder empty;
  // Must come before the views are created, so that their picture lookups go to the empty folder.
  SImage::SetProgramFolder(CString::FromUtf8(empty.Path()));
  SConnectingView connecting;
  SDeviceFailView fail;
  SDummyView welcome;
  Place(connecting, L"Connecting View", TRUE);
  Place(fail, L"Fail View", TRUE);
  Place(welcome, L"Dummy View", TRUE);
  EXPECT_EQ(connecting.GetPictures().cable, nullptr);
  EXPECT_EQ(connecting.GetCase().GetSize().width, 0);
  // With both picture heights counted as 0, the cable's formula becomes 666 / 2 - 0 + 10 = 343 and
  // the page's 333 + 0 + 6 = 339.
  EXPECT_EQ(Top(fail.GetCable()), kViewHeight / 2 + 10);
  EXPECT_EQ(Top(*fail.GetPage(1)), static_cast<int>(kViewHeight / 2) + 6);
  fail.SetFailType(1);
  connecting.SetOneSide(FALSE);
  RunFor(SSlideView::kDelayMs + SSlideView::kFadeMs + 100);
  cairo_surface_t* shown = Show(root, *frame);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(controlstest::ColorOf(rendertest::Pixel(shown, 400, 300)), home::kBackground);
}

}  // namespace
