/*
 * Draws a text label with an optional icon, state colours, underline, separator line and borders,
 * and sizes itself to its text. A change of text or fixed size goes through Measure and
 * UpdateToolTip, and both return at once until OnCreate has set the created flag. Measure works
 * out the width, lets FitHeightToFont correct the height and then applies the size. The height
 * added for the font is remembered in m_fontGrowth, so that the next measuring can take it off
 * again. OnDraw reads the same icon, gap and flag fields, so text and icon land where Measure made
 * room for them.
 */
#include "framework/controls/SLabel.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SImage.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"

namespace {

// The space between the end of the text and an icon drawn after it.
constexpr double kIconAfterTextGap = 5;

// A null image counts as zero, so the size sums need no check of their own.
double IconWidth(const SImage* image) { return image != nullptr ? image->GetLogicalWidth() : 0; }
double IconHeight(const SImage* image) { return image != nullptr ? image->GetLogicalHeight() : 0; }

}  // namespace

SLabel::SLabel(const CString& initialText) { SetText(initialText); }

BOOL SLabel::Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                    BOOL visible, BOOL pinned) {
  // Only the height of the caller's size is used: 200 x 20 starts as 1 x 20, and Measure finds the
  // width later.
  const SSize start(1, size != nullptr ? size->height : 0);
  return SWindowBase::Create(parent, name, margin, &start, visible, pinned);
}

void SLabel::OnCreate() {
  // Set before the two calls, which do nothing while it is FALSE.
  created = TRUE;
  Measure();
  UpdateToolTip();
}

void SLabel::SetText(const CString& newText) {
  // Compared before the assignment, as the old text is gone afterwards.
  const bool changed = text != newText;
  text = newText;
  Measure();
  UpdateToolTip();
  // A frame repaints only what was marked: the new text is.
  if (changed) Invalidate();
}

void SLabel::SetFixedSize(const SSize& size) {
  fixedSize = size;
  Measure();
  UpdateToolTip();
}

SRect SLabel::GetTextRect() {
  if (text.IsEmpty()) return SRect();
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  return SDC::CalcTextRect(text, &area, formatFlags, GetInheritedFont(), FALSE);
}

void SLabel::Measure() {
  if (!created) return;
  SSize size = GetSize();
  // Both sides must be set; with one of them zero the label is measured as if it had no fixed
  // size.
  if (fixedSize.width != 0 && fixedSize.height != 0) {
    size = fixedSize;
    // The fixed height is the designed one. FitHeightToFont subtracts the growth again, so it must
    // be in the height: 20 with a growth of 4 goes in as 24 and comes out as 20.
    size.height += m_fontGrowth;
  } else {
    if (!text.IsEmpty()) {
      // Measured with flags 0, so that the label's own format flags have no say in the width.
      const SRect box(0, 0, size.width, size.height);
      // No font up the chain measures as an empty box: the width falls
      // back to 1 below.
      double width = std::round(SDC::CalcTextRect(text, &box, 0, GetInheritedFont(), FALSE).Width());
      // The limit holds for the text alone. With a limit of 100, a text of 130, an icon of 16 and
      // a gap of 4, a horizontal label becomes 120 wide.
      if (widthLimitOn && width > widthLimit) width = widthLimit;
      size.width = width;
    }
    if (icon != nullptr) {
      if (verticalLayout) {
        size.height += IconHeight(icon) + iconGap;
      } else {
        size.width += IconWidth(icon) + iconGap;
      }
    }
    if (size.width == 0) size.width = 1;
  }
  // Has to come before SetSize, because it changes the height in place.
  FitHeightToFont(size);
  SetSize(size);
  Layout();
}

// Makes a one-line label tall enough for its font while its middle stays put. It takes the old
// growth off the height, finds the new one and moves a margin by half the difference. A height of
// 20 that needs 24 grows by 4, and a top margin of 10 becomes 8. The next call gets 24, finds 20
// and the same growth, and changes nothing.
void SLabel::FitHeightToFont(SSize& size) {
  // Centred and never wrapped: one line (the drawing centres a line with
  // or without DT_SINGLELINE).
  const bool centredLine = (formatFlags & DT_VCENTER) != 0 && (formatFlags & DT_WORDBREAK) == 0;
  if (!centredLine || icon != nullptr) return;
  const double designed = size.height - m_fontGrowth;
  if (designed <= 0) return;
  // Empty text has no growth, so clearing the text gives the height back: the shift is then -2 for
  // an old growth of 4, and the top margin returns from 8 to 10.
  const double growth =
      text.IsEmpty() ? 0 : FitLineHeight(text.GetString(), GetInheritedFont(), designed, true) - designed;
  if (growth == m_fontGrowth) return;
  SMargin margin = GetMargin();
  const double shift = (growth - m_fontGrowth) / 2;
  // A negative margin is left alone and the bottom one is tried instead. Stopping at zero keeps a
  // small margin from turning negative, which this test would then pass over.
  if (margin.top >= 0) {
    margin.top = std::max(0.0, margin.top - shift);
    SetMargin(&margin);
  } else if (margin.bottom >= 0) {
    margin.bottom = std::max(0.0, margin.bottom - shift);
    SetMargin(&margin);
  }
  size.height = designed + growth;
  m_fontGrowth = growth;
}

void SLabel::UpdateToolTip() {
  if (!created || text.IsEmpty()) return;
  // No font id of its own: the content measures in the label's font. It
  // reads the flags through the pointer, and adds the word ellipsis to them
  // when the text is cut.
  SetToolTipContent(new SAutoToolTipContent(text, 0, nullptr, &formatFlags));
}

