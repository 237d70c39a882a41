#pragma once
// Every parse in Tarnic goes through here: the nesting guard, then TinyXML
// under the process-wide lock of its white-space switch.
#include <string_view>

class TiXmlDocument;

namespace tarnic {

// Parses UTF-8 `text` into `doc`; true when it parsed and has a root element.
// A document that TinyXML would nest deeper than a few hundred levels, or
// with more than a hundred or so attributes on one element, is refused
// unparsed.
// With `condenseWhiteSpace` runs of white space in a text become one blank
// and leading and trailing white space is dropped; without it texts are kept
// as they stand.
bool ParseXml(TiXmlDocument& doc, std::string_view text, bool condenseWhiteSpace);

}  // namespace tarnic
