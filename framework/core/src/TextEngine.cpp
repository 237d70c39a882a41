#include "TextEngine.h"

#include <cmath>

#include "framework/STextFormat.h"
#include "olvo/mutex.h"
#include "olvo/utf.h"

namespace {

constexpr size_t kLayoutsPerFont = 512;
constexpr UINT kEllipsisFlags = DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS;
// Only these flags change how a layout is built.
constexpr UINT kLayoutFlags = DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_SINGLELINE | kEllipsisFlags;

// Pango is not safe across threads: every layout, context and font cache
// of this engine is touched under this lock.
olvo::Mutex g_textLock;

// The text engine's font map, made once. Making it starts loading the
// system's font configuration on a thread of pango's own; the first text
// laid out waits until that is done.
PangoFontMap* FontMap() {
  static PangoFontMap* fontMap = pango_cairo_font_map_new();
  return fontMap;
}

// Fixed font options, so text looks (and tests measure) the same whatever
// the desktop's settings are.
PangoContext* Context(bool rightToLeft) OLVO_REQUIRES(g_textLock) {
  static PangoContext* contexts[2] = {nullptr, nullptr};
  PangoContext*& ctx = contexts[rightToLeft ? 1 : 0];
  if (!ctx) {
    ctx = pango_font_map_create_context(FontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_context_set_base_dir(ctx, rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  }
  return ctx;
}

struct Placement {
  PangoLayout* layout = nullptr;  // owned by the font's cache
  bool widthSet = false;
  UINT align = DT_LEFT;  // DT_LEFT, DT_CENTER or DT_RIGHT, after mirroring
};

UINT AlignmentOf(UINT flags, bool mirrored) {
  if (flags & DT_CENTER) return DT_CENTER;
  const bool right = (flags & DT_RIGHT) != 0;
  return (right != mirrored) ? DT_RIGHT : DT_LEFT;
}

// The layout of `key`'s text laid out whole (unbounded, as a label that
// sizes itself measures it), when one is cached and fits inside the box
// `key` asks for: a text that fits is neither broken nor shortened, so
// that layout shows it glyph for glyph where the bounded one would (left
// aligned and left to right, its lines start at the box's left edge as
// theirs do), and the text is not shaped a second time. Null otherwise.
PangoLayout* FittingWholeLayout(SScaledFont* font, const SScaledFont::LayoutKey& key) OLVO_REQUIRES(g_textLock) {
  SScaledFont::LayoutKey whole = key;
  whole.flags &= DT_SINGLELINE;
  whole.width = -1;
  whole.height = -1;
  PangoLayout* layout = font->FindLayout(whole);
  if (layout == nullptr) return nullptr;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const bool fits = logical.x == 0 && logical.width <= key.width * PANGO_SCALE &&
                    (key.height < 0 || logical.y + logical.height <= key.height * PANGO_SCALE);
  return fits ? layout : nullptr;
}

Placement GetLayout(SScaledFont* font, const CString& text, UINT flags, int width, int height, bool mirrored)
    OLVO_REQUIRES(g_textLock) {
  Placement p;
  p.align = AlignmentOf(flags, mirrored);
  const bool single = (flags & DT_SINGLELINE) != 0;
  const bool wrap = !single && (flags & DT_WORDBREAK);
  const bool ellipsis = (flags & kEllipsisFlags) != 0;
  p.widthSet = (wrap || ellipsis) && width > 0;
  const bool rtl = mirrored || (flags & DT_RTLREADING);

  // A text without a paragraph break lays out the same with or without
  // DT_SINGLELINE (unless it would wrap): a label measured whole and then
  // line by line shares one layout.
  UINT keyFlags = flags & kLayoutFlags;
  if (!(flags & DT_WORDBREAK) && text.str().find_first_of(L"\r\n\u2029") == std::wstring::npos) {
    keyFlags &= ~static_cast<UINT>(DT_SINGLELINE);
  }
  SScaledFont::LayoutKey key{text.str(), keyFlags, p.widthSet ? width : -1,
                             (ellipsis && wrap) ? height : -1, (rtl ? 1 : 0) | (mirrored ? 2 : 0)};
  if ((p.layout = font->FindLayout(key))) return p;
  if (p.widthSet && p.align == DT_LEFT && !rtl && (p.layout = FittingWholeLayout(font, key))) {
    // Kept under this box's key as well: the next drawing finds it at once.
    g_object_ref(p.layout);
    font->StoreLayout(key, p.layout);
    return p;
  }

  PangoLayout* layout = pango_layout_new(Context(rtl));
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_font_description(layout, font->Description());
  if (font->Underline()) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  std::string utf8 = olvo::WideToUtf8(text.str());
  if (single) {
    for (char& c : utf8)
      if (c == '\r' || c == '\n') c = ' ';
    pango_layout_set_single_paragraph_mode(layout, TRUE);
  }
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  if (p.widthSet) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    if (ellipsis) {
      pango_layout_set_ellipsize(layout, (flags & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
      pango_layout_set_height(layout, wrap ? height * PANGO_SCALE : -1);
    } else {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    }
  }
  // The base direction is the context's; alignment is already mirrored.
  pango_layout_set_alignment(layout, p.align == DT_CENTER  ? PANGO_ALIGN_CENTER
                                     : p.align == DT_RIGHT ? PANGO_ALIGN_RIGHT
                                                           : PANGO_ALIGN_LEFT);
  font->StoreLayout(key, layout);
  p.layout = layout;
  return p;
}

}  // namespace

void StartLoadingFonts() { (void)FontMap(); }

SScaledFont::SScaledFont(const SLogFont& logFont, double scale) {
  m_pixelSize = ScaledFontPixelSize(logFont.lfHeight, scale);
  m_underline = logFont.lfUnderline != 0;
  m_description = pango_font_description_new();
  const std::string family = MapFontFamily(logFont.lfFaceName).ToUtf8();
  pango_font_description_set_family(m_description, family.c_str());
  pango_font_description_set_weight(m_description, logFont.lfWeight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(m_description, static_cast<double>(m_pixelSize) * PANGO_SCALE);
}

SScaledFont::~SScaledFont() {
  olvo::MutexLock lock(g_textLock);
  for (auto& entry : m_order) g_object_unref(entry.second);
  pango_font_description_free(m_description);
}

size_t SScaledFont::LayoutKeyHash::operator()(const LayoutKey& k) const noexcept {
  size_t h = std::hash<std::wstring>()(k.text);
  h ^= (static_cast<size_t>(k.flags) * 0x9E3779B97F4A7C15ull) + (static_cast<size_t>(k.width) << 20) +
       (static_cast<size_t>(k.height) << 40) + static_cast<size_t>(k.direction);
  return h;
}

PangoLayout* SScaledFont::FindLayout(const LayoutKey& key) {
  auto it = m_index.find(key);
  if (it == m_index.end()) return nullptr;
  m_order.splice(m_order.end(), m_order, it->second);
  return it->second->second;
}

void SScaledFont::StoreLayout(const LayoutKey& key, PangoLayout* layout) {
  m_order.emplace_back(key, layout);
  m_index[key] = std::prev(m_order.end());
  while (m_order.size() > kLayoutsPerFont) {
    m_index.erase(m_order.front().first);
    g_object_unref(m_order.front().second);
    m_order.pop_front();
  }
}

namespace textengine {

Shown ShowText(cairo_t* cr, SScaledFont* font, const CString& text, UINT flags, const PixelRect& rect,
               bool mirrored, COLORREF colour, bool measure) {
  Shown shown;
  const double width = rect.right - rect.left;
  const double height = rect.bottom - rect.top;
  if (!font || text.IsEmpty() || width <= 0 || height <= 0) return shown;
  olvo::MutexLock lock(g_textLock);
  Placement p = GetLayout(font, text, flags, static_cast<int>(width), static_cast<int>(height), mirrored);
  PangoRectangle ink{};
  PangoRectangle logical;
  pango_layout_get_pixel_extents(p.layout, measure ? &ink : nullptr, &logical);

  double x = rect.left;
  if (!p.widthSet) {
    if (p.align == DT_CENTER)
      x = rect.left + std::floor((width - logical.width) / 2) - logical.x;
    else if (p.align == DT_RIGHT)
      x = rect.right - logical.width - logical.x;
    else
      x = rect.left - logical.x;
  }
  double y = rect.top;
  if (flags & DT_VCENTER)
    y = rect.top + std::floor((height - logical.height) / 2);
  else if ((flags & DT_SINGLELINE) && (flags & DT_BOTTOM))
    y = rect.bottom - logical.height;

  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, width, height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, p.layout);
  cairo_restore(cr);
  if (!measure) return shown;
  shown.drawn = ink.width > 0 && ink.height > 0;
  shown.ink = PixelRect{x + ink.x, y + ink.y, x + ink.x + ink.width, y + ink.y + ink.height};
  shown.ellipsized = pango_layout_is_ellipsized(p.layout) != FALSE;
  const char* laidOut = pango_layout_get_text(p.layout);
  for (GSList* line = pango_layout_get_lines_readonly(p.layout); line != nullptr; line = line->next) {
    const int start = static_cast<const PangoLayoutLine*>(line->data)->start_index;
    if (start > 0) shown.lineStarts.push_back(static_cast<int>(g_utf8_pointer_to_offset(laidOut, laidOut + start)));
  }
  return shown;
}

bool MeasureText(SScaledFont* font, const CString& text, UINT flags, int width, int height, bool mirrored,
                 int& textWidth, int& textHeight) {
  textWidth = textHeight = 0;
  if (!font || text.IsEmpty()) return false;
  olvo::MutexLock lock(g_textLock);
  Placement p = GetLayout(font, text, flags, width, height, mirrored);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(p.layout, nullptr, &logical);
  textWidth = logical.width;
  if ((flags & kEllipsisFlags) && width > 0 && textWidth > width) textWidth = width;
  textHeight = logical.height;
  return textHeight > 0;
}

bool MeasureLine(SScaledFont* font, const CString& text, double& lineHeight, double& inkTop, double& inkBottom) {
  lineHeight = inkTop = inkBottom = 0;
  if (!font || text.IsEmpty()) return false;
  olvo::MutexLock lock(g_textLock);
  Placement p = GetLayout(font, text, DT_SINGLELINE, -1, -1, false);
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(p.layout, &ink, &logical);
  if (logical.height <= 0) return false;
  lineHeight = logical.height;
  if (ink.height > 0) {
    inkTop = ink.y - logical.y;
    inkBottom = ink.y + ink.height - logical.y;
  }
  return true;
}

void ShowLine(cairo_t* cr, SFontRecord* record, const wchar_t* text, double x, double y) {
  SScaledFont* font = CreateScaledFont(record, 0);
  if (!font || !text || !*text) return;
  olvo::MutexLock lock(g_textLock);
  Placement p = GetLayout(font, CString(text), DT_SINGLELINE, -1, -1, false);
  cairo_move_to(cr, x, y - pango_layout_get_baseline(p.layout) / static_cast<double>(PANGO_SCALE));
  pango_cairo_show_layout(cr, p.layout);
}

}  // namespace textengine
