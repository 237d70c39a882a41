#pragma once
// A white text broken into lines of a fixed height, at most a given number
// of them: when the text needs more, the last line takes all the rest and is
// cut with an ellipsis, and hovering shows the whole text in a tool tip.
// The text is broken once, for the widget's width when it gets the text.
//
// User-interface thread only.
#include <functional>
#include <vector>

#include "framework/SWindowBase.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class SDC;

class SDummyPanelTextContainer : public SWindowBase {
 public:
  SDummyPanelTextContainer() = default;
  ~SDummyPanelTextContainer() override = default;
  SDummyPanelTextContainer(const SDummyPanelTextContainer&) = delete;
  SDummyPanelTextContainer& operator=(const SDummyPanelTextContainer&) = delete;

  // The width of one line of text, in logical pixels.
  using Measurer = std::function<double(const CString& line)>;

  // Breaks `text` at single spaces, and inside runs of letters where their
  // script allows a break (texts without spaces: Chinese, Japanese, Thai),
  // into lines no wider than `maxWidth` (measured as one line in font
  // `fontId`) and appends them to `lines`.
  // When the vector reaches `maxLines` - 1 lines right after a line was
  // closed, the rest of the text, trimmed, becomes one more line whatever
  // its width. A word wider than the width, with no break inside, stands
  // alone on its line. A negative width counts as 0 (views pass their width
  // minus their margins before they are laid out).
  static void SplitTextIntoLines(const CString& text, std::vector<CString>& lines, int maxWidth, int maxLines,
                                 int fontId);
  // The same with any measurer (tests, other fonts).
  static void SplitTextIntoLines(const CString& text, std::vector<CString>& lines, int maxWidth, int maxLines,
                                 const Measurer& measure);

  // Breaks the text for the widget's own width (so call it once the widget
  // is created and placed), sizes the widget to lines x `lineHeight`, and
  // gives it a tool tip with the whole text that shows only when the last
  // line does not fit the width.
  void SetText(const CString& text, int maxLines, int lineHeight, UINT format, int fontId);

  const std::vector<CString>& GetLines() const { return m_lines; }
  const CString& GetText() const { return m_text; }
  const CString& GetLastLine() const { return m_lastLine; }
  int GetLineHeight() const { return m_lineHeight; }
  UINT GetFormat() const { return m_format; }
  int GetFontId() const { return m_fontId; }

  // The rectangle line `index` is drawn in (own area, design units), and the
  // format it is drawn with: the last line reaches to the bottom and ends
  // with an ellipsis when it is cut.
  SRect LineRect(size_t index);
  UINT LineFormat(size_t index) const;

  COLORREF textColor = 0xFFFFFF;

 protected:
  void OnDraw(SDC* dc) override;

 private:
  std::vector<CString> m_lines;
  int m_maxLines = 1;
  int m_fontId = 119;
  CString m_text;
  CString m_lastLine;
  int m_lineHeight = 0;
  UINT m_format = 0;
};
