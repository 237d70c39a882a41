#pragma once
// Frame chrome: a container that paints its area in one colour, and the
// title bar that makes its frame draggable. The title bar answers the
// non-client hit test with the caption code over its whole area; children
// on it (buttons, labels) answer for themselves.
//
// User-interface thread only.
#include "framework/SWindowBase.h"

class SPanel : public SWindowBase {
 public:
  SPanel() = default;
  ~SPanel() override = default;

  CString GetBaseClassName() const override { return L"SPanel"; }
  CString GetClassName() const override { return L"SPanel"; }
  void SetBackgroundColor(COLORREF colour) { m_backgroundColor = colour; }
  COLORREF GetBackgroundColor() const { return m_backgroundColor; }

  // Fills the panel's own area with its colour.
  virtual void DrawBackground(SDC* dc);

 protected:
  void OnDraw(SDC* dc) override;

 private:
  COLORREF m_backgroundColor = 0xEBEBEB;
};

class STitleBar : public SPanel {
 public:
  CString GetBaseClassName() const override { return L"STitleBar"; }
  CString GetClassName() const override { return L"STitleBar"; }
  // White whatever colour the owner set.
  void DrawBackground(SDC* dc) override;
  // The caption code for every point of the bar.
  LRESULT OnNcHitTest(SEvent* event) override;
};
