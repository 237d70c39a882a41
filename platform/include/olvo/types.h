#pragma once
// The scalar names the code base uses for values that are stored, sent or
// compared bit for bit (registry values, window messages, colours).
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using INT64 = int64_t;
using UINT64 = uint64_t;
using LCID = uint32_t;
using COLORREF = uint32_t;
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Clipboard and drag formats, with the numbers the stored and compared
// values have always used.
constexpr UINT CF_TEXT = 1;          // text (text/plain, UTF8_STRING)
constexpr UINT CF_UNICODETEXT = 13;  // the same text; offered whenever CF_TEXT is
constexpr UINT CF_HDROP = 15;        // a list of local files (text/uri-list of file: URIs)

// 0x00BBGGRR, top byte free for the transparency the drawing code reads.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
