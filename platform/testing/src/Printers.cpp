/*
 * Prints CString values quoted and escaped, and turns printed text into test-name parts. Wide
 * strings are converted to UTF-8 first, so both string kinds share one set of escapes.
 */
#include "olvo/testing/Printers.h"

#include <cctype>
#include <cstdio>

namespace {

void PrintQuoted(std::string_view utf8, std::ostream* os) {
  *os << '"';
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': *os << "\\\""; break;
      case '\\': *os << "\\\\"; break;
      case '\n': *os << "\\n"; break;
      case '\r': *os << "\\r"; break;
      case '\t': *os << "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          *os << hex;
        } else {
          *os << c;  // UTF-8 stays readable
        }
    }
  }
  *os << '"';
}

}  // namespace

void PrintTo(const CString& s, std::ostream* os) {
  *os << 'L';
  PrintQuoted(s.ToUtf8(), os);
}

void PrintTo(const CStringA& s, std::ostream* os) { PrintQuoted(s.str(), os); }

namespace olvotest {

std::string NamePart(std::string_view text) {
  // The range check comes first because isalnum is undefined for negative char values; bytes of
  // non-ASCII characters therefore count as separators.
  const auto isNameChar = [](char c) { return static_cast<unsigned char>(c) < 0x80 && std::isalnum(c) != 0; };
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A minus sign keeps its meaning: "-4" is not "4".
    const bool minus = c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                       (i == 0 || !isNameChar(text[i - 1]));
    // A dash after a letter or digit is a separator, not a sign: "3-4" gives "3_4", while "x -4"
    // gives "x_minus_4".
    if (minus || isNameChar(c)) {
      // Written only once a kept character follows, so no underscore can end the name.
      if (gap && !out.empty()) out += '_';
      out += minus ? std::string("minus_") : std::string(1, c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.empty() ? "empty" : out;
}

}  // namespace olvotest
