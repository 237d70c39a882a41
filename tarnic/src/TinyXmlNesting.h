#pragma once
// How deep TinyXML would nest the elements of a text, and how many
// attributes it would put on one element, found without parsing it.
// TinyXML descends one call per element level, and compares each new
// attribute of an element with every earlier one, so both have to be known
// before the text is handed to it.
#include <cstddef>

namespace tarnic::detail {

struct TinyXmlShape {
  size_t depth = 0;       // the deepest element level
  size_t attributes = 0;  // the most attributes on one element
};

// The shape TinyXML reaches while parsing `text` (its first `length` bytes,
// which hold no zero byte) as UTF-8, with white-space condensing set to
// `condenseWhiteSpace`. The walk stops as soon as either count gets past its
// cap in `caps`, and reports that count as its cap + 1.
//
// The walk takes the steps TinyXML takes: where it decides that a comment,
// a declaration or any other node ends, how far one character or character
// reference reaches, and which end tag closes an element. It never reports
// less than TinyXML reaches. Where TinyXML gives up on a text that the walk
// does not recognise as broken (a repeated attribute, say), the walk reads
// on and may report more; every attribute it reads counts, a repeated name
// included.
TinyXmlShape TinyXmlMeasure(const char* text, size_t length, bool condenseWhiteSpace, TinyXmlShape caps);

}  // namespace tarnic::detail
