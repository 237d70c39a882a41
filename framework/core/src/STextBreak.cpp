#include "framework/STextBreak.h"

#include <pango/pango.h>

#include <string>

#include "olvo/utf.h"

std::vector<int> LineBreakOpportunities(const CString& text) {
  std::vector<int> breaks;
  const int length = text.GetLength();
  if (length < 2) return breaks;
  // One UTF-8 character for each wide character (a value that is no
  // character becomes the replacement character), so the indices agree.
  const std::string utf8 = olvo::WideToUtf8(text.str());
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(length) + 1);
  pango_get_log_attrs(utf8.c_str(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  for (int i = 1; i < length; ++i)
    if (attrs[static_cast<size_t>(i)].is_line_break) breaks.push_back(i);
  return breaks;
}
