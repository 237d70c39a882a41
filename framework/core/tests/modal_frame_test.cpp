#include "InputTestSupport.h"
#include "framework/SPopupRegistry.h"

namespace {

using inputtest::InputProbe;

// An owner that records its dimming and whether it had the focus back.
class OwnerFrame : public widgettest::TestFrame {
 public:
  OwnerFrame() : TestFrame(0) {}
  std::vector<BOOL> dims;
  void SetDimmed(BOOL on) override { dims.push_back(on); }
};

// A frame run modally over `owner`.
class OwnedModal : public SWindowFrame {
 public:
  explicit OwnedModal(SWindowFrame* owner) : SWindowFrame(owner) {}
  int transitions = 0;
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override {
    const SRect r(0, 0, size.width, size.height);
    return CreateEx(0, L"", title, 0, &r, parent, 0, nullptr, 0);
  }
  void StartShowTransition() override { ++transitions; }
};

class ModalFrameTest : public inputtest::InputTest {};

TEST_F(ModalFrameTest, ModalRunDimsTheOwnerUntilTheFrameCloses) {
  InputProbe ownerRoot;
  OwnerFrame owner;
  ASSERT_TRUE(owner.Create(nullptr, SSize(800, 600), L"main"));
  ownerRoot.AttachToFrame(owner.GetAgent(), L"root");
  owner.ShowWindow(SW_SHOW);
  WindowOf(owner)->Move(100, 100);
  app.SetMainWnd(&owner);
  // The owner has the keyboard, as it has after a command of its own.
  owner.SetFocus();
  ASSERT_EQ(host.FocusedWindow(), owner.GetSafeHwnd());
  const int ownerFocus = WindowOf(owner)->FocusCount();

  OwnedModal modal(&owner);
  modal.SetFrameSize(SSize(200, 100));
  std::vector<BOOL> dimsWhileRunning;
  SRect placed;
  BOOL shown = FALSE;
  HWND keyboard = nullptr;
  HWND modalWindow = nullptr;
  host.Script([&] {
    dimsWhileRunning = owner.dims;
    placed = WindowOf(modal)->GetWindowRect();
    shown = WindowOf(modal)->IsVisible();
    keyboard = host.FocusedWindow();
    modalWindow = modal.GetSafeHwnd();
    EXPECT_EQ(WindowOf(modal)->Params().owner, owner.GetSafeHwnd());
    dispatcher().PostMessage(modal.GetSafeHwnd(), WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(modal.RunModal());

  EXPECT_EQ(dimsWhileRunning, std::vector<BOOL>{TRUE});
  EXPECT_TRUE(shown);
  // Keys typed while it runs reach the modal frame, not the dimmed owner.
  EXPECT_EQ(keyboard, modalWindow);
  EXPECT_NE(keyboard, nullptr);
  EXPECT_EQ(modal.transitions, 1);
  // Centred over the owner's window.
  EXPECT_EQ(placed, SRect(400, 350, 200, 100));
  EXPECT_EQ(owner.dims, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_EQ(WindowOf(owner)->FocusCount(), ownerFocus + 1);
  EXPECT_EQ(host.FocusedWindow(), owner.GetSafeHwnd());
  EXPECT_EQ(modal.GetSafeHwnd(), nullptr);
  EXPECT_NE(owner.GetSafeHwnd(), nullptr);
  app.SetMainWnd(nullptr);
}

// A modal frame opening while a button is held down on its owner (the
// notice arriving under a press): the owner ignores input once dimmed, so
// the release never ends the owner's pointer grab, and the modal frame would
// never see a click. The press ends as the frame opens.
TEST_F(ModalFrameTest, APressHeldOnTheOwnerEndsAsTheModalFrameOpens) {
  std::vector<std::string> log;
  InputProbe ownerRoot(&log, "owner");
  ownerRoot.captureOnPress = TRUE;
  ownerRoot.releaseOnUp = TRUE;
  OwnerFrame owner;
  ASSERT_TRUE(owner.Create(nullptr, SSize(800, 600), L"main"));
  ownerRoot.AttachToFrame(owner.GetAgent(), L"root");
  owner.ShowWindow(SW_SHOW);
  app.SetMainWnd(&owner);
  Press(owner, 10, 10);
  Pump();
  ASSERT_TRUE(WindowOf(owner)->HasCapture());
  log.clear();

  OwnedModal modal(&owner);
  modal.SetFrameSize(SSize(200, 100));
  BOOL grabbedWhileOpen = TRUE;
  SWindowBase* capturedWhileOpen = &ownerRoot;
  host.Script([&] {
    grabbedWhileOpen = WindowOf(owner)->HasCapture();
    capturedWhileOpen = owner.GetAgent()->GetCapture();
    dispatcher().PostMessage(modal.GetSafeHwnd(), WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(modal.RunModal());

  EXPECT_FALSE(grabbedWhileOpen);
  EXPECT_EQ(capturedWhileOpen, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"owner capturelost"});
  // The owner takes the next press as a new one (the held button's release,
  // lost while the owner was dimmed, never came).
  Press(owner, 10, 10);
  Release(owner, 10, 10);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"owner capturelost", "owner ldown", "owner lup"}));
  EXPECT_FALSE(WindowOf(owner)->HasCapture());
  app.SetMainWnd(nullptr);
}

TEST_F(ModalFrameTest, ModalFrameWithoutAWindowReturnsAtOnce) {
  OwnerFrame owner;
  ASSERT_TRUE(owner.Create(nullptr, SSize(800, 600), L"main"));
  OwnedModal modal(&owner);
  modal.SetFrameSize(SSize(200, 100));
  host.FailNextWindow();
  // Were the loop entered, nothing could end it and the fake host would
  // abort the test.
  EXPECT_FALSE(modal.RunModal());
  EXPECT_TRUE(owner.dims.empty());
  EXPECT_EQ(modal.transitions, 0);
  EXPECT_EQ(host.WaitCount(), 0);
}

TEST_F(ModalFrameTest, ModalFrameWithoutAnOwnerIsCentredOnTheScreen) {
  host.SetWorkArea(SRect(0, 0, 1000, 800));
  OwnedModal modal(nullptr);
  modal.SetFrameSize(SSize(200, 100));
  SRect placed;
  host.Script([&] {
    placed = WindowOf(modal)->GetWindowRect();
    dispatcher().PostMessage(modal.GetSafeHwnd(), WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(modal.RunModal());
  EXPECT_EQ(placed, SRect(400, 350, 200, 100));
}

// Centred on the work area while it fits; a window larger than the area
// (the main window at scale 2 on a small screen) starts at the area's
// top-left corner, title bar and buttons on the screen, never above or left
// of it; over an owner partly off the screen it stays inside the area.
struct CentreCase {
  const char* name;
  SRect work;
  SSize size;
  SRect owner;  // empty: no owner
  SPoint placed;
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class CentreWindowTest : public inputtest::InputTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(CentreWindowTest, TheWindowLiesInsideTheWorkAreaOrAtItsTopLeftCorner) {
  const CentreCase& c = GetParam();
  host.SetWorkArea(c.work);
  OwnerFrame owner;
  if (c.owner.Width() > 0) {
    ASSERT_TRUE(owner.Create(nullptr, c.owner.Size(), L"main"));
    owner.ShowWindow(SW_SHOW);
    WindowOf(owner)->Move(static_cast<int>(c.owner.left), static_cast<int>(c.owner.top));
  }
  OwnedModal frame(c.owner.Width() > 0 ? &owner : nullptr);
  ASSERT_TRUE(frame.Create(c.owner.Width() > 0 ? &owner : nullptr, c.size, L"centred"));
  frame.CenterWindow();
  EXPECT_EQ(WindowOf(frame)->GetWindowRect(), SRect(c.placed, c.size));
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, CentreWindowTest,
    ::testing::Values(
        CentreCase{"fits_1366x768", SRect(0, 0, 1366, 768), SSize(918, 718), SRect(), SPoint(224, 25)},
        CentreCase{"fits_1920x1080", SRect(0, 0, 1920, 1080), SSize(918, 718), SRect(), SPoint(501, 181)},
        CentreCase{"fits_2560x1440_scale2", SRect(0, 0, 2560, 1440), SSize(1836, 1436), SRect(), SPoint(362, 2)},
        CentreCase{"larger_1600x1200_scale2", SRect(0, 0, 1600, 1200), SSize(1836, 1436), SRect(), SPoint(0, 0)},
        CentreCase{"wider_only", SRect(0, 0, 800, 1200), SSize(918, 718), SRect(), SPoint(0, 241)},
        CentreCase{"panel_above_and_left", SRect(60, 30, 1540, 1170), SSize(1836, 1436), SRect(), SPoint(60, 30)},
        CentreCase{"owner_partly_off_the_left", SRect(0, 0, 1920, 1080), SSize(400, 200), SRect(-500, 100, 800, 600),
                   SPoint(0, 300)},
        CentreCase{"owner_partly_off_the_bottom_right", SRect(0, 0, 1920, 1080), SSize(400, 200),
                   SRect(1500, 800, 800, 600), SPoint(1520, 880)}),
    [](const ::testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

TEST_F(ModalFrameTest, ModalFrameCanRunAgainAfterItClosed) {
  OwnedModal modal(nullptr);
  modal.SetFrameSize(SSize(200, 100));
  for (int run = 0; run < 2; ++run) {
    host.Script([&] { dispatcher().PostMessage(modal.GetSafeHwnd(), WM_CLOSE, 0, 0); });
    EXPECT_TRUE(modal.RunModal());
    EXPECT_EQ(modal.transitions, run + 1);
  }
}

TEST_F(ModalFrameTest, WidgetFinderFollowsTheCommandLine) {
  app.SetCommandLine(L"olvo /windowbasefinder");
  OwnerFrame top;
  ASSERT_TRUE(top.Create(nullptr, SSize(800, 600), L"main"));
  EXPECT_TRUE(top.IsWidgetFinderOn());
  OwnedModal child(&top);
  ASSERT_TRUE(child.Create(&top, SSize(100, 100), nullptr));
  EXPECT_EQ(child.GetAgent()->GetFinderDelegate(), &top);
  app.SetCommandLine(L"olvo");
  OwnedModal plain(&top);
  ASSERT_TRUE(plain.Create(&top, SSize(100, 100), nullptr));
  EXPECT_FALSE(plain.IsWidgetFinderOn());
  EXPECT_EQ(plain.GetAgent()->GetFinderDelegate(), nullptr);
}

// ---------------------------------------------------------------- popup registry

// A dialog frame as the programs make them: it enters the registry with its
// window and leaves it when the window goes.
class Dialog : public SWindowFrame, public IPopupDialog {
 public:
  Dialog(std::vector<std::string>* log, std::string name, SWindowFrame* owner = nullptr)
      : SWindowFrame(owner), m_log(log), m_name(std::move(name)) {}
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override {
    const SRect r(0, 0, size.width, size.height);
    return CreateEx(0, L"", title, 0, &r, parent, 0, nullptr, 0);
  }
  HWND GetDialogHandle() const override { return GetSafeHwnd(); }
  void SetClosing() override { m_log->push_back(m_name + " closing"); }
  BOOL IsClosed() const override { return m_closed; }
  void CloseDialog(BOOL animate) override {
    m_log->push_back(m_name + (animate ? " close animated" : " close"));
    if (!animate) SendMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
  }
  BOOL refuseClose = FALSE;

 protected:
  int OnCreate() override {
    const int r = SWindowFrame::OnCreate();
    SPopupEntry e;
    e.dialog = this;
    SPopupRegistry::GetInstance()->Add(e);
    return r;
  }
  void OnClose() override {
    m_log->push_back(m_name + " WM_CLOSE");
    if (!refuseClose) SWindowFrame::OnClose();
  }
  void OnDestroy() override {
    m_closed = TRUE;
    SPopupRegistry::GetInstance()->RemoveByWindow(this);
    SWindowFrame::OnDestroy();
  }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
  BOOL m_closed = FALSE;
};

// A native window of the host (a file dialog) that closes on WM_CLOSE.
class NativeWindow : public IWindowProc {
 public:
  // With an owner: a shown popup of it (what GW_ENABLEDPOPUP finds).
  explicit NativeWindow(HWND ownerWindow = nullptr)
      : handle(SWindowRegistry::Instance().Register(this)), owner(ownerWindow) {}
  ~NativeWindow() override { SWindowRegistry::Instance().Unregister(handle); }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    if (message == WM_CLOSE) ++closes;
    return 0;
  }
  HWND GetOwnerWindow() const override { return owner; }
  BOOL IsEnabledPopup() const override { return owner != nullptr ? TRUE : FALSE; }
  HWND handle;
  HWND owner;
  int closes = 0;
};

class PopupRegistryTest : public inputtest::InputTest {
 protected:
  ~PopupRegistryTest() override { SPopupRegistry::Destroy(); }
  SPopupRegistry& registry() { return *SPopupRegistry::GetInstance(); }
};

TEST_F(PopupRegistryTest, EmptyRegistryClosesNothing) { EXPECT_TRUE(registry().CloseAll(TRUE)); }

TEST_F(PopupRegistryTest, StackedDialogsCloseNewestFirst) {
  std::vector<std::string> log;
  Dialog d1(&log, "d1");
  ASSERT_TRUE(d1.Create(nullptr, SSize(300, 200), nullptr));
  d1.ShowWindow(SW_SHOW);
  Dialog d2(&log, "d2", &d1);
  ASSERT_TRUE(d2.Create(&d1, SSize(200, 100), nullptr));
  d2.ShowWindow(SW_SHOW);
  ASSERT_EQ(registry().GetEntries().size(), 2u);

  EXPECT_TRUE(registry().CloseAll(TRUE));
  EXPECT_EQ(log, (std::vector<std::string>{"d2 closing", "d2 WM_CLOSE", "d1 closing", "d1 WM_CLOSE"}));
  EXPECT_TRUE(registry().GetEntries().empty());
  EXPECT_EQ(d1.GetSafeHwnd(), nullptr);
  EXPECT_EQ(d2.GetSafeHwnd(), nullptr);
}

TEST_F(PopupRegistryTest, DialogUnderAMessageBoxClosesItsOwnWay) {
  std::vector<std::string> log;
  Dialog d(&log, "d");
  ASSERT_TRUE(d.Create(nullptr, SSize(300, 200), nullptr));
  widgettest::TestFrame box(0);  // a message box: not a dialog frame
  ASSERT_TRUE(box.Create(&d, SSize(100, 50), nullptr));
  box.ShowWindow(SW_SHOW);
  EXPECT_TRUE(registry().CloseAll(TRUE));
  EXPECT_EQ(log, (std::vector<std::string>{"d close animated"}));
  ASSERT_EQ(registry().GetEntries().size(), 1u);  // gone once its transition ends

  log.clear();
  EXPECT_TRUE(registry().CloseAll(FALSE));
  EXPECT_EQ(log, (std::vector<std::string>{"d close", "d WM_CLOSE"}));
  EXPECT_TRUE(registry().GetEntries().empty());
}

TEST_F(PopupRegistryTest, DialogThatDoesNotCloseIsNotWaitedFor) {
  std::vector<std::string> log;
  Dialog d(&log, "d");
  ASSERT_TRUE(d.Create(nullptr, SSize(300, 200), nullptr));
  d.refuseClose = TRUE;
  EXPECT_TRUE(registry().CloseAll(FALSE));
  EXPECT_EQ(log, (std::vector<std::string>{"d closing", "d WM_CLOSE"}));
  EXPECT_EQ(registry().GetEntries().size(), 1u);
}

TEST_F(PopupRegistryTest, NativeDialogsGetWmCloseAndStayUntilRemoved) {
  // Entered by their owner's handle: the owner's shown popup is closed.
  NativeWindow owner;
  NativeWindow native(owner.handle);
  SPopupEntry e;
  e.kind = SPopupEntry::kNativeWindow;
  e.handle = owner.handle;
  registry().Add(e);
  EXPECT_TRUE(registry().CloseAll(FALSE));
  EXPECT_EQ(native.closes, 1);
  EXPECT_EQ(owner.closes, 0);
  EXPECT_EQ(registry().GetEntries().size(), 1u);
  EXPECT_TRUE(registry().RemoveByHandle(owner.handle));
  EXPECT_FALSE(registry().RemoveByHandle(owner.handle));

  // With nothing shown over it the owner answers for itself: it is left
  // open, not closed in the dialog's place.
  NativeWindow alone;
  e.handle = alone.handle;
  registry().Add(e);
  EXPECT_TRUE(registry().CloseAll(FALSE));
  EXPECT_EQ(alone.closes, 0);
  EXPECT_TRUE(registry().RemoveByHandle(alone.handle));

  // A native window that is gone already is skipped.
  HWND gone;
  {
    NativeWindow shortLived;
    gone = shortLived.handle;
  }
  e.handle = gone;
  registry().Add(e);
  EXPECT_TRUE(registry().CloseAll(FALSE));
  EXPECT_EQ(registry().GetEntries().size(), 1u);
}

TEST_F(PopupRegistryTest, EntriesAreRemovedOneAtATime) {
  std::vector<std::string> log;
  Dialog d(&log, "d");
  SPopupEntry e;
  e.dialog = &d;
  registry().Add(e);
  registry().Add(e);
  EXPECT_TRUE(registry().RemoveByWindow(&d));
  EXPECT_EQ(registry().GetEntries().size(), 1u);
  EXPECT_TRUE(registry().RemoveByWindow(&d));
  EXPECT_FALSE(registry().RemoveByWindow(&d));
  EXPECT_FALSE(registry().RemoveByHandle(nullptr));
}

}  // namespace
