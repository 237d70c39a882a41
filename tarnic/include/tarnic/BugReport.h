#pragma once
// The crash report record: filled by the main program's crash handler,
// handed to the crash-report sender in shared memory and uploaded by
// SWebApi::SendFaultpost. Its 11844 bytes travel between processes
// unchanged, so the layout is fixed: narrow fields are byte texts (UTF-8),
// wide fields UTF-16. Writers keep a terminating zero inside each field;
// readers never rely on it (see ReadField).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "olvo/utf.h"

struct _BUGREPORT {
  char MAC[1024];
  char OS_Version[256];
  char OS_Locale[256];
  char SW_Version[33];
  char Date[33];
  char16_t Comments[1];
  char ExceptionType[16];
  char16_t LastCallStack[512];
  char FaultMethod[64];
  char Application[64];
  char16_t StackTrace[4000];
  char ReportFile[260];
  char DumpFile[260];
  char16_t DumpPath[260];
  char regionCode[16];
  char modelName[16];
};

static_assert(sizeof(_BUGREPORT) == 11844, "the crash record is shared with other processes");
static_assert(offsetof(_BUGREPORT, Comments) == 1602);
static_assert(offsetof(_BUGREPORT, ExceptionType) == 1604);
static_assert(offsetof(_BUGREPORT, LastCallStack) == 1620);
static_assert(offsetof(_BUGREPORT, StackTrace) == 2772);
static_assert(offsetof(_BUGREPORT, ReportFile) == 10772);
static_assert(offsetof(_BUGREPORT, DumpPath) == 11292);
static_assert(offsetof(_BUGREPORT, regionCode) == 11812);
static_assert(offsetof(_BUGREPORT, modelName) == 11828);

namespace bugreport {

// A narrow field up to its first zero, or whole when it has none.
template <size_t N>
std::string ReadField(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A wide field as UTF-8, up to its first zero or its end.
template <size_t N>
std::string ReadField(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != u'\0') ++n;
  return olvo::WideToUtf8(olvo::Utf16ToWide(std::u16string_view(field, n)));
}

// Stores `text` in a narrow field, cut to leave room for the terminating zero.
template <size_t N>
void WriteField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// Stores `text` (UTF-8) in a wide field, cut to leave room for the zero.
template <size_t N>
void WriteField(char16_t (&field)[N], std::string_view text) {
  const std::u16string wide = olvo::WideToUtf16(olvo::Utf8ToWide(text));
  const size_t n = std::min(wide.size(), N - 1);
  std::memcpy(field, wide.data(), n * sizeof(char16_t));
  std::fill(field + n, field + N, u'\0');
}

}  // namespace bugreport
