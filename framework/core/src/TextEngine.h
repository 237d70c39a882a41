#pragma once
// Text layout and drawing on Pango, private to the drawing code. Lays text
// out the way the framework's format flags ask (single line, word breaks,
// ellipsis, alignment, vertical centring, right to left) and shows it in a
// cairo context. An '&' is always text, never a mnemonic marker.
//
// Every entry point takes one process-wide lock, so scratch contexts of
// other threads may draw text too.
#include <pango/pangocairo.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/SFont.h"

// A font made for one scale, with the layouts most recently made with it.
class SScaledFont {
 public:
  SScaledFont(const SLogFont& logFont, double scale);
  ~SScaledFont();
  SScaledFont(const SScaledFont&) = delete;
  SScaledFont& operator=(const SScaledFont&) = delete;

  PangoFontDescription* Description() const { return m_description; }
  int PixelSize() const { return m_pixelSize; }
  bool Underline() const { return m_underline; }

  struct LayoutKey {
    std::wstring text;
    UINT flags;
    int width;
    int height;
    int direction;  // bit 0 right-to-left reading, bit 1 mirrored alignment
    bool operator==(const LayoutKey&) const = default;
  };
  struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const noexcept;
  };
  // A cached layout (owned by the cache) or null.
  PangoLayout* FindLayout(const LayoutKey& key);
  // Takes over one reference of `layout`.
  void StoreLayout(const LayoutKey& key, PangoLayout* layout);

 private:
  PangoFontDescription* m_description = nullptr;
  int m_pixelSize = 0;
  bool m_underline = false;
  // Least recently used at the front.
  std::list<std::pair<LayoutKey, PangoLayout*>> m_order;
  std::unordered_map<LayoutKey, std::list<std::pair<LayoutKey, PangoLayout*>>::iterator, LayoutKeyHash> m_index;
};

namespace textengine {

struct PixelRect {
  double left, top, right, bottom;
};

// Where a shown text's glyphs went: their extent as laid out, before the
// clip to the rectangle (pixels of the context), whether the layout
// shortened the text with an ellipsis, and where its second and later
// lines begin (characters into the text).
struct Shown {
  bool drawn = false;
  PixelRect ink{0, 0, 0, 0};
  bool ellipsized = false;
  std::vector<int> lineStarts;
};

// Shows the text inside `rect` (device pixels of `cr`), clipped to it, in
// the colour (0x00BBGGRR). `mirrored`: the context is laid out right to left.
// Where the glyphs went is measured only when `measure` asks for it.
Shown ShowText(cairo_t* cr, SScaledFont* font, const CString& text, UINT flags, const PixelRect& rect,
               bool mirrored, COLORREF colour, bool measure = false);

// The extent, in pixels, that the text needs in a rectangle of that size.
// FALSE when nothing would be drawn.
bool MeasureText(SScaledFont* font, const CString& text, UINT flags, int width, int height, bool mirrored,
                 int& textWidth, int& textHeight);

// The text laid out as one line: the height of its line and where its
// glyphs reach, from the line's top (pixels; marks may reach above it).
bool MeasureLine(SScaledFont* font, const CString& text, double& lineHeight, double& inkTop, double& inkBottom);

// One line at (x, y), the baseline at y, in the context's current source.
void ShowLine(cairo_t* cr, SFontRecord* record, const wchar_t* text, double x, double y);

}  // namespace textengine
