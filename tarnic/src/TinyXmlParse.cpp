#include "TinyXmlParse.h"

#include <tinyxml.h>

#include <mutex>
#include <string>

namespace tarnic {

namespace {

// Our documents are a few levels deep. The XML reader descends one call per
// level, so a document nested thousands of levels deep would overflow a
// thread's stack; such a document is refused before it is parsed.
constexpr size_t kMaxNesting = 256;

// Whether no element of `xml` lies deeper than `limit`. Counts start and
// end tags only, skipping comments, CDATA sections, declarations and quoted
// attribute values; anything it cannot follow is left to the parser.
bool NestingWithin(std::string_view xml, size_t limit) {
  size_t depth = 0;
  size_t at = 0;
  const auto skipPast = [&](std::string_view end) {
    const size_t found = xml.find(end, at);
    at = found == std::string_view::npos ? xml.size() : found + end.size();
  };
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(at);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      skipPast(">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      char quote = 0;
      size_t end = at + 1;
      for (; end < xml.size(); ++end) {
        const char c = xml[end];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= xml.size()) return true;
      if (xml[end - 1] != '/' && ++depth > limit) return false;
      at = end + 1;
    }
  }
  return true;
}

}  // namespace

bool ParseXml(TiXmlDocument& doc, std::string_view text, bool condenseWhiteSpace) {
  if (!NestingWithin(text, kMaxNesting)) return false;
  static std::mutex lock;
  // TinyXML steps over a UTF-8 sequence by its lead byte's length without
  // looking for the end: a document that ends in a cut-off sequence would
  // be read past its terminator. Three more zero bytes stop it there.
  std::string terminated(text);
  terminated.append(3, '\0');
  std::lock_guard guard(lock);
  const bool previous = TiXmlBase::IsWhiteSpaceCondensed();
  TiXmlBase::SetCondenseWhiteSpace(condenseWhiteSpace);
  doc.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
  TiXmlBase::SetCondenseWhiteSpace(previous);
  return !doc.Error() && doc.RootElement() != nullptr;
}

}  // namespace tarnic
