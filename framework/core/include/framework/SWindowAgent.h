#pragma once
// The agent of a frame window: holds the frame's widget tree and its back
// buffer, remembers what must be repainted and flags the frame in the
// dispatcher's frame map, so that the repaint pass redraws each dirty
// frame once per turn of the loop. It also keeps the widgets the frame
// refers to between messages (hover, focus, capture, timers, tab order,
// drop targets), and forgets a widget everywhere when it goes away.
//
// User-interface thread only.
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SGeometry.h"

class IWindowBase;
class SWindowBase;
class SWindowFrame;

class SWindowAgent : public IFrameRedraw, public SDrawFilterDelegate {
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
  // Repaints `widget`'s render root (null: the whole tree) on the next pass;
  // two different targets in one turn repaint the whole tree once.
  void MarkDirty(IWindowBase* widget);
  void MarkRootDirty();
  IWindowBase* GetPendingRepaint() const { return m_pending; }
  void FlushRedraw() override;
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
  void SetFocusedWidget(SWindowBase* widget) { m_focused = widget; }
  SWindowBase* GetCapture() const { return m_capture; }
  void SetCapture(SWindowBase* widget) { m_capture = widget; }
  void ReleaseCapture() { m_capture = nullptr; }

  // Timers: ids of the frame window, the lowest free one from 1 upward;
  // 0 when the window could not start one.
  UINT StartTimer(IWindowBase* widget, UINT elapseMs);
  // A timer with an id the widget chose; FALSE when the frame has no window.
  BOOL SetTimer(IWindowBase* widget, UINT id, UINT elapseMs);
  BOOL KillTimer(UINT id);
  // Kills every timer of the widget; TRUE when it had one.
  BOOL KillTimersOf(IWindowBase* widget);
  // WM_TIMER: the widget that started the timer gets it; other ids are dropped.
  void OnTimer(UINT id);
  size_t GetTimerCount() const { return m_timers.size(); }

  // Tab order, in the order of adding.
  void AddTabStop(SWindowBase* widget);
  void ClearTabStops();
  const std::vector<SWindowBase*>& GetTabOrder() const { return m_tabOrder; }
  size_t GetTabPosition() const { return m_tabPosition; }

  // Drop targets and the widgets a drag entered.
  void AddDropTarget(SWindowBase* widget);
  const std::vector<SWindowBase*>& GetDropTargets() const { return m_dropTargets; }
  void PushEnteredDropWidget(SWindowBase* widget) { m_entered.push_back(widget); }
  const std::deque<SWindowBase*>& GetEnteredDropWidgets() const { return m_entered; }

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

  SWindowFrame* m_frame = nullptr;
  SWindowBase* m_root = nullptr;
  std::unique_ptr<SDC> m_backBuffer;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  BOOL m_plainWindow = TRUE;
  BOOL m_layered = FALSE;
  BOOL m_frameAnimating = FALSE;
  BOOL m_resizable = TRUE;
  IWindowBase* m_pending = nullptr;
  SWindowBase* m_hover = nullptr;
  SWindowBase* m_focused = nullptr;
  SWindowBase* m_capture = nullptr;
  std::map<UINT, IWindowBase*> m_timers;
  std::vector<SWindowBase*> m_tabOrder;
  size_t m_tabPosition = 0;  // index into m_tabOrder; its size when at the end
  std::vector<SWindowBase*> m_dropTargets;
  std::deque<SWindowBase*> m_entered;
};
