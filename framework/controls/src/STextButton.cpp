/*
 * Sizes and paints two kinds of button with a caption: a push button with an optional icon, and a
 * check button built from a set of pictures. Widths are worked out in OnCreate, when the caption
 * can be measured, and the m_created flag holds back measuring or tool tips until then. Measuring
 * and drawing both prefer the inherited font to the font id, so the room reserved matches the text
 * painted. Drawing picks colours and pictures by the pressed, hover, enabled and selected states.
 */
#include "framework/controls/STextButton.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"
#include "tarnic/Log.h"

namespace {

constexpr UINT kCaptionFormat = DT_WORD_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
// The strip kind's pictures carry their own box: its width is made room for.
constexpr int kStripExtra = 14;

int Round(double v) { return static_cast<int>(std::lround(v)); }

// The result is rounded to a whole unit: a picture 17 high in a height of 30 starts at 6.5, which
// becomes 7.
SPoint CentredVertically(double x, double height, const SImage* image) {
  return SPoint(x, Round((height - image->GetLogicalHeight()) / 2));
}

}  // namespace

// -------------------------------------------------------------- STextButton

SRect STextButton::MeasureLabel(const SRect& box, int id) const {
  // The choice of font must stay the same as in LabelFont, or the text would be drawn in another
  // font than it was measured in.
  if (SFontRecord* font = GetInheritedFont(); font != nullptr) {
    return SDC::CalcTextRect(text, &box, 0, font, FALSE);
  }
  // An unknown font id measures as empty.
  return SDC::MeasureText(id, text, &box, 0, FALSE);
}

SFontRecord* STextButton::LabelFont(int id) const {
  SFontRecord* font = GetInheritedFont();
  return font != nullptr ? font : GetFont(id);
}

// A label 120 wide needs 136 with its padding, and an icon of 20 adds 28 more. With fitToWidth and
// a current width of 100, the 120 does not fit, so the button keeps 100 and a tool tip carries the
// full text. Otherwise the tip is switched off.
void STextButton::MeasureContent() {
  if (!m_created) return;
  const SRect measured = MeasureLabel(SRect(0, 0, 1000, 1000), fontId);
  m_contentWidth = Round(measured.Width() + 16);
  if (icon != nullptr) m_contentWidth = Round(m_contentWidth + icon->GetLogicalWidth() + 8);
  const double current = GetSize().width;
  if (fitToWidth && m_contentWidth - 16 > current) {
    m_contentWidth = Round(current);
    SetToolTipContent(new SToolTipContent(text));
    SetToolTipFlag(TRUE);
  } else {
    SetToolTipFlag(FALSE);
  }
}

// The content width is the lower limit, so a smaller request still leaves room for the label.
void STextButton::Resize(double width, double height) {
  SetSize(SSize(std::max<double>(m_contentWidth, width), height));
}

void STextButton::OnCreate() {
  // Must be set before MeasureContent, which does nothing without it.
  m_created = TRUE;
  MeasureContent();
  Resize(GetSize().width, GetSize().height);
}

void STextButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  DrawBackground(dc);
  // The number is an index into textColors: 0 normal, 1 hover, 2 pressed, 3 disabled. Pressed wins
  // over disabled, and disabled over hover.
  int state = 0;
  if (pressed) {
    state = 2;
  } else if (!GetEnabled()) {
    state = 3;
  } else if (hover) {
    state = 1;
  }
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  int x = 0;
  if (icon != nullptr) {
    const double textWidth = MeasureLabel(r, fontId).Width();
    // Icon and label are centred as one block with 8 between them. In a width of 200, an icon of
    // 20 and a text of 72 make 100, so the icon starts at 50 and the text area follows from 78.
    x = Round((r.Width() - (icon->GetLogicalWidth() + textWidth + 8)) / 2);
    dc->DrawImage(nullptr, icon, CentredVertically(x, r.Height(), icon), 0, 0);
    x = Round(x + icon->GetLogicalWidth() + 8);
  }
  if (text.IsEmpty()) return;
  SFontRecord* font = LabelFont(fontId);
  if (font == nullptr) return;
  // Beside an icon the text starts after it; alone it is centred.
  const UINT format = x > 0 ? kCaptionFormat : (kCaptionFormat | DT_CENTER);
  const SRect textRect = SRect::FromEdges(x + 3, r.top + 3, r.right - 3, r.bottom - 3);
  // The shadow is drawn first so that the label covers it, leaving one unit visible to the right
  // and below.
  if (shadow) {
    SRect moved = textRect;
    moved.Offset(1, 1);
    dc->DrawText(text, &moved, format, font, shadowColor, 1, 0, FALSE);
  }
  dc->DrawText(text, &textRect, format, font, textColors[state], 1, 0, FALSE);
}

