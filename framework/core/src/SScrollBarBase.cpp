#include "framework/SScrollBarBase.h"

#include <cmath>

#include "framework/SWindowAgent.h"

BOOL SScrollBarBase::Create(SWindowBase* parent, int orientation) {
  // The owning view places the bar itself, so no side is anchored.
  const SMargin margin(SMargin::kUnanchored, SMargin::kUnanchored, SMargin::kUnanchored, SMargin::kUnanchored);
  const SSize size;
  if (!SWindowBase::Create(parent, L"SScrollBar", &margin, &size, FALSE, TRUE)) return FALSE;
  m_orientation = orientation;
  return TRUE;
}

// ---------------------------------------------------------------- geometry

SRect* SScrollBarBase::GetTrackRect(SRect* out, int space) {
  GetRect(*out, space, TRUE);
  if (IsVertical()) {
    out->top += m_arrowLength;
    out->bottom -= m_arrowLength;
  } else {
    out->left += m_arrowLength;
    out->right -= m_arrowLength;
  }
  return out;
}

SRect* SScrollBarBase::GetArrowRect(SRect* out, BOOL first, int space) {
  SRect r;
  GetRect(r, space, TRUE);
  const double l = m_arrowLength + 1;
  // The first arrow's far edge is the coordinate l itself, not r's start
  // plus l: the bar always asks in its own space, where r starts at 0.
  if (IsVertical()) {
    *out = first ? SRect::FromEdges(r.left, r.top, r.right, l)
                 : SRect::FromEdges(r.left, r.bottom - l, r.right, r.bottom);
  } else {
    *out = first ? SRect::FromEdges(r.left, r.top, l, r.bottom)
                 : SRect::FromEdges(r.right - l, r.top, r.right, r.bottom);
  }
  return out;
}

SRect* SScrollBarBase::GetPageRect(SRect* out, BOOL backward) {
  SRect t;
  GetTrackRect(&t, kSpaceLocal);
  if (IsVertical()) {
    *out = backward ? SRect::FromEdges(t.left, t.top, t.right, m_thumb.top)
                    : SRect::FromEdges(t.left, m_thumb.bottom, t.right, t.bottom);
  } else {
    *out = backward ? SRect::FromEdges(t.left, t.top, m_thumb.left, t.bottom)
                    : SRect::FromEdges(m_thumb.right, t.top, t.right, t.bottom);
  }
  return out;
}

double SScrollBarBase::TrackLength() {
  SRect t;
  GetTrackRect(&t, kSpaceLocal);
  return IsVertical() ? t.Height() : t.Width();
}

void SScrollBarBase::UpdateThumbRect() {
  const double track = TrackLength();
  double length = 0;
  double offset = 0;
  if (range <= 0) {
    // Nothing to scroll through: the thumb fills the track.
    length = track;
  } else {
    length = track * page / range;
    if (length < kMinThumbLength) length = kMinThumbLength;
    if (m_position + page == range) {
      offset = track - length;
    } else {
      offset = m_position / (range - page) * (track - length);
    }
  }
  const double start = m_arrowLength + offset;
  const SRect was = m_thumb;
  if (IsVertical()) {
    m_thumb = SRect::FromEdges(0, start, m_thickness, start + length);
  } else {
    m_thumb = SRect::FromEdges(start, 0, start + length, m_thickness);
  }
  // The bar shows its thumb's move itself (its view repaints only what
  // changed of its content).
  if (!(was == m_thumb)) Invalidate();
}

void SScrollBarBase::SetPosition(double position) {
  // A position that is no number would reach the view's scroll offset.
  if (std::isnan(position)) return;
  double p = position;
  if (p + page > range) p = range - page;
  if (p < 0) p = 0;
  if (p == m_position) return;
  m_position = p;
  UpdateThumbRect();
  if (delegate != nullptr) delegate->ScrollBar_PositionChanged(this, m_position, range);
}

// ---------------------------------------------------------------- auto-repeat

void SScrollBarBase::Step() {
  const double step = m_lineStep ? kLineStep : page;
  SetPosition(m_backward ? m_position - step : m_position + step);
}

void SScrollBarBase::StartAutoRepeat(const SPoint* point, BOOL backward, BOOL lineStep) {
  if (m_repeating) return;
  m_repeating = TRUE;
  m_backward = backward;
  m_lineStep = lineStep;
  if (point != nullptr) m_pressPoint = *point;
  (void)StartTimer(kFirstRepeatDelayMs);
  Step();
}

void SScrollBarBase::StopAutoRepeat() {
  m_repeating = FALSE;
  m_fast = FALSE;
  if (SWindowAgent* agent = GetFrameAgent()) agent->KillTimersOf(this);
}

void SScrollBarBase::OnTimer(UINT id) {
  if (!m_fast) {
    m_fast = TRUE;
    (void)SetTimer(id, kRepeatIntervalMs);
    return;
  }
  // A page repeat stops once the thumb has reached the pointer; the timer
  // keeps running until the release.
  if (!m_lineStep && m_thumb.Contains(m_pressPoint)) return;
  Step();
}

// ---------------------------------------------------------------- mouse

BOOL SScrollBarBase::OnLButtonDown(SEvent* event) {
  const SPoint p = event->point;
  SRect r;
  if (m_thumb.Contains(p)) {
    m_dragging = TRUE;
    m_grabOffset = IsVertical() ? p.y - m_thumb.top : p.x - m_thumb.left;
    Invalidate();
    SetCapture();
    return TRUE;
  }
  if (GetArrowRect(&r, TRUE, kSpaceLocal)->Contains(p)) {
    StartAutoRepeat(nullptr, TRUE, TRUE);
  } else if (GetArrowRect(&r, FALSE, kSpaceLocal)->Contains(p)) {
    StartAutoRepeat(nullptr, FALSE, TRUE);
  } else if (GetPageRect(&r, TRUE)->Contains(p)) {
    StartAutoRepeat(&p, TRUE, FALSE);
  } else if (GetPageRect(&r, FALSE)->Contains(p)) {
    StartAutoRepeat(&p, FALSE, FALSE);
  } else {
    return TRUE;
  }
  m_captured = TRUE;
  SetCapture();
  return TRUE;
}

BOOL SScrollBarBase::OnMouseMove(SEvent* event) {
  if (!m_dragging) return TRUE;
  const double track = TrackLength();
  // A bar too short to have a track cannot be dragged.
  if (track <= 0) return TRUE;
  // Divided by the whole track, not the track less the thumb: with the
  // minimum thumb length in force the thumb lags the pointer slightly.
  SetPosition((AlongAxis(event->point) - m_arrowLength - m_grabOffset) / track * range);
  Invalidate();
  return TRUE;
}

BOOL SScrollBarBase::OnLButtonUp(SEvent* event) {
  (void)event;
  if (m_dragging) {
    m_dragging = FALSE;
    Invalidate();
    if (HasCapture()) (void)ReleaseCapture();
    return TRUE;
  }
  if (m_repeating) {
    m_repeating = FALSE;
    m_fast = FALSE;
    if (SWindowAgent* agent = GetFrameAgent()) agent->KillTimersOf(this);
    Invalidate();
  }
  // A capture taken by a press is given back even when the repeat was
  // already stopped by the view, or the mouse would stay with the bar.
  if (m_captured) {
    m_captured = FALSE;
    if (HasCapture()) (void)ReleaseCapture();
  }
  return TRUE;
}
