#include "tarnic/XMLParser.h"

#include <tinyxml.h>

#include <string>

#include "olvo/file_safety.h"
#include "TinyXmlParse.h"

namespace {

// Replies are a few levels deep. The XML reader descends one call per
// level, so a reply nested thousands of levels deep would overflow a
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

CString Decode(const char* utf8) { return utf8 != nullptr ? CString::FromUtf8(utf8) : CString(); }

void Fill(const TiXmlElement& element, XmlNode& node) {
  node.name = Decode(element.Value());
  for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
    node.attributes.Add(Decode(a->Name()), Decode(a->Value()));
  }
  // Only a text (or CDATA) node in first place gives the element its text.
  if (const TiXmlNode* first = element.FirstChild(); first != nullptr && first->ToText() != nullptr) {
    node.text = Decode(first->Value());
  }
  for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    auto record = std::make_unique<XmlNode>();
    Fill(*child, *record);
    const CString name = record->name;
    node.children.Add(name, std::move(record));
  }
}

}  // namespace

bool CXMLParser::LoadText(std::string_view xml, XmlNode* root, bool condenseWhiteSpace) {
  if (root == nullptr) return false;
  root->Clear();
  if (!NestingWithin(xml, kMaxNesting)) return false;
  TiXmlDocument document;
  if (!tarnic::ParseXml(document, xml, condenseWhiteSpace)) return false;
  Fill(*document.RootElement(), *root);
  return true;
}

bool CXMLParser::Load(const CString& path, XmlNode* root, bool condenseWhiteSpace) {
  if (root == nullptr) return false;
  root->Clear();
  std::string bytes;
  if (!olvo::filesafety::ReadWholeFile(path.ToUtf8(), bytes)) return false;
  return LoadText(bytes, root, condenseWhiteSpace);
}
