#include "TinyXmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarnic::detail {
namespace {

// Every decision below copies one that TinyXML makes, because a walk that
// skips more text than TinyXML does can miss elements that TinyXML then
// descends into. Where the two could differ, the walk must be the one that
// reads on and counts.
class TinyXmlWalk {
 public:
  TinyXmlWalk(const char* text, size_t length, bool condenseWhiteSpace)
      : m_text(text), m_length(length), m_condense(condenseWhiteSpace) {}

  TinyXmlShape Measure(TinyXmlShape caps) const;

 private:
  // A position at or past the end means TinyXML has stopped reading there:
  // the text ended, or TinyXML gave up on it.
  static constexpr size_t kStop = SIZE_MAX;

  enum class Node { Declaration, Comment, Cdata, Unknown, Element };

  bool Ended(size_t at) const { return at >= m_length; }
  char At(size_t at) const { return at < m_length ? m_text[at] : '\0'; }

  // TinyXML's character classes, called as it calls them, so that both
  // agree under whatever locale the process runs in.
  static bool IsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; }
  static bool IsAlpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
  static bool IsAlphaNum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
  // TinyXML lower-cases the plain char, negative for bytes above 127 where
  // char is signed; the C library takes those values too.
  static int ToLower(char c) {
    const int v = c;
    return v < 128 ? std::tolower(v) : v;
  }

  bool Starts(size_t at, std::string_view tag) const {
    return at <= m_length && m_length - at >= tag.size() && std::memcmp(m_text + at, tag.data(), tag.size()) == 0;
  }
  bool StartsIgnoringCase(size_t at, std::string_view tag) const {
    if (at > m_length || m_length - at < tag.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i) {
      if (ToLower(m_text[at + i]) != ToLower(tag[i])) return false;
    }
    return true;
  }
  size_t Find(size_t from, std::string_view what) const {
    if (from > m_length) return kStop;
    const std::string_view rest(m_text + from, m_length - from);
    const size_t found = rest.find(what);
    return found == std::string_view::npos ? kStop : from + found;
  }
  size_t PastNext(size_t from, std::string_view what) const {
    const size_t found = Find(from, what);
    return found == kStop ? kStop : found + what.size();
  }

  size_t SkipWhiteSpace(size_t at) const;
  size_t ReadName(size_t at) const;
  size_t ReadEntity(size_t at) const;
  size_t ReadChar(size_t at) const;
  size_t ReadText(size_t at, std::string_view end, bool trimWhiteSpace) const;
  size_t ReadAttribute(size_t at) const;
  size_t ReadDeclaration(size_t at) const;
  Node Identify(size_t at) const;

  const char* m_text;
  size_t m_length;
  bool m_condense;
};

size_t TinyXmlWalk::SkipWhiteSpace(size_t at) const {
  if (Ended(at)) return kStop;
  while (!Ended(at)) {
    // Byte-order marks and the two UTF-8 non-characters count as space.
    const auto b0 = static_cast<unsigned char>(At(at));
    const auto b1 = static_cast<unsigned char>(At(at + 1));
    const auto b2 = static_cast<unsigned char>(At(at + 2));
    if (b0 == 0xef && ((b1 == 0xbb && b2 == 0xbf) || (b1 == 0xbf && (b2 == 0xbe || b2 == 0xbf)))) {
      at += 3;
    } else if (IsWhiteSpace(m_text[at])) {
      ++at;
    } else {
      break;
    }
  }
  return at;
}

size_t TinyXmlWalk::ReadName(size_t at) const {
  if (Ended(at)) return kStop;
  const auto first = static_cast<unsigned char>(m_text[at]);
  if (!IsAlpha(first) && first != '_') return kStop;
  while (!Ended(at)) {
    const auto c = static_cast<unsigned char>(m_text[at]);
    if (!IsAlphaNum(c) && c != '_' && c != '-' && c != '.' && c != ':') break;
    ++at;
  }
  return at;
}

// A reference "&#...;" or "&#x...;" reaches to the first ';' after it, and
// only the digits right before that ';' are checked: whatever lies between
// (markup included) is swallowed.
size_t TinyXmlWalk::ReadEntity(size_t at) const {
  if (At(at + 1) == '#' && At(at + 2) != '\0') {
    const bool hex = At(at + 2) == 'x';
    if (hex && At(at + 3) == '\0') return kStop;
    const size_t semicolon = Find(at + (hex ? 3 : 2), ";");
    if (semicolon == kStop) return kStop;
    for (size_t k = semicolon - 1; m_text[k] != (hex ? 'x' : '#'); --k) {
      const char c = m_text[k];
      const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
      if (!digit) return kStop;
    }
    return semicolon + 1;
  }
  for (std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (Starts(at, named)) return at + named.size();
  }
  return at + 1;
}

// One character: a UTF-8 lead byte takes as many bytes as it announces,
// whatever they are.
size_t TinyXmlWalk::ReadChar(size_t at) const {
  const int length = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(m_text[at])];
  if (length == 1) return m_text[at] == '&' ? ReadEntity(at) : at + 1;
  if (length <= 0) return kStop;
  return at + static_cast<size_t>(length);
}

