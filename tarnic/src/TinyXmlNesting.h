#pragma once
// How deep TinyXML would nest the elements of a text, found without
// parsing it. TinyXML descends one call per element level, so the depth
// has to be known before the text is handed to it.
#include <cstddef>

namespace tarnic::detail {

// The deepest element level TinyXML reaches while parsing `text` (its first
// `length` bytes, which hold no zero byte) as UTF-8, with white-space
// condensing set to `condenseWhiteSpace`; `cap` + 1 as soon as the walk gets
// deeper than `cap`.
//
// The walk takes the steps TinyXML takes: where it decides that a comment,
// a declaration or any other node ends, how far one character or character
// reference reaches, and which end tag closes an element. It never reports
// less than TinyXML reaches. Where TinyXML gives up on a text that the walk
// does not recognise as broken (a repeated attribute, say), the walk reads
// on and may report more.
size_t TinyXmlNestingDepth(const char* text, size_t length, bool condenseWhiteSpace, size_t cap);

}  // namespace tarnic::detail
