/*
 * Paints buttons whose pictures, text colours, font and insets all follow from a style number. The
 * caption and font decide the width, Create loads the pictures for the style set by then, and
 * OnDraw picks a picture and a colour from the current state. Pictures, file words and colours
 * share one state order: normal, hover, pressed, disabled. A free function at the end places a row
 * of such buttons again after their widths have changed.
 */
#include "framework/controls/TarnicButton.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SFrameImageSet.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"
#include "framework/controls/HoverFade.h"

namespace {

constexpr UINT kTarnicCaptionFormat = 0x40025;  // DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS

// With threeSlice a state has separate left, middle and right pictures; otherwise it has one. The
// order of the words is the state index used for m_sets and the text colours.
struct PictureStyle {
  const wchar_t* folder;
  const wchar_t* base;
  bool threeSlice;
  const wchar_t* words[4];  // normal, hover, pressed, disabled
};

// Used for the style numbers without a case of their own in PicturesOf: 3, 4, 6, 11 and those
// outside 0 to 15.
constexpr PictureStyle kGray{L"\\res\\Common\\btn", L"btn_gray", false, {L"normal", L"over", L"click", L"dim"}};

// The pictures of a style; null for style 0 (no pictures).
const PictureStyle* PicturesOf(int style) {
  // These are static because the function returns their addresses.
  static const PictureStyle kW{L"\\res\\Common\\btn", L"btn_w", true, {L"normal", L"over", L"click", L"dim"}};
  static const PictureStyle kWhiteS{
      L"\\res\\Common\\btn", L"btn_white_s", true, {L"normal", L"over", L"click", L"dim"}};
  static const PictureStyle kOutlook{
      L"\\res\\Common\\btn", L"outlook_btn", false, {L"nor", L"over", L"click", L"dim"}};
  static const PictureStyle kCancel{
      L"\\res\\Common\\btn", L"btn_cancel", false, {L"normal", L"over", L"click", L"dim"}};
  static const PictureStyle kLine{L"\\res\\Common\\btn", L"btn_line", true, {L"normal", L"over", L"click", L"dim"}};
  static const PictureStyle kHome{L"\\res\\home", L"btn_home", true, {L"normal", L"over", L"click", L"dim"}};
  // The menu and update faces show their normal look when disabled.
  static const PictureStyle kMenuSel{L"\\res\\Window", L"window_menu_sel", true, {L"nor", L"over", L"click", L"nor"}};
  static const PictureStyle kUpdate{
      L"\\res\\Common\\btn", L"btn_home_update", true, {L"nor", L"over", L"click", L"nor"}};
  static const PictureStyle kTitleUpdate{
      L"\\res\\Common\\btn", L"btn_home_title_update", true, {L"nor", L"over", L"click", L"nor"}};
  static const PictureStyle kDLine{
      L"\\res\\Common\\btn", L"btn_d_line", true, {L"normal", L"over", L"click", L"dim"}};
  switch (style) {
    case 0: return nullptr;
    case 1: return &kW;
    case 2: return &kWhiteS;
    case 5: return &kOutlook;
    case 7: return &kCancel;
    case 8: return &kLine;
    case 9: return &kHome;
    case 10: return &kMenuSel;
    case 12: return &kUpdate;
    case 13: return &kTitleUpdate;
    case 14:
    case 15: return &kDLine;
    default: return &kGray;
  }
}

struct TextStyle {
  COLORREF colors[4];
  int fontId;
};

// A COLORREF holds blue, green and red from the high byte down, so 0x2197E0 is red E0, green 97,
// blue 21. Within 0 to 15, style 10 alone falls to the default entry.
TextStyle TextOf(int style) {
  switch (style) {
    case 0:
    case 4:
    case 6:
    case 12: return {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xDBDBDB}, 115};
    case 1: return {{0x2197E0, 0x1F8FD5, 0x1F8FD5, 0xC5C5C5}, 115};
    case 2:
    case 7: return {{0x535355, 0x535355, 0x535355, 0xC5C5C5}, 115};
    case 3: return {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xE0E8EC}, 115};
    case 5: return {{0x07A7EC, 0x07A7EC, 0x07A7EC, 0xC5C5C5}, 115};
    case 8: return {{0xFFFFFF, 0xFEE3A1, 0xFEE3A1, 0xFBF6F3}, 113};
    case 9: return {{0x555353, 0x555353, 0x555353, 0x555353}, 114};
    case 11: return {{0xECA707, 0xECA707, 0xECA707, 0xC5C5C5}, 119};
    case 13: return {{0x2197E0, 0x2197E0, 0x2197E0, 0x2197E0}, 115};
    case 14: return {{0xFFFFFF, 0xFEE3A1, 0xFEE3A1, 0xFBF6F3}, 115};
    case 15: return {{0xFFFFFF, 0xFEE3A1, 0xFEE3A1, 0xFBF6F3}, 114};
    default: return {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xE0E8EC}, 119};
  }
}

