/*
 * Drives a real HTML dialog on the X screen with synthetic pointer and key events. RunModal holds
 * the thread, so a Poller declared before it does the work from inside the nested loop: it waits
 * until the page's colour is on the screen, sends input, and leaves what it finds in the test's
 * locals. The checks that need the whole run come after RunModal returns. Followed links end up in
 * the fixture's fake desktop, which is where the first test looks for them.
 */
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeDesktop.h"
#include "GuiPoller.h"
#include "GuiTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SFont.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/CHtmlDlg.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LocalWebService.h"
#include "virelle/SLocale.h"

namespace {

class HtmlOwnerFrame : public guitest::RecordingFrame {
 public:
  HtmlOwnerFrame() : RecordingFrame(TRUE) {}
};

// The page's colour, unlike anything of the dialog's own.
constexpr unsigned kPageRgb = 0x2F6FD0;
// Generous: the web engine starts its processes on the first page.
constexpr int kPatiencePolls = 1500;  // 30 s at 20 ms

// The link is a 160 by 80 block in the page's top left corner, in the same colour as the body, so
// a pixel read anywhere on the page gives one answer. The target goes into the attribute as it is
// and must not contain a double quote.
std::string Page(const std::string& linkTarget) {
  return "<html><body style=\"margin:0;background:#2F6FD0\">"
         "<a href=\"" + linkTarget + "\" target=\"_blank\" "
         "style=\"display:block;width:160px;height:80px;background:#2F6FD0\">&nbsp;</a></body></html>";
}

// The colour of one screen pixel as 0xRRGGBB, or ~0u.
unsigned ScreenPixel(int x, int y) {
  GdkPixbuf* p = guitest::GrabScreen(x, y, 1, 1);
  if (p == nullptr) return ~0u;
  const guchar* px = gdk_pixbuf_get_pixels(p);
  const unsigned rgb = (unsigned{px[0]} << 16) | (unsigned{px[1]} << 8) | px[2];
  g_object_unref(p);
  return rgb;
}

// The program's windows on the screen (a menu would be one more).
size_t MappedToplevels() {
  GList* tops = gtk_window_list_toplevels();
  size_t n = 0;
  for (GList* t = tops; t != nullptr; t = t->next) n += gtk_widget_get_mapped(GTK_WIDGET(t->data)) ? 1 : 0;
  // Frees only the list cells; the windows in it belong to GTK.
  g_list_free(tops);
  return n;
}

// Adds up the differences of the three channels and allows 12 in all, not 12 each: 0x2F6FD0
// against 0x2F6FDC differs by 12 and passes, against 0x336FD9 by 4 + 9 = 13 and fails.
bool Near(unsigned a, unsigned b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  return d <= 12;
}

class HtmlDialogGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // At 96 the scale is 1, so places inside the dialog can be added to screen pixels without
    // conversion.
    Start(96);
    InitFonts(L"en-US");
    AfxGetLocale()->SetLocale(L"en-US");
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(SHost::GetTickCount());
    // In place before a dialog opens, so that a followed link is recorded in desktop->uris;
    // TearDown takes it out again.
    tarnic::SetDesktopServices(desktop);
    ASSERT_TRUE(owner.Open(40, 40, 900, 700));
    ASSERT_TRUE(ShowAndWait(owner));
    app->SetMainWnd(&owner);
  }
  void TearDown() override {
    tarnic::SetDesktopServices(nullptr);
    app->SetMainWnd(nullptr);
    owner.DestroyWindow();
    SPopupRegistry::Destroy();
    AfxGetLocale()->ExitLocale();
    SImage::SetProgramFolder(CString());
    SAnimationScheduler::SetLoopRunning(false);
    ReleaseFonts();
    GuiTest::TearDown();
  }
  // The page's rectangle on the screen.
  SRect PageOnScreen(CHtmlDlg& d) {
    const SRect at = ServerRect(WindowOf(d));
    SRect page = d.PageRect();
    // PageRect counts from the window's corner, so the window's place on the server is added. It
    // is asked afresh each time because the dialog moves during the drag.
    page.Offset(at.left, at.top);
    return page;
  }
  // Answers false while there is no view or window yet, so it can be polled from the first turn.
  // After that it reads the middle pixel from the screen itself, which proves that the page was
  // drawn and not just loaded.
  bool PageShows(CHtmlDlg& d) {
    if (d.GetView() == nullptr || !d.GetView()->IsShown() || WindowOf(d) == nullptr) return false;
    const SRect p = PageOnScreen(d);
    return Near(ScreenPixel(static_cast<int>(p.left + p.Width() / 2), static_cast<int>(p.top + p.Height() / 2)),
                kPageRgb);
  }
  void Save(CHtmlDlg& d, const char* name) {
    const SRect r = ServerRect(WindowOf(d));
    if (GdkPixbuf* p = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                           static_cast<int>(r.Width()), static_cast<int>(r.Height()))) {
      guitest::SavePng(p, name);
      g_object_unref(p);
    }
  }

  HtmlOwnerFrame owner;
  std::shared_ptr<controlstest::FakeDesktop> desktop = std::make_shared<controlstest::FakeDesktop>();
  guitest::XInput input;
};

