#pragma once
// A top-level window hosting one widget tree. The frame owns a native
// window of the host and an agent that keeps the tree and the back buffer.
// Scale mode 0 draws the frame unscaled; mode 1 follows the display scale,
// so that a frame designed 400 x 300 gets an 800 x 600 window at 2.0. A
// frame without an owner larger than the screen's work area at that scale
// lowers the display scale until it fits (FitUIScale).
//
// User-interface thread only (debug builds check it).
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/ICommandDelegate.h"
#include "framework/SDispatcher.h"
#include "framework/SGeometry.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowRegistry.h"
#include "framework/host/IWindowHost.h"
#include "olvo/cstring.h"

// A keyboard accelerator: the key (a VK_* code with FVIRTKEY, else a
// character) and the modifiers that send WM_COMMAND with `cmd`.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};

class SWindowFrame : public IWindowProc, public IPresentWindow, public IWindowBaseFinderDelegate {
 public:
  explicit SWindowFrame(SWindowFrame* owner = nullptr);
  ~SWindowFrame() override;
  SWindowFrame(const SWindowFrame&) = delete;
  SWindowFrame& operator=(const SWindowFrame&) = delete;

  // Derived frames create their window here through CreateEx.
  virtual BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title);
  // Creates the native window for `rect` (design units in scale mode 1),
  // then sends WM_CREATE and WM_SIZE. FALSE when the host made no window or
  // WM_CREATE refused it.
  virtual BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                        const SRect* rect, SWindowFrame* parent, UINT id, void* param, int scaleMode);
  // Sends WM_DESTROY and releases the native window.
  BOOL DestroyWindow();
  BOOL ShowWindow(int command);
  // The moment (SHeldKeys) the window was last shown or took the keyboard:
  // a key held since acts on nothing in it.
  uint64_t AppearedAt() const { return m_appearedAt; }
  // Places the window in the middle of its owner's window, or of the work
  // area of the screen when it has no shown owner.
  void CenterWindow();
  // The window takes the keyboard focus; while a modal frame runs over it
  // (RunModal), that frame takes it instead (the innermost of nested ones).
  void SetFocus();

  // Creates the window over the application's main window, dims the owner,
  // shows the frame and runs a nested loop until WM_CLOSE of this frame (or
  // the end of the program); then undims and focuses the owner and
  // destroys the window. FALSE, without dimming or looping, when the window
  // could not be created.
  BOOL RunModal();
  // The nested loop of RunModal ends (on the next turn).
  void EndModalLoop() { m_modal.m_continue = FALSE; }

  // ---- overridable frame operations
  // Mouse moves also find disabled widgets.
  virtual void SetHitTestDisabledWidgets(BOOL on);
  // Called on the owner while a modal frame runs over it.
  virtual void SetDimmed(BOOL on) { (void)on; }
  // Once for each WM_IDLEUPDATECMDUI.
  virtual void OnIdleUpdate() {}
  // Just before RunModal shows the window.
  virtual void StartShowTransition() {}
  void WindowBase_MouseOver(SWindowBase* widget, SWindowFrame* frame) override {
    (void)widget;
    (void)frame;
  }

  // ---- commands and accelerators
  // Null and repeated delegates are ignored. Not owned.
  void AddCommandDelegate(ICommandDelegate* delegate);
  void RemoveCommandDelegate(ICommandDelegate* delegate);
  // Entries waiting for SetAccelerators.
  void AddAccelerator(const ACCEL& entry) { m_accelEntries.push_back(entry); }
  // The waiting entries become the frame's table (none when there are
  // none), and the waiting list is emptied.
  void SetAccelerators();
  const std::vector<ACCEL>& GetAcceleratorTable() const { return m_accelTable; }
  BOOL HasAcceleratorTable() const { return m_hasAccelTable; }
  // WM_COMMAND: a menu command (high word 0) first focuses the frame; then
  // every delegate in turn. Derived frames handle their own commands after
  // calling the base.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

  // The top frame of the owner chain hears of the widget under the mouse.
  void EnableWidgetFinder(BOOL on);
  BOOL IsWidgetFinderOn() const { return m_widgetFinder; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  HWND GetOwnerWindow() const override { return m_parentHwnd; }
  BOOL IsEnabledPopup() const override;
  // The agent, once RegisterDropTarget succeeded.
  IHostDropTarget* GetDropTarget() override;
  // The back buffer is shown through the frame's native window.
  BOOL HasHandle() override { return m_hwnd != nullptr && m_window ? TRUE : FALSE; }
  BOOL Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) override;
  BOOL PresentPart(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha,
                   const std::vector<SRect>& parts) override;
  BOOL PreTranslateMessage(SMSG* msg) override;

  HWND GetSafeHwnd() const { return m_hwnd; }
  IHostWindow* GetHostWindow() const { return m_window.get(); }
  SWindowAgent* GetAgent() { return m_agentPtr; }
  SWindowFrame* GetOwner() const { return m_owner; }

  // The frame size in pixels; design size and scale factor follow.
  void SetFrameSize(const SSize& size);
  SSize GetFrameSize() const { return m_frameSize; }
  SSize GetDesignSize() const { return m_designSize; }
  double GetScaleFactor() const { return m_scaleFactor; }
  int GetScaleMode() const { return m_scaleMode; }
  // 1: the back buffer has no alpha channel; derived frames set 0.
  void SetPlainWindow(BOOL plain) { m_plainWindow = plain; }
  BOOL IsPlainWindow() const { return m_plainWindow; }
  void SetMirroringAllowed(BOOL allowed) { m_mirroringAllowed = allowed; }
  BOOL IsMirroringAllowed() const { return m_mirroringAllowed; }
  // Repaints the whole tree on the next pass.
  void MarkDirty();
  // Shows the window again through OnDrawFilter, whose picture changed
  // (or which was switched off), on the next pass: the tree's last picture
  // is re-used unless something in the tree changed since.
  void MarkFilterDirty();

  virtual void OnDrawFilter(SDC* picture) { (void)picture; }

 protected:
  virtual int OnCreate();
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnDestroy();
  virtual void OnClose();
  virtual void OnActivate(UINT state, HWND other, BOOL minimized);
  virtual void OnActivateApp(BOOL active);
  // What the desktop's own handling of a message does here (closing on
  // WM_CLOSE, Alt+F4, sizing and the class cursor).
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

  SDispatcherFrame m_modal;
  SWindowBase* m_contentArea = nullptr;  // derived frames' content widget
  SWindowBase* m_mainPanel = nullptr;    // derived frames' main panel

 private:
  void UpdateScale();
  BOOL TranslateAccelerator(const SMSG* msg);

  SWindowFrame* m_owner;
  SWindowFrame* m_modalOver = nullptr;  // the frame whose RunModal runs over this one
  uint64_t m_appearedAt = 0;
  SWindowAgent m_agent;
  SWindowAgent* m_agentPtr;
  BOOL m_plainWindow = TRUE;
  BOOL m_mirroringAllowed = TRUE;
  int m_scaleMode = 0;
  SSize m_frameSize;
  SSize m_designSize;
  double m_scaleFactor = 1.0;
  double m_uiScale = 0.0;  // the display scale the window was made at (scale mode 1)
  HWND m_hwnd = nullptr;
  HWND m_parentHwnd = nullptr;
  std::unique_ptr<IHostWindow> m_window;
  std::vector<ICommandDelegate*> m_delegates;
  std::vector<ACCEL> m_accelEntries;
  std::vector<ACCEL> m_accelTable;
  BOOL m_hasAccelTable = FALSE;
  BOOL m_widgetFinder = FALSE;
};