// For these styles OnDraw lays backgroundColor under the picture. The others draw straight onto
// what is there.
bool FillsBackground(int style) { return style == 8 || style == 10 || style == 14 || style == 15; }

// A set whose pictures all failed to load counts as missing, so the
// fallbacks of the look (pressed to hover to normal) still apply.
SFrameImageSet* Usable(SFrameImageSet* set) {
  if (set == nullptr) return nullptr;
  for (SImage* image : set->images) {
    if (image != nullptr) return set;
  }
  return nullptr;
}

}  // namespace

TarnicButton::TarnicButton() { redrawOnHover = TRUE; }

TarnicButton::~TarnicButton() {
  StopAnimation(kHoverFadeAnimation);
  ReleaseImages();
}

// Lists a style's files state by state and, within a state, left, middle, right. LoadStyleImages
// computes its indexes from this order. Style 1 starts with btn_w_left_normal.png and has 12
// paths, while a style with single pictures has 4.
std::vector<CString> TarnicButton::StylePicturePaths(int style) {
  std::vector<CString> paths;
  const PictureStyle* p = PicturesOf(style);
  if (p == nullptr) return paths;
  const CString stem = CString(p->folder) + L"\\" + p->base;
  for (const wchar_t* word : p->words) {
    if (p->threeSlice) {
      for (const wchar_t* slice : {L"_left_", L"_middle_", L"_right_"}) paths.push_back(stem + slice + word + L".png");
    } else {
      paths.push_back(stem + L"_" + word + L".png");
    }
  }
  return paths;
}

CString TarnicButton::CaptionOf(SWindowBase* widget) {
  // A null widget or one of another class gives an empty caption.
  auto* button = dynamic_cast<TarnicButton*>(widget);
  return button != nullptr ? button->GetText() : CString();
}

std::vector<CString> TarnicButton::AllPicturePaths() {
  std::vector<CString> all;
  // Several styles share pictures, such as 14 and 15, so repeated paths are dropped. A style
  // number above 15 would need a higher limit here.
  for (int style = 0; style <= 15; ++style) {
    for (const CString& path : StylePicturePaths(style)) {
      if (std::find(all.begin(), all.end(), path) == all.end()) all.push_back(path);
    }
  }
  return all;
}

// The side margin of the drawn caption, also used by NeededWidth. FittingSpace below differs from
// it for style 8 only, with 15 instead of 12.
int TarnicButton::TextInset(int s) { return s == 10 ? 13 : (s == 8 ? 12 : 15); }
int TarnicButton::FittingSpace(int s) { return s == 10 ? 13 : 15; }

void TarnicButton::ReleaseImages() {
  for (SFrameImageSet*& set : m_sets) SFrameImageSet::Delete(set);
}

