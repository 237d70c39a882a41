/*
 * Runs CHtmlDlg modally against a fake web view, a fake desktop and a fake clock, and checks when
 * the page shows, how the dialog closes and where addresses go. A test builds a dialog, schedules
 * timed actions on a Clockwork, starts it and then calls RunModal, which blocks until one of those
 * actions closes the dialog. The actions play the browser's part by calling the listener that the
 * dialog handed to the fake view. The view belongs to the dialog, so tests look at the `alive`
 * flag before they touch `last`. Expectations on collected values follow once RunModal has
 * returned.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "DialogTestSupport.h"
#include "FakeDesktop.h"
#include "framework/controls/CHtmlDlg.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

// A web view that records what the dialog asked of it.
class FakeWebView : public IWebView {
 public:
  // The flag lives in the host, outside the view, so it can still be read after the view has been
  // deleted.
  FakeWebView(const SRect& rect, IWebViewListener* listener, bool* alive)
      : rect(rect), listener(listener), m_alive(alive) {
    *m_alive = true;
  }
  ~FakeWebView() override { *m_alive = false; }
  void Navigate(const CString& uri) override { navigated.push_back(uri); }
  void Show(BOOL show) override { shown = show; }
  BOOL IsShown() const override { return shown; }
  void SetRightToLeft(BOOL on) override { rtl = on; }
  SRect GetRect() const override { return rect; }

  SRect rect;
  IWebViewListener* listener;
  std::vector<CString> navigated;
  BOOL shown = FALSE;
  BOOL rtl = FALSE;

 private:
  bool* m_alive;
};

// Hands out a view without keeping ownership: `last` is a plain pointer that dangles as soon as
// the view is destroyed, and nothing here deletes it.
class FakeWebViewHost : public IWebViewHost {
 public:
  IWebView* CreateWebView(HWND frame, const SRect& rect, IWebViewListener* listener) override {
    ++requests;
    // The request has been counted by now, so a refused one shows up in `requests` too.
    if (refuse || frame == nullptr) return nullptr;
    last = new FakeWebView(rect, listener, &alive);
    return last;
  }
  bool refuse = false;
  int requests = 0;
  bool alive = false;
  FakeWebView* last = nullptr;  // valid while `alive`
};

// The fake clock runs in 10 ms frames while the dialog runs modally; the
// windows' timers fire as they fall due, and the actions run at their times
// (milliseconds from Start).
class Clockwork {
 public:
  explicit Clockwork(scrolltest::TimedHost& host) : m_host(host) {}
  // Actions may be added in any order, but before Start, which sorts them once. Those with equal
  // times keep the order in which they were added.
  Clockwork& At(DWORD ms, std::function<void()> act) {
    m_acts.push_back(Act{ms, std::move(act)});
    return *this;
  }
  // Call this right before RunModal: it takes the zero point for the action times and queues the
  // first turn, which the modal loop then picks up.
  void Start() {
    std::stable_sort(m_acts.begin(), m_acts.end(), [](const Act& a, const Act& b) { return a.at < b.at; });
    m_start = m_host.GetTickCount();
    m_host.Script([this] { Turn(); });
  }

 private:
  struct Act {
    DWORD at;
    std::function<void()> act;
  };
  // One 10 ms frame: run the actions that are due, advance the clock, fire due timers, queue the
  // next turn. An action at 500 ms therefore runs after the timers that fell due at 500 ms, since
  // those fired at the end of the previous turn. After the last action no turn is queued and the
  // clock stands still, so the last action has to end the modal loop.
  void Turn() {
    const DWORD elapsed = m_host.GetTickCount() - m_start;
    while (m_next < m_acts.size() && m_acts[m_next].at <= elapsed) m_acts[m_next++].act();
    if (m_next >= m_acts.size()) return;
    m_host.AdvanceClock(10);
    const DWORD now = m_host.GetTickCount();
    for (fwtest::FakeHostWindow* w : m_host.Windows()) {
      // The cast is unchecked and relies on the host creating only TimedWindow objects.
      auto* timed = static_cast<scrolltest::TimedWindow*>(w);
      DWORD due = now;
      UINT id = 0;
      // The unsigned difference is read as signed, so it stays right when the tick count wraps.
      // With now at 500, a timer due at 495 gives -5 and fires, while one due at 510 gives 10 and
      // waits. A window fires at most one timer per turn.
      if (timed->NextDue(due, id) && static_cast<int>(due - now) <= 0) timed->Fire(id);
    }
    m_host.Script([this] { Turn(); });
  }

  scrolltest::TimedHost& m_host;
  std::vector<Act> m_acts;
  size_t m_next = 0;
  DWORD m_start = 0;
};

class HtmlDialogTest : public dialogtest::DialogTest {
 protected:
  HtmlDialogTest() {
    // Copy the installed services and replace only the web entry, so the others stay in place.
    SHostServices services = SHost::Get();
    services.web = &web;
    SHost::Install(services);
    tarnic::SetDesktopServices(desktop);
    MakeOwner();
  }
  // The global services must let go of `web` and `desktop` here, before those members are
  // destroyed.
  ~HtmlDialogTest() override {
    tarnic::SetDesktopServices(nullptr);
    SHostServices services = SHost::Get();
    services.web = nullptr;
    SHost::Install(services);
  }
  std::unique_ptr<CHtmlDlg> MakeDialog(const CString& address = L"https://help.olvo.test/nuvik") {
    auto d = std::make_unique<CHtmlDlg>(owner.get());
    d->SetURL(address);
    d->SetTitle(L"Help");
    d->SetFrameSize(SSize(800, 560));
    return d;
  }
  // A failed assertion returns from Load only; the calling action carries on.
  void Load(BOOL failed = FALSE) {
    ASSERT_TRUE(web.alive);
    web.last->listener->WebView_LoadFinished(failed);
  }
  // `alive` has to be tested first, because `last` dangles once the view is gone.
  bool Shown() const { return web.alive && web.last->shown; }

  FakeWebViewHost web;
  std::shared_ptr<controlstest::FakeDesktop> desktop = std::make_shared<controlstest::FakeDesktop>();
};

TEST_F(HtmlDialogTest, PageIsShownWhenLoadedAndHalfASecondHasPassed) {
  struct Check {
    DWORD at;
    bool shown;
  };
  struct Case {
    const char* what;
    int loadAt;  // -1: never
    BOOL failed;
    std::vector<Check> checks;
  };
  // The page appears at the later of two moments, the load and 500 ms. A load at 200 ms is still
  // hidden at 470 and visible by 600; a load at 2000 ms is hidden at 1990 and visible by 2010.
  const Case cases[] = {
      {"loaded at 200 ms: shown at 500 ms", 200, FALSE, {{300, false}, {470, false}, {600, true}}},
      {"loaded at 2 s: shown at once then", 2000, FALSE, {{600, false}, {1990, false}, {2010, true}}},
      {"a failed load counts as loaded", 200, TRUE, {{470, false}, {600, true}}},
      {"never loaded: never shown", -1, FALSE, {{600, false}, {3000, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = MakeDialog();
    std::vector<bool> seen;
    BOOL animationShown = FALSE;
    Clockwork clock(host);
    if (c.loadAt >= 0) clock.At(static_cast<DWORD>(c.loadAt), [&] { Load(c.failed); });
    for (const Check& k : c.checks) clock.At(k.at, [&] { seen.push_back(Shown()); });
    // The animation is read before OK is pressed, while the dialog is still open.
    clock.At(c.checks.back().at + 10, [&] {
      animationShown = dialog->GetLoadingAnimation().GetOwnVisible();
      dialog->Button_Clicked(&dialog->GetOkButton());
    });
    // Runs only if OK failed to close the dialog; it ends the modal loop so that the test fails
    // instead of hanging.
    clock.At(c.checks.back().at + 2000, [&] { ADD_FAILURE() << "still open"; dialog->CloseDialog(FALSE); });
    clock.Start();
    EXPECT_TRUE(dialog->RunModal());
    ASSERT_EQ(seen.size(), c.checks.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], c.checks[i].shown) << "at " << c.checks[i].at;
    EXPECT_EQ(animationShown, c.loadAt < 0 ? TRUE : FALSE);
    EXPECT_FALSE(web.alive);  // OK destroyed the view
    EXPECT_TRUE(dialog->IsClosed());
  }
}

TEST_F(HtmlDialogTest, EveryWayOfClosingDestroysTheViewFirst) {
  struct Case {
    const char* what;
    std::function<void(CHtmlDlg&)> close;
  };
  const Case cases[] = {
      {"OK", [](CHtmlDlg& d) { d.Button_Clicked(&d.GetOkButton()); }},
      {"the close button", [](CHtmlDlg& d) { d.Button_Clicked(&d.GetTitleBar().GetCloseButton()); }},
      {"WM_CLOSE", [](CHtmlDlg& d) { SDispatcher::GetInstance()->PostMessage(d.GetSafeHwnd(), WM_CLOSE, 0, 0); }},
      {"Alt+F4 on the dialog",
       [this](CHtmlDlg& d) { host.Key(d.GetSafeHwnd(), VK_F4, true); }},
      {"Alt+F4 in the page", [this](CHtmlDlg&) { web.last->listener->WebView_CloseRequested(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = MakeDialog();
    // Starts as true so that the test also fails if the dialog is finished before the sample at
    // 760 ms. The view must be gone 60 ms after the close request while the modal loop is still
    // running.
    bool aliveWhenClosing = true;
    Clockwork clock(host);
    clock.At(200, [&] { Load(); })
        .At(700, [&] {
          EXPECT_TRUE(Shown());
          c.close(*dialog);
        })
        .At(760, [&] { aliveWhenClosing = web.alive; })
        .At(3000, [&] {
          ADD_FAILURE() << "still open";
          dialog->CloseDialog(FALSE);
        });
    clock.Start();
    EXPECT_TRUE(dialog->RunModal());
    EXPECT_FALSE(aliveWhenClosing);
    EXPECT_TRUE(dialog->IsClosed());
  }
}

TEST_F(HtmlDialogTest, AddressesLoadAsTheyAreOrAsFileUris) {
  struct Case {
    const wchar_t* address;
    const wchar_t* uri;
  };
  // Addresses with a scheme pass unchanged. In plain paths the space, # and % are escaped, and ü
  // becomes its two UTF-8 bytes, %C3%BC.
  const Case cases[] = {
      {L"https://help.olvo.test/nuvik?lang=en", L"https://help.olvo.test/nuvik?lang=en"},
      {L"file:///opt/olvo/notice.html", L"file:///opt/olvo/notice.html"},
      {L"/opt/olvo nuvik/OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html",
       L"file:///opt/olvo%20nuvik/OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html"},
      {L"/tmp/a#b%c.html", L"file:///tmp/a%23b%25c.html"},
      {L"/tmp/ü.html", L"file:///tmp/%C3%BC.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.address).ToUtf8());
    EXPECT_EQ(CHtmlDlg::ToUri(c.address), CString(c.uri));
  }
  auto dialog = MakeDialog(L"/opt/olvo/notice.html");
  std::vector<CString> navigated;
  Clockwork clock(host);
  clock.At(100, [&] {
    // Copied while the dialog is open, because the list is destroyed together with the view.
    if (web.alive) navigated = web.last->navigated;
    dialog->CloseDialog(FALSE);
  });
  clock.Start();
  EXPECT_TRUE(dialog->RunModal());
  EXPECT_EQ(navigated, (std::vector<CString>{L"file:///opt/olvo/notice.html"}));
}

TEST_F(HtmlDialogTest, NewWindowsGoToTheSystemBrowser) {
  auto dialog = MakeDialog();
  Clockwork clock(host);
  clock.At(200, [&] {
    Load();
    web.last->listener->WebView_NewWindow(L"https://olvo.test/licence");
  });
  clock.At(300, [&] { dialog->CloseDialog(FALSE); });
  clock.Start();
  EXPECT_TRUE(dialog->RunModal());
  EXPECT_EQ(desktop->uris, (std::vector<std::string>{"https://olvo.test/licence"}));
}

TEST_F(HtmlDialogTest, WithoutAViewTheLineIsLoggedAndTheBrowserOpensTheAddress) {
  tarnic_test::LogSandbox sandbox(1);
  olvo::DebugOutputCapture capture;
  web.refuse = true;
  auto dialog = MakeDialog(L"/opt/olvo/notice.html");
  BOOL animationShown = FALSE;
  Clockwork clock(host);
  clock.At(1000, [&] {
    animationShown = dialog->GetLoadingAnimation().GetOwnVisible();
    dialog->Button_Clicked(&dialog->GetOkButton());
  });
  clock.At(3000, [&] {
    ADD_FAILURE() << "still open";
    dialog->CloseDialog(FALSE);
  });
  clock.Start();
  EXPECT_TRUE(dialog->RunModal());
  // One request means that the dialog did not try again after the refusal.
  EXPECT_EQ(web.requests, 1);
  EXPECT_TRUE(animationShown);
  EXPECT_EQ(desktop->uris, (std::vector<std::string>{"file:///opt/olvo/notice.html"}));
  const std::string text = capture.Text();
  EXPECT_NE(text.find("Warning: couldn't create wnd."), std::string::npos) << text;
  EXPECT_NE(text.find("CHtmlDlg::CreateWnd"), std::string::npos) << text;
}

TEST_F(HtmlDialogTest, PageCoversTheContentAboveTheFooterAtEveryScale) {
  std::vector<SRect> rects;
  std::vector<SRect> panels;
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    SetUIScale(scale);
    auto dialog = MakeDialog();
    Clockwork clock(host);
    clock.At(100, [&] {
      // The two lists pair up by index only if a view existed at both scales, which the size
      // assertion below checks.
      if (web.alive) rects.push_back(web.last->rect);
      SRect panel;
      dialog->GetContentPanel().GetRect(panel, kSpaceWindow, TRUE);
      panels.push_back(panel);
      dialog->CloseDialog(FALSE);
    });
    clock.Start();
    EXPECT_TRUE(dialog->RunModal());
  }
  // Restored before the assertions, since a fatal one would leave the test early with the scale
  // still at 2.
  SetUIScale(1.0);
  ASSERT_EQ(rects.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const double scale = i == 0 ? 1.0 : 2.0;
    SCOPED_TRACE(scale);
    EXPECT_EQ(rects[i].left, static_cast<int>(panels[i].left));
    EXPECT_EQ(rects[i].top, static_cast<int>(panels[i].top));
    EXPECT_EQ(rects[i].Width(), static_cast<int>(panels[i].Width()));
    // The footer takes 47 units, so the page is 47 pixels shorter than the panel at scale 1 and 94
    // at scale 2.
    EXPECT_EQ(rects[i].Height(), static_cast<int>(panels[i].Height() - 47 * scale));
  }
  // The content area's corner and the footer scale with the dialog.
  EXPECT_EQ(rects[1].left, 2 * rects[0].left);
  EXPECT_EQ(rects[1].top, 2 * rects[0].top);
  EXPECT_EQ(rects[1].Width(), 2 * rects[0].Width());
  EXPECT_EQ(rects[1].Height(), 2 * rects[0].Height());
}

}  // namespace
