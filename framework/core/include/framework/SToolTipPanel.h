#pragma once
// The widget that draws a tip inside the tool-tip window. The window keeps
// one panel per content kind and hands it the content to show; the panel
// says where the window goes and draws the content. This plain panel is a
// pale-yellow box with a black hairline and one centred line of text.
//
// Sizes: the text is measured in pixels with the font made for the
// window's scale, so the tip is the text plus margins, never that size
// multiplied by the scale again.
//
// User-interface thread only.
#include "framework/SWindowBase.h"

class SToolTipContent;

class SToolTipPanel : public SWindowBase {
 public:
  SToolTipPanel();
  ~SToolTipPanel() override = default;

  CString GetBaseClassName() const override { return L"SToolTipPanel"; }
  CString GetClassName() const override { return L"SToolTipPanel"; }

  // The window's rectangle (screen pixels) for a tip shown with the cursor
  // at `cursor` on the monitor `bounds`; empty without a content.
  virtual SRect GetPlacement(const SPoint& cursor, const SRect& bounds);
  // After the content was set or cleared.
  virtual void OnContentChanged() {}
  virtual void DrawBackground(SDC* dc);

  SToolTipContent* GetContent() const { return m_content; }
  void SetContent(SToolTipContent* content) { m_content = content; }
  // The owner widget's rectangle in screen pixels; empty without one.
  SRect GetOwnerScreenRect();

 protected:
  void OnDraw(SDC* dc) override;
  // The content's text measured in pixels, with the font made for the
  // panel's scale (the font the tip is drawn with).
  SRect MeasureTextPixels(const SRect& box, UINT flags);
  // A w x h rectangle (pixels) with its top-left corner 3 s right of and
  // 15 s below the cursor, moved left or up to end at the monitor's right
  // or bottom edge; the left and top edges are not looked at.
  static SRect BesideCursor(const SPoint& cursor, const SRect& monitor, double w, double h, double s);

 private:
  SToolTipContent* m_content = nullptr;  // not owned
};