void TarnicButton::LoadStyleImages() {
  // The old sets go first, so this can be called again for another style. Style 0 then ends up
  // without pictures.
  ReleaseImages();
  const PictureStyle* p = PicturesOf(style);
  if (p == nullptr) return;
  const std::vector<CString> paths = StylePicturePaths(style);
  const size_t perState = p->threeSlice ? 3 : 1;
  for (size_t state = 0; state < 4; ++state) {
    auto* set = new SFrameImageSet();
    // A picture that fails to load leaves its slot empty.
    for (size_t i = 0; i < perState; ++i) {
      // For a style in three slices, the pressed state's middle picture is at 2 * 3 + 1 = 7.
      set->images[i] = SImage::LoadFromFile(SImage::ResolvePath(paths[state * perState + i], 0));
    }
    m_sets[state] = set;
  }
}

BOOL TarnicButton::Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size,
                          int pinned) {
  if (size != nullptr) m_size = *size;
  // The requested width is kept apart because FitWidthToText overwrites m_size.width. A later,
  // shorter caption can then bring the button back to it.
  m_askedWidth = m_size.width;
  if (m_size.width > 0) minWidth = static_cast<int>(m_size.width);
  // Fitting comes before the window is created, so that the window gets its final width from the
  // start.
  FitWidthToText();
  if (!SButton::Create(parent, name, margin, &m_size, TRUE, pinned)) return FALSE;
  // Set only after creation has succeeded; UpdateToolTip and Layout do nothing useful without it.
  m_created = TRUE;
  LoadStyleImages();
  UpdateToolTip();
  return TRUE;
}

// The caption must be stored before fitting, which measures it, and the new size is then handed to
// the window.
void TarnicButton::TakeCaption(const CString& text) {
  m_text = text;
  FitWidthToText();
  SetSize(m_size);
}

void TarnicButton::SetStyle(const CString& text) {
  const TextStyle t = TextOf(style);
  std::copy(std::begin(t.colors), std::end(t.colors), m_textColors);
  // The font id must be in place before TakeCaption, which measures with it. An empty text changes
  // the colours and font but keeps the caption and the width. Pictures are not loaded here, so
  // style has to be set before Create.
  m_fontId = t.fontId;
  if (text.IsEmpty()) return;
  TakeCaption(text);
  UpdateToolTip();
}

void TarnicButton::SetText(const CString& text, int fontId, COLORREF normal, COLORREF hoverColor,
                           COLORREF pressedColor, COLORREF disabled, COLORREF fifth) {
  // Set first for the same reason as in SetStyle: TakeCaption measures the caption in this font.
  m_fontId = fontId;
  if (!text.IsEmpty()) TakeCaption(text);
  m_textColors[0] = normal;
  m_textColors[1] = hoverColor;
  m_textColors[2] = pressedColor;
  m_textColors[3] = disabled;
  m_fifthColor = fifth;
  UpdateToolTip();
}

double TarnicButton::CaptionWidth() const {
  const SRect box(0, 0, 1000, 1000);
  return SDC::MeasureText(m_fontId, m_text, &box, 0, FALSE).Width();
}

double TarnicButton::NeededWidth() const {
  if (m_text.IsEmpty()) return 0;
  // Two units more than the caption measures: the text's box is snapped to
  // whole pixels where it is drawn.
  return std::ceil(CaptionWidth()) + 2 + 2 * TextInset(style);
}

// With autoWidth the fitted width is held between minWidth and maxWidth, and the maximum wins if
// the two conflict. A caption of 80.3 in style 1 fits at 110; a maximum of 100 cuts that to 100,
// but the needed 113 then wins. Without autoWidth the requested width is the starting point.
void TarnicButton::FitWidthToText() {
  double width = m_askedWidth;
  if (autoWidth) {
    int fitted = static_cast<int>(CaptionWidth() + 2 * FittingSpace(style));
    if (fitted < minWidth) fitted = minWidth;
    if (fitted > maxWidth) fitted = maxWidth;
    width = fitted;
  }
  // Never narrower than its caption: a command's name is never shortened,
  // whatever the language (the maximum width of the fitting included).
  m_size.width = std::max(width, NeededWidth());
}

