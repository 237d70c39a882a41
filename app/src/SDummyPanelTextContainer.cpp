#include "app/SDummyPanelTextContainer.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/STextBreak.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"

namespace {

// Hangul syllables and letters: Korean is written with spaces between its
// words, and a line breaks only there, never inside a word.
bool IsHangul(wchar_t c) {
  return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

// Where a candidate line may end: before each space (the words are the
// pieces between single spaces, so two spaces in a row give an empty word),
// where the script lets a line break inside a run of letters (between
// Chinese or Japanese characters, between Thai words, after a hyphen; not
// next to a Korean letter), and at the end of the text. Increasing.
std::vector<int> CandidateEnds(const CString& text) {
  const wchar_t* s = text.GetString();
  const int length = text.GetLength();
  const std::vector<int> breaks = LineBreakOpportunities(text);
  std::vector<int> ends;
  size_t b = 0;
  for (int i = 0; i < length; ++i) {
    while (b < breaks.size() && breaks[b] < i) ++b;
    // A break after a space is the space's own.
    const bool inWord =
        b < breaks.size() && breaks[b] == i && s[i - 1] != L' ' && !IsHangul(s[i - 1]) && !IsHangul(s[i]);
    if (s[i] == L' ' || inWord) ends.push_back(i);
  }
  ends.push_back(length);
  return ends;
}

void AppendTrimmed(std::vector<CString>& lines, CString line) {
  line.Trim();
  if (!line.IsEmpty()) lines.push_back(line);
}

// One line of text as the lines are drawn: centred in a 1000 x 1000 area.
double MeasureLine(int fontId, const CString& line, UINT format) {
  const SRect area(0, 0, 1000, 1000);
  return SDC::MeasureText(fontId, line.GetString(), &area, format, FALSE).Width();
}

}  // namespace

void SDummyPanelTextContainer::SplitTextIntoLines(const CString& text, std::vector<CString>& lines, int maxWidth,
                                                  int maxLines, int fontId) {
  SplitTextIntoLines(text, lines, maxWidth, maxLines,
                     [fontId](const CString& line) { return MeasureLine(fontId, line, DT_CENTER); });
}

void SDummyPanelTextContainer::SplitTextIntoLines(const CString& text, std::vector<CString>& lines, int maxWidth,
                                                  int maxLines, const Measurer& measure) {
  // Below 0 nothing would fit, not even an empty candidate: every closed
  // line would be empty and the text would never shrink.
  const double width = std::max(maxWidth, 0);
  // An empty candidate always fits, so a closed line is never empty and
  // every round consumes at least one character.
  auto fits = [&](const CString& candidate) { return candidate.IsEmpty() || measure(candidate) <= width; };

  // Positions in the text: the current text begins at `start` (after a
  // closed line, with the spaces that followed it).
  const std::vector<int> ends = CandidateEnds(text);
  const int length = text.GetLength();
  auto fitsUpTo = [&](int start, size_t k) { return fits(text.Mid(start, ends[k] - start)); };
  int start = 0;
  size_t k = 0;  // the first candidate that ends after `start`
  for (;;) {
    while (k < ends.size() && ends[k] <= start) ++k;
    if (k == ends.size()) return;
    // A longer candidate is never narrower, so the candidates that fit come
    // first: find the first that does not (`failed`) in steps that double,
    // then by halves, rather than measuring every one (a Chinese text has a
    // candidate at each character).
    size_t fitting = k;  // [k, fitting) fit
    size_t failed = ends.size();
    for (size_t step = 1; fitting < failed; step *= 2) {
      const size_t probe = std::min(fitting + step, failed) - 1;
      if (!fitsUpTo(start, probe)) {
        failed = probe;
        break;
      }
      fitting = probe + 1;
    }
    while (fitting < failed) {
      const size_t probe = fitting + (failed - fitting) / 2;
      if (fitsUpTo(start, probe)) {
        fitting = probe + 1;
      } else {
        failed = probe;
      }
    }
    if (failed == ends.size()) {  // the rest fits
      AppendTrimmed(lines, text.Mid(start, length - start));
      return;
    }
    // The longest candidate that fits, or a word wider than the width alone.
    const int line = failed > k ? ends[failed - 1] : ends[failed];
    AppendTrimmed(lines, text.Mid(start, line - start));
    if (line == length) return;
    if (maxLines - 1 >= 0 && lines.size() == static_cast<size_t>(maxLines - 1)) {
      AppendTrimmed(lines, text.Mid(line, length - line));
      return;
    }
    start = line;
  }
}

void SDummyPanelTextContainer::SetText(const CString& text, int maxLines, int lineHeight, UINT format,
                                       int fontId) {
  m_fontId = fontId;
  m_maxLines = maxLines;
  m_text = text;
  // The designed height a line, or the font's own where the text needs
  // more (the descenders of some scripts' fonts reach lower).
  m_lineHeight = static_cast<int>(std::ceil(FitLineHeight(text.GetString(), GetFont(fontId), lineHeight, false)));
  m_format = format;

  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  m_lines.clear();
  SplitTextIntoLines(m_text, m_lines, static_cast<int>(own.Width()), m_maxLines, m_fontId);
  SetSize(SSize(own.Width(), static_cast<double>(m_lines.size()) * m_lineHeight));
  m_lastLine = m_lines.empty() ? CString() : m_lines.back();

  SetToolTipContent(new TarnicToolTipContent(m_text, SShadowToolTipContentBase::kNormal));
  SetToolTipFlag(own.Width() < MeasureLine(m_fontId, m_lastLine, 0) ? TRUE : FALSE);
}

SRect SDummyPanelTextContainer::LineRect(size_t index) {
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  const double top = own.top + static_cast<double>(index) * m_lineHeight;
  const double bottom = index + 1 < m_lines.size() ? top + m_lineHeight : own.bottom;
  return SRect::FromEdges(own.left, top, own.right, bottom);
}

UINT SDummyPanelTextContainer::LineFormat(size_t index) const {
  return index + 1 < m_lines.size() ? m_format : (m_format | DT_WORD_ELLIPSIS);
}

void SDummyPanelTextContainer::OnDraw(SDC* dc) {
  for (size_t k = 0; k < m_lines.size(); ++k) {
    if (m_lines[k].IsEmpty()) continue;
    const SRect r = LineRect(k);
    dc->DrawTextInRect(m_fontId, m_lines[k].GetString(), &r, LineFormat(k), textColor, 1, 0, FALSE);
  }
}
