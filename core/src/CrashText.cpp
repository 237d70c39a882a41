/*
 * Builds and converts text for the crash handler in storage the caller or the stack provides. Hex
 * and Dec collect digits from the last one back in a local array, then pass them one by one
 * through TextBuf::Add, so its bound check covers numbers too. Utf16Length and Utf8ToUtf16 share
 * one decoder and so agree on what malformed bytes become. PutNarrow and PutWide join the cutting
 * or conversion with the zero filling of a fixed record field.
 */
#include "CrashText.h"

#include "olvo/civil_date.h"

namespace crash {

size_t TextLength(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

TextBuf& TextBuf::Add(const char* text) { return Add(text, TextLength(text)); }

TextBuf& TextBuf::Add(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // One byte is held back for the zero: a capacity of 8 takes 7 characters.
    if (m_length + 1 >= m_capacity) {
      m_full = true;
      break;
    }
    m_p[m_length++] = text[i];
  }
  m_p[m_length] = '\0';
  return *this;
}

TextBuf& TextBuf::Hex(uint64_t value, int digits, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = set[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < digits; ++i) Char('0');
  while (n > 0) Char(tmp[--n]);
  return *this;
}

TextBuf& TextBuf::Dec(int64_t value, int digits) {
  // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
  // signed type.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) Char('-');
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = n; i < digits; ++i) Char('0');
  while (n > 0) Char(tmp[--n]);
  return *this;
}

namespace {

// Decodes one character at `text`; `used` gets its byte count. Malformed
// input is one byte of U+FFFD.
char32_t Decode(const unsigned char* text, size_t length, size_t& used) {
  const unsigned char lead = text[0];
  used = 1;
  if (lead < 0x80) return lead;
  size_t count;
  char32_t value, min;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (count > length) return 0xFFFD;
  for (size_t i = 1; i < count; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0xFFFD;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, but two bytes must carry at least 0x80.
  // `used` is still 1 here, so decoding resumes at the very next byte.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  used = count;
  return value;
}

}  // namespace

size_t Utf8Cut(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  // text[max] can be read because length is greater than max here. For E2 82 AC and a max of 2,
  // cut goes from 2 to 0.
  size_t cut = max;
  // Back off over continuation bytes to the lead byte of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

size_t Utf16Length(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t units = 0;
  for (size_t i = 0; i < length;) {
    size_t used;
    units += Decode(p + i, length - i, used) >= 0x10000 ? 2 : 1;
    i += used;
  }
  return units;
}

size_t Utf8ToUtf16(const char* text, size_t length, char16_t* out, size_t capacity) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t units = 0;
  for (size_t i = 0; i < length;) {
    size_t used;
    const char32_t c = Decode(p + i, length - i, used);
    if (c >= 0x10000) {
      if (units + 2 > capacity) break;
      // U+1F600 less 0x10000 is 0xF600: its upper bits give D83D, its lower ten DE00.
      out[units++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (units + 1 > capacity) break;
      out[units++] = static_cast<char16_t>(c);
    }
    i += used;
  }
  return units;
}

void PutNarrow(char* field, size_t size, const char* text) {
  const size_t n = Utf8Cut(text, TextLength(text), size - 1);
  for (size_t i = 0; i < size; ++i) field[i] = i < n ? text[i] : '\0';
}

void PutWide(char16_t* field, size_t size, const char* text, size_t length) {
  const size_t n = Utf8ToUtf16(text, length, field, size - 1);
  for (size_t i = n; i < size; ++i) field[i] = u'\0';
}

CivilTime ToCivil(int64_t seconds, int millisecond) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so -1 second gives day 0 and rest -1; this makes it day -1 and
  // 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t{};
  olvo::CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.millisecond = millisecond;
  return t;
}

}  // namespace crash
