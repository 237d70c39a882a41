#pragma once
// The text widget: one line (or a word-wrapped block) of text with an
// optional icon, background, underline, separator line, border, shadow and
// state colours. A label sizes itself horizontally to its text and keeps the
// height it was created with, unless it is given a fixed size; a text that
// does not fit is shown whole in a tool tip. The owner drives the state
// (hover, pressed) and configures the label through its public fields.
//
// User-interface thread only.
#include "framework/SWindowBase.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class SDC;
class SImage;

class SLabel : public SWindowBase {
 public:
  explicit SLabel(const CString& text = CString());
  ~SLabel() override = default;
  SLabel(const SLabel&) = delete;
  SLabel& operator=(const SLabel&) = delete;

  CString GetBaseClassName() const override { return L"SLabel"; }
  CString GetClassName() const override { return L"SLabel"; }

  // The size's width is replaced by 1: the text decides it. FALSE without a
  // parent.
  BOOL Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size, BOOL visible,
              BOOL pinned = FALSE) override;
  // Stored verbatim; measured and given a tool tip once the label is created.
  void SetText(const CString& text);
  const CString& GetText() const { return text; }
  // Both extents non-zero: used instead of measuring.
  void SetFixedSize(const SSize& size);
  // The text's box in the own area with the format flags; empty text: empty.
  SRect GetTextRect();
  // Empty text; nothing is measured or redrawn.
  void ClearText() { text.Empty(); }

  // ---- configuration, set by the owner before or after Create
  BOOL stateAppearance = FALSE;  // text colour and icon follow `state`
  CString text;
  COLORREF backgroundColor = 0xFF000000;  // fully transparent
  COLORREF textColor = 0x000000;
  COLORREF pressedTextColor = 0;
  COLORREF hoverTextColor = 0;
  COLORREF disabledTextColor = 0;
  SRect workingRect;  // the own area as laid out by the last drawing
  SSize fixedSize;
  SImage* icon = nullptr;  // the icons are the owner's
  SImage* pressedIcon = nullptr;
  SImage* hoverIcon = nullptr;
  SImage* disabledIcon = nullptr;
  int iconGap = 8;
  BOOL separatorMode = FALSE;  // a horizontal line instead of the text
  int separatorLeftInset = 0;
  int separatorRightInset = 0;
  COLORREF separatorColor = 0xC8C8C8;
  UINT formatFlags = 0x8024;  // DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS
  BOOL created = FALSE;
  BOOL verticalLayout = FALSE;  // icon above the text
  int state = 0;                // 0 normal, 1 hover, 2 pressed
  BOOL stateBackground = FALSE;
  COLORREF normalStripColor = 0x7F7F7F;
  COLORREF pressedFillColor = 0x646464;
  COLORREF hoverFillColor = 0x323232;
  BOOL underline = FALSE;
  COLORREF underlineColor = 0;
  COLORREF shadowColor = 0;
  BOOL shadow = FALSE;
  BOOL border = FALSE;
  COLORREF borderColor = 0xECEBE9;
  BOOL borderLeft = FALSE;
  BOOL borderTop = FALSE;
  BOOL borderRight = FALSE;
  BOOL borderBottom = FALSE;
  BOOL iconAfterText = FALSE;  // the icon 5 pixels right of the text
  int extraIconSpacing = 0;
  BOOL widthLimitOn = FALSE;
  int widthLimit = 500;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  void Measure();
  // A centred, unwrapped line whose font needs more height than the label was given
  // (taller lines, marks above or below the letters): the label grows by as
  // much above as below, so the line stays where it was and shows whole.
  void FitHeightToFont(SSize& size);
  void UpdateToolTip();
  SImage* IconForState();
  COLORREF TextColorForState();
  void DrawHorizontal(SDC* dc, SRect& area, double height);
  void DrawBorder(SDC* dc, const SRect& area);

  double m_fontGrowth = 0;  // what FitHeightToFont added to the height
};