// ------------------------------------------------------------- SCheckButton

SCheckButton::SCheckButton() { type = kToggle; }

SCheckButton::~SCheckButton() {
  SetFocusable(FALSE);
  // The list holds plain pointers, so clearing it deletes no picture.
  images.clear();
}

// The window starts with a provisional width, and OnCreate sets the real one. The requested width
// counts only with fixedWidth; the height is used in both cases.
BOOL SCheckButton::Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                          BOOL visible, int pinned, BOOL fixedWidth) {
  const SSize requested = size != nullptr ? *size : SSize();
  if (fixedWidth) {
    fixedWidthOn = TRUE;
    this->fixedWidth = Round(requested.width);
  }
  const SSize start(gap + 10, requested.height);
  return SWindowBase::Create(parent, name, margin, &start, visible, pinned);
}

// An empty text keeps the present caption while the colour and font still change. The width is not
// measured again here.
void SCheckButton::SetText(const CString& newText, int newFontId, COLORREF colour) {
  if (!newText.IsEmpty()) text = newText;
  textColor = colour;
  labelFontId = newFontId;
  UpdateToolTip();
}

void SCheckButton::SetTextWithFont(const CString& newText, SFontRecord* font, COLORREF colour) {
  if (!newText.IsEmpty()) text = newText;
  textColor = colour;
  SetOwnFont(font);
  UpdateToolTip();
}

// The order is what OnDraw indexes by: 0 checked, 1 checked under the pointer, 2 pressed. These
// are marks drawn over the box picture.
void SCheckButton::SetImages(SImage* checked, SImage* checkedHover, SImage* markPressed, SImage* box) {
  images = {checked, checkedHover, markPressed};
  boxImage = box;
}

void SCheckButton::SetImagesEx(SImage* unchecked, SImage* uncheckedHover, SImage* uncheckedPressed,
                               SImage* checked, SImage* checkedHover, SImage* checkedPressed,
                               SImage* disabledUnchecked, SImage* disabledChecked) {
  // Unchecked pictures take 0 to 2 and checked ones 3 to 5, so OnDraw adds 3 for a selected
  // button. The disabled pair takes 6 and 7 and is used only when both are given, which OnDraw
  // tells by a count of 8.
  images = {unchecked, uncheckedHover, uncheckedPressed, checked, checkedHover, checkedPressed};
  if (disabledUnchecked != nullptr) images.push_back(disabledUnchecked);
  if (disabledChecked != nullptr) images.push_back(disabledChecked);
  boxImage = nullptr;
}

void SCheckButton::UpdateToolTip() {
  // Before creation this does nothing; OnCreate calls it again once the button exists.
  if (!m_created || text.IsEmpty()) return;
  // With a widget font the tip measures with it (a null font id pointer);
  // else with the button's font id.
  int* id = GetInheritedFont() != nullptr ? nullptr : &labelFontId;
  SetToolTipContent(new SAutoToolTipContent(text, 20, id, nullptr));
}

