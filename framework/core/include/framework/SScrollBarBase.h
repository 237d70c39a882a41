#pragma once
// What every scroll bar does: the range, page and position model, the
// thumb geometry, dragging the thumb with the mouse captured, line steps on
// the arrows and page steps on the track with auto-repeat, and the report
// of every position change to one delegate. It paints nothing; SScrollBar
// and other bars do.
//
// A bar is a non-scrolling child of the view that owns it; the view writes
// the range and the page and places the bar. Geometry is in the bar's own
// area (design units, top-left 0, 0). User-interface thread only.
#include "framework/IScrollBarDelegate.h"
#include "framework/SEvent.h"
#include "framework/SWindowBase.h"

class SScrollBarBase : public SWindowBase {
 public:
  static constexpr double kMinThumbLength = 15;
  static constexpr double kLineStep = 50;
  static constexpr UINT kFirstRepeatDelayMs = 300;
  static constexpr UINT kRepeatIntervalMs = 10;

  SScrollBarBase() = default;

  // A hidden, non-scrolling child of `parent` named "SScrollBar". Orientation
  // 0 is horizontal, anything else vertical. FALSE without a parent.
  BOOL Create(SWindowBase* parent, int orientation);
  using SWindowBase::Create;

  CString GetBaseClassName() const override { return L"SScrollBarBase"; }
  CString GetClassName() const override { return L"SScrollBarBase"; }

  virtual void SetThickness(int thickness) { m_thickness = thickness; }
  virtual int GetThickness() { return static_cast<int>(m_thickness); }
  // `first` picks the arrow at the start of the bar.
  virtual SRect* GetArrowRect(SRect* out, BOOL first, int space);
  // The track between the thumb and one end.
  virtual SRect* GetPageRect(SRect* out, BOOL backward);
  // The bar without its arrows.
  virtual SRect* GetTrackRect(SRect* out, int space);

  // Clamped to 0 .. range - page; reports a change to the delegate. No
  // repaint: the delegate redraws.
  void SetPosition(double position);
  double GetPosition() const { return m_position; }
  void UpdateThumbRect();
  SRect GetThumbRect() const { return m_thumb; }

  // Steps once at once, again after the first delay and then at every
  // short interval, until StopAutoRepeat or the release. `point` (may be
  // null) is where a press on the track happened. Ignored while a repeat
  // runs.
  void StartAutoRepeat(const SPoint* point, BOOL backward, BOOL lineStep);
  // Ends the repeat; a held capture is left alone.
  void StopAutoRepeat();

  // ---- mouse, in own coordinates; a press holds the capture until the
  // release, so moves and the release come here wherever the pointer is.
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnLButtonDblClk(SEvent* event) override { return OnLButtonDown(event); }
  BOOL OnMouseMove(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;

  // The range and page are written by the owning view, each followed by
  // SetPosition with the current position and UpdateThumbRect.
  IScrollBarDelegate* delegate = nullptr;  // not owned; may be null
  double range = 100;                      // content units along the axis
  double page = 0;                         // visible extent, content units

  BOOL IsVertical() const { return m_orientation != 0 ? TRUE : FALSE; }
  BOOL IsDragging() const { return m_dragging; }
  BOOL IsRepeating() const { return m_repeating; }

 protected:
  void OnTimer(UINT id) override;
  double GetArrowLength() const { return m_arrowLength; }
  void SetArrowLength(double length) { m_arrowLength = length; }

 private:
  void Step();
  double AlongAxis(const SPoint& p) const { return m_orientation != 0 ? p.y : p.x; }
  double TrackLength();

  double m_thickness = 14;
  double m_position = 0;
  double m_grabOffset = 0;
  double m_arrowLength = 22;
  SRect m_thumb;
  int m_orientation = 0;
  BOOL m_repeating = FALSE;
  BOOL m_captured = FALSE;
  BOOL m_fast = FALSE;
  BOOL m_backward = FALSE;
  BOOL m_lineStep = FALSE;
  SPoint m_pressPoint;
  BOOL m_dragging = FALSE;
};
