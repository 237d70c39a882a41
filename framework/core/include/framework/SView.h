#pragma once
// A widget that shows a content area larger than itself and scrolls it.
// Children created without the non-scrolling flag are content children:
// they are laid out in content coordinates and move with the scroll
// position (the widget position, whole units); the others, the two scroll
// bars among them, stay in place. The bars come from the view's factory and
// are shown by the bar policy when the content outgrows the visible area.
// Drawing paints only the content children that meet the visible area,
// each clipped to itself, through a context moved by the scroll position.
//
// The view owns its factory and its bars, not its content children.
// User-interface thread only.
#include <vector>

#include "framework/IScrollBarDelegate.h"
#include "framework/SEvent.h"
#include "framework/SWindowBase.h"

class SScrollBarBase;
class SScrollBarFactory;

class SView : public SWindowBase, public IScrollBarDelegate {
 public:
  // Which bars may be shown.
  static constexpr int kBothBars = 0;
  static constexpr int kNoVerticalBar = 1;
  static constexpr int kNoHorizontalBar = 2;
  static constexpr int kNoBars = 3;
  // Pixels scrolled per wheel line, and wheel units per notch.
  static constexpr int kWheelLinePixels = 25;
  static constexpr int kWheelNotch = 120;

  SView();
  ~SView() override;

  // Makes both bars, then the view itself; FALSE when the view cannot be
  // created (the bars are then deleted with the view).
  BOOL Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size, int policy,
              BOOL visible, BOOL pinned = FALSE);
  using SWindowBase::Create;
  BOOL Destroy() override;

  CString GetBaseClassName() const override { return L"SView"; }
  CString GetClassName() const override { return L"SView"; }

  // Takes effect at the next layout or drawing.
  void SetContentSize(const SSize& size) { m_contentSize = size; }
  SSize GetContentSize() const { return m_contentSize; }
  // The inner margin between the view's rectangle and its visible area.
  void SetViewMargin(const SMargin& margin) { m_viewMargin = margin; }
  SMargin GetViewMargin() const { return m_viewMargin; }
  // Put in before Create; the view owns it (the previous one is deleted).
  void SetScrollBarFactory(SScrollBarFactory* factory);
  SScrollBarBase* GetVerticalBar() const { return m_vbar; }
  SScrollBarBase* GetHorizontalBar() const { return m_hbar; }
  int GetPolicy() const { return m_policy; }
  const std::vector<SWindowBase*>& GetContentChildren() const { return m_content; }

  // The visible area in content coordinates.
  SRect GetViewRect();
  SSize GetClientSize() override;
  void GetBounds(SRect& out, int space) override;
  void AddChild(SWindowBase* child) override;
  BOOL RemoveChild(SWindowBase* child) override;
  BOOL IsClipContainer() override { return TRUE; }
  BOOL Layout() override { return Layout(TRUE); }
  BOOL Layout(BOOL redraw);

  // Scrolls the least that shows `rect` (content coordinates), per axis.
  void EnsureVisible(const SRect& rect);
  // While something is dragged: a point (own area) beyond an edge scrolls
  // toward it by lines until it comes back or StopAutoScroll.
  void AutoScrollAt(const SPoint& point);
  void StopAutoScroll();

  // Scrolls the vertical bar; always handled, so the wheel never reaches
  // the views around this one.
  BOOL OnMouseWheel(SEvent* event) override;
  // Within the visible area the topmost content child under the point;
  // elsewhere (the bars) the base's search. The point is in frame pixels.
  SWindowBase* ChildFromPoint(const SEvent& event, BOOL includeDisabled) override;

  // The desktop's wheel setting: lines per notch, 0 or less for none (a
  // page per notch counts as none). 3 unless the host says otherwise.
  static int GetWheelScrollLines();
  static void SetWheelScrollLines(int lines);

  void ScrollBar_PositionChanged(SScrollBarBase* bar, double position, double range) override;

  void PropagateVisible(BOOL visible) override;
  void PropagateEnabled(BOOL enabled) override;

 protected:
  void OnDraw(SDC* dc) override;
  virtual void DrawBackground(SDC* dc) { (void)dc; }
  virtual void DrawContent(SDC* dc);
  // 0 for the vertical bar, 1 for the horizontal bar.
  virtual void OnScrollPositionChanged(int orientation, double position, double range) {
    (void)orientation;
    (void)position;
    (void)range;
  }

 private:
  // The view margin plus the thickness of each visible bar, in design units.
  SMargin ReducedMargin();
  // Shows or hides a bar by the policy; a hidden bar goes back to 0.
  void ShowBar(SScrollBarBase* bar, BOOL needed, BOOL allowed);
  template <class F>
  void ForEachContentChild(F&& visit);

  SScrollBarFactory* m_factory = nullptr;  // owned
  SScrollBarBase* m_vbar = nullptr;        // owned; null until Create
  SScrollBarBase* m_hbar = nullptr;        // owned; null until Create
  BOOL m_viewCreated = FALSE;
  SSize m_contentSize;
  std::vector<SWindowBase*> m_content;  // insertion order; not owned
  int m_policy = kBothBars;
  SMargin m_viewMargin;
  double m_wheelAccumulator = 0;
};