void SCheckButton::OnCreate() {
  m_created = TRUE;
  const int extra = type == kToggleStrip ? kStripExtra : 0;
  int width = 0;
  // A fixed width ignores the content. Otherwise the parts add up: a text of 60, a gap of 6 and a
  // box of 16 give 60 + 10 + 6 + 16 = 92.
  if (fixedWidthOn) {
    width = fixedWidth;
  } else {
    if (!text.IsEmpty()) {
      const SRect layout = CalcLayoutRect();
      const SRect box(0, 0, layout.Width(), layout.Height());
      width = Round(MeasureLabel(box, labelFontId).Width() + 10 + gap);
    }
    if (boxImage != nullptr) width += Round(boxImage->GetLogicalWidth());
    if (icon != nullptr) width += Round(icon->GetLogicalWidth());
    width += extra;
  }
  Resize(width, GetSize().height);
  Layout();
  UpdateToolTip();
}

// A missing picture is logged once for the button, not at each paint. The callers take null as
// nothing to draw.
SImage* SCheckButton::ImageAt(size_t index) {
  if (index < images.size()) return images[index];
  if (!m_reportedMissingImage) {
    m_reportedMissingImage = true;
    TLOG(2, L"check box %s: no picture %d among its %d", GetName().GetString(), static_cast<int>(index),
         static_cast<int>(images.size()));
  }
  return nullptr;
}

void SCheckButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  if (fixedWidthOn) {
    // An unanchored right side (-1) takes nothing off.
    const double rightMargin = std::max(0.0, GetMargin().right);
    r.right = fixedWidth + r.left - rightMargin;
  }
  const double height = r.Height();
  const BOOL enabled = GetEnabled();
  // Around the whole box and text, under them.
  DrawFocusCue(dc, r, textColor, 0);
  int textX = 0;
  if (type == kToggleStrip) {
    // A selected button under the pointer uses 1 + 3 = 4. A disabled one uses 6 or 7 if those
    // pictures exist, else it keeps the picture of its other states.
    size_t index = pressed ? 2 : (hover ? 1 : 0);
    if (selected) index += 3;
    if (!enabled && images.size() == 8) index = selected ? 7 : 6;
    if (SImage* picture = ImageAt(index); picture != nullptr) {
      dc->DrawImage(nullptr, picture, CentredVertically(0, height, picture), 0, 0);
      textX = Round(picture->GetLogicalWidth() + 8);
    }
  } else if (enabled && boxImage != nullptr) {
    dc->DrawImage(nullptr, boxImage, CentredVertically(0, height, boxImage), 0, 0);
    SImage* mark = nullptr;
    // A held button shows the pressed mark whether selected or not. One that is neither held nor
    // selected shows the bare box.
    if (pressed) {
      mark = ImageAt(2);
    } else if (selected) {
      mark = ImageAt(hover ? 1 : 0);
    }
    if (mark != nullptr) dc->DrawImage(nullptr, mark, CentredVertically(0, height, mark), 0, 0);
    textX = Round(boxImage->GetLogicalWidth() + gap);
  }
  if (icon != nullptr) {
    dc->DrawImage(nullptr, icon, CentredVertically(textX, height, icon), 0, 0);
    // Each part moves the start of the next: from 22, an icon of 16 and a gap of 6 put the text at
    // 44.
    textX = Round(icon->GetLogicalWidth() + gap + textX);
  }
  if (text.IsEmpty()) return;
  SFontRecord* font = LabelFont(labelFontId);
  if (font == nullptr) return;
  const SRect textRect = SRect::FromEdges(textX, r.top - 1, r.right, r.bottom);
  dc->DrawText(text, &textRect, formatFlags, font, textColor, 1, 0, FALSE);
}

void SCheckButton::OnMouseEnter() {
  SButton::OnMouseEnter();
  Invalidate();
}

void SCheckButton::OnMouseLeave() {
  SButton::OnMouseLeave();
  Invalidate();
}

BOOL SCheckButton::OnLButtonUp(SEvent* event) {
  // The base handler runs first, so the repaint shows the state it leaves behind.
  const BOOL result = SButton::OnLButtonUp(event);
  Invalidate();
  return result;
}
