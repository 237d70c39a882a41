#pragma once
// The top-level window of every dialog and popup: a borderless layered
// frame whose tree has a fixed skeleton. The frame panel (the root) drives
// the zoom in and out; inside it the dialog panel paints the popup border,
// the title bar carries the close button, and the content area takes the
// concrete dialog's widgets:
//
//   "MainPanel"        SFramePanel     root, fills the window
//   "DialogPanel"      SMainPanel      popup border; width of the frame
//   "DialogTitleBar"   SDialogTitleBar margin 8, 8, 8, -; 28 high
//   "ContentArea"      SWindowBase     margin 8, 36, 8, 11
//
// The window is the design size plus 8 on every side (the border's
// shadow). Run it with RunModal: it opens with a 160 ms zoom-in, closes
// with a 160 ms zoom-out, and stays in the popup registry while its window
// exists so that all popups can be closed at once.
//
// User-interface thread only.
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "framework/SMainPanel.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SDialogTitleBar.h"

// The root of a dialog frame's tree: takes the keyboard focus, fades and
// zooms the frame while it opens and closes, and gives the dialog's keys
// (Enter, Space, Escape) to its buttons once it is open (the frame holds
// back those typed while it opens); Escape closes a dialog that has no
// cancel button.
class SFramePanel : public SWindowBase {
 public:
  static constexpr int kOpening = 1;
  static constexpr int kOpenOrClosing = 0;
  // The animation that zooms the frame, and the timer id that closes it.
  static constexpr int kZoomAnimation = 0;
  static constexpr UINT kCloseTimer = 9999;

  explicit SFramePanel(SWindowFrame* parentFrame);
  ~SFramePanel() override = default;

  CString GetClassName() const override { return L"SFramePanel"; }
  // Sends WM_CLOSE to the frame; FALSE (logged) when the frame has no
  // window any more.
  BOOL CloseDialog();

  SMainPanel& GetDialogPanel() { return m_dialogPanel; }
  // The whole frame's size in design units (the design size plus 16).
  void SetStoredSize(const SSize& size) { m_storedSize = size; }
  SSize GetStoredSize() const { return m_storedSize; }
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  int GetAlpha() const { return m_alpha; }
  double GetLastValue() const { return m_lastValue; }

  BOOL OnKeyDown(UINT key, LPARAM flags) override;
  void OnActivate(HWND other) override;
  void OnDeactivate(HWND other) override;
  void OnAnimate(int id, double value) override;
  void OnAnimationStart(int id) override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnTimer(UINT id) override;

 private:
  SMainPanel m_dialogPanel;
  double m_lastValue = 0.0;
  SSize m_storedSize;
  int m_state = kOpening;
  int m_alpha = 255;
  SWindowFrame* m_parentFrame;
};

// A content panel that closes its popup itself (by posting WM_CLOSE to the
// popup's window, which the popup hands it).
class SPopupPanelBase : public SWindowBase {
 public:
  SPopupPanelBase() = default;
  ~SPopupPanelBase() override = default;

  CString GetClassName() const override { return L"SPopupPanelBase"; }
  virtual void SetParentWindow(HWND hwnd) { m_parentWindow = hwnd; }
  // Posts WM_CLOSE to the stored window; nothing without one.
  virtual void ClosePopup();
  HWND GetParentWindow() const { return m_parentWindow; }

 private:
  HWND m_parentWindow = nullptr;
};

class SDialogFrame : public SWindowFrame, public IButtonDelegate, public IPopupDialog {
 public:
  // Design size plus this on each axis: 8 pixels of shadow on every side.
  static constexpr double kShadowGrowth = 16;
  static constexpr DWORD kZoomMs = 160;

  // The owner (may be null) gets the window as its popup, is dimmed while
  // the dialog runs modally and gets the focus back afterwards.
  explicit SDialogFrame(SWindowFrame* owner);
  ~SDialogFrame() override;

  // Called by RunModal with the design size: grows it by 16 on each axis,
  // keeps that as the frame panel's size and creates the window over the
  // owner (scaled by the display scale). The parent and title are unused.
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override;
  // Zooms the frame in while it is shown (easeOutSine, 90 % to 100 %, fading in).
  void StartShowTransition() override;

  virtual void SetContentVisible(BOOL visible) { m_framePanel.SetVisible(visible); }
  virtual BOOL IsContentVisible() { return m_framePanel.GetVisible(); }
  void SetTitle(const CString& title) { m_titleBar.SetTitle(title); }