// Can return null for a state without an image even when icon is set, so callers check the result
// before drawing.
SImage* SLabel::IconForState() {
  if (!stateAppearance) return icon;
  if (state == 1) return hoverIcon;
  if (state == 2) return pressedIcon;
  return GetEnabled() ? icon : disabledIcon;
}

// Does not look at stateAppearance itself; DrawHorizontal calls it only when that is on.
COLORREF SLabel::TextColorForState() {
  if (state == 1) return hoverTextColor;
  if (state == 2) return pressedTextColor;
  return GetEnabled() ? textColor : disabledTextColor;
}

void SLabel::OnDraw(SDC* dc) {
  GetRect(workingRect, kSpaceLocal, TRUE);
  SRect area = workingRect;
  const double height = area.Height();

  if (stateBackground) {
    if (state == 1) {
      dc->FillRoundRect(&area, hoverFillColor, 0);
    } else if (state == 2) {
      dc->FillRoundRect(&area, pressedFillColor, 0);
    } else {
      // A strip of no height along the bottom: nothing shows.
      const SRect strip = SRect::FromEdges(area.left, height, area.right, height);
      dc->FillRoundRect(&strip, normalStripColor, 0);
    }
  }
  SFontRecord* font = GetInheritedFont();
  if (underline) {
    // The underline follows the measured text, not the label's width, and fills the last unit of
    // the height.
    const SRect t = SDC::CalcTextRect(text, &area, formatFlags, font, FALSE);
    const SRect line = SRect::FromEdges(t.left + 1, height - 1, t.right, area.bottom);
    dc->FillRoundRect(&line, underlineColor, 0);
  }
  // A separator replaces text and icon: one unit high at the middle, so a height of 25 gives a
  // line from 12 to 13.
  if (separatorMode) {
    const double y = std::floor(height / 2);
    const SRect line =
        SRect::FromEdges(area.left + separatorLeftInset, y, area.right - separatorRightInset, y + 1);
    dc->FillRoundRect(&line, separatorColor, 0);
    DrawBorder(dc, area);
    return;
  }
  if (verticalLayout) {
    dc->FillRoundRect(&area, backgroundColor, 0);
    if (icon != nullptr) {
      SImage* image = IconForState();
      if (image != nullptr) {
        const double x = std::round((area.right - area.left - IconWidth(image)) / 2);
        dc->DrawImage(nullptr, image, SPoint(x, 0), 0, 0);
      }
      // Uses the size of icon, not of the state's image, so the text does not jump when the state
      // changes.
      area.top += extraIconSpacing + std::round(IconHeight(icon) + iconGap);
    }
    dc->DrawText(text, &area, formatFlags, font, textColor, 1, backgroundColor, FALSE);
    // Takes back only the extra spacing before the border is drawn. With an icon of 16, a gap of 4
    // and a spacing of 3, the top goes from 0 to 23 and then to 20.
    if (icon != nullptr) area.top -= extraIconSpacing;
  } else {
    DrawHorizontal(dc, area, height);
    if (icon != nullptr && !iconAfterText) area.left -= extraIconSpacing;
  }
  DrawBorder(dc, area);
}

// The area is passed by reference: the shift made for a leading icon remains for the caller, which
// draws the border with it.
void SLabel::DrawHorizontal(SDC* dc, SRect& area, double height) {
  dc->FillRoundRect(&area, backgroundColor, 0);
  SFontRecord* font = GetInheritedFont();
  if (icon != nullptr && !iconAfterText) {
    SImage* image = IconForState();
    if (image != nullptr) {
      double y = std::round((height - IconHeight(image)) / 2);
      if (stateAppearance) y += 1;
      dc->DrawImage(nullptr, image, SPoint(0, y), 0, 0);
    }
    area.left += extraIconSpacing + std::round(IconWidth(icon) + iconGap);
  }
  // State colours win over the shadow; a label with both set is drawn without one.
  if (stateAppearance) {
    dc->DrawText(text, &area, formatFlags, font, TextColorForState(), 1, backgroundColor, FALSE);
  } else if (shadow) {
    dc->DrawText(text, &area, formatFlags, font, textColor, 1, shadowColor, TRUE);
  } else {
    dc->DrawText(text, &area, formatFlags, font, textColor, 1, backgroundColor, FALSE);
  }
  if (icon != nullptr && iconAfterText) {
    SImage* image = IconForState();
    if (image == nullptr) return;
    // Measured without flags and counted from zero, which fits text that starts at the left edge.
    // A width of 40.4 puts the icon at 45.
    const SRect measured = SDC::CalcTextRect(text, &area, 0, font, FALSE);
    const double x = std::round(measured.Width()) + kIconAfterTextGap;
    const double y = area.top + (height - IconHeight(image)) / 2;
    dc->DrawImage(nullptr, image, SPoint(x, y), 0, 0);
  }
}

void SLabel::DrawBorder(SDC* dc, const SRect& a) {
  if (!border) return;
  // The strips lie inside the area, one unit thick, in the same order as the switches in the array
  // below.
  const SRect sides[4] = {
      SRect::FromEdges(a.left, a.top, a.left + 1, a.bottom),
      SRect::FromEdges(a.left, a.top, a.right, a.top + 1),
      SRect::FromEdges(a.right - 1, a.top, a.right, a.bottom),
      SRect::FromEdges(a.left, a.bottom - 1, a.right, a.bottom),
  };
  const BOOL on[4] = {borderLeft, borderTop, borderRight, borderBottom};
  for (int i = 0; i < 4; ++i) {
    if (on[i]) dc->FillRoundRect(&sides[i], borderColor, 0);
  }
}
