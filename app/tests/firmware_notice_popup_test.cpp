// The firmware offer's popup on the fake host, its texts measured by a
// fixed-width measurer: the height rule, the layout that follows it, the
// window's height moving between the two panels, and the answers and the
// "do not show again" switch for each way out.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "app/SFirmwareUpgradeNoticePopup.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/StrRes.h"

namespace {

// Every character 7 wide, lines 19 high, words never kept whole.
double FirmwareNoticeFixedHeight(int fontId, const CString& text, double width) {
  (void)fontId;
  if (text.IsEmpty()) return 0;
  // A started line counts whole: 54 characters at width 375 come to 378 units, or 1.008 lines, so
  // the height is 2 * 19 = 38. The font is ignored, which lets a test predict a height from the
  // text's length alone.
  return std::ceil(text.GetLength() * 7.0 / width) * 19;
}

// Whole lines of 7-wide characters: `lines` lines at `width`.
CString FirmwareNoticeText(int lines, double width) {
  // The cast drops the part of a character that would not fit: 375 / 7 gives 53, so three lines
  // are 159 characters, 1113 units, 2.97 lines, measured as 3. Each line falls 4 units short at
  // this width, so the count stays exact up to 93 lines; 94 would measure as 93. The tests go no
  // higher than 30.
  const int perLine = static_cast<int>(width / 7);
  return CString::FromUtf8(std::string(static_cast<size_t>(lines * perLine), 'x'));
}

// Each test that runs the popup queues its steps on `script` first and starts it just before
// RunModal, which returns once a step has closed the popup. The steps hold references or raw
// pointers to the popup, so it has to outlive the run.
class FirmwareNoticeTest : public dialogtest::DialogTest {
 protected:
  FirmwareNoticeTest() { MakeOwner(); }

  // Constructs the popup as the device information view does: H from the
  // description, the frame 450 x H.
  std::unique_ptr<SFirmwareUpgradeNoticePopup> Make(const CString& description) {
    // The same measurer goes into the height and into the popup. With two different ones the frame
    // would be sized for other line counts than the panels lay out.
    const int h = firmwarenotice::NoticeHeight(description, FirmwareNoticeFixedHeight);
    auto popup = std::make_unique<SFirmwareUpgradeNoticePopup>(owner.get(), nullptr, L"1.0.3", L"2.1.7", L"4.2 MB",
                                                               description, h, FirmwareNoticeFixedHeight);
    popup->SetFrameSize(SSize(SFirmwareUpgradeNoticePopup::kWidth, h));
    return popup;
  }
  // The window includes the shadow, so it is larger than the frame the popup was given: 470 wide
  // for a frame of 450.
  SRect WindowRect(SFirmwareUpgradeNoticePopup& popup) { return popup.GetHostWindow()->GetWindowRect(); }
  // The slide views' 300 ms delay ends (the fake host fires timers only
  // when told), then their 300 ms fade runs on the fake clock.
  void ThenShown(SFirmwareUpgradeNoticePopup* popup, std::function<void()> act) {
    // The timer has to be fired by hand before the fade can start. The 350 ms wait then outlasts
    // the 300 ms fade by 50, so `act` meets a panel that is fully shown.
    script.Then(300, [this, popup] { WindowOfDialog(popup)->FireTimer(SSlideView::kDelayTimerId); })
        .Then(350, std::move(act));
  }
  // Reads the margin the layout has set, not a place in the window, so the expected values below
  // are sums of text heights and fixed gaps.
  static double Top(SWindowBase& w) { return w.GetMargin().top; }
  static double Height(SWindowBase& w) { return w.GetSize().height; }
  // The notice text's height with the fixed measurer.
  static double NoticeTextHeight() { return FirmwareNoticeFixedHeight(114, firmwarenotice::NoticeText(), 410); }