  // ---- IPopupDialog
  HWND GetDialogHandle() const override { return GetSafeHwnd(); }
  void SetClosing() override { m_closing = TRUE; }
  BOOL IsClosed() const override { return m_closed; }
  // FALSE: closes at once. TRUE: zooms out (easeInSine, 100 % to 90 %,
  // fading out), then closes; ignored once the dialog is closing.
  void CloseDialog(BOOL animate) override;

  // ---- IButtonDelegate: the title bar's "CloseButton" closes animated.
  void Button_Clicked(SButton* button) override;

  // ---- keyboard
  // The button Enter presses when the focus is on no button: by default
  // the content's one shown and enabled button when it has only one, else
  // none.
  virtual SButton* GetDefaultButton();
  // The button Escape presses: by default, for a dialog that its close
  // button cannot close (hidden), the content's one button when it has
  // only one; else none, and Escape closes the dialog as its close button
  // does.
  virtual SButton* GetCancelButton();
  // Enter, Space or Escape for the open dialog: Space presses (or ticks)
  // the focused button of the content; Enter presses the focused push
  // button, else the default one; Escape the cancel one. TRUE when a
  // button took it. The auto-repeat (`flags`) of a key held since before
  // that button showed is taken and presses nothing.
  BOOL PressButtonForKey(UINT key, LPARAM flags = 0);
  // The buttons of the content that take the focus, in reading order (row
  // by row from the top, each row from the side the language reads from),
  // become the frame's tab order; the focus goes to the focused one of
  // them, else the default button, else the first, and Tab goes on from
  // there. A dialog opened with RunModal builds it as it shows; a dialog
  // whose buttons come later builds it again.
  void BuildTabOrder();
  // The content's buttons that take the focus, in reading order.
  std::vector<SButton*> GetContentButtons();
  // Whether the frame still zooms open: the user may not have seen it yet.
  BOOL IsOpening();
  // Whether the key was typed before the frame had opened: while it zooms
  // open and until the zoom's last picture is on the screen, or stamped by
  // the desktop before that moment (a loaded machine may read such a key
  // only once the frame is open).
  bool TypedBeforeOpen(const SMSG& msg);
  // The keys of every dialog, before its widgets see them. A key typed
  // while the frame zooms open never presses a button: Enter, Space and
  // auto-repeats are dropped, the others (Escape, Tab...) kept and taken
  // once it is open, in the order typed, before any typed later. An
  // auto-repeat of a key that was held before the open frame took its
  // press (in the owner, in a dialog before it, while this one opened) is
  // dropped. Every key typed here shows the focus.
  BOOL PreTranslateMessage(SMSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The frame panel's word that the zoom-in ended: once its last picture
  // is on the screen (the host's word, with that moment on the desktop's
  // input clock, noted once), the kept keys follow.
  void OnOpened();
  // Posted to the frame to take the kept keys once the zoom-in has ended.
  static constexpr UINT kTakeKeptKeysMessage = WM_USER + 0x7D2;
  // Posted by the host once the zoom's last picture is on the screen.
  static constexpr UINT kOpenPictureShownMessage = WM_USER + 0x7D3;

  BOOL IsClosing() const { return m_closing; }
  void SetContentFlag(int flag) { m_contentFlag = flag; }
  int GetContentFlag() const { return m_contentFlag; }
  SFramePanel& GetFramePanel() { return m_framePanel; }
  SDialogTitleBar& GetTitleBar() { return m_titleBar; }
  SWindowBase& GetContentArea() { return m_contentAreaWidget; }

 protected:
  int OnCreate() override;
  // With the closing flag: ends the modal loop and destroys the window.
  // Else the close button's way (animated), or nothing when it is hidden.
  void OnClose() override;
  void OnDestroy() override;

 private:
  SDialogTitleBar m_titleBar;
  SFramePanel m_framePanel;
  SWindowBase m_contentAreaWidget;
  int m_contentFlag = 0;
  BOOL m_closing = FALSE;
  BOOL m_closed = FALSE;
  BOOL m_registered = FALSE;

  // A key the open frame takes as typed; TRUE when a widget used it.
  BOOL TakeKey(SMSG* msg, bool pressedOpen);
  void TakeKeptKeys();
  struct KeptKey {
    SMSG msg;
    bool typedOpening;  // typed while the frame zoomed open
  };
  std::deque<KeptKey> m_keptKeys;
  bool m_takeKeptPosted = false;
  // Keys whose press the open frame took and not yet their release: only
  // their auto-repeats count.
  std::set<UINT> m_keysPressedOpen;
  // When the zoom-in's last picture reached the screen, on the desktop's
  // input clock; 0 while unknown.
  uint32_t m_openedClock = 0;
  bool m_openedClockRead = false;
  bool m_awaitingOpenPicture = false;  // the host is to tell when it is seen
};
