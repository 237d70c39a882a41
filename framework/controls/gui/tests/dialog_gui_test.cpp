#include <X11/keysym.h>
#include <glib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GuiPoller.h"
#include "GuiTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SFont.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/SWindowAgent.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SOpenFilesDialog.h"
#include "framework/controls/SPopupDialog.h"
#include "virelle/SLocale.h"

namespace {

// The main window: records its dimming.
class OwnerFrame : public guitest::RecordingFrame {
 public:
  OwnerFrame() : RecordingFrame(TRUE) {}
  void SetDimmed(BOOL on) override { dims.push_back(on); }
  std::vector<BOOL> dims;
};

using guitest::Poller;

SPopupDialog* NewestDialog() {
  const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
  return entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
}

class DialogGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InitFonts(L"en-US");
    AfxGetLocale()->SetLocale(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    // As the program's run loop does: animations step on its frames.
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(SHost::GetTickCount());
    ASSERT_TRUE(owner.Open(100, 100, 700, 500));
    ASSERT_TRUE(ShowAndWait(owner));
    app->SetMainWnd(&owner);
  }
  void TearDown() override {
    app->SetMainWnd(nullptr);
    owner.DestroyWindow();
    SPopupRegistry::Destroy();
    AfxGetLocale()->ExitLocale();
    SImage::SetProgramFolder(CString());
    SAnimationScheduler::SetLoopRunning(false);
    ReleaseFonts();
    GuiTest::TearDown();
  }
  SPoint ScreenCentreOf(SWindowBase& w, SDialogFrame* d) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    const SRect at = ServerRect(WindowOf(*d));
    return SPoint(at.left + (r.left + r.right) / 2, at.top + (r.top + r.bottom) / 2);
  }

  OwnerFrame owner;
};