  tarnic_test::LogSandbox sandbox{3};
};

// NoticeHeight takes its measurer as an argument, so a recording one shows which font and width
// each text is measured with, and in which order: the notice text first, then the description.
TEST_F(FirmwareNoticeTest, TheHeightIsBothTextsAtTheirWidthsPlus232) {
  struct Asked {
    int font;
    double width;
  };
  std::vector<Asked> asked;
  const CString description = FirmwareNoticeText(3, 375);
  const int h = firmwarenotice::NoticeHeight(description, [&](int font, const CString& text, double width) {
    asked.push_back({font, width});
    return FirmwareNoticeFixedHeight(font, text, width);
  });
  // Three lines of description are 57, so the result is 289 more than the notice text's height.
  EXPECT_EQ(h, static_cast<int>(NoticeTextHeight() + 3 * 19 + 232));
  // An assertion that stops the test, because the lines below index both entries.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].font, 114);
  EXPECT_EQ(asked[0].width, 410);
  EXPECT_EQ(asked[1].font, 114);
  EXPECT_EQ(asked[1].width, 375);
  // One more line of description, 19 more.
  EXPECT_EQ(firmwarenotice::NoticeHeight(FirmwareNoticeText(4, 375), FirmwareNoticeFixedHeight), h + 19);
}

struct NoticeLayoutCase {
  const char* name;
  int descriptionLines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const NoticeLayoutCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes from WithParamInterface because the fixture already has the test base class;
// TestWithParam would bring in a second one.
class FirmwareNoticeLayoutTest : public FirmwareNoticeTest, public ::testing::WithParamInterface<NoticeLayoutCase> {};

TEST_P(FirmwareNoticeLayoutTest, TheDescriptionTheBoxAndTheWindowGrowWithTheDescription) {
  const double hN = NoticeTextHeight();
  const double hD = GetParam().descriptionLines * 19;
  auto popup = Make(FirmwareNoticeText(GetParam().descriptionLines, 375));
  const int h = popup->GetNoticeHeight();
  EXPECT_EQ(h, static_cast<int>(hN + hD + 232));
  // The controls are checked during the modal run, once the popup has been created. There is no
  // need to wait for the fade, since only sizes, margins and flags are read.
  script.Then(50, [&] {
    SFirmwareUpgradeNoticePanel& notice = popup->GetNoticePanel();
    EXPECT_EQ(notice.GetName(), CString(L"FirmwareUpgradePanel"));
    EXPECT_EQ(Height(notice), h - 30);
    SLabel& des = notice.GetDescriptionLabel();
    EXPECT_EQ(Top(des), hN + 114);
    EXPECT_EQ(Height(des), hD);  // as high as its wrapped text
    // The description ends at hN + 114 + hD, so the row starts 20 below it. The box ends at 127,
    // between the two: 13 below the text and 7 above the row.
    EXPECT_EQ(Top(notice.GetCheckboxRow()), hN + hD + 134);
    // From top to bottom the box is hD + 76 high: 95 for one line of description, 266 for ten.
    EXPECT_EQ(notice.GetBoxTop(), static_cast<int>(hN + 51));
    EXPECT_EQ(notice.GetBoxBottom(), static_cast<int>(hN + hD + 127));
    // Counted from the frame's bottom, yet it follows the texts too: h - 75 is hN + hD + 157, 23
    // below the top of the checkbox row.
    EXPECT_EQ(Top(notice.GetFooter()), h - 75);
    EXPECT_EQ(Height(notice.GetFooter()), 47);
    // The window: the design size and the shadow around it.
    EXPECT_EQ(WindowRect(*popup).Height(), h + SDialogFrame::kShadowGrowth);
    EXPECT_EQ(popup->GetTitleBar().GetTitle(), AfxGetStrRes(L"MNU_FirmwareUpdateTitle"));
    EXPECT_FALSE(popup->GetWarningPanel().GetOwnVisible());
    popup->CloseDialog(FALSE);
  });
  script.Start();
  // RunModal is expected to return true even though the step closed the popup with FALSE. How the
  // user left is told by GetAnswer, not by this result.
  EXPECT_TRUE(popup->RunModal());
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores and wants each to be unique.
INSTANTIATE_TEST_SUITE_P(Descriptions, FirmwareNoticeLayoutTest,
                         ::testing::Values(NoticeLayoutCase{"one_line", 1}, NoticeLayoutCase{"ten_lines", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareNoticeTest, TheWarningPanelsHeightIsItsTextsPlus220AndTheBulletsFollowThem) {
  auto popup = Make(L"Fixes.");
  const double w = 372;
  // The opening text contains the product's name and is measured at 410; the five bulleted texts
  // are measured at the narrower 372.
  const double hS = FirmwareNoticeFixedHeight(
      114, AfxGetStrResFormat(L"MNU_FirmwareUpdateWarningStart", 1, AfxGetNameRes(L"MNU_OlvoNuvik")), 410);
  const double hR = FirmwareNoticeFixedHeight(114, AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionRecomment"), w);
  const double hC = FirmwareNoticeFixedHeight(114, AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionChager"), w);
  const double h1 = FirmwareNoticeFixedHeight(114, AfxGetStrRes(L"MNU_FirmwareUpdateProgress1"), w);
  const double h2 = FirmwareNoticeFixedHeight(114, AfxGetStrRes(L"MNU_FirmwareUpdateProgress2"), w);
  const double h3 = FirmwareNoticeFixedHeight(114, AfxGetStrRes(L"MNU_FirmwareUpdateProgress3"), w);
  const double yC = hS + hR + hC;
  SFirmwareUpgradeWarningPanel& warning = popup->GetWarningPanel();
  // The panel knows its height as soon as the popup is constructed, while the popup's own
  // GetWarningHeight stays 0 until the run creates the panel. Code that needs the height earlier
  // has to ask the panel.
  EXPECT_EQ(warning.GetHeight(), static_cast<int>(yC + h1 + h2 + h3 + 220));
  EXPECT_EQ(popup->GetWarningHeight(), 0);  // until the panel is created
  script.Then(50, [&] {
    EXPECT_EQ(popup->GetWarningHeight(), warning.GetHeight());
    EXPECT_EQ(warning.GetBoxTop(), static_cast<int>(hS + 51));
    EXPECT_EQ(warning.GetBoxBottom(), static_cast<int>(yC + h1 + h2 + h3 + 137));
    const std::vector<int> bullets(warning.GetBullets(), warning.GetBullets() + 5);
    // Each bullet stands at the heights of the texts above it plus a fixed offset, 90 for the
    // first two and 133 for the last three, which leaves 43 more before the second group. If every
    // text were one line of 19, they would be at 109, 128, 190, 209 and 228.
    EXPECT_EQ(bullets, (std::vector<int>{static_cast<int>(hS + 90), static_cast<int>(hS + hR + 90),
                                         static_cast<int>(yC + 133), static_cast<int>(yC + h1 + 133),
                                         static_cast<int>(yC + h1 + h2 + 133)}));
    popup->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup->RunModal());
}

// ---- the switch between the panels

struct NoticeTransitionCase {
  const char* name;
  int descriptionLines;  // many lines make the notice the taller panel
};

void PrintTo(const NoticeTransitionCase& c, std::ostream* os) { *os << c.name; }

class FirmwareNoticeTransitionTest : public FirmwareNoticeTest,
                                     public ::testing::WithParamInterface<NoticeTransitionCase> {};

// The click on Update starts the move, and the window is then sampled every 10 ms for 400 ms,
// longer than the 300 ms fade. The samples are judged only after the run, when both end heights
// are known.
TEST_P(FirmwareNoticeTransitionTest, TheWindowHeightMovesWithTheFadeOutItsCornerFixed) {
  auto popup = Make(FirmwareNoticeText(GetParam().descriptionLines, 375));
  SRect start;
  std::vector<SRect> during;
  ThenShown(popup.get(), [&] {
    start = WindowRect(*popup);
    // Half-way: 470 wide, half-way between the heights, plus 20.
    popup->SetTransitionHeight(0.5);
    const SRect half = WindowRect(*popup);
    const int n = popup->GetNoticeHeight();
    const int w = popup->GetWarningHeight();
    EXPECT_EQ(half.Width(), 470);
    // The cast is applied to the whole sum and drops the half: heights of 301 and 400 give 49.5 +
    // 301 + 20 = 370.5, so 370.
    EXPECT_EQ(half.Height(), static_cast<int>((w - n) * 0.5 + n + 20));
    EXPECT_EQ(half.left, start.left);
    EXPECT_EQ(half.top, start.top);
    // Puts the window back to the notice's height, so the click's own move starts from there and
    // not from half-way.
    popup->SetTransitionHeight(0.0);
    ClickOn(popup->GetNoticePanel().GetUpdateButton(), popup.get());
  });
  for (int i = 0; i < 40; ++i) script.Then(10, [&] { during.push_back(WindowRect(*popup)); });
  ThenShown(popup.get(), [&] {
    EXPECT_FALSE(popup->GetNoticePanel().GetOwnVisible());
    EXPECT_TRUE(popup->GetWarningPanel().GetOwnVisible());
    popup->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup->RunModal());

  const int n = popup->GetNoticeHeight() + 20;
  const int w = popup->GetWarningHeight() + 20;
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.back().Height(), w);
  int between = 0;
  double last = n;
  for (const SRect& r : during) {
    EXPECT_EQ(r.Width(), 470);
    EXPECT_EQ(r.left, start.left);
    EXPECT_EQ(r.top, start.top);
    // Monotonic from the notice's height to the warning's.
    EXPECT_LE(std::abs(r.Height() - w), std::abs(last - w) + 0.0) << r.Height();
    // A window that jumped would give samples at the two end heights only and leave this count at
    // 0.
    if (r.Height() != n && r.Height() != w) ++between;
    last = r.Height();
  }
  EXPECT_GT(between, 3);  // it moves, it does not jump
}

INSTANTIATE_TEST_SUITE_P(Heights, FirmwareNoticeTransitionTest,
                         ::testing::Values(NoticeTransitionCase{"warning_taller_grows", 1},
                                           NoticeTransitionCase{"warning_shorter_shrinks", 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the two transition cases: which panel is taller depends on the length of the resource
// texts. If those grew past the 30-line notice, the shrinking case would quietly test growth a
// second time. No modal run is needed, as both heights are known after construction.
TEST_F(FirmwareNoticeTest, TheWarningShorterCaseReallyShrinks) {
  auto tall = Make(FirmwareNoticeText(30, 375));
  auto shortOne = Make(FirmwareNoticeText(1, 375));
  EXPECT_GT(tall->GetNoticeHeight(), tall->GetWarningPanel().GetHeight());
  EXPECT_LT(shortOne->GetNoticeHeight(), shortOne->GetWarningPanel().GetHeight());
}

// ---- as drawn, with the real fonts

// The picture of the popup's window, saved for the eye, and the colour at a
// point of a panel (own design units at scale 1).
COLORREF FirmwareNoticePixelOf(cairo_surface_t* picture, SWindowBase& panel, double x, double y) {
  SRect r;
  panel.GetRect(r, kSpaceWindow, TRUE);
  // The panel's corner in the window is added to the point and the sum is cut to a whole pixel.
  return controlstest::ColorOf(rendertest::Pixel(picture, static_cast<int>(r.left + x), static_cast<int>(r.top + y)));
}

void FirmwareNoticeSave(cairo_surface_t* picture, const char* name) {
  const std::string folder = OLVO_HOME_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  cairo_surface_write_to_png(picture, (folder + "/" + name + ".png").c_str());
}

TEST_F(FirmwareNoticeTest, BothPanelsDrawWhiteWithTheGreyFrameAndTheBullets) {
  const CString description = L"Better pairing and longer battery life. Fixes a rare crackle on calls.";
  // Without a measurer argument the real fonts decide the height, so this test has no fixed
  // numbers for it and takes its points from the panels' own box and bullet positions.
  const int h = firmwarenotice::NoticeHeight(description);
  SFirmwareUpgradeNoticePopup popup(owner.get(), nullptr, L"1.0.3", L"2.1.7", L"4.2 MB", description, h);
  popup.SetFrameSize(SSize(SFirmwareUpgradeNoticePopup::kWidth, h));
  SFirmwareUpgradeNoticePopup* p = &popup;
  ThenShown(p, [&] {
    SFirmwareUpgradeNoticePanel& notice = popup.GetNoticePanel();
    // Drawn again after the fade, so that the last picture holds the panel as it stands now.
    notice.Redraw();
    cairo_surface_t* shown = WindowOfDialog(p)->LastPicture();
    ASSERT_NE(shown, nullptr);
    FirmwareNoticeSave(shown, "firmware-notice");
    // The box row: the 16-pixel box picture and 4 more.
    EXPECT_EQ(notice.GetCheckboxRow().GetSize().height, 20);
    // The expected colours have three equal channels, so COLORREF's blue-green-red order makes no
    // difference to them.
    EXPECT_EQ(FirmwareNoticePixelOf(shown, notice, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(FirmwareNoticePixelOf(shown, notice, 100, notice.GetBoxTop()), 0xABABABu);
    // Half-way down the box, well away from its corners, the point falls on the left edge; the
    // check before it takes the top edge.
    EXPECT_EQ(FirmwareNoticePixelOf(shown, notice, 20, (notice.GetBoxTop() + notice.GetBoxBottom()) / 2), 0xABABABu);
    ClickOn(notice.GetUpdateButton(), p);
  });
  script.Then(350, [] {});  // the notice fades out
  ThenShown(p, [&] {
    SFirmwareUpgradeWarningPanel& warning = popup.GetWarningPanel();
    warning.Redraw();
    cairo_surface_t* shown = WindowOfDialog(p)->LastPicture();
    ASSERT_NE(shown, nullptr);
    FirmwareNoticeSave(shown, "firmware-warning");
    EXPECT_EQ(FirmwareNoticePixelOf(shown, warning, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(FirmwareNoticePixelOf(shown, warning, 100, warning.GetBoxBottom()), 0xABABABu);
    EXPECT_EQ(FirmwareNoticePixelOf(shown, warning, 36.5, warning.GetBullets()[0] + 1.5), 0x4F4F4Fu);
    popup.CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup.RunModal());
}

// ---- the ways out

enum class NoticeStep { Tick, Update, Later, Confirm, Cancel, CloseButton, AltF4, EarbudsRemoved };

struct NoticeAnswerCase {
  const char* name;
  // Run in order, each on the panel the earlier ones led to; the last one has to close the popup.
  std::vector<NoticeStep> steps;
  // Empty for every way out other than Later and Confirm.
  const wchar_t* answer;
  int switchOn;
};

void PrintTo(const NoticeAnswerCase& c, std::ostream* os) { *os << c.name; }

class FirmwareNoticeAnswerTest : public FirmwareNoticeTest, public ::testing::WithParamInterface<NoticeAnswerCase> {};

TEST_P(FirmwareNoticeAnswerTest, TheAnswerAndTheSwitch) {
  // The switch is shared by the whole program and outlives a popup, so a case that left it at 1
  // would otherwise decide the next case's result.
  EnvironVar::SetDontUpgradeFirmwareAgain(0);
  auto popup = Make(L"Bug fixes.");
  SFirmwareUpgradeNoticePopup* p = popup.get();
  // Each step after the panel it acts on has faded in.
  for (NoticeStep step : GetParam().steps) {
    // `step` is captured by value because the script runs after the loop has ended. Every step
    // takes 650 ms of the fake clock, the delay and then the fade.
    ThenShown(p, [this, p, step] {
      SFirmwareUpgradeNoticePanel& notice = p->GetNoticePanel();
      SFirmwareUpgradeWarningPanel& warning = p->GetWarningPanel();
      switch (step) {
        case NoticeStep::Tick: ClickOn(notice.GetCheckbox(), p); break;
        case NoticeStep::Update: ClickOn(notice.GetUpdateButton(), p); break;
        case NoticeStep::Later: ClickOn(notice.GetLaterButton(), p); break;
        case NoticeStep::Confirm: ClickOn(warning.GetConfirmButton(), p); break;
        case NoticeStep::Cancel: ClickOn(warning.GetCancelButton(), p); break;
        case NoticeStep::CloseButton: ClickOn(p->GetTitleBar().GetCloseButton(), p); break;
        case NoticeStep::AltF4: host.Key(p->GetSafeHwnd(), VK_F4, true); break;
        // Closes the popup from outside through the registry, with no button pressed, so the
        // answer has to stay empty.
        case NoticeStep::EarbudsRemoved: SPopupRegistry::GetInstance()->CloseAll(TRUE); break;
      }
    });
  }
  // A way out that does not close leaves a failure, not a hang.
  script.Then(2000, [p] {
    ADD_FAILURE() << "the popup stayed open";
    p->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup->RunModal());
  EXPECT_TRUE(popup->IsClosed());
  EXPECT_EQ(popup->GetAnswer(), CString(GetParam().answer));
  // The table shows when a tick counts: ticking and then closing leaves 0, while ticking and then
  // pressing Later or Update gives 1, even if the warning is cancelled afterwards. The tick alone
  // stores nothing.
  EXPECT_EQ(EnvironVar::DontUpgradeFirmwareAgain(), GetParam().switchOn);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirmwareNoticeAnswerTest,
    ::testing::Values(
        NoticeAnswerCase{"later", {NoticeStep::Later}, L"UpdateLater", 0},
        NoticeAnswerCase{"ticked_later", {NoticeStep::Tick, NoticeStep::Later}, L"UpdateLater", 1},
        NoticeAnswerCase{"update_confirm", {NoticeStep::Update, NoticeStep::Confirm}, L"UpdateNow", 0},
        NoticeAnswerCase{"ticked_update_confirm", {NoticeStep::Tick, NoticeStep::Update, NoticeStep::Confirm},
                         L"UpdateNow", 1},
        // The switch stays on: Cancel does not undo it.
        NoticeAnswerCase{"ticked_update_cancel", {NoticeStep::Tick, NoticeStep::Update, NoticeStep::Cancel}, L"", 1},
        NoticeAnswerCase{"ticked_then_unticked_later", {NoticeStep::Tick, NoticeStep::Tick, NoticeStep::Later},
                         L"UpdateLater", 0},
        NoticeAnswerCase{"ticked_close_button", {NoticeStep::Tick, NoticeStep::CloseButton}, L"", 0},
        NoticeAnswerCase{"alt_f4", {NoticeStep::AltF4}, L"", 0},
        NoticeAnswerCase{"earbuds_removed_on_the_warning", {NoticeStep::Update, NoticeStep::EarbudsRemoved}, L"", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
