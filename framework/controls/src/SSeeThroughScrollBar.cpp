/*
 * Draws a flat scroll bar as a filled track with a rounded thumb, and supplies it to views through
 * a factory. Mouse enter and leave change the hover flag through a cross-fade, and painting
 * chooses the thumb colour from that flag and from a drag in progress. A view gets these bars once
 * it is given the factory, which SCustomSView does while it is constructed.
 */
#include "framework/controls/SSeeThroughScrollBar.h"

#include "framework/SDC.h"
#include "framework/controls/HoverFade.h"

SSeeThroughScrollBar::SSeeThroughScrollBar(BOOL translucentTrack, int thickness)
    : m_translucent(translucentTrack), m_thickness(thickness) {
  SScrollBarBase::SetThickness(thickness);
  // No arrows: the track is the whole bar. The arrow rectangles shrink to
  // one unit at each end, where a press still steps one line.
  SetArrowLength(0);
}

void SSeeThroughScrollBar::SetThickness(int thickness) {
  m_thickness = thickness;
  SScrollBarBase::SetThickness(thickness);
}

void SSeeThroughScrollBar::CrossFadeTo(BOOL hovered) {
  hoverfade::Run(*this, [this, hovered] { m_hovered = hovered; }, kCrossFadeMs);
}

void SSeeThroughScrollBar::OnMouseEnter() { CrossFadeTo(TRUE); }

void SSeeThroughScrollBar::OnMouseLeave() { CrossFadeTo(FALSE); }

void SSeeThroughScrollBar::OnDraw(SDC* dc) {
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  SRect r;
  SRect::Snap(&own, 2, r);
  dc->FillRoundRect(&r, m_translucent ? kTranslucentTrackColour : kTrackColour, 0);
  const SRect t = GetThumbRect();
  // Leaves one unit of track around the thumb: a thumb spanning 0 to 9 is filled from 1 to 8.
  const SRect thumb = SRect::FromEdges(t.left + 1, t.top + 1, t.right - 1, t.bottom - 1);
  // A drag keeps the thumb dark even after the pointer has left the bar.
  dc->FillRoundRect(&thumb, IsDragging() || m_hovered ? kDarkThumbColour : kThumbColour, kThumbRadius);
}

SScrollBarBase* SSeeThroughScrollBarFactory::CreateScrollBar() {
  auto* bar = new SSeeThroughScrollBar(translucentTrack, thickness);
  bar->SetThickness(thickness);
  return bar;
}

void UseSeeThroughScrollBars(SView& view) {
  auto* factory = new SSeeThroughScrollBarFactory();
  factory->translucentTrack = FALSE;
  factory->thickness = 9;
  view.SetScrollBarFactory(factory);
}

SCustomSView::SCustomSView() { UseSeeThroughScrollBars(*this); }
