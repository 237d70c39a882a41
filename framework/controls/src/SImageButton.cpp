/*
 * Three buttons that paint themselves by their state: one from sets of pictures, one from an icon
 * and a coloured text, and one as a link that opens an address on release. The picture button
 * keeps four lists (normal, hover, pressed, disabled) with one entry per state index, and places
 * them again on each layout or change of picture. It and the icon button pass mouse enter and
 * leave through the hover fade. Pictures are plain pointers that are not deleted here, so their
 * owner must keep them alive while a button may draw them; the link fonts do belong to the
 * buttons.
 */
#include "framework/controls/SImageButton.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/HoverFade.h"
#include "framework/host/IWindowHost.h"
#include "tarnic/Desktop.h"
#include "tarnic/Log.h"

namespace {

constexpr UINT kCentredText = DT_WORD_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_CENTER;

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// ------------------------------------------------------------- SImageButton

SImageButton::SImageButton() {
  redrawOnHover = TRUE;
  // One empty slot per kind, so that front() in PlacePictures is valid before a picture is set.
  for (auto& pictures : m_pictures) pictures.assign(1, nullptr);
}

// Stopped while the picture lists and this class's overrides still exist; in the base destructor
// it would be too late for them.
SImageButton::~SImageButton() { StopAnimation(hoverfade::kAnimation); }

BOOL SImageButton::Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                          int pinned) {
  if (!SButton::Create(parent, name, margin, size, TRUE, pinned)) return FALSE;
  // Layout places nothing until this is set, so pictures given before Create are placed by the
  // call below.
  m_created = TRUE;
  PlacePictures();
  return TRUE;
}

void SImageButton::SetImage(int index, SImage* normal, SImage* hoverPicture, SImage* pressedPicture,
                            SImage* disabled) {
  // An index outside the current count is dropped silently: call SetStateCount before setting
  // pictures for further states.
  if (index < 0 || index >= stateCount) return;
  SImage* const given[4] = {normal, hoverPicture, pressedPicture, disabled};
  for (int which = 0; which < 4; ++which) m_pictures[which][static_cast<size_t>(index)] = given[which];
  PlacePictures();
}

void SImageButton::SetStateCount(int count) {
  if (count < 1 || count == stateCount) return;
  SButton::SetStateCount(count);
  // A new count empties all four lists, so the pictures must be set again afterwards. Asking for
  // the count already in use returns early and keeps them.
  for (auto& pictures : m_pictures) pictures.assign(static_cast<size_t>(count), nullptr);
  // With state 3 showing, a cut to 2 states goes back to state 0.
  if (stateIndex >= count) stateIndex = 0;
}

void SImageButton::SetStateIndex(int index) {
  if (index == stateIndex || index < 0 || index >= stateCount) return;
  stateIndex = index;
  Invalidate();
}

BOOL SImageButton::Layout() {
  if (m_created) {
    PlacePictures();
    Invalidate();
  }
  return TRUE;
}

void SImageButton::PlacePictures() {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  for (int which = 0; which < 4; ++which) {
    // Each kind is centred by its state 0 picture, and the other states share that place: a first
    // picture 20 wide in a button 50 wide starts 15 from the left. Pictures of another size in
    // later states are therefore not centred on their own.
    const SImage* first = m_pictures[which].front();
    m_positions[which] = first == nullptr ? SPoint(0, 0)
                                          : SPoint(r.left + (r.Width() - first->GetLogicalWidth()) / 2,
                                                   r.top + (r.Height() - first->GetLogicalHeight()) / 2);
  }
}

SImage* SImageButton::PictureOf(int which) const {
  const auto& pictures = m_pictures[which];
  if (stateIndex < 0 || static_cast<size_t>(stateIndex) >= pictures.size()) return nullptr;
  return pictures[static_cast<size_t>(stateIndex)];
}

void SImageButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, backgroundColor, 0);
  const bool hovered = redrawOnHover && hover;
  // The first of the states asked for that has a picture.
  int order[3] = {kNormal, kNormal, kNormal};
  // A press wins over hover, and hover over disabled. A pressed button without a pressed picture
  // tries the hover one, if hover drawing is on, and then the normal one.
  if (pressed) {
    order[0] = kPressed;
    if (redrawOnHover) order[1] = kHover;
  } else if (hovered) {
    order[0] = kHover;
  } else if (!GetEnabled()) {
    order[0] = kDisabled;
  }
  for (int which : order) {
    if (SImage* picture = PictureOf(which); picture != nullptr) {
      dc->DrawImage(nullptr, picture, m_positions[which], 0, 0);
      break;
    }
  }
  if (caption.IsEmpty()) return;
  dc->DrawTextInRect(captionFontId, caption, &r, kCentredText, hovered ? captionHoverColor : captionColor, 1, 0,
                     FALSE);
}

void SImageButton::OnMouseEnter() {
  // The base handler is handed over instead of being called here, so that the fade helper has
  // control around the change of hover state.
  hoverfade::Run(*this, [this] { SButton::OnMouseEnter(); });
}

void SImageButton::OnMouseLeave() {
  hoverfade::Run(*this, [this] { SButton::OnMouseLeave(); });
}

// -------------------------------------------------------------- SLinkButton

SLinkButton::SLinkButton() { redrawOnHover = TRUE; }

SLinkButton::~SLinkButton() {
  StopAnimation(hoverfade::kAnimation);
  delete m_linkFont;
}

void SLinkButton::SetLinkStyle() {
  // Font 113 supplies the face, height and weight. If it is not found the old link font stays, and
  // with none at all OnDraw leaves the text out.
  if (const SFontRecord* base = GetFont(113); base != nullptr) {
    delete m_linkFont;
    m_linkFont = CreateFontRecord(base->logFont.lfFaceName, base->logFont.lfHeight, base->logFont.lfWeight, TRUE);
  }
  fontId = 113;
  // OnDraw reads the slots as 0 normal, 1 hover, 2 pressed and 3 disabled.
  colors[0] = 0x25A8F9;
  colors[1] = 0x1F8FD5;
  colors[2] = 0x25A8F9;
  colors[3] = 0x2197E0;
}

void SLinkButton::FitWidth() {
  const SRect box(0, 0, 1000, 1000);
  int width = Round(SDC::MeasureText(fontId, text, &box, 0, FALSE).Width() + 2);
  if (icons[0] != nullptr) width = Round(icons[0]->GetLogicalWidth() + iconGap + width);
  // Text 60 wide gives 62, and an icon 16 wide with a gap of 4 makes it 82; a minWidth of 100 then
  // raises it to 100. The upper limit is applied last, so it wins if the two limits conflict.
  width = std::max(width, minWidth);
  width = std::min(width, maxWidth);
  m_size.width = width;
}

BOOL SLinkButton::Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                         int pinned) {
  m_size = size != nullptr ? *size : SSize();
  // A width passed in becomes the least width for the fitting: 80 stays 80 when the text needs
  // only 62. A width of 0 leaves minWidth as it was.
  if (m_size.width != 0) minWidth = Round(m_size.width);
  if (autoSize) FitWidth();
  return SButton::Create(parent, name, margin, &m_size, TRUE, pinned);
}

void SLinkButton::SetToolTip() {
  // Does nothing before creation; OnCreate sets the flag and calls this again, so text set earlier
  // still gets its tooltip.
  if (!m_created || text.IsEmpty()) return;
  SetToolTipContent(new SAutoToolTipContent(text, 0, &fontId, nullptr));
}

void SLinkButton::OnCreate() {
  m_created = TRUE;
  SetToolTip();
}

void SLinkButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, backgroundColor, 0);
  const bool hovered = redrawOnHover && hover;
  const BOOL enabled = GetEnabled();
  SImage* icon = icons[0];
  if (pressed) {
    icon = icons[2];
  } else if (hovered) {
    icon = icons[1];
  } else if (!enabled && icons[3] != nullptr) {
    icon = icons[3];
  }
  if (icon != nullptr) dc->DrawImage(nullptr, icon, SPoint(0, Round((r.Height() - icon->GetLogicalHeight()) / 2)), 0, 0);
  SRect textRect = r;
  // Measured from the normal icon whichever one is drawn, so the text does not shift between
  // states.
  if (icons[0] != nullptr) textRect.left += Round(icons[0]->GetLogicalWidth() + iconGap);
  textRect.bottom -= 1;
  COLORREF colour = colors[0];
  if (pressed) {
    colour = colors[2];
  } else if (!enabled) {
    colour = colors[3];
  } else if (hovered) {
    colour = colors[1];
  }
  // Around the icon and text, in the text's colour, as every control of a
  // tab order marks its focus.
  DrawFocusCue(dc, r, colour, 0);
  if (m_linkFont == nullptr || text.IsEmpty()) return;
  dc->DrawText(text, &textRect, kCentredText, m_linkFont, colour, 1, 0, FALSE);
}

void SLinkButton::OnMouseEnter() {
  hoverfade::Run(*this, [this] { SButton::OnMouseEnter(); });
}

void SLinkButton::OnMouseLeave() {
  hoverfade::Run(*this, [this] { SButton::OnMouseLeave(); });
}

// --------------------------------------------------------- SHyperlinkButton

SHyperlinkButton::~SHyperlinkButton() { delete m_font; }

void SHyperlinkButton::SetLinkFont(SFontRecord* font) {
  // The button owns the font it is given. Without this check, passing the current font again would
  // delete it and keep a dangling pointer.
  if (font == m_font) return;
  delete m_font;
  m_font = font;
}

BOOL SHyperlinkButton::OnMouseMove(SEvent* event) {
  (void)event;
  SetCursor(IDC_HAND);
  return TRUE;
}

BOOL SHyperlinkButton::OnLButtonDown(SEvent* event) {
  (void)event;
  pressed = TRUE;
  Invalidate();
  return TRUE;
}

BOOL SHyperlinkButton::OnLButtonUp(SEvent* event) {
  (void)event;
  pressed = FALSE;
  // Set before the address is tried, so the link takes its visited colour even if nothing opens.
  visited = TRUE;
  Invalidate();
  Open();
  return TRUE;
}

void SHyperlinkButton::Open() {
  auto desktop = tarnic::GetDesktopServices();
  const std::string uri = address.ToUtf8();
  int code = 0;
  if (desktop->OpenUri(uri, code)) return;
  TLOG(2, L"the desktop could not open %s: %d", address.GetString(), code);
  if (fallbackProgram.IsEmpty()) return;
  // The fallback program gets the address as its single argument. A failure here too is only
  // logged, and the caller is not told.
  if (!desktop->StartProgram(fallbackProgram.ToUtf8(), {uri})) {
    TLOG(2, L"the fallback program %s did not start", fallbackProgram.GetString());
  }
}

void SHyperlinkButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  const SRect measured = SDC::MeasureText(fontId, text, &r, 0, FALSE);
  // Text measuring 80 by 16 gives a size of 80 by 26. The comparison below keeps a paint at the
  // right size from setting it again.
  const SSize fitted(measured.Width(), measured.Height() + 10);
  // The size follows the text; the next paint draws at it.
  if (GetSize().width != fitted.width || GetSize().height != fitted.height) SetSize(fitted);
  COLORREF colour = colors[0];
  if (pressed) {
    colour = colors[2];
  } else if (visited) {
    colour = colors[3];
  } else if (IsMouseOver()) {
    colour = colors[1];
  }
  if (m_font == nullptr || text.IsEmpty()) return;
  dc->DrawText(text, &r, kCentredText, m_font, colour, 1, 0, FALSE);
}
