#pragma once
// Documents nested a million levels deep behind a node whose end a careless
// reading would put elsewhere than TinyXML does. TinyXML reads each of
// them down to the bottom, so every one must be refused before it is
// parsed; read by TinyXML, each would overflow the reader's stack.
#include <ostream>
#include <string>
#include <vector>

namespace tarnic_test {

struct DeepBehind {
  const char* node;     // what the nesting hides behind
  std::string opening;  // inside an open root element, before the nesting
};

inline void PrintTo(const DeepBehind& c, std::ostream* out) { *out << c.node; }

inline std::string OpenElements(size_t levels) {
  std::string out;
  out.reserve(levels * 3);
  for (size_t i = 0; i < levels; ++i) out += "<a>";
  return out;
}

inline const std::vector<DeepBehind>& DeepBehindEachNode() {
  static const std::vector<DeepBehind> cases = {
      // TinyXML ends these at their first '>', with or without a '?' before it.
      {"declaration", "<?xml version=\"1.0\">"},
      {"processing instruction", "<?pi data>"},
      {"DOCTYPE", "<!DOCTYPE r [<!ELEMENT r ANY>]>"},
      // '<' and a blank start an unknown node, whose quotes mean nothing.
      {"unknown node holding a quote", "< !DOCTYPE r 'x>"},
      // The comment's end is searched after its start, not inside it.
      {"comment", "<!--><x \"-->"},
      // A character reference reaches to the next ';', markup and all.
      {"CDATA section inside a character reference", "&#x<![CDATA[x41;"},
      // A UTF-8 lead byte takes the bytes it announces, whatever they are.
      {"CDATA section inside a multi-byte character", "\xf0<![CDATA["},
      {"attribute value holding '>'", "<v x=\"a>b\" y='/>'>"},
      {"attribute value whose quote a multi-byte character takes", "<v x=\"\xf0\"  \">"},
      {"attribute value whose quote a character reference takes", "<v x=\"&#\"#1;\">"},
      {"text with a character reference over a quote", "&#x<q \"x41;"},
      {"text with a multi-byte character over a '<'", "\xf0<q \""},
  };
  return cases;
}

}  // namespace tarnic_test
