#pragma once
// The agent of a frame window: holds the frame's widget tree and its back
// buffer, remembers what must be repainted and flags the frame in the
// dispatcher's frame map, so that the repaint pass redraws each dirty
// frame once per turn of the loop. It also keeps the widgets the frame
// refers to between messages (hover, focus, capture, timers, tab order,
// drop targets), and forgets a widget everywhere when it goes away.
//
// User-interface thread only (debug builds check it).
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SGeometry.h"
#include "framework/host/IHostDropTarget.h"

class IWindowBase;
class SDataObject;
class SWindowBase;
class SWindowFrame;

// Told of the widget under the mouse on every mouse move that finds a new
// one (a development aid that names widgets).
class IWindowBaseFinderDelegate {
 public:
  virtual ~IWindowBaseFinderDelegate() = default;
  virtual void WindowBase_MouseOver(SWindowBase* widget, SWindowFrame* frame) = 0;
};

// Drag states of the agent.
constexpr int kDragNone = 0;
constexpr int kDragEntered = 1;
constexpr int kDragOverWidget = 2;
constexpr int kDragDropped = 3;
constexpr int kDragLeft = 4;

// No caption drag runs (both coordinates of the origin).
constexpr int kNoCaptionDrag = -10000;

class SWindowAgent : public IFrameRedraw, public SDrawFilterDelegate, public IHostDropTarget {
 public:
  SWindowAgent();
  ~SWindowAgent() override;
  SWindowAgent(const SWindowAgent&) = delete;
  SWindowAgent& operator=(const SWindowAgent&) = delete;

  void SetFrame(SWindowFrame* frame) { m_frame = frame; }
  SWindowFrame* GetFrame() const { return m_frame; }
  SWindowBase* GetRoot() const { return m_root; }
  void SetRoot(SWindowBase* root) { m_root = root; }

  // ---- back buffer and repainting
  // Made when the frame's window is created; its surface follows WM_SIZE.
  void CreateBackBuffer(BOOL plainWindow, BOOL layered);
  SDC* GetBackBuffer() const { return m_backBuffer.get(); }
  void OnSize(UINT type, int cx, int cy);
  // The frame's design size (design TRUE) or its client size in pixels.
  SSize GetClientSize(BOOL design) const;
  // Client pixels to screen pixels, keeping the fractions of the edges.
  void ClientToScreenRect(SRect& rect) const;
  // Repaints `widget` on the next pass: its render root alone when that is
  // all that changed, else the tree from the root over the parts of the
  // window that changed (null: the whole tree). A repaint of part of the
  // window paints every widget that meets it and shows just that part; the
  // parts are where each marked widget is and was last painted, and where
  // any widget that moved, appeared or went was and is.
  void MarkDirty(IWindowBase* widget);
  void MarkRootDirty();
  // These window pixels are repainted on the next pass (a widget that left
  // the picture).
  void MarkPixelsDirty(const SRect& pixels);
  // FALSE: every repaint from the root paints the whole tree.
  void SetPartialRepaint(bool on) { m_partialRepaint = on; }
  // What the pending repaint of the root covers: TRUE for the whole tree,
  // else `parts` (window pixels).
  bool IsWholeRepaintPending() const { return m_dirtyWhole; }
  const std::vector<SRect>& GetDirtyParts() const { return m_dirtyParts; }
  // The animation scheduler stepped these widgets of the tree: they are
  // painted and shown now, with whatever else is pending, when the frame
  // can repaint parts of its window; FALSE when it cannot (nothing done).
  bool RepaintStepped(const std::vector<SWindowBase*>& stepped);
  // Only the draw filter's picture changed (a dim layer's step), or the
  // filter was switched off: the next pass shows the back buffer again
  // through the filter as it stands, without painting the tree. The tree
  // is painted as usual when a widget was marked meanwhile or the back
  // buffer does not hold the whole tree's last picture.
  void MarkFilterDirty();
  IWindowBase* GetPendingRepaint() const { return m_pending; }
  // `rendered` is about to be painted and shown outside the repaint pass
  // (an animation's frame): a repaint pending for it or inside it, and a
  // change of the filter when it is the root, are done by that. What is
  // marked while it paints stays pending.
  void TakePendingWithin(SWindowBase* rendered);
  // The root painted the whole back buffer (TRUE), or the buffer was made
  // again and holds nothing yet (FALSE). Render roots inside the tree
  // repaint only their own part of a whole picture, which stays whole.
  void SetPictureWhole(bool whole) { m_pictureWhole = whole; }
  // The back buffer holds the picture a paint of the whole tree would make
  // now: painted whole, nothing marked since, not drawn as one animated
  // picture.
  bool HoldsCurrentPicture() const {
    return m_backBuffer && m_pictureWhole && m_pending == nullptr && !m_dirtyWhole && m_dirtyParts.empty() &&
           !m_frameAnimating;
  }
  void FlushRedraw() override;
  // A frame whose content changes faster than anyone can follow (a
  // transfer's progress) is repainted at most once per `ms`: a change
  // within that time is drawn when it ends, with whatever changed
  // meanwhile. 0, the default, repaints at every pass.
  void SetRepaintInterval(DWORD ms) { m_repaintIntervalMs = ms; }
  // The window is given only the part a render root repainted, not the
  // whole picture again (for frames that keep every change to their
  // back buffer within a repaint that is presented).
  void SetPresentsRepaintedPart(bool on) { m_presentsRepaintedPart = on; }
  bool PresentsRepaintedPart() const { return m_presentsRepaintedPart; }
  HWND GetFrameHandle() const override;
  // WM_PAINT: the whole tree at once, outside the repaint pass.
  void OnPaint();
  void DrawFilter(SDC* picture) override;
  // While set, the frame is drawn as one picture through its draw filter
  // and every change repaints the whole tree.
  void SetFrameAnimating(BOOL on) { m_frameAnimating = on; }
  BOOL IsFrameAnimating() const { return m_frameAnimating; }
  // The frame can be resized by its borders.
  void SetResizable(BOOL on) { m_resizable = on; }
  BOOL IsResizable() const { return m_resizable; }