// Up to and past `end`, found only where a character starts.
size_t TinyXmlWalk::ReadText(size_t at, std::string_view end, bool trimWhiteSpace) const {
  if (!trimWhiteSpace || !m_condense) {
    while (!Ended(at) && !Starts(at, end)) at = ReadChar(at);
  } else {
    at = SkipWhiteSpace(at);
    while (!Ended(at) && !Starts(at, end)) at = IsWhiteSpace(m_text[at]) ? at + 1 : ReadChar(at);
  }
  return Ended(at) ? kStop : at + end.size();
}

// name = "value", 'value' or an unquoted value.
size_t TinyXmlWalk::ReadAttribute(size_t at) const {
  at = ReadName(SkipWhiteSpace(at));
  at = SkipWhiteSpace(at);
  if (Ended(at) || m_text[at] != '=') return kStop;
  at = SkipWhiteSpace(at + 1);
  if (Ended(at)) return kStop;
  const char quote = m_text[at];
  if (quote == '"' || quote == '\'') return ReadText(at + 1, std::string_view(&quote, 1), false);
  for (; !Ended(at); ++at) {
    const char c = m_text[at];
    if (IsWhiteSpace(c) || c == '/' || c == '>') break;
    if (c == '"' || c == '\'') return kStop;
  }
  return at;
}

// "<?xml" ends at the first '>' outside the quoted values of its version,
// encoding and standalone attributes; no "?" is needed before it.
size_t TinyXmlWalk::ReadDeclaration(size_t at) const {
  at += 5;
  while (!Ended(at)) {
    if (m_text[at] == '>') return at + 1;
    at = SkipWhiteSpace(at);
    if (Ended(at)) return kStop;
    if (StartsIgnoringCase(at, "version") || StartsIgnoringCase(at, "encoding") ||
        StartsIgnoringCase(at, "standalone")) {
      at = ReadAttribute(at);
    } else {
      while (!Ended(at) && m_text[at] != '>' && !IsWhiteSpace(m_text[at])) ++at;
    }
  }
  return kStop;
}

TinyXmlWalk::Node TinyXmlWalk::Identify(size_t at) const {
  if (StartsIgnoringCase(at, "<?xml")) return Node::Declaration;
  if (Starts(at, "<!--")) return Node::Comment;
  if (Starts(at, "<![CDATA[")) return Node::Cdata;
  if (Starts(at, "<!")) return Node::Unknown;
  const auto next = static_cast<unsigned char>(At(at + 1));
  return IsAlpha(next) || next == '_' ? Node::Element : Node::Unknown;
}

TinyXmlShape TinyXmlWalk::Measure(TinyXmlShape caps) const {
  struct Open {
    size_t name;
    size_t length;
  };
  std::vector<Open> open;  // the elements whose content is being read
  TinyXmlShape seen;
  size_t withSpace = 0;  // where the white space before `at` starts
  size_t at = SkipWhiteSpace(0);
  while (!Ended(at)) {
    if (m_text[at] != '<') {
      // Outside every element only markup is read; text ends the document.
      if (open.empty()) break;
      // Without condensing, the text keeps the white space before it.
      at = ReadText(m_condense ? at : withSpace, "<", true);
      if (Ended(at)) break;
      --at;  // the '<' that ended the text
    } else if (!open.empty() && Starts(at, "</")) {
      // The end tag must name the element it closes: "</name", space, '>'.
      const Open& element = open.back();
      if (!Starts(at + 2, std::string_view(m_text + element.name, element.length))) break;
      at = SkipWhiteSpace(at + 2 + element.length);
      if (Ended(at) || m_text[at] != '>') break;
      ++at;
      open.pop_back();
    } else {
      switch (Identify(at)) {
        case Node::Declaration:
          at = ReadDeclaration(at);
          break;
        // These end at the first end marker after their start, byte by byte.
        case Node::Comment:
          at = PastNext(at + 4, "-->");
          break;
        case Node::Cdata:
          at = PastNext(at + 9, "]]>");
          break;
        case Node::Unknown:
          at = PastNext(at + 1, ">");
          break;
        case Node::Element: {
          // Counted as soon as it is entered, as TinyXML's call is.
          seen.depth = std::max(seen.depth, open.size() + 1);
          if (seen.depth > caps.depth) return {caps.depth + 1, seen.attributes};
          const size_t name = SkipWhiteSpace(at + 1);
          at = ReadName(name);
          if (Ended(at)) return seen;
          const Open element{name, at - name};
          size_t attributes = 0;
          for (;;) {
            at = SkipWhiteSpace(at);
            if (Ended(at)) return seen;
            if (m_text[at] == '/') {
              if (At(at + 1) != '>') return seen;
              at += 2;
              break;
            }
            if (m_text[at] == '>') {
              ++at;
              open.push_back(element);
              break;
            }
            at = ReadAttribute(at);
            // TinyXML compares each attribute it reads with every earlier
            // one of the element; a broken one counts too.
            seen.attributes = std::max(seen.attributes, ++attributes);
            if (seen.attributes > caps.attributes) return {seen.depth, caps.attributes + 1};
          }
          break;
        }
      }
    }
    withSpace = at;
    at = SkipWhiteSpace(at);
  }
  return seen;
}

}  // namespace

TinyXmlShape TinyXmlMeasure(const char* text, size_t length, bool condenseWhiteSpace, TinyXmlShape caps) {
  return TinyXmlWalk(text, length, condenseWhiteSpace).Measure(caps);
}

}  // namespace tarnic::detail
