#pragma once
// Text lookup in the process-wide store (see SLocale).
#include <concepts>
#include <string>
#include <string_view>

#include "olvo/cstring.h"
#include "virelle/SLocale.h"

// The text of `key`, or an empty text when no table holds it.
CString AfxGetStrRes(const wchar_t* key);

// The name `key` holds (the product's, the program's), to be filled into a
// sentence: its spaces are no-break spaces, so that a wrapped text moves
// the name to the next line whole rather than breaking it.
CString AfxGetNameRes(const wchar_t* key);

namespace virelle::detail {

inline std::wstring_view ArgText(const CString& s) { return s.str(); }
inline std::wstring_view ArgText(const std::wstring& s) { return s; }
inline std::wstring_view ArgText(std::wstring_view s) { return s; }
inline std::wstring_view ArgText(const wchar_t* s) { return s ? std::wstring_view(s) : std::wstring_view(); }

template <class T>
concept WideText = requires(const T& t) {
  { ArgText(t) } -> std::same_as<std::wstring_view>;
};

// Fills "{i}", "{i:d}" and "{i:F2}" of `text` with args[i] for i below
// `count`, in one pass over the text: a filled-in argument is never
// searched again, so an argument holding "{1}" shows as written. The
// suffixes only mark the placeholder; callers format numbers themselves.
// Placeholders of index `count` or more stay as they are.
CString FillPlaceholders(const CString& text, const std::wstring_view* args, size_t count);

}  // namespace virelle::detail

// The text of `key` with its first `count` placeholders filled by the
// arguments, each a wide string; empty when the key has no text. A count
// above the number of arguments is taken as that number.
template <virelle::detail::WideText... A>
CString AfxGetStrResFormat(const wchar_t* key, int count, const A&... args) {
  CString text = AfxGetStrRes(key);
  if (text.IsEmpty()) return text;
  if constexpr (sizeof...(A) == 0) {
    return text;
  } else {
    const std::wstring_view views[] = {virelle::detail::ArgText(args)...};
    size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    return virelle::detail::FillPlaceholders(text, views, n < sizeof...(A) ? n : sizeof...(A));
  }
}