  // ---- widgets the frame refers to
  SWindowBase* GetHoverWidget() const { return m_hover; }
  void SetHoverWidget(SWindowBase* widget) { m_hover = widget; }
  SWindowBase* GetFocusedWidget() const { return m_focused; }
  // Sets the field only; SetFocusWidget tells the widgets.
  void SetFocusedWidget(SWindowBase* widget) { m_focused = widget; }
  // When `widget` is not focused yet: the old one loses the focus, this one
  // gets it (both told through SetFocused).
  void SetFocusWidget(SWindowBase* widget);
  SWindowBase* GetCapture() const { return m_capture; }
  // The widget takes the capture and the frame window grabs the pointer.
  void SetCapture(SWindowBase* widget);
  // Clears the captured widget and ends the window's grab; TRUE when the
  // window held one.
  BOOL ReleaseCapture();
  // Ends a press the frame holds without finishing it: the captured widget
  // is told (OnCaptureLost) and the window's grab ends. For a modal frame
  // opening over this one: the release of that press comes while this
  // frame ignores input, so the grab would stay and every click meant for
  // the modal frame would come here instead.
  void CancelMouseHold();

  // ---- mouse (frame messages; points in client pixels unless named screen)
  void OnMouseMove(UINT flags, const SPoint& point);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, const SPoint& point);
  void OnLButtonUp(UINT flags, const SPoint& point);
  void OnLButtonDblClk(UINT flags, const SPoint& point);
  void OnRButtonDown(UINT flags, const SPoint& point);
  void OnRButtonUp(UINT flags, const SPoint& point);
  // Always TRUE.
  BOOL OnMouseWheel(UINT flags, int delta, const SPoint& screen);
  LRESULT OnNcHitTest(const SPoint& screen);
  // Resize borders start a resize (TRUE); other codes: FALSE.
  BOOL OnNcLButtonDown(LRESULT hitTest, const SPoint& screen);
  void OnNcLButtonDblClk(LRESULT hitTest, const SPoint& screen);
  // TRUE when a widget set the cursor (HTCLIENT only).
  BOOL OnSetCursor(HWND window, LRESULT hitTest, UINT message);
  void OnKillFocus(HWND newFocus);
  // WA_ACTIVE / WA_CLICKACTIVE: the tree hears it, the focused widget gets
  // its focus back. Nothing while a widget holds the capture.
  void OnActivate(HWND other);
  // The application lost the activation: the focused widget is told it lost
  // the focus (it stays the focused widget).
  void OnDeactivateApp();
  BOOL IsFrameActive() const { return m_frameActive; }
  // Client pixels where the caption drag began; kNoCaptionDrag for none.
  SPoint GetCaptionDragOrigin() const { return m_captionOrigin; }
  void SetCaptionDragOrigin(const SPoint& origin) { m_captionOrigin = origin; }
  // Mouse moves also find disabled widgets.
  void SetHitTestDisabledWidgets(BOOL on) { m_hitTestDisabled = on; }
  BOOL GetHitTestDisabledWidgets() const { return m_hitTestDisabled; }
  void SetFinderDelegate(IWindowBaseFinderDelegate* finder) { m_finder = finder; }
  IWindowBaseFinderDelegate* GetFinderDelegate() const { return m_finder; }
  // The frame window's pointer position in client pixels.
  SPoint ScreenToClient(const SPoint& screen) const;

  // ---- keyboard
  // Keys go to the focused widget first; TRUE when the message was used.
  // The first key pressed in the frame turns the keyboard cues on.
  BOOL PreTranslateMessage(SMSG* msg);
  void MoveFocusToNextTabStop();
  // Whether the focused widget shows that it has the focus: as desktops
  // do for mouse users, not until a key was pressed in the frame.
  BOOL ShowsKeyboardCues() const { return m_keyboardCues; }
  void SetKeyboardCues(BOOL on);
  // Whether the user's latest press in any frame of the program was a key
  // rather than a mouse button: a frame that the press opened shows the
  // keyboard cues from its first picture.
  static BOOL LastPressWasKey();
  static void NoteLastPress(BOOL key);

  // Timers: ids of the frame window, the lowest free one from 1 upward;
  // 0 when the window could not start one.
  UINT StartTimer(IWindowBase* widget, UINT elapseMs);
  // A timer with an id the widget chose; FALSE when the frame has no window.
  BOOL SetTimer(IWindowBase* widget, UINT id, UINT elapseMs);
  BOOL KillTimer(UINT id);
  // Kills every timer of the widget; TRUE when it had one.
  BOOL KillTimersOf(IWindowBase* widget);
  // The frame's own timer for a repaint held back by the repaint interval.
  static constexpr UINT kHeldRepaintTimer = 0x52505431;
  // WM_TIMER: the widget that started the timer gets it; other ids are dropped.
  void OnTimer(UINT id);
  size_t GetTimerCount() const { return m_timers.size(); }

  // Tab order, in the order of adding.
  void AddTabStop(SWindowBase* widget);
  void ClearTabStops();
  // Gives `widget` the focus and makes Tab go on from it; a widget that is
  // not in the tab order only gets the focus.
  void FocusTabStop(SWindowBase* widget);
  const std::vector<SWindowBase*>& GetTabOrder() const { return m_tabOrder; }
  size_t GetTabPosition() const { return m_tabPosition; }

  // Drop targets and the widgets a drag entered.
  // Makes the frame window a drop target of the desktop; FALSE when the
  // host refused (the frame then takes no drops).
  BOOL RegisterDropTarget();
  BOOL HasDragImages() const { return m_dragImages; }
  BOOL IsDropRegistered() const { return m_dropRegistered; }
  // Only once the frame is registered (widgets joining earlier are refused).
  void AddDropTarget(SWindowBase* widget);
  const std::vector<SWindowBase*>& GetDropTargets() const { return m_dropTargets; }
  void PushEnteredDropWidget(SWindowBase* widget) { m_entered.push_back(widget); }
  const std::deque<SWindowBase*>& GetEnteredDropWidgets() const { return m_entered; }
  int GetDragState() const { return m_dragState; }
  UINT GetDragFormat() const { return m_dragFormat; }
  // IHostDropTarget: the desktop's drag over the frame.
  DWORD DragEnter(SDataObject* data, DWORD keyState, const SPoint& point) override;
  DWORD DragOver(SDataObject* data, DWORD keyState, const SPoint& point) override;
  BOOL Drop(SDataObject* data, DWORD effect, const SPoint& point) override;
  void DragLeave() override;

  // WM_DESTROY: the tree is destroyed and the timers killed.
  void OnDestroy();

  // Removes every reference of this agent to `widget`: hover, focus,
  // capture, pending repaint, timers, tab order, drop targets and entered
  // drop widgets, and the root itself.
  void ForgetWidget(SWindowBase* widget);
  // The same for every agent of the process (a widget being deleted).
  static void ForgetWidgetEverywhere(SWindowBase* widget);

 private:
  void FlagFrame();
  // The root becomes the pending target (a render root pending alone gives
  // its part).
  void PendRoot();
  void PendWhole();
  // Adds where `widget` is and was painted; the whole tree for the root,
  // a widget of no known place, or a frame drawn as one picture.
  void AddDirtyPart(IWindowBase* widget);
  void AddDirtyPixels(SRect pixels);
  // Where widgets moved, appeared or went since they were painted.
  void AddMovedParts(SWindowBase* parent);
  // The root's repaint over the dirty parts; FALSE when the whole tree
  // must be painted instead.
  bool RedrawParts();
  // The root for a mouse message that only the tree takes, with the key
  // states given; null while the frame ignores the mouse or has no tree.
  SWindowBase* RootForInput(UINT flags);
  // The capturing widget (direct TRUE), else the root, the same way.
  SWindowBase* ReceiverForInput(UINT flags, BOOL& direct);

  SWindowFrame* m_frame = nullptr;
  SWindowBase* m_root = nullptr;
  std::unique_ptr<SDC> m_backBuffer;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  BOOL m_plainWindow = TRUE;
  BOOL m_layered = FALSE;
  BOOL m_frameAnimating = FALSE;
  BOOL m_resizable = FALSE;
  IWindowBase* m_pending = nullptr;
  bool m_filterPending = false;  // MarkFilterDirty since the last pass
  bool m_pictureWhole = false;   // the back buffer holds the whole tree's last picture
  DWORD m_repaintIntervalMs = 0;
  DWORD m_lastRepaintTick = 0;
  bool m_repainted = false;    // m_lastRepaintTick holds a repaint's time
  bool m_repaintHeld = false;  // kHeldRepaintTimer runs
  bool m_presentsRepaintedPart = false;
  bool m_partialRepaint = true;
  // While the root is pending: the whole tree, or these window pixels.
  bool m_dirtyWhole = false;
  std::vector<SRect> m_dirtyParts;
  SWindowBase* m_hover = nullptr;
  SWindowBase* m_focused = nullptr;
  SWindowBase* m_capture = nullptr;
  std::map<UINT, IWindowBase*> m_timers;
  std::vector<SWindowBase*> m_tabOrder;
  size_t m_tabPosition = 0;  // index into m_tabOrder; its size when at the end
  BOOL m_keyboardCues = FALSE;
  std::vector<SWindowBase*> m_dropTargets;
  std::deque<SWindowBase*> m_entered;
  BOOL m_hitTestDisabled = FALSE;
  BOOL m_frameActive = FALSE;
  IWindowBaseFinderDelegate* m_finder = nullptr;
  SPoint m_captionOrigin{kNoCaptionDrag, kNoCaptionDrag};
  BOOL m_dragImages = FALSE;
  BOOL m_dropRegistered = FALSE;
  int m_dragState = kDragNone;
  SPoint m_lastDragPoint{kNoCaptionDrag, kNoCaptionDrag};
  UINT m_dragFormat = 0;
  DWORD m_lastDragEffect = 0;  // what the hovered drop widget answered last
};