TEST_F(HtmlDialogGuiTest, PageOverTheContentKeysMenusLinksDragAndOk) {
  ASSERT_TRUE(input.IsOpen());
  tarnic_test::LocalWebService& service = tarnic_test::LocalWebService::Get();
  const std::string target = service.Base() + "/reply?body=elsewhere";
  // The page travels inside the query string. Unescaped, the # of its colours would start a
  // fragment and the & of &nbsp; would end the body parameter.
  gchar* escaped = g_uri_escape_string(Page(target).c_str(), nullptr, FALSE);
  const std::string address = service.Base() + "/reply?type=text%2Fhtml&body=" + escaped;
  g_free(escaped);

  CHtmlDlg dialog(&owner);
  dialog.SetURL(CString::FromUtf8(address.c_str()));
  dialog.SetTitle(L"Help");
  dialog.SetFrameSize(SSize(600, 400));

  enum Phase { kLoading, kKeys, kLink, kDragging, kDragged, kDone } phase = kLoading;
  int polls = 0;
  int step = 0;
  unsigned footer = 0;
  unsigned okFace = 0;
  bool openAfterKeys = false;
  size_t toplevelsBefore = 0;
  size_t toplevelsAfter = 0;
  SRect before;
  SPoint grab;
  // Each turn does the work of one phase at most and returns, which lets the nested loop handle
  // the input just sent before the next turn looks at the result. Returning true asks for another
  // turn.
  guitest::Poller poller([&] {
    // The limit covers the whole run and not each phase. Closing the dialog here ends RunModal, so
    // a stuck test fails instead of hanging.
    if (++polls > kPatiencePolls) {
      Save(dialog, "html-dialog-stuck");
      ADD_FAILURE() << "stuck in phase " << phase << "; window at " << ServerRect(WindowOf(dialog)).left << ","
                    << ServerRect(WindowOf(dialog)).top << ", was " << before.left << "," << before.top;
      dialog.CloseDialog(FALSE);
      return false;
    }
    switch (phase) {
      case kLoading: {
        if (!PageShows(dialog)) return true;
        Save(dialog, "html-dialog-page");
        const SRect p = PageOnScreen(dialog);
        // Samples just under the page, 5 pixels below its bottom edge; the checks at the end
        // expect white there.
        footer = ScreenPixel(static_cast<int>(p.left + 20), static_cast<int>(p.bottom + 5));
        SRect ok;
        dialog.GetOkButton().GetRect(ok, kSpaceScreen, TRUE);
        okFace = ScreenPixel(static_cast<int>((ok.left + ok.right) / 2), static_cast<int>(ok.top + 4));
        toplevelsBefore = MappedToplevels();
        // A right click (no menu may come), then the keys into the page.
        const int cx = static_cast<int>(p.left + p.Width() / 2);
        const int cy = static_cast<int>(p.top + p.Height() / 2);
        // Button 1 at the page's centre. That point misses the link as long as the page is more
        // than 320 wide or more than 160 high, so no address is recorded yet.
        input.Click(cx, cy, 1);
        // Keys a dialog could take as an answer; openAfterKeys later shows that they did not close
        // this one.
        for (unsigned long key : {XK_Return, XK_Escape, XK_KP_Enter}) {
          input.Key(key, true);
          input.Key(key, false);
        }
        phase = kKeys;
        return true;
      }
      case kKeys: {
        // The link comes after the keys: once it has been followed, the
        // keys have long reached the page.
        const SRect p = PageOnScreen(dialog);
        // 60 across and 30 down lies inside the 160 by 80 link.
        input.Click(static_cast<int>(p.left + 60), static_cast<int>(p.top + 30));
        phase = kLink;
        return true;
      }
      case kLink: {
        if (desktop->uris.empty()) return true;
        openAfterKeys = !dialog.IsClosing() && !dialog.IsClosed();
        // A right click, which must bring no menu (counted after the drag).
        const SRect p = PageOnScreen(dialog);
        input.Click(static_cast<int>(p.left + p.Width() / 2), static_cast<int>(p.top + p.Height() / 2), 3);
        before = ServerRect(WindowOf(dialog));
        SRect bar;
        dialog.GetTitleBar().GetRect(bar, kSpaceScreen, TRUE);
        grab = SPoint(bar.left + 60, (bar.top + bar.bottom) / 2);
        input.MoveTo(static_cast<int>(grab.x), static_cast<int>(grab.y));
        input.Button(1, true);
        phase = kDragging;
        return true;
      }
      case kDragging:
        // Waits until the dialog has taken in the press. Moving earlier would start the drag from
        // a later point, and the total would fall short of 40.
        if (dialog.GetAgent()->GetCaptionDragOrigin().x == kNoCaptionDrag) return true;
        ++step;
        input.MoveTo(static_cast<int>(grab.x) + 10 * step, static_cast<int>(grab.y) + 10 * step);
        // Steps of 10 end at 40 right and 40 down; the button is released in the same turn as the
        // fourth move.
        if (step == 4) {
          input.Button(1, false);
          phase = kDragged;
        }
        return true;
      case kDragged: {
        const SRect now = ServerRect(WindowOf(dialog));
        // The window may arrive some turns after the release, so this keeps polling until it is
        // within a pixel of the full 40; only the overall limit ends the wait.
        if (std::abs(now.left - (before.left + 40)) > 1 || std::abs(now.top - (before.top + 40)) > 1) return true;
        if (!PageShows(dialog)) return true;  // the page is drawn where the dialog now is
        Save(dialog, "html-dialog-dragged");
        // Counted this late so that a menu from the right click has had the whole drag to appear.
        toplevelsAfter = MappedToplevels();
        SRect ok;
        dialog.GetOkButton().GetRect(ok, kSpaceScreen, TRUE);
        input.Click(static_cast<int>((ok.left + ok.right) / 2), static_cast<int>((ok.top + ok.bottom) / 2));
        phase = kDone;
        return false;
      }
      case kDone:
        return false;
    }
    return false;
  });
  EXPECT_TRUE(dialog.RunModal());
  EXPECT_EQ(phase, kDone);
  EXPECT_TRUE(Near(footer, 0xFFFFFF)) << std::hex << footer;
  EXPECT_FALSE(Near(okFace, kPageRgb)) << std::hex << okFace;
  EXPECT_FALSE(Near(okFace, 0xFFFFFF)) << std::hex << okFace;
  EXPECT_TRUE(openAfterKeys);
  EXPECT_EQ(toplevelsAfter, toplevelsBefore);  // no context menu
  EXPECT_EQ(desktop->uris, (std::vector<std::string>{target}));
  EXPECT_EQ(dialog.GetView(), nullptr);
  EXPECT_TRUE(dialog.IsClosed());
}

