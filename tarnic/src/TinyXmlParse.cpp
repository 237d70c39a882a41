#include "TinyXmlParse.h"

#include <tinyxml.h>

#include <string>

#include "TinyXmlNesting.h"
#include "olvo/tinyxml_parse.h"
#include "tarnic/Log.h"

namespace tarnic {

namespace {

// Our documents are a few levels deep. The XML reader descends one call per
// level, so a document nested thousands of levels deep would overflow a
// thread's stack; such a document is refused before it is parsed.
constexpr size_t kMaxNesting = 256;

// TinyXML compares each new attribute of an element with every earlier one,
// so an element with a flood of attributes takes time that grows with their
// square. Our replies and settings files carry a handful per element.
constexpr size_t kMaxAttributes = 128;

// TinyXML can step a few bytes past the end of its text: a multi-byte
// character cut short by the end is taken whole, and the end marker of a
// quoted value or a text is stepped over without looking. Zeros after the
// text keep those reads inside the buffer.
constexpr size_t kTrailingZeros = 8;

}  // namespace

bool ParseXml(TiXmlDocument& doc, std::string_view text, bool condenseWhiteSpace) {
  // TinyXML reads up to the first zero byte; the guard must look at exactly
  // the text that TinyXML will parse.
  text = text.substr(0, text.find('\0'));
  std::string terminated(text);
  terminated.append(kTrailingZeros, '\0');
  const detail::TinyXmlShape shape =
      detail::TinyXmlMeasure(terminated.c_str(), text.size(), condenseWhiteSpace, {kMaxNesting, kMaxAttributes});
  if (shape.depth > kMaxNesting) {
    TLOG(3, L"refused an XML document nested deeper than %d levels", static_cast<int>(kMaxNesting));
    return false;
  }
  if (shape.attributes > kMaxAttributes) {
    TLOG(3, L"refused an XML document with more than %d attributes on one element", static_cast<int>(kMaxAttributes));
    return false;
  }
  olvo::ParseTinyXml(doc, terminated.c_str(), condenseWhiteSpace);
  return !doc.Error() && doc.RootElement() != nullptr;
}

}  // namespace tarnic