TEST_F(DialogGuiTest, MessageBoxZoomsOpenDragsAndAnswersAClickOnOk) {
  guitest::XInput input;
  ASSERT_TRUE(input.IsOpen());
  enum Phase { kOpening, kPressed, kMoved, kReleased, kClicked } phase = kOpening;
  std::vector<BOOL> dimsDuringRun;
  SRect before;
  SRect after;
  SPoint grab;
  int moves = 0;
  int settlePolls = 0;
  bool shot = false;
  Poller poller([&] {
    SPopupDialog* d = NewestDialog();
    if (d == nullptr || WindowOf(*d) == nullptr) return true;
    SGtkHostWindow* w = WindowOf(*d);
    switch (phase) {
      case kOpening:
        if (!w->IsMapped() || w->PictureDrawCount() == 0) return true;
        // Keeps one picture of the opening for review by eye: the first the
        // desktop shows, mid-zoom where the machine keeps pace with the
        // animation (a loaded one may show the first picture only once the
        // zoom has ended, and the polls come when they can).
        if (!shot) {
          const SRect r = ServerRect(w);
          if (GdkPixbuf* p = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                                 static_cast<int>(r.Width()), static_cast<int>(r.Height()))) {
            shot = !guitest::SavePng(p, "message-box-opening").empty();
            g_object_unref(p);
          }
        }
        if (d->GetFramePanel().GetState() != SFramePanel::kOpenOrClosing) return true;
        dimsDuringRun = owner.dims;
        before = ServerRect(w);
        // Press on the title bar, left of its middle (away from the close button).
        grab = ScreenCentreOf(d->GetTitleBar(), d);
        grab.x -= 60;
        input.MoveTo(static_cast<int>(grab.x), static_cast<int>(grab.y));
        input.Button(1, true);
        phase = kPressed;
        return true;
      case kPressed:
        // The drag starts where the press was taken in: moving on before
        // that would start it further along (a slow build takes a while).
        if (d->GetTitleBar().GetFrameAgent() == nullptr ||
            d->GetTitleBar().GetFrameAgent()->GetCaptionDragOrigin().x == kNoCaptionDrag)
          return true;
        // One step of the pointer per turn, as a hand drags.
        ++moves;
        input.MoveTo(static_cast<int>(grab.x) + 10 * moves, static_cast<int>(grab.y) + 10 * moves);
        if (moves == 4) phase = kMoved;
        return true;
      case kMoved:
        input.Button(1, false);
        phase = kReleased;
        return true;
      case kReleased: {
        after = ServerRect(w);
        // The desktop moves it in steps, as the motions arrive: wait for the
        // whole drag (ten seconds at the most, then the checks below tell).
        const bool moved = std::abs(after.top - (before.top + 40)) <= 1 && std::abs(after.left - (before.left + 40)) <= 1;
        if (!moved && ++settlePolls < 500) return true;
        if (GdkPixbuf* p = guitest::GrabScreen(static_cast<int>(after.left), static_cast<int>(after.top),
                                               static_cast<int>(after.Width()), static_cast<int>(after.Height()))) {
          guitest::SavePng(p, "message-box-open");
          g_object_unref(p);
        }
        const SPoint ok = ScreenCentreOf(d->GetButtonPanel().Item(0).button, d);
        input.Click(static_cast<int>(ok.x), static_cast<int>(ok.y));
        phase = kClicked;
        return false;
      }
      case kClicked:
        return false;
    }
    return false;
  });
  const int result = SPopupDialog::ShowMessage(L"The update is ready to install.", L"Update", 1, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(phase, kClicked);
  EXPECT_EQ(dimsDuringRun, (std::vector<BOOL>{TRUE}));
  EXPECT_EQ(owner.dims, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_NEAR(after.top, before.top + 40, 1);
  EXPECT_NEAR(after.left, before.left + 40, 1);
  EXPECT_TRUE(shot);
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
}

// Escape typed on the real keyboard closes an open dialog with 8, also
// when its owner had taken the keyboard just before (as a command of the
// main window does) and the pointer rests outside the dialog.
TEST_F(DialogGuiTest, EscapeOnTheKeyboardClosesAnOpenDialogWith8) {
  struct Case {
    const char* name;
    std::function<int()> run;
  };
  SWindowBase content;
  const Case cases[] = {
      {"message box", [] { return SPopupDialog::ShowMessage(L"Copy the files?", L"Copy", 1, nullptr); }},
      {"dialog without a button row",
       [&content] { return SPopupDialog::ShowContent(&content, L"Settings", nullptr, 1, SSize(300, 150)); }},
  };
  guitest::XInput input;
  ASSERT_TRUE(input.IsOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.SetFocus();
    input.MoveTo(110, 110);
    bool typed = false;
    int polls = 0;
    Poller poller([&] {
      SPopupDialog* d = NewestDialog();
      if (d == nullptr || WindowOf(*d) == nullptr) return true;
      if (++polls > 1000) {
        ADD_FAILURE() << "Escape did not close the dialog";
        d->CloseDialog(FALSE);
        return false;
      }
      if (!WindowOf(*d)->IsMapped() || d->GetFramePanel().GetState() != SFramePanel::kOpenOrClosing) return true;
      if (!typed) {
        input.Key(XK_Escape, true);
        input.Key(XK_Escape, false);
        typed = true;
      }
      return true;
    });
    EXPECT_EQ(c.run(), 8);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
  }
}

TEST_F(DialogGuiTest, RealChooserClosedThroughTheRegistryReturns2) {
  std::vector<CString> paths{L"/kept.mp3"};
  int polls = 0;
  bool closed = false;
  Poller poller([&] {
    // Long enough for the chooser to be on the screen.
    if (++polls < 25) return true;
    EXPECT_EQ(SPopupRegistry::GetInstance()->GetEntries().size(), 1u);
    SPopupRegistry::GetInstance()->CloseAll(FALSE);
    closed = true;
    return false;
  });
  const int result = ShowOpenFilesDialog(&owner, &paths, L"Audio|*.mp3;*.wma|", CString(), L"Open", TRUE, TRUE);
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(paths, (std::vector<CString>{L"/kept.mp3"}));
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
  EXPECT_TRUE(IsWindow(owner.GetSafeHwnd()));
}

}  // namespace