TEST_F(HtmlDialogGuiTest, LocalDocumentLoadsAndAltF4InThePageCloses) {
  ASSERT_TRUE(input.IsOpen());
  olvotest::TempFolder folder("olvo-html");
  const std::string path = folder / "Open Source notice.html";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the dialog loads it.
  std::ofstream(path) << Page("https://olvo.test/licence");
  CHtmlDlg dialog(&owner);
  dialog.SetURL(CString::FromUtf8(path.c_str()));
  dialog.SetFrameSize(SSize(500, 320));
  int polls = 0;
  bool pressed = false;
  guitest::Poller poller([&] {
    if (++polls > kPatiencePolls) {
      ADD_FAILURE() << "the page did not show, or Alt+F4 did not close";
      dialog.CloseDialog(FALSE);
      return false;
    }
    // Polling goes on after the keys are sent, so the limit above still applies if Alt+F4 does not
    // close the dialog. When it does, RunModal returns and the poller's destructor removes the
    // timer.
    if (pressed) return true;
    if (!PageShows(dialog)) return true;
    const SRect p = PageOnScreen(dialog);
    input.Click(static_cast<int>(p.left + p.Width() / 2), static_cast<int>(p.top + p.Height() / 2));
    input.Key(XK_Alt_L, true);
    input.Key(XK_F4, true);
    input.Key(XK_F4, false);
    input.Key(XK_Alt_L, false);
    pressed = true;
    return true;
  });
  EXPECT_TRUE(dialog.RunModal());
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(dialog.IsClosed());
  EXPECT_EQ(dialog.GetView(), nullptr);
}

}  // namespace
