#pragma once
// The base of every widget. Widgets form one tree per frame window: the
// root is attached to the frame's agent, every other widget is created
// inside a parent. A widget keeps no position, only a margin and a size in
// design units; its rectangle is worked out from its parent's area whenever
// it is needed, in the coordinate space asked for. Widgets are retained:
// a change invalidates the widget, and the frame repaints its render root
// once on the next turn of the loop.
//
// User-interface thread only (debug builds check it).
#include <cstdint>
#include <vector>

#include "framework/IWindowBase.h"
#include "framework/SAnimatable.h"
#include "framework/SEvent.h"
#include "framework/SGeometry.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class SDC;
class SFontRecord;
class SWindowAgent;
class SWindowBase;
class SToolTipContent;
struct SDropInfo;

// The tool-tip window as widgets see it: told when the pointer enters a
// widget that shows a tool tip, and when a tip must go (leave, press,
// close). Installed by the tool-tip window; null: tool tips are off.
class IToolTipHost {
 public:
  virtual ~IToolTipHost() = default;
  // The pointer entered `widget`, whose tool-tip flag is set.
  virtual void ShowToolTipOf(SWindowBase* widget) = 0;
  // Restarts the window's show timer (the tip goes or moves on).
  virtual void StartShowTimer() = 0;
  // `widget` is going away: nothing of it may be used any more.
  virtual void ForgetWidget(SWindowBase* widget) = 0;
};

// Coordinate spaces of SWindowBase::GetRect.
constexpr int kSpacePixels = 0;   // own area in pixels, at (0, 0)
constexpr int kSpaceTarget = 1;   // design units, in the render target's content
constexpr int kSpaceWindow = 2;   // pixels in the frame window's client area
constexpr int kSpaceScreen = 3;   // pixels on the screen
constexpr int kSpaceLocal = 4;    // own area in design units, at (0, 0)

class SWindowBase : public SAnimatable, public IWindowBase {
 public:
  SWindowBase();
  ~SWindowBase() override;

