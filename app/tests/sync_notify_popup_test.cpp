// The not-enough-room notice of the balance sync on the fake host: which
// earbud it names, that only OK (or the popups closing when the earbuds
// go) ends it, and what it logs.
#include <filesystem>
#include <string>

#include "DialogTestSupport.h"
#include "app/SyncNotifyPopup.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/StrRes.h"

namespace {

// The flag handed to SideWordKey and the resource key expected back. The key names the earbud
// without room, so a cleared flag (0) goes with L"MNU_Right" and a set one (1) with L"MNU_Left".
struct SideWordCase {
  const char* name;
  int roomOnRight;
  const wchar_t* key;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const SideWordCase& c, std::ostream* os) { *os << c.name; }

class SyncNotifySideWordTest : public ::testing::TestWithParam<SideWordCase> {};

TEST_P(SyncNotifySideWordTest, TheNoticeNamesTheEarbudWhoseRoomFlagWasCleared) {
  // Both sides become CString so that the texts are compared; the expected key is a bare pointer,
  // and comparing pointers would compare addresses.
  EXPECT_EQ(CString(SyncNotifyPanel::SideWordKey(GetParam().roomOnRight)), CString(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Flags, SyncNotifySideWordTest,
                         ::testing::Values(SideWordCase{"right_lacks_room", 0, L"MNU_Right"},
                                           SideWordCase{"right_has_room", 1, L"MNU_Left"}),
                         [](const auto& info) { return std::string(info.param.name); });

class SyncNotifyTest : public dialogtest::DialogTest {
 protected:
  // The popups below are built with a null owner, and the first test expects them to end up owned
  // by the window made here.
  SyncNotifyTest() { MakeOwner(); }
  tarnic_test::LogSandbox sandbox{1};
};

TEST_F(SyncNotifyTest, OverTheMainWindowWithTheTextAndNoCloseButton) {
  SyncNotifyPopup popup(nullptr);
  popup.SetKind(SyncNotifyPopup::kNotEnoughRoom);
  popup.SetFrameSize(SSize(SyncNotifyPopup::kWidth, SyncNotifyPopup::kHeight));
  // RunModal blocks until the popup closes, so the checks run as a script step inside its loop,
  // and the step has to close the popup itself.
  script.Then(200, [&] {
    EXPECT_EQ(popup.GetOwner(), owner.get());
    EXPECT_FALSE(popup.GetTitleBar().IsCloseButtonShown());
    SyncNotifyPanel& panel = popup.GetNotifyPanel();
    EXPECT_EQ(panel.GetName(), CString(L"SyncNotifyPanel"));
    // Without a failed check of the right earbud the notice names the left one.
    EXPECT_EQ(panel.GetTextLabel().GetText(),
              AfxGetStrResFormat(L"MSG_SyncMasterLagerSlave", 1, AfxGetStrRes(L"MNU_Left")));
    // The expectation above takes its words from the same resources as the panel, so this one
    // looks for the literal word; Find gives -1 when it is absent.
    EXPECT_NE(panel.GetTextLabel().GetText().Find(L"Left"), -1);
    EXPECT_EQ(panel.GetOkButton().GetText(), CString(L"OK"));
    EXPECT_EQ(popup.GetPanel().GetBackgroundColor(), 0xFFFFFFu);
    popup.GetPanel().Redraw();
    cairo_surface_t* shown = WindowOfDialog(&popup)->LastPicture();
    ASSERT_NE(shown, nullptr);
    const std::string folder = OLVO_HOME_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    cairo_surface_write_to_png(shown, (folder + "/sync-notice.png").c_str());
    SRect area;
    popup.GetPanel().GetRect(area, kSpaceWindow, TRUE);
    // The picture covers the whole window, so the panel's rectangle is taken in window space. The
    // sample lies 3 pixels inside its top left corner: a panel at (0, 40) would be read at (3,
    // 43). This checks the painted colour, not just the property.
    EXPECT_EQ(controlstest::ColorOf(rendertest::Pixel(shown, static_cast<int>(area.left + 3),
                                                      static_cast<int>(area.top + 3))),
              0xFFFFFFu);
    popup.CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup.RunModal());
}

enum class SyncNotifyWay { Ok, AltF4ThenOk, WindowCloseThenOk, EarbudsRemoved };

// `logged` tells whether the line "Close SyncNotifyPopup" must appear in the debug output: it does
// for the three ways that end with OK, not when the registry closes the popup.
struct SyncNotifyCloseCase {
  const char* name;
  SyncNotifyWay way;
  bool logged;
};

void PrintTo(const SyncNotifyCloseCase& c, std::ostream* os) { *os << c.name; }

// SyncNotifyTest already brings GoogleTest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class SyncNotifyCloseTest : public SyncNotifyTest, public ::testing::WithParamInterface<SyncNotifyCloseCase> {};

TEST_P(SyncNotifyCloseTest, OnlyOkOrTheEarbudsGoingEndIt) {
  olvo::DebugOutputCapture capture;
  SyncNotifyPopup popup(nullptr);
  popup.SetKind(SyncNotifyPopup::kNotEnoughRoom);
  popup.SetFrameSize(SSize(SyncNotifyPopup::kWidth, SyncNotifyPopup::kHeight));
  bool stillOpen = true;
  const SyncNotifyWay way = GetParam().way;
  script.Then(300, [&] {
    if (way == SyncNotifyWay::AltF4ThenOk) host.Key(popup.GetSafeHwnd(), VK_F4, true);
    if (way == SyncNotifyWay::WindowCloseThenOk) {
      // Posted, not sent: the loop handles the message after this step has returned.
      SDispatcher::GetInstance()->PostMessage(popup.GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
    if (way == SyncNotifyWay::EarbudsRemoved) SPopupRegistry::GetInstance()->CloseAll(TRUE);
  });
  if (way != SyncNotifyWay::EarbudsRemoved) {
    script.Then(300, [&] {
      // Read before the click: a popup that had obeyed Alt+F4 or WM_CLOSE would be closing by now.
      // For EarbudsRemoved this step is not scheduled, and the flag keeps its initial true.
      stillOpen = !popup.IsClosing();
      ClickOn(popup.GetNotifyPanel().GetOkButton(), &popup);
    });
  }
  // A fallback that must not be reached: it records the failure and closes the popup, so that
  // RunModal returns instead of hanging the test.
  script.Then(2000, [&] {
    ADD_FAILURE() << "the notice stayed open";
    popup.CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_TRUE(popup.RunModal());
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(popup.IsClosed());
  EXPECT_EQ(capture.Text().find("Close SyncNotifyPopup") != std::string::npos, GetParam().logged) << capture.Text();
}

INSTANTIATE_TEST_SUITE_P(Ways, SyncNotifyCloseTest,
                         ::testing::Values(SyncNotifyCloseCase{"ok", SyncNotifyWay::Ok, true},
                                           SyncNotifyCloseCase{"alt_f4_ignored", SyncNotifyWay::AltF4ThenOk, true},
                                           SyncNotifyCloseCase{"window_close_ignored",
                                                               SyncNotifyWay::WindowCloseThenOk, true},
                                           SyncNotifyCloseCase{"earbuds_removed", SyncNotifyWay::EarbudsRemoved,
                                                               false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncNotifyTest, ItTakesNoInputWhileAnotherModalFrameIsOverIt) {
  SyncNotifyPopup popup(nullptr);
  popup.SetFrameSize(SSize(SyncNotifyPopup::kWidth, SyncNotifyPopup::kHeight));
  bool closedWhileCovered = false;
  script
      .Then(300,
            [&] {
              // The flag alone plays the covering frame; no second frame is opened.
              popup.SetDimmed(TRUE);  // another frame opened over it
              ClickOn(popup.GetNotifyPanel().GetOkButton(), &popup);
            })
      .Then(300,
            [&] {
              // Taken one step after the click, so the loop has had its chance to act on it.
              closedWhileCovered = popup.IsClosing() == TRUE;
              popup.SetDimmed(FALSE);
              // The same click on the same button now has to work, which shows that the dimming
              // stopped the first one and not a missed target.
              ClickOn(popup.GetNotifyPanel().GetOkButton(), &popup);
            })
      .Then(2000, [&] {
        ADD_FAILURE() << "OK did not close the notice once uncovered";
        popup.CloseDialog(FALSE);
      });
  script.Start();
  EXPECT_TRUE(popup.RunModal());
  EXPECT_FALSE(closedWhileCovered);
}

}  // namespace
