/*
 * Looks a key up in the process-wide store and shapes the copy it gets, so the stored text stays
 * untouched. FillPlaceholders copies plain stretches into a new string and asks ParsePlaceholder
 * at each brace whether an argument belongs there. What is refused goes through as ordinary text.
 */
#include "virelle/StrRes.h"

#include <cwctype>

CString AfxGetStrRes(const wchar_t* key) { return AfxGetLocale()->GetData(key); }

CString AfxGetNameRes(const wchar_t* key) {
  CString name = AfxGetStrRes(key);
  name.Replace(L" ", L"\u00A0");
  return name;
}

namespace virelle::detail {
namespace {

// Reads a placeholder at text[pos] ('{'): "{i}", "{i:d}" or "{i:F2}" with i
// in plain decimal. Gives its index and length, or false.
bool ParsePlaceholder(std::wstring_view text, size_t pos, size_t& index, size_t& length) {
  size_t p = pos + 1;
  size_t digits = 0;
  size_t value = 0;
  while (p < text.size() && text[p] >= L'0' && text[p] <= L'9') {
    // Nine digits reach 999,999,999 at most, which a 32-bit size_t holds; a tenth is refused
    // before the value can overflow.
    if (digits == 9) return false;  // far beyond any argument count
    value = value * 10 + static_cast<size_t>(text[p] - L'0');
    ++p;
    ++digits;
  }
  // "{0}" and "{10}" pass; "{}" and "{01}" do not.
  if (digits == 0 || (digits > 1 && text[pos + 1] == L'0')) return false;
  for (std::wstring_view suffix : {std::wstring_view(L"}"), std::wstring_view(L":d}"), std::wstring_view(L":F2}")}) {
    if (text.substr(p, suffix.size()) == suffix) {
      index = value;
      length = p + suffix.size() - pos;
      return true;
    }
  }
  return false;
}

}  // namespace

CString FillPlaceholders(const CString& text, const std::wstring_view* args, size_t count) {
  const std::wstring_view in = text.str();
  std::wstring out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t brace = in.find(L'{', pos);
    if (brace == std::wstring_view::npos) break;
    out.append(in, pos, brace - pos);
    size_t index = 0;
    size_t length = 0;
    if (ParsePlaceholder(in, brace, index, length) && index < count) {
      out.append(args[index]);
      pos = brace + length;
    } else {
      // Only the brace is passed over, so a placeholder right behind it is still found: "{{0}"
      // with "x" gives "{x".
      out.push_back(L'{');
      pos = brace + 1;
    }
  }
  out.append(in.substr(pos < in.size() ? pos : in.size()));
  return CString(std::move(out));
}

}  // namespace virelle::detail
