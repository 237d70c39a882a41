#pragma once
// Text building for the crash handler: fixed buffers only, nothing
// allocated, nothing from stdio, so every piece is safe in a signal handler.
#include <cstddef>
#include <cstdint>

namespace crash {

// Appends to a caller's buffer, always zero-terminated. What does not fit is
// dropped, and Full() tells so.
class TextBuf {
 public:
  TextBuf(char* buffer, size_t capacity) : m_p(buffer), m_capacity(capacity) { m_p[0] = '\0'; }
  TextBuf& Add(const char* text);
  TextBuf& Add(const char* text, size_t length);
  TextBuf& Char(char c) { return Add(&c, 1); }
  // At least `digits` digits, zero-padded.
  TextBuf& Hex(uint64_t value, int digits, bool upper = true);
  TextBuf& Dec(int64_t value, int digits = 1);
  const char* Str() const { return m_p; }
  size_t Length() const { return m_length; }
  bool Full() const { return m_full; }
  void Clear() { m_length = 0; m_full = false; m_p[0] = '\0'; }

 private:
  char* m_p;
  size_t m_capacity;
  size_t m_length = 0;
  bool m_full = false;
};

size_t TextLength(const char* text);

// The longest prefix of `text` of at most `max` bytes that ends on a UTF-8
// character boundary.
size_t Utf8Cut(const char* text, size_t length, size_t max);
// Number of UTF-16 code units `text` becomes.
size_t Utf16Length(const char* text, size_t length);
// Converts UTF-8 to UTF-16 into `out`, stopping before a character that
// does not fit; malformed bytes become U+FFFD. Returns the units written.
size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity);

// A narrow record field: the text cut on a character boundary, then zeros.
void PutNarrow(char* field, size_t size, const char* text);
template <size_t N>
void PutNarrow(char (&field)[N], const char* text) {
  PutNarrow(field, N, text);
}
// A wide record field: the text in UTF-16, cut on a character, then zeros.
void PutWide(char16_t* field, size_t size, const char* text, size_t length);
template <size_t N>
void PutWide(char16_t (&field)[N], const char* text) {
  PutWide(field, N, text, TextLength(text));
}

// Civil date and time of a count of seconds since 1970 (already shifted to
// local time by the caller).
struct CivilTime {
  int year, month, day, hour, minute, second, millisecond;
};
CivilTime ToCivil(int64_t seconds, int millisecond);

}  // namespace crash
