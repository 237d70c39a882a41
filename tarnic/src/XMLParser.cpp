/*
 * Turns XML text into an XmlNode tree. Load reads a file's bytes and hands them to LoadText, which
 * parses them and has Fill copy the elements across. The copies are converted texts of their own,
 * so the tree outlives the parsed document, a local of LoadText.
 */
#include "XMLParser.h"

#include <tinyxml.h>

#include <string>

#include "olvo/file_safety.h"
#include "TinyXmlParse.h"

namespace {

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
    // Goes one call deeper per element level, kept within bounds by the nesting cap in ParseXml.
    Fill(*child, *record);
    // Copied first: the order in which Add's arguments are evaluated is not fixed, and the move
    // may already have emptied record.
    const CString name = record->name;
    node.children.Add(name, std::move(record));
  }
}

}  // namespace

bool CXMLParser::LoadText(std::string_view xml, XmlNode* root, bool condenseWhiteSpace) {
  if (root == nullptr) return false;
  root->Clear();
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
