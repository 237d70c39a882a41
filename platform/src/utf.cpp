/*
 * Converts text between UTF-8, UTF-16 and wide strings holding one code point per wchar_t, and
 * maps single characters to upper or lower case. Malformed input does not stop a conversion:
 * U+FFFD takes its place and the rest is still converted. Utf8ToWide and IsValidUtf8 both read
 * through DecodeUtf8, so they agree on what is malformed.
 */
#include "olvo/utf.h"

#include <locale.h>
#include <wctype.h>

namespace olvo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t cp) { return cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one UTF-8 sequence at s[i]; advances i past it (or past one bad byte).
char32_t DecodeUtf8(std::string_view s, size_t& i, bool& ok) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  // The smallest code point that needs this length. A lower result is an overlong form: C0 AF
  // decodes to 0x2F, below the 0x80 where two bytes start.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; ok = false; return kReplacement; }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      i = j;  // resume at the byte that broke the sequence
      ok = false;
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  // Tested after i has moved past the whole sequence, so ED A0 80 (the surrogate D800) gives one
  // replacement, not three.
  if (cp < min || !IsScalar(cp)) {
    ok = false;
    return kReplacement;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Wide input can hold surrogates or values past 0x10FFFF, which have no valid UTF-8 form.
  if (!IsScalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  // DecodeUtf8 moves i by at least one byte even on failure, so the loop ends.
  for (size_t i = 0; i < utf8.size();) {
    bool ok;
    out += static_cast<wchar_t>(DecodeUtf8(utf8, i, ok));
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) AppendUtf8(out, static_cast<char32_t>(w));
  return out;
}

std::wstring Utf16ToWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    auto cp = static_cast<char32_t>(w);
    if (!IsScalar(cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      // The offset now fits in twenty bits, split ten and ten: 0x1F600 leaves 0xF600, giving D83D
      // and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    bool ok;
    DecodeUtf8(bytes, i, ok);
    if (!ok) return false;
  }
  return true;
}

// The process locale is often plain "C", which maps ASCII only: use the
// full tables of C.UTF-8 (built into glibc).
static locale_t UnicodeLocale() {
  // Made once, on first use, and kept for the life of the process. A null result is kept too; the
  // callers then fall back to the process locale.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

wchar_t UnicodeUpper(wchar_t c) {
  locale_t l = UnicodeLocale();
  return static_cast<wchar_t>(l ? towupper_l(static_cast<wint_t>(c), l) : towupper(static_cast<wint_t>(c)));
}

wchar_t UnicodeLower(wchar_t c) {
  locale_t l = UnicodeLocale();
  return static_cast<wchar_t>(l ? towlower_l(static_cast<wint_t>(c), l) : towlower(static_cast<wint_t>(c)));
}

}  // namespace olvo