  // ---- the tree
  // FALSE without a parent. Re-places a widget that is created already.
  virtual BOOL Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                      BOOL visible, BOOL pinned = FALSE);
  // Makes this widget the root of the frame's tree, sized to its client area.
  BOOL AttachToFrame(SWindowAgent* agent, const CString& name);
  // Takes the widget (and its descendants) out of its frame: nothing of the
  // frame refers to it afterwards. FALSE when it is in no tree.
  virtual BOOL Destroy();
  virtual void AddChild(SWindowBase* child);
  virtual BOOL RemoveChild(SWindowBase* child);
  // The first direct child of that name (case-sensitive), or null.
  virtual SWindowBase* FindChild(const CString& name);
  CString GetName() const { return m_name; }
  SWindowBase* GetParent() const { return m_parent; }
  const std::vector<SWindowBase*>& GetChildren() const { return m_children; }
  // The agent of the frame the widget's tree is attached to, or null.
  SWindowAgent* GetFrameAgent() const;
  BOOL IsFrameRoot() const { return m_agent != nullptr ? TRUE : FALSE; }
  // TRUE when `widget` is this one or one of its ancestors.
  BOOL IsAncestorOf(const SWindowBase* widget) const;
  BOOL IsWithin(const SAnimatable* other) const override;
  SFontRecord* GetInheritedFont() const;
  void SetOwnFont(SFontRecord* font) { m_font = font; }
  // Whether the frame can be resized by its borders.
  void SetAgentFlag(BOOL value);
  virtual CString GetBaseClassName() const { return L"SWindowBase"; }
  virtual CString GetClassName() const { return L"SWindowBase"; }

  // ---- state
  virtual void SetVisible(BOOL visible);
  virtual void PropagateVisible(BOOL visible);
  // Shown: this widget and every ancestor up to an attached root visible.
  BOOL GetVisible() override;
  BOOL GetOwnVisible() const { return m_visible; }
  // The moment (SHeldKeys) this widget last came into view: the latest of
  // its own showing, each ancestor's, and its frame window's showing or
  // taking the keyboard.
  uint64_t AppearedAt() const;
  virtual void SetEnabled(BOOL enabled);
  virtual void PropagateEnabled(BOOL enabled);
  virtual BOOL GetEnabled();
  BOOL IsCreated() const { return m_created; }
  BOOL IsFocusable() const { return m_focusable; }
  BOOL IsMouseOver() const { return m_mouseOver; }
  void SetMouseOver(BOOL over) { m_mouseOver = over; }
  BOOL IsPinned() const { return m_pinned; }
  void SetDelegate(IWindowBaseDelegate* owner) { m_delegate = owner; }

  // ---- layout
  SMargin GetMargin() const { return m_margin; }
  SSize GetSize() const { return m_size; }
  void SetMargin(const SMargin* margin);
  void SetSize(const SSize& size);
  void SetRect(const SRect& rect) override;
  virtual SRect CalcLayoutRect();
  virtual BOOL Layout();
  void HandleSize(int width, int height) override;
  virtual SSize GetClientSize();
  void GetRect(SRect& out, int space, BOOL prepare) override;
  virtual void GetBounds(SRect& out, int space) { GetRect(out, space, TRUE); }
  // Pixels per design unit of the frame hosting the tree.
  double GetScaleFactor() const;
  BOOL IsRightToLeft() const;
  // The offset of the widget's content, (0, 0) unless a scrolling view
  // keeps its scroll position here. Mirrored, x is measured from the right
  // edge of the content.
  SPoint GetPosition(BOOL mirror);
  void SetPosition(const SPoint& position) { m_position = position; }
  SPoint ToParentPoint(const SPoint& point) const { return SPoint(point.x + m_position.x, point.y + m_position.y); }
  // Frame-window pixels to this widget's design units.
  SPoint ToLocalPoint(const SPoint& point);
  virtual BOOL IsLayoutContainer() { return FALSE; }
  virtual int GetOrientation() { return 0; }
  virtual void SetOrientation(int orientation) { (void)orientation; }
  virtual int GetChildOffset(SWindowBase* child) {
    (void)child;
    return 0;
  }
  virtual void SetSpacing(int spacing) { (void)spacing; }
  virtual int GetSpacing() { return 0; }
  virtual BOOL IsClipContainer() { return FALSE; }

  // ---- painting
  BOOL IsFrameAnimating() override;
  SWindowBase* GetRenderRoot() override;
  SDC* Render() override;
  virtual void Paint(SDC* dc, int reserved = 0);
  void Present(SDC* dc) override;
  void MarkForRepaint() override { Invalidate(); }
  bool RepaintStepped(const std::vector<SAnimatable*>& stepped) override;
  void TakePendingRepaint() override;
  void Redraw() override;
  virtual SDC* Update() { return Render(); }
  // Asks the frame to repaint this widget's render root on the next turn.
  void Invalidate();
  // Asks for a repaint of a part of the widget (design units in its own
  // area): just those pixels where the frame repaints parts of its window,
  // else as Invalidate.
  void InvalidatePart(const SRect& local);
  // Marks what a step of the widget's animations changed: the whole
  // widget, unless it knows that less changed.
  virtual void InvalidateStepped() { Invalidate(); }
  SRect GetClientRect();
  // New contexts owned by the caller.
  SDC* CreateSnapshotDC();
  // Paints the widget (shown or not) into a new context.
  SDC* PaintSnapshot();
  // Its picture as it is now: for a root whose window's back buffer holds
  // the current picture, a copy of that; otherwise PaintSnapshot.
  SDC* Snapshot();
  virtual void SetRenderRoot(BOOL on) { m_renderRoot = on; }
  BOOL IsRenderRoot() const { return m_renderRoot; }
  void SetClearBackground(BOOL on) { m_clearBackground = on; }
  // Where the widget was last painted (window pixels); FALSE when it has
  // not been painted since it was shown.
  BOOL GetPaintedRect(SRect& out) const {
    out = m_paintedRect;
    return m_painted;
  }
  // Pixels a widget may draw beyond its rectangle at scale 1 (an outline,
  // a shadow): a repaint of part of a window covers that much around each
  // widget that changed, and paints each widget that comes that close.
  static constexpr double kPaintBleed = 4;

  // ---- agent calls
  BOOL PreTranslateMessage(SMSG* msg) override {
    (void)msg;
    return FALSE;
  }
  void HandleTimer(UINT id) override { OnTimer(id); }
  void SetFocused(BOOL focused) override;
  // The frame forgets this widget as the hovered one.
  virtual void ClearHover();

  // ---- input routing: the agent calls these on the root, or (direct
  // TRUE) on the widget that holds the capture, which is then the target
  // itself. Events carry frame-window client pixels; the target's hook
  // gets a copy with the point in its own design units.
  // The deepest visible (and enabled, unless includeDisabled is exactly 1)
  // widget under the point, the later child first; this widget when no
  // child is hit. Edges count as inside.
  virtual SWindowBase* ChildFromPoint(const SEvent& event, BOOL includeDisabled);
  // Hover bookkeeping and OnMouseMove; the widget now under the mouse.
  virtual SWindowBase* HandleMouseMove(const SEvent& event, BOOL includeDisabled, BOOL direct);
  virtual void HandleMouseLeave();
  virtual SWindowBase* HandleLButtonDown(const SEvent& event, BOOL direct);
  virtual SWindowBase* HandleLButtonUp(const SEvent& event, BOOL direct);
  virtual SWindowBase* HandleLButtonDblClk(const SEvent& event, BOOL direct);
  virtual SWindowBase* HandleRButtonDown(const SEvent& event, BOOL direct);
  virtual SWindowBase* HandleRButtonUp(const SEvent& event, BOOL direct);
  // OnMouseWheel of the target, then of its ancestors until one takes it.
  virtual LRESULT HandleMouseWheel(const SEvent& event, BOOL direct);
  // WM_NCHITTEST: the target's OnNcHitTest; HTCAPTION marks the target as a
  // caption and answers HTCLIENT. 0 without a target.
  virtual LRESULT HitTest(const SEvent& event, BOOL direct);
  // TRUE when the target set the cursor.
  virtual BOOL HandleSetCursor(const SEvent& event, BOOL direct);
  // The whole tree hears these, parents before children.
  virtual void HandleActivate(HWND other);
  virtual void HandleDeactivate(HWND other);
  virtual void HandleActivateApp();
  virtual void HandleDeactivateApp();
  virtual void HandleKillFocus(HWND newFocus);
  // Stored in this widget and every widget below it.
  void SetCtrlKeyDown(BOOL down);
  void SetShiftKeyDown(BOOL down);
  BOOL IsCtrlKeyDown() const { return m_ctrlKeyDown; }
  BOOL IsShiftKeyDown() const { return m_shiftKeyDown; }
  // Set by a hit test that answered HTCAPTION: a press then drags the frame.
  BOOL IsCaption() const { return m_caption != 0 ? TRUE : FALSE; }

  // ---- frame-bound calls; nothing (0 / FALSE) when not attached
  // Makes this focusable widget the frame's focused widget.
  void SetFocus();
  BOOL IsFocused() const { return m_focused; }
  // Mouse moves and releases come to this widget until released.
  void SetCapture();
  BOOL ReleaseCapture();
  BOOL HasCapture() const;
  // A frame timer with the lowest free id from 1; 0 when none was started.
  UINT StartTimer(UINT elapseMs);
  // A frame timer with this id (taken over from another widget of the frame
  // that used it); the id, or 0.
  UINT SetTimer(UINT id, UINT elapseMs);
  BOOL KillTimer(UINT id);
  // Joins the frame's drop-target widgets.
  void RegisterDropTarget();
  // The pointer shape over the frame (IDC_*), for OnSetCursor and
  // OnMouseMove handlers.
  void SetCursor(int cursor);
  // The tool-tip flag; what the tip shows is the tool-tip host's business.
  void SetToolTipFlag(BOOL on) { m_toolTip = on; }
  BOOL HasToolTip() const { return m_toolTip; }
  static void SetToolTipHost(IToolTipHost* host);
  static IToolTipHost* GetToolTipHost();
  // Takes over the content (null: none), deleting the previous one; the
  // content is told its owner and updated.
  void SetToolTipContent(SToolTipContent* content);
  SToolTipContent* GetToolTipContent() const { return m_toolTipContent; }

  // ---- input hooks, with the event in this widget's design units. Public
  // so that containers may pass events on.
  // TRUE: handled. The base handles nothing.
  virtual BOOL OnMouseMove(SEvent* /*event*/) { return FALSE; }
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual BOOL OnLButtonDown(SEvent* /*event*/) { return FALSE; }
  virtual BOOL OnLButtonUp(SEvent* /*event*/) { return FALSE; }
  virtual BOOL OnLButtonDblClk(SEvent* /*event*/) { return FALSE; }
  virtual BOOL OnRButtonDown(SEvent* /*event*/) { return FALSE; }
  virtual BOOL OnRButtonUp(SEvent* /*event*/) { return FALSE; }
  // The press this widget held (its capture) was ended from outside, with
  // no release to come: it forgets the press without acting on it.
  virtual void OnCaptureLost() {}
  // FALSE passes the turn on to the parent.
  virtual BOOL OnMouseWheel(SEvent* /*event*/) { return FALSE; }
  // HTCLIENT in the base; title bars answer HTCAPTION.
  virtual LRESULT OnNcHitTest(SEvent* event);
  // TRUE when the widget set the cursor.
  virtual BOOL OnSetCursor(SEvent* /*event*/) { return FALSE; }
  // Keys of the focused widget. The base passes them to the parent; 0 at
  // the top.
  virtual BOOL OnKeyDown(UINT key, LPARAM flags);
  virtual BOOL OnKeyUp(UINT key, LPARAM flags);
  virtual void OnActivate(HWND other) { (void)other; }
  virtual void OnDeactivate(HWND other) { (void)other; }
  virtual void OnActivateApp() {}
  virtual void OnDeactivateApp() {}
  virtual void OnKillFocus(HWND newFocus) { (void)newFocus; }
  // Drops (only for widgets that registered as drop targets). Enter and
  // over answer DROPEFFECT_COPY when the data offers the record's format or
  // files, else DROPEFFECT_NONE, and write it into the record. The base
  // takes no data: OnDrop answers TRUE.
  virtual DWORD OnDragEnter(SDropInfo* info);
  virtual DWORD OnDragOver(SDropInfo* info);
  virtual BOOL OnDrop(SDropInfo* info);
  virtual void OnDragLeave(SDropInfo* info) { (void)info; }

 protected:
  // ---- hooks
  virtual void OnCreate() {}
  virtual void OnFirstShow() {}
  virtual void OnClose() {}
  virtual void PrepareRect() {}
  virtual void OnDraw(SDC* dc) { (void)dc; }
  virtual void OnSize(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual void OnVisibleChanged(BOOL visible);
  virtual void OnEnabledChanged(BOOL enabled) { (void)enabled; }
  virtual void OnTimer(UINT id) { (void)id; }
  virtual void OnGotFocus() {}
  virtual void OnLostFocus() {}

  void SetFocusable(BOOL on) { m_focusable = on; }
  // ChildFromPoint's search over a list of children, the last first; null
  // when none qualifies.
  static SWindowBase* TopmostUnder(const std::vector<SWindowBase*>& children, const SEvent& event,
                                   BOOL includeDisabled);
  // For a container that keeps some children in a list of its own: the
  // child no longer points back at this widget.
  void OrphanChild(SWindowBase* child) {
    if (child != nullptr && child->m_parent == this) child->m_parent = nullptr;
  }

 private:
  friend class SWindowAgent;

  SWindowBase* TopOfTree();
  const SWindowBase* TopOfTree() const;
  // The receiver itself for a direct call, else the widget under the point.
  SWindowBase* InputTarget(const SEvent& event, BOOL direct);
  // The target's button hook with the event in its units, unless a
  // transition keeps input out; the target.
  SWindowBase* RouteButton(const SEvent& event, BOOL direct, BOOL (SWindowBase::*hook)(SEvent*));
  SWindowBase* TopClipContainer();
  // The widget that renders for this one (the render-root rules).
  SWindowBase* RenderingWidget();
  // Nothing of this widget is left in its parent, its agent or its children.
  void Unlink();
  // The widget leaves the picture (hidden, taken out of the tree, deleted):
  // where it was painted is repainted.
  void RepaintWherePainted();
  template <class F>
  void ForEachChild(F&& visit);

  int m_caption = 0;
  CString m_name;
  SWindowAgent* m_agent = nullptr;  // only on a frame root
  SWindowBase* m_parent = nullptr;
  SMargin m_margin;
  SSize m_size;
  SPoint m_position;
  BOOL m_pinned = FALSE;
  BOOL m_created = FALSE;
  BOOL m_visible = FALSE;
  BOOL m_enabled = TRUE;
  BOOL m_mouseOver = FALSE;
  BOOL m_firstShown = FALSE;
  uint64_t m_shownAt = 0;  // SHeldKeys moment of the last SetVisible(TRUE)
  BOOL m_renderRoot = FALSE;
  BOOL m_clearBackground = FALSE;
  BOOL m_painted = FALSE;
  SRect m_paintedRect;  // window pixels, while m_painted
  SFontRecord* m_font = nullptr;
  std::vector<SWindowBase*> m_children;  // z-order, bottom first; not owned
  UINT64 m_childrenVersion = 0;          // advanced by every change of m_children
  BOOL m_ctrlKeyDown = FALSE;
  BOOL m_shiftKeyDown = FALSE;
  BOOL m_toolTip = FALSE;
  SToolTipContent* m_toolTipContent = nullptr;  // owned
  IWindowBaseDelegate* m_delegate = nullptr;
  BOOL m_focusable = FALSE;
  BOOL m_focused = FALSE;
};

// An off-screen context over (0, 0, width, height), owned by the caller.
SDC* CreateOffscreenDC(int width, int height);
