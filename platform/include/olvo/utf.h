#pragma once
// Conversions between the encodings text takes on its way through the
// system: UTF-8 (narrow text, files, the wire), UTF-16 (files and records
// that are UTF-16 on disk) and UTF-32 (wchar_t, in memory). Malformed input
// never fails: each bad sequence becomes U+FFFD, so nothing is silently lost.
#include <string>
#include <string_view>

namespace olvo {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
std::u16string WideToUtf16(std::wstring_view wide);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Unicode case mapping, independent of the process locale.
wchar_t UnicodeUpper(wchar_t c);
wchar_t UnicodeLower(wchar_t c);

}  // namespace olvo