void TarnicButton::UpdateToolTip() {
  if (!m_created || m_text.IsEmpty()) return;
  // The tip is given the same total side margin that OnDraw takes off the text's rectangle.
  SetToolTipContent(new SAutoToolTipContent(m_text, 2 * TextInset(style), &m_fontId, nullptr));
}

BOOL TarnicButton::Layout() {
  if (m_created) Invalidate();
  return TRUE;
}

void TarnicButton::OnDraw(SDC* dc) {
  if (dc == nullptr) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  const BOOL enabled = GetEnabled();
  int textState = 0;
  if (pressed) {
    textState = 2;
  } else if (!enabled) {
    textState = 3;
  } else if (hover) {
    textState = 1;
  }
  if (FillsBackground(style)) dc->FillRoundRect(&r, backgroundColor, 0);
  // The picture puts hover before disabled; the text colour the reverse.
  SFrameImageSet* const normal = Usable(m_sets[0]);
  SFrameImageSet* const over = Usable(m_sets[1]);
  SFrameImageSet* const held = Usable(m_sets[2]);
  SFrameImageSet* const dim = Usable(m_sets[3]);
  SFrameImageSet* set = nullptr;
  // A pressed button without its own picture falls back to the hover one, if redrawOnHover is set,
  // and then to normal. Hover and disabled fall back straight to normal. A style without pictures
  // ends with null and paints just its text and focus cue.
  if (pressed) {
    set = held != nullptr ? held : ((redrawOnHover && over != nullptr) ? over : normal);
  } else if (redrawOnHover && hover) {
    set = over != nullptr ? over : normal;
  } else {
    set = (!enabled && dim != nullptr) ? dim : normal;
  }
  if (set != nullptr) SDC::DrawFrameImage(*set, dc, r.TopLeft(), r.Size());
  // In the caption's colour, which every face is made to carry; clear of
  // the faces' rounded corners.
  DrawFocusCue(dc, r, m_textColors[textState], 3);
  if (m_text.IsEmpty()) return;
  const int inset = TextInset(style);
  // The sides use the same inset as NeededWidth, so a width fitted to the caption leaves room for
  // the whole of it.
  const SRect textRect = SRect::FromEdges(r.left + inset, r.top + 1, r.right - inset, r.bottom - 1);
  dc->DrawTextInRect(m_fontId, m_text, &textRect, kTarnicCaptionFormat, m_textColors[textState], 1, 0, FALSE);
}

void TarnicButton::OnMouseEnter() {
  // The base handler is passed in instead of being called first, which lets Run make the hover
  // change as part of the fade.
  hoverfade::Run(*this, [this] { SButton::OnMouseEnter(); });
}

void TarnicButton::OnMouseLeave() {
  hoverfade::Run(*this, [this] { SButton::OnMouseLeave(); });
}

// Keeps the centre the row would have if its buttons were all of the given width, though captions
// may have widened some. With left 100, width 80 and gap 10, two buttons centre on 185. If they
// are really 120 and 80 wide, the row takes 210 and starts at 80, with the second button at 210.
// Call it after the captions are set, as it reads the current sizes.
void KeepButtonRowCentred(const std::vector<TarnicButton*>& row, double left, double width, double gap) {
  if (row.empty()) return;
  const double n = static_cast<double>(row.size());
  const double centre = left + (n * width + (n - 1) * gap) / 2;
  double total = (n - 1) * gap;
  for (const TarnicButton* button : row) total += button->GetSize().width;
  // Never past the parent's left edge (a negative margin means none).
  double x = std::max(0.0, std::floor(centre - total / 2));
  for (TarnicButton* button : row) {
    // The margin is copied and only its left side replaced, so the other sides keep their values.
    SMargin margin = button->GetMargin();
    margin.left = x;
    button->SetMargin(&margin);
    x += button->GetSize().width + gap;
  }
}
