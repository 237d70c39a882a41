#pragma once
// The slim, flat scroll bar of lists and tables: no arrows, the whole bar is
// the track, and the thumb darkens while the pointer is over the bar (or
// the thumb is dragged) with a short cross-fade. A view gets such bars by
// owning an SSeeThroughScrollBarFactory; SCustomSView does so from its
// constructor. User-interface thread only.
#include "framework/SScrollBarBase.h"
#include "framework/SScrollBarFactory.h"
#include "framework/SView.h"
#include "framework/controls/HoverFade.h"

class SSeeThroughScrollBar : public SScrollBarBase {
 public:
  static constexpr int kHoverAnimation = hoverfade::kAnimation;
  static constexpr DWORD kCrossFadeMs = 160;
  static constexpr COLORREF kTrackColour = 0xECE9E6;
  // The track colour at alpha 1 - 100/255.
  static constexpr COLORREF kTranslucentTrackColour = 0x64ECE9E6;
  static constexpr COLORREF kThumbColour = 0xCAC3BF;
  static constexpr COLORREF kDarkThumbColour = 0xB2ABA8;
  static constexpr int kThumbRadius = 4;

  SSeeThroughScrollBar(BOOL translucentTrack, int thickness);

  CString GetBaseClassName() const override { return L"SScrollBar"; }
  CString GetClassName() const override { return L"SSeeThroughScrollBar"; }

  // The whole-pixel thickness the view reserves; kept in step with the
  // thickness the thumb geometry uses.
  void SetThickness(int thickness) override;
  int GetThickness() override { return m_thickness; }

  void OnMouseEnter() override;
  void OnMouseLeave() override;

  BOOL IsHovered() const { return m_hovered; }
  BOOL IsTranslucent() const { return m_translucent; }

 protected:
  void OnDraw(SDC* dc) override;

 private:
  // Paints the old look, applies the change, paints the new look and
  // cross-fades between them.
  void CrossFadeTo(BOOL hovered);

  BOOL m_translucent;
  int m_thickness;
  BOOL m_hovered = FALSE;
};

class SSeeThroughScrollBarFactory : public SScrollBarFactory {
 public:
  SScrollBarBase* CreateScrollBar() override;

  BOOL translucentTrack = FALSE;
  int thickness = 9;
};

// A view whose bars are see-through bars, 9 pixels, opaque track.
class SCustomSView : public SView {
 public:
  SCustomSView();

  CString GetBaseClassName() const override { return L"SView"; }
  CString GetClassName() const override { return L"SView"; }
};

// Puts a factory of see-through bars (opaque track, 9 pixels) in the view's
// place; call it before the view is created.
void UseSeeThroughScrollBars(SView& view);
